#pragma once

#include <optional>
#include <stdexcept>
#include <string>

namespace vorka::vpncontrol {

// The steps of an IKEv2 operation.
enum class IKEv2Step { load, start, stop, remove };

// The errors of the IKEv2 side. `description` is the case's text payload where it has one; the
// keychain cases keep the keyring's reason in what() for the log only.
class IKEv2Error : public std::runtime_error {
public:
    enum class Case {
        constraints,
        failSaveProfile,
        failRemoveProfile,
        start,
        timeout,
        keychainSetPassword,
        keychainGetPassword
    };

    static IKEv2Error constraints(IKEv2Step step, std::string description);
    static IKEv2Error failSaveProfile(std::string description);
    static IKEv2Error failRemoveProfile(std::string description);
    static IKEv2Error start();
    static IKEv2Error timeout();
    static IKEv2Error keychainSetPassword(const std::string& reason = {});
    static IKEv2Error keychainGetPassword(const std::string& reason = {});

    Case errorCase() const { return case_; }
    std::optional<IKEv2Step> step() const { return step_; }
    const std::string& description() const { return description_; }

private:
    IKEv2Error(Case c, std::optional<IKEv2Step> step, std::string description, const std::string& message);

    Case case_;
    std::optional<IKEv2Step> step_;
    std::string description_;
};

// The texts the IKEv2 service raises.
inline constexpr const char* passwordIsEmptyDescription = "[IKEv2] Password is empty";
inline constexpr const char* failedSavePreferencesDescription = "[IKEv2] Failed save preferences";

} // namespace vorka::vpncontrol
