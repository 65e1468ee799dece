#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vorka::netid {

// Where the device identifier is read from. The app and the provider read the same sources, so
// both send the same value without sharing any state.
struct DeviceIdentifierSources {
    std::string sysfsRoot = "/sys/class/net";
    std::string routeFile = "/proc/net/route";
    // Names the interface to use instead of the primary one (VORKA_DEVICE_INTERFACE).
    std::optional<std::string> interfaceOverride;

    // The real sources, with the override from the environment.
    static DeviceIdentifierSources system();
};

inline constexpr const char* deviceInterfaceVariable = "VORKA_DEVICE_INTERFACE";

// The hardware address of the primary Ethernet interface as lower-case hex pairs joined by ":",
// or none when there is no such interface. The primary interface is the one of the default IPv4
// route when that is Ethernet, else the Ethernet interface with the lowest index.
std::optional<std::string> macAddress(const DeviceIdentifierSources& sources);
std::optional<std::string> macAddress();

// "%02x" of every byte, joined by ":".
std::string formatHardwareAddress(const std::vector<std::uint8_t>& bytes);

} // namespace vorka::netid
