/*
 * Turns what openvpn reports as text into typed values, in two separate paths. An up call's line
 * goes through readUpRequest, which keeps the keys isUpEnvironmentKey knows, and the resulting map
 * is what withRoutesKept and settingsFromUpEnvironment work on. Option text from a profile or push
 * reply is cut up by forEachOption for redirectOf, pingOf and verbOf. The paths meet in the
 * Redirect handed to settingsFromUpEnvironment. The functions share no state, but withRoutesKept
 * has to come before settingsFromUpEnvironment, or a restart's settings would lack the pushed
 * routes.
 */
#include "tunnel/openvpn/UpSettings.h"

#include "platform/text/JsonReader.h"
#include "tunnel/openvpn/ProfileEvaluator.h"

#include <algorithm>
#include <initializer_list>
#include <stdexcept>
#include <vector>

namespace vorka::tunnel {

std::map<std::string, std::string> readUpRequest(std::string_view line) {
    const auto read = text::readJson(line);
    if (!read.error.empty()) throw std::invalid_argument(read.error);
    const auto environment = read.value.find("environment");
    // The iterator is compared with end() before it is dereferenced, so a request without the key
    // gets the same refusal as one whose environment is no object.
    if (!read.value.is_object() || environment == read.value.end() || !environment->is_object())
        throw std::invalid_argument("no environment");
    std::map<std::string, std::string> out;
    // A value that is not text is dropped without an error: {"dev": "tun0", "tun_mtu": 1500}
    // yields only dev, so numbers have to arrive as strings.
    for (const auto& [key, value] : environment->items())
        if (value.is_string() && isUpEnvironmentKey(key)) out[key] = value.get<std::string>();
    return out;
}

bool isUpEnvironmentKey(std::string_view key) {
    // These names must match whole. A key that settingsFromUpEnvironment or withRoutesKept comes
    // to need has to be added here or to the prefixes, since readUpRequest drops the rest.
    static const std::string_view exact[] = {"dev",
                                             "dev_type",
                                             "tun_mtu",
                                             "link_mtu",
                                             "ifconfig_local",
                                             "ifconfig_netmask",
                                             "ifconfig_remote",
                                             "ifconfig_broadcast",
                                             "ifconfig_ipv6_local",
                                             "ifconfig_ipv6_netbits",
                                             "ifconfig_ipv6_remote",
                                             "route_vpn_gateway",
                                             "route_net_gateway",
                                             "route_ipv6_gateway",
                                             "net_gateway_ipv6",
                                             "trusted_ip",
                                             "trusted_ip6",
                                             "untrusted_ip",
                                             "untrusted_ip6",
                                             "remote_1",
                                             "script_context"};
    // Families of keys that openvpn numbers from 1, one member per route or option.
    static const std::string_view prefixes[] = {"route_network_",      "route_netmask_",
                                                "route_gateway_",      "route_ipv6_network_",
                                                "route_ipv6_gateway_", "foreign_option_"};
    for (auto e : exact)
        if (key == e) return true;
    // Something has to follow the prefix: "route_network_1" passes, a bare "route_network_" does
    // not. What follows is not checked to be a number.
    for (auto p : prefixes)
        if (key.substr(0, p.size()) == p && key.size() > p.size()) return true;
    return false;
}

namespace {
// Calls `each` with the words of every option in `options`, one per `separator`.
template <class Each> void forEachOption(std::string_view options, char separator, Each each) {
    while (!options.empty()) {
        // Without a further separator `end` is npos: substr then takes the whole rest, and
        // `options` becomes empty, which ends the loop. "ping 10,verb 3" gives "ping 10", then
        // "verb 3"; a trailing separator adds no item.
        auto end = options.find(separator);
        std::string item(options.substr(0, end));
        options = end == std::string_view::npos ? std::string_view{} : options.substr(end + 1);
        auto words = ProfileEvaluator::splitLine(item);
        // Callbacks read words[0] unchecked and rely on this test.
        if (!words.empty()) each(words);
    }
}
} // namespace

Redirect redirectOf(std::string_view options, char separator) {
    Redirect redirect;
    forEachOption(options, separator, [&](const std::vector<std::string>& words) {
        if (words[0] != "redirect-gateway") return;
        // A bare redirect-gateway asks for IPv4 only. "redirect-gateway def1 ipv6" gives both
        // families, "redirect-gateway ipv6 !ipv4" only IPv6; other flags such as def1 change
        // nothing here.
        bool v4 = true, v6 = false;
        for (size_t i = 1; i < words.size(); ++i) {
            if (words[i] == "!ipv4") v4 = false;
            if (words[i] == "ipv6") v6 = true;
        }
        // Several options add up: "!ipv4" in one does not withdraw the IPv4 redirect another asked
        // for.
        redirect.ipv4 = redirect.ipv4 || v4;
        redirect.ipv6 = redirect.ipv6 || v6;
    });
    return redirect;
}

std::optional<std::chrono::seconds> pingOf(std::string_view options, char separator) {
    std::optional<std::chrono::seconds> ping;
    forEachOption(options, separator, [&](const std::vector<std::string>& words) {
        if (words[0] != "ping" || words.size() != 2) return;
        const std::string& number = words[1];
        // A plain count of seconds, or no keep-alive to count on.
        if (number.empty() || number.size() > 6 ||
            number.find_first_not_of("0123456789") != std::string::npos)
            return;
        // The limit of six digits keeps the value at 999999 or below, so stoi cannot overflow and
        // throw out of the callback.
        const int seconds = std::stoi(number);
        if (seconds > 0) ping = std::chrono::seconds(seconds);
    });
    return ping;
}

std::optional<int> verbOf(std::string_view options, char separator) {
    std::optional<int> verb;
    // Taken by value because the "setenv opt" words are erased from it: {"setenv", "opt", "verb",
    // "4"} becomes {"verb", "4"} and passes the same test as the plain form.
    forEachOption(options, separator, [&](std::vector<std::string> words) {
        if (words.size() == 4 && words[0] == "setenv" && words[1] == "opt")
            words.erase(words.begin(), words.begin() + 2);
        if (words.size() != 2 || words[0] != "verb" || words[1].empty() || words[1].size() > 2 ||
            words[1].find_first_not_of("0123456789") != std::string::npos)
            return;
        // Zero counts here, unlike in pingOf: "verb 0" is a level of its own. Two digits at most
        // keep stoi within range.
        verb = std::stoi(words[1]);
    });
    return verb;
}

namespace {
// An empty value reads as a missing one. The numbered loops below therefore end at an empty entry
// too, and an empty netmask selects the point-to-point branch.
std::optional<std::string> get(const std::map<std::string, std::string>& env, const std::string& key) {
    auto it = env.find(key);
    if (it == env.end() || it->second.empty()) return std::nullopt;
    return it->second;
}

// Whether a route through `gateway` is an exclusion: through the uplink's gateway, and not through
// one of the tunnel's own addresses. Where the uplink's gateway has the same address as the
// tunnel's gateway or peer (a net30 peer that is also the LAN's router), a route through it names
// either, and it stays in the tunnel: a pushed exclusion sent through the tunnel costs its traffic
// a detour, a pushed route sent by the uplink leaves in clear.
bool throughUplink(const std::optional<std::string>& gateway, const std::optional<std::string>& uplink,
                   std::initializer_list<std::optional<std::string>> tunnel) {
    return gateway && uplink && *gateway == *uplink &&
           std::find(tunnel.begin(), tunnel.end(), gateway) == tunnel.end();
}

} // namespace

// `environment` is a copy that is filled in place. insert leaves a key that is already there
// alone, so a net_gateway_ipv6 named by the restart wins over the earlier one.
std::map<std::string, std::string> withRoutesKept(std::map<std::string, std::string> environment,
                                                  const std::map<std::string, std::string>& earlier) {
    const auto isRoute = [](const std::string& key) { return key.rfind("route_", 0) == 0; };
    // A missing key reads as empty. The device is tested for being empty first, so two calls that
    // both lack "dev" do not pass as the same device.
    const auto value = [](const std::map<std::string, std::string>& env, const char* key) {
        auto it = env.find(key);
        return it == env.end() ? std::string() : it->second;
    };
    if (value(environment, "script_context") != "restart" || value(environment, "dev").empty() ||
        value(environment, "dev") != value(earlier, "dev"))
        return environment;
    // Routes of its own: openvpn made its device and routes again, and these are they.
    for (const auto& entry : environment)
        if (isRoute(entry.first)) return environment;
    // The uplink's IPv6 gateway tells which of those routes are exclusions.
    for (const auto& entry : earlier)
        if (isRoute(entry.first) || entry.first == "net_gateway_ipv6") environment.insert(entry);
    return environment;
}

TunnelNetworkSettings settingsFromUpEnvironment(const std::map<std::string, std::string>& env,
                                                Redirect redirect) {
    TunnelNetworkSettings settings;
    auto device = get(env, "dev");
    if (!device) throw std::invalid_argument("openvpn named no device");
    settings.interfaceName = *device;
    // The address openvpn reached comes first, IPv4 before IPv6, then the profile's first remote.
    // With none of them the field is empty, and PacketTunnelProvider::applyNetworkSettings then
    // leaves its reachability server as it was.
    settings.tunnelRemoteAddress =
        get(env, "trusted_ip").value_or(get(env, "trusted_ip6").value_or(get(env, "remote_1").value_or("")));
    if (auto mtu = get(env, "tun_mtu")) {
        try {
            settings.mtu = std::stoi(*mtu);
        } catch (const std::exception&) {
            // stoi can also throw std::out_of_range; rethrowing gives callers the one exception
            // type the header promises, with the text that failed.
            throw std::invalid_argument("openvpn gave an invalid MTU \"" + *mtu + "\"");
        }
    }

    const auto netGateway = get(env, "route_net_gateway");
    const auto tunnelGateway = get(env, "route_vpn_gateway"), peer = get(env, "ifconfig_remote");
    if (auto local = get(env, "ifconfig_local")) {
        IPv4Settings v4;
        v4.addresses.push_back(*local);
        if (auto mask = get(env, "ifconfig_netmask")) {
            v4.subnetMasks.push_back(*mask);
        } else {
            // Point to point: the peer is reached through the device.
            v4.subnetMasks.push_back("255.255.255.255");
            if (auto remote = get(env, "ifconfig_remote"))
                v4.includedRoutes.push_back({*remote, "255.255.255.255", std::nullopt});
        }
        // Numbering starts at 1 and the first gap ends it: with route_network_1, _2 and _4 set,
        // the fourth is not read.
        for (int i = 1;; ++i) {
            auto network = get(env, "route_network_" + std::to_string(i));
            if (!network) break;
            // A route without a netmask is a single host. One without a gateway cannot be an
            // exclusion and ends up among the included routes.
            IPv4Route route{*network,
                            get(env, "route_netmask_" + std::to_string(i)).value_or("255.255.255.255"),
                            get(env, "route_gateway_" + std::to_string(i))};
            // The split matters even when all traffic is tunnelled:
            // PacketTunnelProvider::applyNetworkSettings replaces the included IPv4 routes with
            // the default route but keeps the excluded ones.
            if (throughUplink(route.gateway, netGateway, {tunnelGateway, peer}))
                v4.excludedRoutes.push_back(route);
            else
                v4.includedRoutes.push_back(route);
        }
        if (redirect.ipv4) v4.includedRoutes.push_back(IPv4Route::defaultRoute());
        settings.ipv4 = v4;
    } else if (!get(env, "ifconfig_ipv6_local")) {
        // One family is enough: a device with only an IPv6 address is accepted, its ipv4 settings
        // stay unset, and redirect.ipv4 then has no effect.
        throw std::invalid_argument("openvpn gave the device no address");
    }

    if (auto local6 = get(env, "ifconfig_ipv6_local")) {
        IPv6Settings v6;
        v6.addresses.push_back(*local6);
        int bits = 64;
        if (auto netbits = get(env, "ifconfig_ipv6_netbits")) {
            try {
                bits = std::stoi(*netbits);
            } catch (const std::exception&) {
                throw std::invalid_argument("openvpn gave an invalid IPv6 prefix \"" + *netbits + "\"");
            }
        }
        // Goes with the address pushed above: the two lists are matched by position, as addresses
        // and subnetMasks are for IPv4.
        v6.prefixLengths.push_back(bits);
        // openvpn's own host route to a server that the pushed routes cover (and a route pushed
        // through `net_gateway`) goes through the uplink's gateway: an exclusion, as in IPv4.
        const auto netGateway6 = get(env, "net_gateway_ipv6"), peer6 = get(env, "ifconfig_ipv6_remote");
        for (int i = 1;; ++i) {
            auto network = get(env, "route_ipv6_network_" + std::to_string(i));
            if (!network) break;
            auto slash = network->find('/');
            // "2001:db8::/32" gives network 2001:db8:: and prefix 32. Without a slash substr takes
            // the whole text and 128 stands, a single host.
            IPv6Route route{network->substr(0, slash), 128};
            if (slash != std::string::npos) {
                try {
                    route.prefixLength = std::stoi(network->substr(slash + 1));
                } catch (const std::exception&) {
                    throw std::invalid_argument("openvpn gave an invalid IPv6 route \"" + *network + "\"");
                }
            }
            const auto gateway = get(env, "route_ipv6_gateway_" + std::to_string(i));
            if (throughUplink(gateway, netGateway6, {peer6}))
                v6.excludedRoutes.push_back(route);
            else
                v6.includedRoutes.push_back(route);
        }
        // Prefix length 0 matches every address: the IPv6 default route, added beside the pushed
        // routes.
        if (redirect.ipv6) v6.includedRoutes.push_back({"::", 0});
        settings.ipv6 = v6;
    }

    DNSSettings dns;
    for (int i = 1;; ++i) {
        auto option = get(env, "foreign_option_" + std::to_string(i));
        if (!option) break;
        auto words = ProfileEvaluator::splitLine(*option);
        if (words.size() != 3 || words[0] != "dhcp-option") continue;
        if (words[1] == "DNS" || words[1] == "DNS6")
            dns.servers.push_back(words[2]);
        else if (words[1] == "DOMAIN" || words[1] == "DOMAIN-SEARCH")
            dns.searchDomains.push_back(words[2]);
    }
    // Left unset when the server pushed neither, so that no DNS settings can be told from empty
    // ones.
    if (!dns.servers.empty() || !dns.searchDomains.empty()) settings.dns = dns;
    return settings;
}

} // namespace vorka::tunnel
