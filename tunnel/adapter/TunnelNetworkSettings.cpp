/*
 * Renders tunnel network settings as one line of text, adding the optional parts only when they
 * are set.
 */
#include "tunnel/adapter/TunnelNetworkSettings.h"

namespace vorka::tunnel {

namespace {
std::string join(const std::vector<std::string>& items) {
    std::string out;
    for (const auto& item : items) out += (out.empty() ? "" : ", ") + item;
    return out;
}
} // namespace

std::string TunnelNetworkSettings::description() const {
    std::string out = "{ tunnelRemoteAddress = " + tunnelRemoteAddress + ", interface = " + interfaceName;
    if (ipv4) {
        out += ", ipv4 = { addresses = [" + join(ipv4->addresses) + "], subnetMasks = [" + join(ipv4->subnetMasks) +
               "], includedRoutes = [";
        for (const auto& r : ipv4->includedRoutes) out += r.destination + "/" + r.subnetMask + " ";
        out += "], excludedRoutes = [";
        for (const auto& r : ipv4->excludedRoutes) out += r.destination + "/" + r.subnetMask + " ";
        out += "] }";
    }
    if (ipv6) out += ", ipv6 = { addresses = [" + join(ipv6->addresses) + "] }";
    if (dns) {
        out += ", dns = { servers = [" + join(dns->servers) + "]";
        // An absent domain list prints nothing, while a present but empty one prints "matchDomains
        // = []", which keeps the two apart in the text.
        if (dns->matchDomains) out += ", matchDomains = [" + join(*dns->matchDomains) + "]";
        out += " }";
    }
    if (mtu) out += ", mtu = " + std::to_string(*mtu);
    return out + " }";
}

} // namespace vorka::tunnel
