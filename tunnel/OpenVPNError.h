/*
 * Carries a tunnel failure as one exception type: a case to branch on, an optional step and a free
 * description. New errors are made through the static functions, which fix whether a step is
 * present: a missing manager, a missing certificate and constraints require one, the others have
 * none.
 */
#pragma once

#include <exception>
#include <optional>
#include <string>

namespace vorka::tunnel {

enum class OpenVPNStep { config, load, start, stop, remove, profileRead };

class OpenVPNError : public std::exception {
public:
    enum class Case { notFoundManager, notFoundCert, constraints, failSaveProfile, failRemoveProfile, failMessaging, timeout };

    static OpenVPNError notFoundManager(OpenVPNStep step, std::string description) {
        return {Case::notFoundManager, step, std::move(description)};
    }
    static OpenVPNError notFoundCert(OpenVPNStep step, std::string description) {
        return {Case::notFoundCert, step, std::move(description)};
    }
    static OpenVPNError constraints(OpenVPNStep step, std::string description) {
        return {Case::constraints, step, std::move(description)};
    }
    static OpenVPNError failSaveProfile(std::string description) {
        return {Case::failSaveProfile, std::nullopt, std::move(description)};
    }
    static OpenVPNError failRemoveProfile(std::string description) {
        return {Case::failRemoveProfile, std::nullopt, std::move(description)};
    }
    static OpenVPNError failMessaging(std::string description) {
        return {Case::failMessaging, std::nullopt, std::move(description)};
    }
    // Has neither step nor description, so its text is the case name alone.
    static OpenVPNError timeout() { return {Case::timeout, std::nullopt, {}}; }

    Case errorCase() const { return case_; }
    std::optional<OpenVPNStep> step() const { return step_; }
    const std::string& description() const { return description_; }
    const char* what() const noexcept override;

private:
    // Not explicit, because the static functions return braced lists, which an explicit
    // constructor would reject.
    OpenVPNError(Case c, std::optional<OpenVPNStep> step, std::string description);

    Case case_;
    std::optional<OpenVPNStep> step_;
    std::string description_;
    // Composed once in the constructor, so what() can hand out its characters without allocating;
    // the pointer lasts as long as this object.
    std::string what_;
};

} // namespace vorka::tunnel
