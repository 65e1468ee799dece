/*
 * Turns a tunnel's network settings into one line of text for people, and into JSON and back.
 * toJson leaves out an optional section that is not set, and fromJson takes a missing or null one
 * as not set. Required fields that are missing, and values of the wrong type that the field
 * readers meet, end in std::invalid_argument. The reqid has its own two readers, one for JSON that
 * throws and one for text that returns nothing.
 */
#include "platform/net/TunnelNetworkSettings.h"

#include "platform/text/JsonReader.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <stdexcept>

namespace vorka::net {

namespace {
std::string join(const std::vector<std::string>& items) {
    std::string out;
    for (const auto& item : items)
        out += (out.empty() ? "" : ", ") + item;
    return out;
}
} // namespace

// A shortened view: route gateways, IPv6 prefix lengths and routes, and search domains are not
// shown, so the settings cannot be rebuilt from it. Sections that are not set are left out.
std::string TunnelNetworkSettings::description() const {
    std::string out = "{ tunnelRemoteAddress = " + tunnelRemoteAddress + ", interface = " + interfaceName;
    if (ipv4) {
        out += ", ipv4 = { addresses = [" + join(ipv4->addresses) + "], subnetMasks = [" +
               join(ipv4->subnetMasks) + "], includedRoutes = [";
        for (const auto& r : ipv4->includedRoutes)
            out += r.destination + "/" + r.subnetMask + " ";
        out += "], excludedRoutes = [";
        for (const auto& r : ipv4->excludedRoutes)
            out += r.destination + "/" + r.subnetMask + " ";
        out += "] }";
    }
    if (ipv6) out += ", ipv6 = { addresses = [" + join(ipv6->addresses) + "] }";
    if (dns) {
        out += ", dns = { servers = [" + join(dns->servers) + "]";
        if (dns->matchDomains) out += ", matchDomains = [" + join(*dns->matchDomains) + "]";
        out += " }";
    }
    if (mtu) out += ", mtu = " + std::to_string(*mtu);
    if (ipsecReqid) out += ", ipsecReqid = " + std::to_string(*ipsecReqid);
    return out + " }";
}

namespace {

using nlohmann::json;

json routesJson(const std::vector<IPv4Route>& routes) {
    // Starting from an array makes an empty route list come out as [] and not as null.
    json out = json::array();
    for (const auto& r : routes) {
        json route{{"destination", r.destination}, {"subnetMask", r.subnetMask}};
        // A route without a gateway gets an explicit null, which ipv4Routes reads the same as a
        // missing key.
        route["gateway"] = r.gateway ? json(*r.gateway) : json(nullptr);
        out.push_back(route);
    }
    return out;
}

json routesJson(const std::vector<IPv6Route>& routes) {
    json out = json::array();
    for (const auto& r : routes)
        out.push_back({{"destination", r.destination}, {"prefixLength", r.prefixLength}});
    return out;
}

// Reads a required value. Both a missing key and an object that is no object are reported as
// missing, so callers may pass array elements unchecked.
template <class T> T field(const json& object, const char* key) {
    if (!object.is_object() || !object.contains(key))
        throw std::invalid_argument(std::string("missing ") + key);
    try {
        // The JSON library would convert a number such as 1.5 to an int without complaint, so
        // integers go through wholeNumber, and no result from it is a wrong type. bool counts as
        // integral in C++ and is kept out of this branch.
        if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) {
            if (const auto whole = text::wholeNumber<T>(object.at(key))) return *whole;
            throw std::invalid_argument(std::string("wrong type of ") + key);
        } else {
            return object.at(key).get<T>();
        }
    } catch (const json::exception&) {
        // Only the library's own errors are translated here; the std::invalid_argument thrown
        // above is not a json::exception and passes through unchanged.
        throw std::invalid_argument(std::string("wrong type of ") + key);
    }
}

// Unlike field, a missing or null list is an empty one. Integers are checked one by one, because
// reading the whole vector at once would convert each element without the whole-number check; a
// single bad element refuses the list.
template <class T> std::vector<T> list(const json& object, const char* key) {
    if (!object.contains(key) || object.at(key).is_null()) return {};
    if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) {
        const auto& values = object.at(key);
        if (!values.is_array()) throw std::invalid_argument(std::string("wrong type of ") + key);
        std::vector<T> out;
        for (const auto& value : values) {
            const auto whole = text::wholeNumber<T>(value);
            if (!whole) throw std::invalid_argument(std::string("wrong type of ") + key);
            out.push_back(*whole);
        }
        return out;
    } else {
        return field<std::vector<T>>(object, key);
    }
}

std::vector<IPv4Route> ipv4Routes(const json& object, const char* key) {
    std::vector<IPv4Route> out;
    for (const json& r : list<json>(object, key)) {
        IPv4Route route{field<std::string>(r, "destination"), field<std::string>(r, "subnetMask"),
                        std::nullopt};
        // The field calls above have already thrown if r is no object, so at() is only reached on
        // one that has the key.
        if (r.contains("gateway") && !r.at("gateway").is_null())
            route.gateway = field<std::string>(r, "gateway");
        out.push_back(std::move(route));
    }
    return out;
}

std::vector<IPv6Route> ipv6Routes(const json& object, const char* key) {
    std::vector<IPv6Route> out;
    for (const json& r : list<json>(object, key))
        out.push_back({field<std::string>(r, "destination"), field<int>(r, "prefixLength")});
    return out;
}

bool present(const json& object, const char* key) {
    return object.contains(key) && !object.at(key).is_null();
}

} // namespace

json toJson(const TunnelNetworkSettings& s) {
    json out{{"tunnelRemoteAddress", s.tunnelRemoteAddress}, {"interfaceName", s.interfaceName}};
    if (s.ipv4)
        out["ipv4"] = {{"addresses", s.ipv4->addresses},
                       {"subnetMasks", s.ipv4->subnetMasks},
                       {"includedRoutes", routesJson(s.ipv4->includedRoutes)},
                       {"excludedRoutes", routesJson(s.ipv4->excludedRoutes)}};
    if (s.ipv6)
        out["ipv6"] = {{"addresses", s.ipv6->addresses},
                       {"prefixLengths", s.ipv6->prefixLengths},
                       {"includedRoutes", routesJson(s.ipv6->includedRoutes)},
                       {"excludedRoutes", routesJson(s.ipv6->excludedRoutes)}};
    if (s.dns) {
        out["dns"] = {{"servers", s.dns->servers}, {"searchDomains", s.dns->searchDomains}};
        // No match domains and an empty list of them are different values: the first is written as
        // null, the second as [].
        out["dns"]["matchDomains"] = s.dns->matchDomains ? json(*s.dns->matchDomains) : json(nullptr);
    }
    if (s.mtu) out["mtu"] = *s.mtu;
    if (s.ipsecReqid) out["ipsecReqid"] = *s.ipsecReqid;
    return out;
}

TunnelNetworkSettings fromJson(const json& j) {
    TunnelNetworkSettings s;
    // The two required fields come first: field refuses anything but an object, so the lookups
    // below work on one.
    s.tunnelRemoteAddress = field<std::string>(j, "tunnelRemoteAddress");
    s.interfaceName = field<std::string>(j, "interfaceName");
    if (present(j, "ipv4")) {
        const json& v4 = j.at("ipv4");
        s.ipv4 = IPv4Settings{list<std::string>(v4, "addresses"), list<std::string>(v4, "subnetMasks"),
                              ipv4Routes(v4, "includedRoutes"), ipv4Routes(v4, "excludedRoutes")};
    }
    if (present(j, "ipv6")) {
        const json& v6 = j.at("ipv6");
        s.ipv6 = IPv6Settings{list<std::string>(v6, "addresses"), list<int>(v6, "prefixLengths"),
                              ipv6Routes(v6, "includedRoutes"), ipv6Routes(v6, "excludedRoutes")};
    }
    if (present(j, "dns")) {
        const json& d = j.at("dns");
        s.dns =
            DNSSettings{list<std::string>(d, "servers"), list<std::string>(d, "searchDomains"), std::nullopt};
        // Checked before list is called, since list would turn null into an empty vector and lose
        // the difference toJson keeps.
        if (present(d, "matchDomains")) s.dns->matchDomains = list<std::string>(d, "matchDomains");
    }
    if (present(j, "mtu")) s.mtu = field<int>(j, "mtu");
    // Read by its own function and not by field<int>, as the upper half of the 32-bit range does
    // not fit an int.
    if (present(j, "ipsecReqid")) s.ipsecReqid = ipsecReqidFromJson(j.at("ipsecReqid"));
    return s;
}

// The type test comes first, so text, fractions and negative numbers are refused before get is
// tried. The value is compared as 64 bits before it is narrowed: 4294967297 cut to 32 bits would
// pass as 1.
std::uint32_t ipsecReqidFromJson(const json& reqid) {
    // As the kernel keeps it: 32 bits, and 0 means none.
    if (!reqid.is_number_unsigned() || reqid.get<std::uint64_t>() == 0 ||
        reqid.get<std::uint64_t>() > UINT32_MAX)
        throw std::invalid_argument("the IPsec reqid is not a number from 1 to 4294967295");
    return static_cast<std::uint32_t>(reqid.get<std::uint64_t>());
}

std::optional<std::uint32_t> ipsecReqidFromText(const std::string& text) {
    // Digits only, since stoull by itself would also take leading spaces, a sign or trailing text.
    // Ten digits are enough for 4294967295 and at most 9999999999, which fits 64 bits, so stoull
    // cannot throw here. Leading zeros count towards the ten: "007" gives 7.
    if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const auto number = std::stoull(text);
    // Ten digits can still exceed 32 bits: 4294967296 is refused here instead of wrapping to 0.
    if (number == 0 || number > UINT32_MAX) return std::nullopt;
    return static_cast<std::uint32_t>(number);
}

} // namespace vorka::net
