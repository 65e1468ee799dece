/*
 * Keeps the app's list of tunnel managers and passes loads, saves and removals on to the platform
 * through them. Loading everything replaces the list, a save appends to it and a removal erases
 * from it, in each case after the platform call has returned, so a call that throws does not
 * change it. The mutex guards the list alone and is not held during platform calls; the loops over
 * all managers run on a copy.
 */
#include "tunnel/AccessProfile.h"

#include <algorithm>
#include <exception>

namespace vorka::tunnel {

AccessProfile::AccessProfile(std::shared_ptr<netext::VpndClient> client) : client_(std::move(client)) {}

AccessProfile::~AccessProfile() = default;

std::vector<AccessProfile::Manager> AccessProfile::loadAll(std::stop_token token) {
    auto loaded = netext::TunnelProviderManager::loadAllFromPreferences(client_, token);
    std::lock_guard lock(mutex_);
    managers_ = loaded;
    return loaded;
}

void AccessProfile::load(const Manager& manager, std::stop_token token) {
    manager->loadFromPreferences(token);
}

void AccessProfile::saveProfile(const Manager& manager, const ProfileInfo& info, std::stop_token token) {
    // Every save writes a new protocol, so nothing an earlier save set lingers.
    netext::TunnelProviderProtocol protocol;
    protocol.username = info.username;
    protocol.serverAddress = info.serverIP;
    protocol.providerBundleIdentifier = info.bundleID;
    protocol.providerConfiguration = info.config;
    protocol.disconnectOnSleep = false;
    protocol.includeAllNetworks = true;
    if (info.isSystemextension) protocol.excludeLocalNetworks = true;
    manager->setProtocolConfiguration(protocol);
    manager->setLocalizedDescription(info.profileName);
    manager->setEnabled(true);
    if (info.isAutoConnect) {
        manager->setOnDemandRules({netext::OnDemandRule{netext::OnDemandRule::Action::connect, 0}});
        manager->setOnDemandEnabled(true);
    }
    manager->saveToPreferences(token);
    std::lock_guard lock(mutex_);
    managers_.push_back(manager);
}

void AccessProfile::disableOnDemand(const Manager& manager, std::stop_token token) {
    // Loads first, so that the save starts from the stored settings and changes only the on-demand
    // flag.
    manager->loadFromPreferences(token);
    manager->setOnDemandEnabled(false);
    manager->saveToPreferences(token);
}

// A failure does not stop the loop: each manager is tried, and the last exception is thrown at the
// end.
void AccessProfile::disableOnDemandAll(std::stop_token token) {
    std::exception_ptr latest;
    for (const auto& manager : managers()) {
        try {
            disableOnDemand(manager, token);
        } catch (...) {
            latest = std::current_exception();
        }
    }
    if (latest) std::rethrow_exception(latest);
}

void AccessProfile::drop(const Manager& manager) {
    std::lock_guard lock(mutex_);
    // Compares pointers and erases every match, so a manager listed twice goes at once.
    std::erase(managers_, manager);
}

void AccessProfile::remove(const Manager& manager, std::stop_token token) {
    manager->removeFromPreferences(token);
    drop(manager);
}

void AccessProfile::removeAll(std::stop_token token) {
    std::exception_ptr latest;
    for (const auto& manager : managers()) {
        try {
            remove(manager, token);
        } catch (...) {
            latest = std::current_exception();
        }
    }
    // Leaves before the list is cleared, so managers that could not be removed stay listed.
    if (latest) std::rethrow_exception(latest);
    std::lock_guard lock(mutex_);
    managers_.clear();
}

std::vector<AccessProfile::Manager> AccessProfile::managers() const {
    std::lock_guard lock(mutex_);
    return managers_;
}

} // namespace vorka::tunnel
