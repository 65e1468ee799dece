#include "vpncontrol/ikev2/AccessPersonalProfile.h"

namespace vorka::vpncontrol {

AccessPersonalProfile::AccessPersonalProfile(netext::PersonalVPNManager& manager, log::Logger& logger)
    : manager_(manager), logger_(logger) {}

AccessPersonalProfile::~AccessPersonalProfile() {
    std::vector<std::jthread> removals;
    {
        std::lock_guard lock(mutex_);
        removals.swap(removals_);
    }
    // Joined here, outside the lock. They take no stop token: the secret goes also when the
    // service is dropped right after asking.
}

void AccessPersonalProfile::load(std::stop_token token) {
    manager_.loadFromPreferences(token);
}

void AccessPersonalProfile::saveProfile(const std::string& server, const std::string& username,
                                        const secrets::ItemReference& passwordReference,
                                        const std::string& description, bool onDemand,
                                        std::stop_token token) {
    netext::IKEv2Protocol protocol;
    protocol.serverAddress = server;
    protocol.remoteIdentifier = server;
    protocol.disconnectOnSleep = false;
    protocol.deadPeerDetectionRate = netext::DeadPeerDetectionRate::high;
    protocol.authenticationMethod = netext::IKEv2AuthenticationMethod::none;
    protocol.useExtendedAuthentication = true;
    protocol.username = username;
    protocol.passwordReference = passwordReference;
    if (onDemand) {
        manager_.setOnDemandRules({{netext::OnDemandRule::Action::connect, 0}});
        manager_.setOnDemandEnabled(true);
    }
    manager_.setEnabled(true);
    manager_.setProtocolConfiguration(std::move(protocol));
    manager_.setLocalizedDescription(description);
    manager_.saveToPreferences(token);
}

void AccessPersonalProfile::disableOnDemand(std::stop_token token) {
    manager_.setOnDemandEnabled(false);
    manager_.saveToPreferences(token);
}

void AccessPersonalProfile::remove() {
    std::lock_guard lock(mutex_);
    removals_.emplace_back([&manager = manager_, &logger = logger_] {
        try {
            manager.removeFromPreferences();
        } catch (const std::exception& e) {
            // The caller is not told, as with the system's removal without a completion handler.
            logger.write(log::Level::error, "VPNModule", "IKEv2",
                         std::string("removing the IKEv2 configuration failed: ") + e.what());
        }
    });
}

} // namespace vorka::vpncontrol
