#pragma once

#include "platform/log/Log.h"

#include <filesystem>
#include <optional>
#include <string>
#include <variant>

namespace vorka::app {

// The app's own kinds of error report, apart from the API's; nothing sends them yet.
struct ErrorReportType {
    struct ConnectStatusMax {
        std::optional<std::string> subID;
    };
    struct ConnectRetryMax {
        std::optional<std::string> subID;
        std::optional<std::string> vpnType;
        std::optional<std::string> publicIP;
    };
    struct TokenInvaild {};
    struct ConnectInfo {};
    struct ConnectProfile {};
    struct VPNNEVPNErrorDomain {};

    std::variant<ConnectStatusMax, ConnectRetryMax, TokenInvaild, ConnectInfo, ConnectProfile,
                 VPNNEVPNErrorDomain>
        value;
};

// The hardware address of the primary Ethernet interface ("%02x" pairs joined by ":"), by the same
// rule as the device identifier the app and the provider send; none without such an interface.
std::optional<std::string> primaryMACAddress();

// Prints whether the app's start-at-login entry exists and what it names (debug lines only).
// `entry`: the entry's path; none when no config folder is known.
void checkHelperAppExists(const std::optional<std::filesystem::path>& entry,
                          log::Logger& logger = log::Logger::shared());

// Prints an address as its text.
void debugPrintAddress(const void* address, log::Logger& logger = log::Logger::shared());

} // namespace vorka::app
