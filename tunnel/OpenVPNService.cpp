/*
 * Runs the app's side of one OpenVPN tunnel through profile_ and the connection of each manager.
 * Loading, setup or setCurrent chooses the manager in current_; start, save and messaging act on
 * that choice and throw when there is none. Status, profile name and the mass stops ignore it and
 * work from a fresh loadAll. mutex_ guards current_ and config_ only: methods copy the pointer out
 * under the lock and release it before calling profile_ or a connection, so a slow call never
 * blocks the accessors.
 */
#include "tunnel/OpenVPNService.h"

namespace vorka::tunnel {

using netext::VPNStatus;

OpenVPNService::OpenVPNService(std::optional<OpenVPNConfig> config,
                               std::shared_ptr<netext::VpndClient> client, Clock& clock)
    : clock_(clock), config_(std::move(config)), profile_(std::move(client)) {}

OpenVPNService::~OpenVPNService() = default;

OpenVPNService::Manager OpenVPNService::current() const {
    std::lock_guard lock(mutex_);
    return current_;
}

void OpenVPNService::setCurrent(Manager manager) {
    std::lock_guard lock(mutex_);
    current_ = std::move(manager);
}

std::optional<OpenVPNConfig> OpenVPNService::config() const {
    std::lock_guard lock(mutex_);
    return config_;
}

void OpenVPNService::setConfig(std::optional<OpenVPNConfig> config) {
    std::lock_guard lock(mutex_);
    config_ = std::move(config);
}

// With a name, picks the first loaded profile whose description equals it. Without a name, or when
// nothing matches, the first loaded profile becomes current, and an empty list clears the choice.
void OpenVPNService::loadProfile(const std::optional<std::string>& name, std::stop_token token) {
    const auto loaded = profile_.loadAll(token);
    if (name) {
        for (const auto& manager : loaded) {
            if (manager->localizedDescription() == name) {
                // One lock covers both writes, so no reader sees the new name with the old manager
                // between them. Calling setCurrent here would lock the non-recursive mutex twice.
                std::lock_guard lock(mutex_);
                if (config_) config_->vpnName = *name;
                current_ = manager;
                return;
            }
        }
    }
    setCurrent(loaded.empty() ? nullptr : loaded.front());
}

// Reuses the profile already named config.vpnName, so repeated setup does not pile up duplicates;
// otherwise starts a new manager on the same client. The choice must be made before saveProfile,
// which writes to whatever is current.
void OpenVPNService::setupProfile(const OpenVPNConfig& config, std::stop_token token) {
    Manager found;
    for (const auto& manager : profile_.managers()) {
        if (manager->localizedDescription() == config.vpnName) {
            found = manager;
            break;
        }
    }
    setCurrent(found ? found : std::make_shared<netext::TunnelProviderManager>(profile_.client()));
    saveProfile(config, token);
}

void OpenVPNService::saveProfile(const OpenVPNConfig& config, std::stop_token token) {
    const auto manager = current();
    if (!manager)
        throw OpenVPNError::notFoundManager(OpenVPNStep::config, "[OpenVPN] NETunnelProviderManager is nil");
    // The manager is loaded first, so the new settings are written over its stored state rather
    // than a stale copy.
    profile_.load(manager, token);
    profile_.saveProfile(manager, makeProfileInfo(config), token);
}

void OpenVPNService::removeProfiles(std::stop_token token) {
    profile_.removeAll(token);
}

void OpenVPNService::start(std::stop_token token) {
    const auto manager = current();
    if (!manager) throw OpenVPNError::notFoundManager(OpenVPNStep::start, "Not Found Manager");
    // Loading comes before the start so that the connection is not started from an outdated
    // profile.
    profile_.load(manager, token);
    manager->connection().startVPNTunnel(nlohmann::json::object(), token);
}

std::optional<std::string> OpenVPNService::sendMessage(OpenVPNMessageRequest request, std::stop_token token) {
    const auto manager = current();
    if (!manager) throw OpenVPNError::failMessaging("Not Found Manager for Messaging");
    const std::string bytes = encodeRequest(request);
    // A profile vpnd does not know (never saved) has no session to carry the message.
    if (manager->identifier().empty()) throw OpenVPNError::failMessaging("Not Found Session for Messaging");
    return manager->connection().sendProviderMessage(bytes, token);
}

// Stops the given profile, or the current one when null. Each round takes off the on-demand rule
// before asking for the stop, since the rule could bring the tunnel straight back up.
void OpenVPNService::stop(Manager manager, std::stop_token token) {
    const auto target = manager ? manager : current();
    if (!target) throw OpenVPNError::notFoundManager(OpenVPNStep::remove, "Not Found Managers");
    const auto status = target->connection().status();
    if (status == VPNStatus::invalid || status == VPNStatus::disconnected) return;
    // With kStopAttempts at 5 and a 500 ms pause per round, the timeout is thrown after the fifth
    // failed check, at least 2.5 s of pauses in.
    for (int count = 0;;) {
        profile_.disableOnDemand(target, token);
        clock_.sleepFor(token, kStopPause);
        target->connection().stopVPNTunnel();
        // The status below is read only after this reload, so it reflects the stop just requested.
        profile_.load(target, token);
        const auto now = target->connection().status();
        // A tunnel still disconnecting counts as stopped here, though not in the check before the
        // loop.
        if (now == VPNStatus::invalid || now == VPNStatus::disconnected || now == VPNStatus::disconnecting)
            return;
        if (++count == kStopAttempts) throw OpenVPNError::timeout();
    }
}

// Asks each profile once and does not wait for the result, unlike stop, which retries. The pause
// falls between removing the rule and reading the status.
void OpenVPNService::stopAll(std::stop_token token) {
    for (const auto& manager : profile_.loadAll(token)) {
        profile_.disableOnDemand(manager, token);
        clock_.sleepFor(token, kStopAllPause);
        if (manager->connection().status() != VPNStatus::disconnected) manager->connection().stopVPNTunnel();
    }
}

void OpenVPNService::stopAndRemoveProfiles(std::stop_token token) {
    for (const auto& manager : profile_.loadAll(token)) {
        // Removal follows only when stop returns; if it throws, this profile and the ones after it
        // stay in place.
        stop(manager, token);
        profile_.remove(manager, token);
    }
}

void OpenVPNService::disableOnDemand(std::stop_token token) {
    profile_.disableOnDemandAll(token);
}

// Being noexcept, it turns any failure into no date. With no current manager it asks the first
// known one.
std::optional<std::chrono::system_clock::time_point> OpenVPNService::connectedDate() const noexcept {
    try {
        if (const auto manager = current()) return manager->connection().connectedDate();
        const auto managers = profile_.managers();
        if (managers.empty()) return std::nullopt;
        return managers.front()->connection().connectedDate();
    } catch (...) {
        return std::nullopt;
    }
}

OpenVPNService::Manager OpenVPNService::preferred(const std::vector<Manager>& managers) {
    for (const auto& manager : managers)
        if (netext::isActive(manager->connection().status())) return manager;
    return managers.empty() ? nullptr : managers.front();
}

std::optional<VPNStatus> OpenVPNService::status(std::stop_token token) {
    const auto chosen = preferred(profile_.loadAll(token));
    if (!chosen) return std::nullopt;
    // The choice rests on the statuses from loadAll; this second load refreshes the chosen
    // profile, so the returned status may differ from the one that got it picked.
    profile_.load(chosen, token);
    return chosen->connection().status();
}

std::optional<std::string> OpenVPNService::profileName(std::stop_token token) {
    const auto chosen = preferred(profile_.loadAll(token));
    if (!chosen || !chosen->protocolConfiguration()) return std::nullopt;
    profile_.load(chosen, token);
    return chosen->localizedDescription();
}

} // namespace vorka::tunnel
