/*
 * Keeps an app-side copy of a tunnel profile and carries it to and from vpnd through a shared
 * VpndClient. Getters and setters touch the local copy under mutex_; vpnd learns of changes when
 * saveToPreferences() sends the whole profile. The session methods look up the profile's
 * identifier through their manager and address vpnd with it, so a profile has to be saved or
 * loaded before its tunnel can be started. The mutex is not held during a request, which keeps the
 * accessors responsive while vpnd is working.
 */
#include "platform/netext/TunnelProviderManager.h"

#include "platform/crypto/Base64.h"
#include "platform/netext/VPNError.h"

namespace vorka::netext {

using nlohmann::json;

TunnelProviderManager::TunnelProviderManager(std::shared_ptr<VpndClient> client)
    : client_(std::move(client)) {}

// All or nothing: one unreadable profile makes the whole call throw, and no partial list is
// returned. The managers share the given client.
std::vector<std::shared_ptr<TunnelProviderManager>>
TunnelProviderManager::loadAllFromPreferences(std::shared_ptr<VpndClient> client, std::stop_token token) {
    const json reply = client->request(op::loadAll, json::object(), token);
    std::vector<std::shared_ptr<TunnelProviderManager>> managers;
    try {
        for (const auto& view : reply.at("profiles")) {
            auto manager = std::make_shared<TunnelProviderManager>(client);
            // No lock is needed yet, as no other thread can know this new object.
            manager->profile_ = view.get<TunnelProfile>();
            managers.push_back(std::move(manager));
        }
    } catch (const json::exception& e) {
        throw VPNError(VPNError::Code::configurationReadWriteFailed,
                       std::string("unreadable profiles: ") + e.what());
    }
    return managers;
}

// Copies under the lock, so saveToPreferences() sends a consistent profile without holding the
// mutex during the request.
TunnelProfile TunnelProviderManager::snapshot() const {
    std::lock_guard lock(mutex_);
    return profile_;
}

// The reply is parsed into a local first, so a failed request or an unreadable reply leaves the
// current fields untouched. On success the whole profile is replaced, including edits made by
// setters while the request was running.
void TunnelProviderManager::loadFromPreferences(std::stop_token token) {
    const std::string id = identifier();
    if (id.empty()) return;
    const json reply = client_->request(op::load, json{{"identifier", id}}, token);
    TunnelProfile loaded;
    try {
        loaded = reply.at("profile").get<TunnelProfile>();
    } catch (const json::exception& e) {
        throw VPNError(VPNError::Code::configurationReadWriteFailed,
                       std::string("unreadable profile: ") + e.what());
    }
    std::lock_guard lock(mutex_);
    profile_ = std::move(loaded);
}

// Sends the state as it is at the call. A first save goes out with an empty identifier, and the
// one in the reply is adopted, so that later loads, saves and session calls name the same profile.
void TunnelProviderManager::saveToPreferences(std::stop_token token) {
    const json reply = client_->request(op::save, json{{"profile", snapshot()}}, token);
    std::string id;
    try {
        id = reply.at("profile").at("identifier").get<std::string>();
    } catch (const json::exception& e) {
        throw VPNError(VPNError::Code::configurationReadWriteFailed,
                       std::string("unreadable reply: ") + e.what());
    }
    // The identifier alone is taken from the reply. Edits made during the request thus survive
    // locally, but they are not part of what was saved and need another save.
    std::lock_guard lock(mutex_);
    profile_.identifier = id;
}

// If the request throws, the identifier is kept and the client is not told to forget it, so the
// removal can be tried again.
void TunnelProviderManager::removeFromPreferences(std::stop_token token) {
    const std::string id = identifier();
    if (id.empty()) return; // never saved, or removed already: nothing is left to remove
    client_->request(op::remove, json{{"identifier", id}}, token);
    client_->forget(id);
    // Locked this late because identifier() above takes the same non-recursive mutex; holding it
    // from the start would deadlock.
    std::lock_guard lock(mutex_);
    // Saving this object again makes a new profile, as after any removal.
    profile_.identifier.clear();
}

// Returns a copy, as the other getters do: a reference would be read after the lock is gone, while
// a setter may be changing the value.
std::string TunnelProviderManager::identifier() const {
    std::lock_guard lock(mutex_);
    return profile_.identifier;
}
std::optional<std::string> TunnelProviderManager::localizedDescription() const {
    std::lock_guard lock(mutex_);
    return profile_.localizedDescription;
}
void TunnelProviderManager::setLocalizedDescription(std::optional<std::string> description) {
    std::lock_guard lock(mutex_);
    profile_.localizedDescription = std::move(description);
}
std::optional<TunnelProviderProtocol> TunnelProviderManager::protocolConfiguration() const {
    std::lock_guard lock(mutex_);
    return profile_.protocol;
}
void TunnelProviderManager::setProtocolConfiguration(std::optional<TunnelProviderProtocol> protocol) {
    std::lock_guard lock(mutex_);
    profile_.protocol = std::move(protocol);
}
std::vector<OnDemandRule> TunnelProviderManager::onDemandRules() const {
    std::lock_guard lock(mutex_);
    return profile_.onDemandRules;
}
// Replaces the whole list; to add one rule, take onDemandRules(), append to it and set it again.
// Two threads doing so at once can lose a change, because the lock covers each call and not the
// pair.
void TunnelProviderManager::setOnDemandRules(std::vector<OnDemandRule> rules) {
    std::lock_guard lock(mutex_);
    profile_.onDemandRules = std::move(rules);
}
bool TunnelProviderManager::isOnDemandEnabled() const {
    std::lock_guard lock(mutex_);
    return profile_.onDemandEnabled;
}
void TunnelProviderManager::setOnDemandEnabled(bool enabled) {
    std::lock_guard lock(mutex_);
    profile_.onDemandEnabled = enabled;
}
bool TunnelProviderManager::isEnabled() const {
    std::lock_guard lock(mutex_);
    return profile_.enabled;
}
void TunnelProviderManager::setEnabled(bool enabled) {
    std::lock_guard lock(mutex_);
    profile_.enabled = enabled;
}

// An empty identifier means the profile is not saved, which is answered as invalid without asking
// the client.
VPNStatus TunnelProviderSession::status() const {
    const std::string id = manager_.identifier();
    return id.empty() ? VPNStatus::invalid : manager_.client_->status(id).status;
}

std::optional<std::chrono::system_clock::time_point> TunnelProviderSession::connectedDate() const {
    const std::string id = manager_.identifier();
    if (id.empty()) return std::nullopt;
    return manager_.client_->status(id).connectedDate;
}

// An unsaved profile is an error here, whereas stopVPNTunnel() returns quietly: a start that
// cannot happen must be reported, a stop with nothing to stop need not be.
void TunnelProviderSession::startVPNTunnel(const json& options, std::stop_token token) {
    const std::string id = manager_.identifier();
    if (id.empty()) throw VPNError(VPNError::Code::configurationInvalid, "the configuration was never saved");
    manager_.client_->request(op::start, json{{"identifier", id}, {"options", options}}, token);
}

void TunnelProviderSession::stopVPNTunnel() {
    // Taken once, so the check and the request use the same identifier even if another thread
    // removes the profile in between.
    const std::string id = manager_.identifier();
    if (id.empty()) return;
    try {
        manager_.client_->request(op::stop, json{{"identifier", id}});
    } catch (const VPNError&) {
        // Nothing to stop, or nobody to ask: either way the tunnel is not running through us.
    }
}

std::optional<std::string> TunnelProviderSession::sendProviderMessage(const std::string& bytes,
                                                                      std::stop_token token) {
    const std::string id = manager_.identifier();
    if (id.empty()) throw VPNError(VPNError::Code::configurationInvalid, "the configuration was never saved");
    const json reply = manager_.client_->request(
        op::sendMessage, json{{"identifier", id}, {"data", crypto::base64Encode(bytes)}}, token);
    const auto it = reply.find("data");
    // A missing or null "data" means the provider gave no answer. That differs from an empty
    // string, which goes on to the decoder as an answer.
    if (it == reply.end() || !it->is_string()) return std::nullopt;
    return crypto::base64Decode(it->get<std::string>());
}

} // namespace vorka::netext
