#pragma once

#include "platform/log/Log.h"
#include "platform/net/NetworkConfigurator.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vorka::vpnd {

// Puts a provider's tunnel network settings (addresses, routes, DNS, MTU) into the system and
// takes them out again. One applier serves one provider run.
class NetworkSettingsApplier {
public:
    virtual ~NetworkSettingsApplier() = default;
    // Throws std::runtime_error with a message the provider is told.
    virtual void apply(const nlohmann::json& settings) = 0;
    // Undoes everything applied; safe to call when nothing was.
    virtual void revert() = 0;
};

using NetworkSettingsApplierFactory = std::function<std::unique_ptr<NetworkSettingsApplier>()>;

// Changes nothing; notes each call in the log and, when given a path, appends it to that file
// ("apply <json>" / "revert"), which is how tests see what the daemon did.
class RecordingNetworkSettingsApplier final : public NetworkSettingsApplier {
public:
    RecordingNetworkSettingsApplier(log::Logger& logger, std::string recordPath);
    void apply(const nlohmann::json& settings) override;
    void revert() override;

private:
    void record(const std::string& line);

    log::Logger& logger_;
    std::string recordPath_;
    bool applied_ = false;
};

// Applies the settings to this machine (the TUN device's addresses and MTU, routes, resolver) and
// takes them out again.
// With a record directory, what it applies is recorded there first (see NetworkRecordFile).
class SystemNetworkSettingsApplier final : public NetworkSettingsApplier {
public:
    // A resolver file given: DNS goes there even when systemd-resolved runs; none: resolved when
    // it runs, else /etc/resolv.conf.
    SystemNetworkSettingsApplier(log::Logger& logger, std::optional<std::string> resolvConfPath,
                                 std::string recordDirectory = {});
    ~SystemNetworkSettingsApplier() override;
    void apply(const nlohmann::json& settings) override;
    void revert() override;

private:
    log::Logger& logger_;
    std::unique_ptr<net::NetworkConfigurator> configurator_;
};

// Takes out what the appliers of an earlier, crashed run left (their records in
// `recordDirectory`), then removes the records.
void restoreLeftNetworkSettings(const std::string& recordDirectory, std::optional<std::string> resolvConfPath,
                                log::Logger& logger);

} // namespace vorka::vpnd
