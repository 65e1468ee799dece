#pragma once

#include "tunnel/adapter/OpenVPNAdapter.h"

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace vorka::tunnel {

// What the up command passes on of openvpn's environment: the pushed network settings and
// nothing else (no certificate fields, nothing of the credentials).
bool isUpEnvironmentKey(std::string_view key);

// Reads the up helper's request line, {"environment": {...}}, keeping the text values of the keys
// passed on. Throws std::invalid_argument with the reason when the line is no such request.
std::map<std::string, std::string> readUpRequest(std::string_view line);

// How the server asked for the default route, from the profile's and the push reply's
// redirect-gateway options.
struct Redirect {
    bool ipv4 = false;
    bool ipv6 = false;
};
// Reads redirect-gateway options from a comma-separated push reply or a profile (one per line).
Redirect redirectOf(std::string_view options, char separator);
// The server's keep-alive interval ("ping N") in the same form; the last one counts.
std::optional<std::chrono::seconds> pingOf(std::string_view options, char separator);
// A profile's verbosity ("verb N", also as "setenv opt verb N"); the last one counts.
std::optional<int> verbOf(std::string_view options, char separator);

// openvpn restarting inside a session keeps its device, and with it the routes its first up call
// named (pushed ones and gateways alike), and names none of them again: its restart's up call
// ("script_context" "restart") lacks every "route_" key. Returns `environment` with those of
// `earlier`, the last up call of the same session, where it is such a call on the same device.
std::map<std::string, std::string> withRoutesKept(std::map<std::string, std::string> environment,
                                                  const std::map<std::string, std::string>& earlier);

// Turns openvpn's up environment into the settings asked of the system: the device, its MTU and
// addresses, pushed routes (those through the uplink's gateway become excluded routes, unless it
// is the tunnel's gateway or peer too), the default route when redirected, DNS servers and
// domains from the dhcp-options, and the server.
// Throws std::invalid_argument when the device or its address is missing.
TunnelNetworkSettings settingsFromUpEnvironment(const std::map<std::string, std::string>& environment,
                                                Redirect redirect);

} // namespace vorka::tunnel
