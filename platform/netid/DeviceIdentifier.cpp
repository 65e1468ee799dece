/*
 * Derives a device identifier from the hardware address of a network interface, read as text from
 * sysfs. A named override decides alone; otherwise the interface of the default IPv4 route is
 * tried first, then a scan of the sysfs root. The helpers turn a missing or malformed file into an
 * empty optional, so a bad candidate simply drops out. Nothing is cached: each call reads the
 * files again.
 */
#include "platform/netid/DeviceIdentifier.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

namespace vorka::netid {

namespace {

constexpr int arphrdEther = 1;
constexpr unsigned long routeUp = 0x1;

std::optional<std::string> readLine(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::string line;
    if (!in || !std::getline(in, line)) return std::nullopt;
    return line;
}

// The whole first line must be a number: strtol stops at the first character it can't use, so
// "12a" gives none. A value out of range is clamped by strtol, not rejected.
std::optional<long> readNumber(const std::filesystem::path& path) {
    const auto line = readLine(path);
    if (!line || line->empty()) return std::nullopt;
    char* end = nullptr;
    const long value = std::strtol(line->c_str(), &end, 10);
    if (*end != '\0') return std::nullopt;
    return value;
}

// A name that stays one path component below the sysfs root.
bool isInterfaceName(const std::string& name) {
    // Linux limits interface names to 15 characters plus the terminator.
    return !name.empty() && name.size() < 16 && name != "." && name != ".." &&
           name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

// Accepts pairs of hex digits separated by single colons, of any count above zero: "0a:1b" gives
// the bytes 10 and 27, while "0a1b", "0a:" and "a:1b" give none.
std::optional<std::vector<std::uint8_t>> parseAddress(const std::string& text) {
    std::vector<std::uint8_t> bytes;
    std::size_t i = 0;
    while (i < text.size()) {
        if (i + 2 > text.size() || !std::isxdigit(static_cast<unsigned char>(text[i])) ||
            !std::isxdigit(static_cast<unsigned char>(text[i + 1])))
            return std::nullopt;
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
        i += 2;
        if (i == text.size()) break;
        if (text[i] != ':') return std::nullopt;
        ++i;
        // Without this check the loop would end normally after a trailing colon and accept it.
        if (i == text.size()) return std::nullopt;
    }
    if (bytes.empty()) return std::nullopt;
    return bytes;
}

std::optional<std::vector<std::uint8_t>> addressOf(const std::filesystem::path& root,
                                                   const std::string& name) {
    // The name comes from the environment, the route table or a directory entry; joining one such
    // as "../x" or an absolute path would read outside the root.
    if (!isInterfaceName(name)) return std::nullopt;
    const auto line = readLine(root / name / "address");
    if (!line) return std::nullopt;
    return parseAddress(*line);
}

// An Ethernet-class interface with a real (non-zero) address.
std::optional<std::vector<std::uint8_t>> ethernetAddressOf(const std::filesystem::path& root,
                                                           const std::string& name) {
    // An empty optional compares unequal to the number, so an unreadable type file also rejects
    // the interface.
    if (!isInterfaceName(name) || readNumber(root / name / "type") != arphrdEther) return std::nullopt;
    auto address = addressOf(root, name);
    if (!address || address->size() != 6 ||
        std::all_of(address->begin(), address->end(), [](std::uint8_t b) { return b == 0; }))
        return std::nullopt;
    return address;
}

// The interface of the up default IPv4 route with the lowest metric.
std::optional<std::string> defaultRouteInterface(const std::string& routeFile) {
    std::ifstream in(routeFile);
    std::string line;
    if (!in || !std::getline(in, line)) return std::nullopt; // header
    std::optional<std::string> best;
    unsigned long bestMetric = std::numeric_limits<unsigned long>::max();
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string iface, destination, gateway, flags, refCount, use, metric, mask;
        if (!(fields >> iface >> destination >> gateway >> flags >> refCount >> use >> metric >> mask))
            continue;
        // Destination and mask must both be zero: a zero destination with a longer mask is not the
        // default route.
        if (destination != "00000000" || mask != "00000000") continue;
        if ((std::strtoul(flags.c_str(), nullptr, 16) & routeUp) == 0) continue;
        const unsigned long m = std::strtoul(metric.c_str(), nullptr, 10);
        // The test for an empty best admits a first route even at the largest metric. On equal
        // metrics the earlier line stays: 600, 100, 100 selects the second.
        if (!best || m < bestMetric) {
            best = iface;
            bestMetric = m;
        }
    }
    return best;
}

} // namespace

DeviceIdentifierSources DeviceIdentifierSources::system() {
    DeviceIdentifierSources sources;
    // A variable that is set but empty counts as no override.
    if (const char* name = std::getenv(deviceInterfaceVariable); name && *name)
        sources.interfaceOverride = name;
    return sources;
}

std::string formatHardwareAddress(const std::vector<std::uint8_t>& bytes) {
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
        if (i > 0) out += ':';
        out += pair;
    }
    return out;
}

std::optional<std::string> macAddress(const DeviceIdentifierSources& sources) {
    const std::filesystem::path root(sources.sysfsRoot);
    // An explicit choice is taken as it is, or not at all.
    if (sources.interfaceOverride) {
        // Neither the interface type, the address length nor an all-zero address is checked here,
        // and a failure does not fall through to the automatic choice.
        const auto address = addressOf(root, *sources.interfaceOverride);
        return address ? std::optional(formatHardwareAddress(*address)) : std::nullopt;
    }
    if (const auto name = defaultRouteInterface(sources.routeFile)) {
        // A default route through a non-Ethernet interface, such as a tunnel, falls through to the
        // scan.
        if (const auto address = ethernetAddressOf(root, *name)) return formatHardwareAddress(*address);
    }
    std::optional<std::vector<std::uint8_t>> first;
    long firstIndex = std::numeric_limits<long>::max();
    try {
        std::error_code error;
        // The error code covers only opening the directory, where failure leaves an empty range;
        // advancing the iterator can still throw, hence the catch.
        for (const auto& entry : std::filesystem::directory_iterator(root, error)) {
            const std::string name = entry.path().filename().string();
            const auto address = ethernetAddressOf(root, name);
            if (!address) continue;
            const auto index = readNumber(root / name / "ifindex");
            // Directory order is unspecified, so the lowest index keeps the choice independent of
            // it.
            if (index && *index < firstIndex) {
                firstIndex = *index;
                first = address;
            }
        }
    } catch (const std::filesystem::filesystem_error&) {
        return std::nullopt;
    }
    if (!first) return std::nullopt;
    return formatHardwareAddress(*first);
}

std::optional<std::string> macAddress() {
    return macAddress(DeviceIdentifierSources::system());
}

} // namespace vorka::netid
