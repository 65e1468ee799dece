#pragma once

#include "platform/log/Log.h"
#include "platform/netext/PersonalVPNManager.h"
#include "platform/secrets/KeychainStore.h"
#include "platform/work/Jobs.h"

#include <mutex>
#include <stop_token>
#include <string>

namespace vorka::vpncontrol {

// The store of the user's one personal IKEv2 configuration: loads it, writes a line's IKEv2
// settings and saves them, turns on-demand off, removes it. The manager's errors
// (netext::VPNError) come back unchanged.
class AccessPersonalProfile {
public:
    // executor: where removals run.
    AccessPersonalProfile(netext::PersonalVPNManager& manager, work::Executor& executor,
                          log::Logger& logger = log::Logger::shared());
    // Carries out the removals asked for and waits for those under way: a configuration saved after
    // this one has gone is never removed by it.
    ~AccessPersonalProfile();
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
    // Carries out the removals asked for so far, one at a time, in order.
    void removeAsked();

    netext::PersonalVPNManager& manager_;
    log::Logger& logger_;
    std::mutex mutex_;
    int asked_ = 0;       // removals asked for and not yet begun
    std::mutex removing_; // one removal at a time
    work::Jobs removals_; // last: stopped and waited for first
};

} // namespace vorka::vpncontrol
