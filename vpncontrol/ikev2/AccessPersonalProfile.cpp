#include "vpncontrol/ikev2/AccessPersonalProfile.h"

namespace vorka::vpncontrol {

AccessPersonalProfile::AccessPersonalProfile(netext::PersonalVPNManager& manager, work::Executor& executor,
                                             log::Logger& logger)
    : manager_(manager), logger_(logger), removals_(executor) {}

AccessPersonalProfile::~AccessPersonalProfile() {
    // Removals not yet begun run here rather than waiting for a free thread of the executor, which
    // may be this one's; those under way take no stop token, so the stop below only drops the
    // pieces left with nothing to do and waits for the rest. The secret goes also when the service
    // is dropped right after asking.
    removeAsked();
    removals_.stopAll();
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
    {
        std::lock_guard lock(mutex_);
        ++asked_;
    }
    removals_.start([this](std::stop_token) { removeAsked(); });
}

void AccessPersonalProfile::removeAsked() {
    std::lock_guard one(removing_);
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (asked_ == 0) return;
            --asked_;
        }
        try {
            manager_.removeFromPreferences();
        } catch (const std::exception& e) {
            // The caller is not told, as with the system's removal without a completion handler.
            logger_.write(log::Level::error, "VPNModule", "IKEv2",
                          std::string("removing the IKEv2 configuration failed: ") + e.what());
        }
    }
}

} // namespace vorka::vpncontrol
