/*
 * Builds the IKEv2 errors through one factory per case, as the constructor is private. The
 * constraints and profile cases put their text in both description() and what(), start and timeout
 * have a fixed what(), and the keychain cases leave description() empty and add the reason to
 * what(). Only constraints carries a step.
 */
#include "vpncontrol/ikev2/IKEv2Error.h"

namespace vorka::vpncontrol {

namespace {

// With the reason "locked" the text is "IKEv2Error.keychainSetPassword: locked"; without a reason
// the colon is left out too.
std::string withReason(const char* name, const std::string& reason) {
    return reason.empty() ? std::string(name) : std::string(name) + ": " + reason;
}

} // namespace

IKEv2Error::IKEv2Error(Case c, std::optional<IKEv2Step> step, std::string description,
                       const std::string& message)
    : std::runtime_error(message), case_(c), step_(step), description_(std::move(description)) {}

IKEv2Error IKEv2Error::constraints(IKEv2Step step, std::string description) {
    // Copied before description is moved from, since the constructor call needs the text twice.
    std::string message = description;
    return IKEv2Error(Case::constraints, step, std::move(description), message);
}

IKEv2Error IKEv2Error::failSaveProfile(std::string description) {
    std::string message = description;
    return IKEv2Error(Case::failSaveProfile, std::nullopt, std::move(description), message);
}

IKEv2Error IKEv2Error::failRemoveProfile(std::string description) {
    std::string message = description;
    return IKEv2Error(Case::failRemoveProfile, std::nullopt, std::move(description), message);
}

IKEv2Error IKEv2Error::start() {
    return IKEv2Error(Case::start, std::nullopt, {}, "IKEv2Error.start");
}

IKEv2Error IKEv2Error::timeout() {
    return IKEv2Error(Case::timeout, std::nullopt, {}, "IKEv2Error.timeout");
}

IKEv2Error IKEv2Error::keychainSetPassword(const std::string& reason) {
    return IKEv2Error(Case::keychainSetPassword, std::nullopt, {},
                      withReason("IKEv2Error.keychainSetPassword", reason));
}

IKEv2Error IKEv2Error::keychainGetPassword(const std::string& reason) {
    return IKEv2Error(Case::keychainGetPassword, std::nullopt, {},
                      withReason("IKEv2Error.keychainGetPassword", reason));
}

} // namespace vorka::vpncontrol
