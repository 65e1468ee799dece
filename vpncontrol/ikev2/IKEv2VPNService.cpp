/*
 * Takes an IKEv2 line from install to removal, on top of the keyring and the one personal VPN
 * configuration. setup writes the keyring items, then saves a configuration that names the
 * password by its reference; start and stop work on the manager's connection. remove, status and
 * saveProfile load the saved configuration first, while start, stop, connectedDate and profileName
 * use what the manager already holds. keychainMutex_ covers the keyring steps only, not the
 * profile or connection calls.
 */
#include "vpncontrol/ikev2/IKEv2VPNService.h"

#include <iostream>

namespace vorka::vpncontrol {

using netext::VPNStatus;

namespace {
// Any other status, such as a tunnel still on its way down, counts as up and keeps the waits below
// going.
bool isDown(VPNStatus status) {
    return status == VPNStatus::invalid || status == VPNStatus::disconnected;
}
} // namespace

IKEv2VPNService::IKEv2VPNService(std::optional<IKEv2Config> config, bool isAutoConnect, bool isDebugMode,
                                 secrets::KeychainStore& keychain, std::ostream& debugOut,
                                 netext::PersonalVPNManager& manager, Clock& clock, work::Executor& executor)
    : isDebugMode_(isDebugMode), certManager_(isDebugMode, keychain, debugOut), config_(std::move(config)),
      isAutoConnect_(isAutoConnect), clock_(clock), profile_(manager, executor) {
    if (config_) {
        try {
            std::lock_guard lock(keychainMutex_);
            certManager_.setCertificate(*config_);
        } catch (const IKEv2Error&) {
            // Shows up again in setup.
        }
    }
}

std::optional<secrets::ItemReference> IKEv2VPNService::passwordReference(const IKEv2Config& config) {
    std::lock_guard lock(keychainMutex_);
    if (auto reference = certManager_.passwordReference(config.bundleID, config.subID)) return reference;
    return certManager_.setPassword(config.bundleID, config.subID, config.accessPW);
}

void IKEv2VPNService::stop(std::stop_token token) {
    if (isDown(connection().status())) return;
    connection().stopVPNTunnel();
    // 5 times 1 s gives a limit of 5 s, which waitUntilDown splits into 50 readings 100 ms apart.
    if (!waitUntilDown(kStopReadings * kPause, token)) throw IKEv2Error::timeout();
}

// Reads the status every kStopStep: a tunnel that is gone is seen within that step rather than
// after a whole pause, so the disconnect does not outlast it.
bool IKEv2VPNService::waitUntilDown(Clock::Duration limit, std::stop_token token) {
    for (Clock::Duration waited{}; waited < limit; waited += kStopStep) {
        clock_.sleepFor(token, kStopStep);
        if (isDown(connection().status())) return true;
    }
    return false;
}

void IKEv2VPNService::setup(const IKEv2Config& config, std::stop_token token) {
    std::optional<secrets::ItemReference> reference;
    {
        std::lock_guard lock(keychainMutex_);
        certManager_.setCertificate(config);
        // setCertificate writes no password when the certificate does not decode; this lookup then
        // finds an earlier item or throws keychainGetPassword.
        reference = certManager_.passwordReference(config.bundleID, config.subID);
        if (!reference) reference = certManager_.setPassword(config.bundleID, config.subID, config.accessPW);
    }
    if (!reference) throw IKEv2Error::constraints(IKEv2Step::load, passwordIsEmptyDescription);
    saveProfile(config, *reference, token);
}

void IKEv2VPNService::remove(std::stop_token token) {
    profile_.load(token);
    stop(token);
    profile_.manager().removeFromPreferences(token);
}

void IKEv2VPNService::start(std::stop_token token) {
    connection().startVPNTunnel(token);
}

void IKEv2VPNService::stopTunnel() {
    connection().stopVPNTunnel();
}

void IKEv2VPNService::stopAndRemove(std::stop_token token) {
    connection().stopVPNTunnel();
    // The result is dropped: this is a first wait of up to 1 s, and stop below asks again and
    // waits up to 5 s more if the tunnel is still up.
    waitUntilDown(kPause, token);
    profile_.load(token);
    stop(token);
    // Only asks for the removal, which runs on the executor; a failure there goes to the log,
    // whereas in remove it reaches the caller.
    profile_.remove();
}

void IKEv2VPNService::saveProfile(const IKEv2Config& config, const secrets::ItemReference& passwordReference,
                                  std::stop_token token) {
    // Outside the try, so a failed load keeps its own error instead of becoming failSaveProfile.
    profile_.load(token);
    try {
        profile_.saveProfile(config.serverIP, config.accessID, passwordReference, config.vpnName,
                             isAutoConnect_, token);
        clock_.sleepFor(token, kPause);
    } catch (const std::exception&) {
        // The platform's reason is not kept: callers tell this case by its description.
        throw IKEv2Error::failSaveProfile(failedSavePreferencesDescription);
    }
}

void IKEv2VPNService::disableOnDemand(bool stopFirst, std::stop_token token) {
    if (stopFirst) {
        profile_.load(token);
        stop(token);
    }
    // Without stopFirst nothing is loaded here: the flag is changed on the configuration the
    // manager holds at that point.
    profile_.disableOnDemand(token);
}

std::optional<std::chrono::system_clock::time_point> IKEv2VPNService::connectedDate() {
    return connection().connectedDate();
}

IKEv2VPNService::Status IKEv2VPNService::status(std::stop_token token) {
    profile_.load(token);
    return connection().status();
}

std::optional<std::string> IKEv2VPNService::profileName() {
    return profile_.manager().localizedDescription();
}

} // namespace vorka::vpncontrol
