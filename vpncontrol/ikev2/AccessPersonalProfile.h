#pragma once

#include "platform/log/Log.h"
#include "platform/netext/PersonalVPNManager.h"
#include "platform/secrets/KeychainStore.h"

#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace vorka::vpncontrol {

// The store of the user's one personal IKEv2 configuration: loads it, writes a line's IKEv2
// settings and saves them, turns on-demand off, removes it. The manager's errors
// (netext::VPNError) come back unchanged.
class AccessPersonalProfile {
public:
    explicit AccessPersonalProfile(netext::PersonalVPNManager& manager,
                                   log::Logger& logger = log::Logger::shared());
    ~AccessPersonalProfile(); // waits for removals still under way to end
    AccessPersonalProfile(const AccessPersonalProfile&) = delete;
    AccessPersonalProfile& operator=(const AccessPersonalProfile&) = delete;

    netext::PersonalVPNManager& manager() { return manager_; }

    void load(std::stop_token token = {});
    // Without onDemand the rules and the on-demand flag keep what was loaded.
    void saveProfile(const std::string& server, const std::string& username,
                     const secrets::ItemReference& passwordReference, const std::string& description,
                     bool onDemand, std::stop_token token = {});
    // The rules stay; only the flag goes off.
    void disableOnDemand(std::stop_token token = {});
    // Asks for the removal and returns before it is done; it is not cancelled, and its failure
    // goes to the log.
    void remove();

private:
    netext::PersonalVPNManager& manager_;
    log::Logger& logger_;
    std::mutex mutex_;
    std::vector<std::jthread> removals_;
};

} // namespace vorka::vpncontrol
