#pragma once

#include "tests/e2e/TunnelBed.h"
#include "tests/support/TempFolder.h"
#include "tunnel/OpenVPNConfig.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vorka::test {

class LocalService;

// The tunnel bed as the whole-stack tests use it: this process in a mount namespace of its own (no
// journal, so the provider's log reaches vpnd's), the bed made and entered as its client, a folder
// for the run, and the client's routes and resolver file as they were before anything ran.
class StackBed {
public:
    // Why it cannot run here, or empty.
    static std::string unavailableReason() { return TunnelBed::unavailableReason(); }

    // `variant` as TunnelBed::start's. Throws when the bed cannot be made.
    explicit StackBed(const std::string& variant = {});
    ~StackBed();
    StackBed(const StackBed&) = delete;
    StackBed& operator=(const StackBed&) = delete;

    TunnelBed& bed() { return bed_; }
    const TunnelBed& bed() const { return bed_; }
    const TempFolder& folder() const { return folder_; }

    // A line's connect data that reaches the bed's server: its address, user, password and profile
    // (the bed's own, or those given).
    nlohmann::json connectData() const;
    nlohmann::json connectData(const std::string& profile, const std::string& password) const;
    // vorka-vpnd's options for the real provider against `api`, applying settings for real to the
    // bed's resolver file; sets VORKA_CA_FILE for the provider.
    std::map<std::string, std::string> vpndOptions(const LocalService& api) const;
    // The app's OpenVPN configuration of `line` against this bed's server and the service at
    // `baseURL`, with the hand-off's sealing key.
    tunnel::OpenVPNConfig openVPNConfig(const std::string& line, const std::string& baseURL,
                                        const std::vector<std::uint8_t>& key) const;
    // Where vpnd and the provider log, and what they logged so far.
    std::string logPath() const { return folder_.string() + "/vpnd.log"; }
    std::string log() const { return readTextFile(logPath()); }

    // The client's IPv4 routes and resolver file are as before (routes waited for a while).
    bool routesRestored() const;
    bool resolverRestored() const;
    const std::vector<std::string>& routesBefore() const { return routesBefore_; }

private:
    TempFolder folder_{"vorka-stack"};
    TunnelBed bed_;
    std::string resolverBefore_;
    std::vector<std::string> routesBefore_;
};

} // namespace vorka::test
