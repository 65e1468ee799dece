#pragma once

#include "platform/log/Log.h"
#include "platform/net/NetworkConfigurator.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vorka::vpnd {

// Where the resolver file is written: a file of vpnd's own when given (tests and the demo: it is
// not watched for other programs' writes), else by the writer on `writerSocket`, whom
// systemd-resolved replaces when it runs. Without either, DNS goes to resolved or nowhere: vpnd
// never writes /etc/resolv.conf itself.
struct ResolverChoice {
    ResolverChoice(std::optional<std::string> file = std::nullopt,
                   std::optional<std::string> writer = std::nullopt)
        : file(std::move(file)), writerSocket(std::move(writer)) {}
    std::optional<std::string> file;
    std::optional<std::string> writerSocket;
};

// One configurator serves one provider run (or one IKEv2 connection's DNS servers).
using NetworkConfiguratorFactory = std::function<std::unique_ptr<net::NetworkConfigurator>()>;
// One whose record is the file `recordPath` (an IKEv2 connection's DNS servers, which outlive vpnd
// with charon's tunnel and are taken over by the next vpnd through that file).
using RecordedConfiguratorFactory =
    std::function<std::unique_ptr<net::NetworkConfigurator>(const std::string& recordPath)>;

// Changes nothing; notes each call in the log and, when given a path, appends it to that file
// ("apply <json>" / "revert"), which is how tests see what the daemon did.
class RecordingNetworkConfigurator final : public net::NetworkConfigurator {
public:
    RecordingNetworkConfigurator(log::Logger& logger, std::string recordPath);
    void apply(const net::TunnelNetworkSettings& settings) override;
    void revert() override;
    void applyInPlace(const net::TunnelNetworkSettings& settings) override;
    void leave() override;

private:
    void record(const std::string& line);

    log::Logger& logger_;
    log::CategoryLogger networkLog_{logger_, "vpnd.network"};
    std::string recordPath_;
    bool applied_ = false;
};

// This machine's: the TUN device's addresses and MTU and the routes over rtnetlink, the resolver
// through resolved or the file. A resolver file given: DNS goes there even when systemd-resolved
// runs; none: resolved when it runs, else /etc/resolv.conf. With a record directory, what it
// applies is recorded there first (see NetworkRecordFile). What it leaves as it was (a route
// there already, a resolver file written since) goes to the log. The sockets of `exemptUser`
// (openvpn's, once it is that user) never take the tunnel's default route.
std::unique_ptr<net::NetworkConfigurator> systemNetworkConfigurator(const ResolverChoice& resolver,
                                                                    log::Logger& logger,
                                                                    std::string recordDirectory = {},
                                                                    const std::string& exemptUser = {});
// The same, its record kept in the file `recordPath` (the saved resolver file beside it).
std::unique_ptr<net::NetworkConfigurator> systemNetworkConfiguratorRecordedAt(const ResolverChoice& resolver,
                                                                              log::Logger& logger,
                                                                              const std::string& recordPath);

// The settings a provider sends; throws std::runtime_error with a message the provider is told.
net::TunnelNetworkSettings networkSettingsFromProvider(const nlohmann::json& settings);

// Takes out what the configurators of an earlier, crashed run left (their records in
// `recordDirectory`), then removes the records. `filtered`: the DNS filter is this call's to
// release (no IKEv2 connection's is left), and each record's DNS servers stay refused for a
// resolver time-out after it, as at the end of its tunnel.
void restoreLeftNetworkSettings(const std::string& recordDirectory, const ResolverChoice& resolver,
                                log::Logger& logger, bool filtered = false);

// Lets DNS out again where a run that was killed left its filter (systemNetworkConfigurator's);
// an ended tunnel's servers stay refused until their time-out has passed.
void releaseLeftDnsFilter(log::Logger& logger);
// How long an ended tunnel's DNS servers stay refused yet; zero when none are.
std::chrono::seconds leftDnsRefusal(log::Logger& logger);

// Lets everything out again where a run that was killed left its packet guard: only an OpenVPN
// tunnel holds one, and none outlives vpnd, so it goes whatever is left.
void releaseLeftPacketGuard(log::Logger& logger);

} // namespace vorka::vpnd
