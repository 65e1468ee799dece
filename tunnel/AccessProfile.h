#pragma once

#include "platform/netext/TunnelProviderManager.h"
#include "tunnel/OpenVPNConfig.h"

#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

namespace vorka::tunnel {

// The app's gateway to its saved tunnel profiles. The list is not de-duplicated: a profile
// saved twice is listed twice; "the same profile" means the same manager object. Platform
// errors (netext::VPNError) pass through unchanged.
class AccessProfile {
public:
    using Manager = std::shared_ptr<netext::TunnelProviderManager>;

    // Loads nothing: the list is empty until the first loadAll.
    explicit AccessProfile(std::shared_ptr<netext::VpndClient> client);
    ~AccessProfile();
    AccessProfile(const AccessProfile&) = delete;
    AccessProfile& operator=(const AccessProfile&) = delete;

    std::vector<Manager> loadAll(std::stop_token token = {});
    void load(const Manager& manager, std::stop_token token = {});
    void saveProfile(const Manager& manager, const ProfileInfo& info, std::stop_token token = {});
    void disableOnDemand(const Manager& manager, std::stop_token token = {});
    void disableOnDemandAll(std::stop_token token = {});
    void remove(const Manager& manager, std::stop_token token = {});
    void removeAll(std::stop_token token = {});

    std::vector<Manager> managers() const;
    const std::shared_ptr<netext::VpndClient>& client() const { return client_; }

private:
    void drop(const Manager& manager);

    std::shared_ptr<netext::VpndClient> client_;
    mutable std::mutex mutex_;
    std::vector<Manager> managers_;
};

} // namespace vorka::tunnel
