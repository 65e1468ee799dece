/*
 * Exception type for the VPN control's failures: a static factory picks the case and the private
 * constructor builds the text, so callers cannot pair a case with the wrong data.
 */
#pragma once

#include "vpncontrol/VPNType.h"

#include <exception>
#include <optional>
#include <string>

namespace vorka::vpncontrol {

// The VPN control's own failures.
class VPNConnectError : public std::exception {
public:
    enum class Case { notFoundService, timeout, notFoundServiceInfo, notFoundConnectInfo };

    static VPNConnectError notFoundService(VPNType type) { return {Case::notFoundService, type}; }
    static VPNConnectError timeout() { return {Case::timeout, std::nullopt}; }
    static VPNConnectError notFoundServiceInfo() { return {Case::notFoundServiceInfo, std::nullopt}; }
    static VPNConnectError notFoundConnectInfo() { return {Case::notFoundConnectInfo, std::nullopt}; }

    Case errorCase() const { return case_; }
    // notFoundService: the kind that was asked for.
    std::optional<VPNType> type() const { return type_; }
    // The pointer reaches into description_, so it is valid only while this error object lives.
    const char* what() const noexcept override { return description_.c_str(); }

private:
    VPNConnectError(Case c, std::optional<VPNType> type);

    Case case_;
    // Set for notFoundService, empty for the other cases.
    std::optional<VPNType> type_;
    std::string description_;
};

} // namespace vorka::vpncontrol
