/*
 * Converts the record of what was changed on the network to JSON and back. Writing trusts the
 * record and puts down just the fields that a change's kind uses. Reading checks prefixes, device
 * names, addresses and numbers before they enter the result, and throws std::invalid_argument at
 * the first bad one, so a caller gets a whole record or none. The two directions must stay in
 * step: a field or name added to one needs its match in the other.
 */
#include "platform/net/AppliedNetwork.h"

#include "platform/net/IpAddress.h"

#include "platform/net/DnsConfigurator.h"

#include <arpa/inet.h>
#include <cstdint>
#include <net/if.h>
#include <stdexcept>

namespace vorka::net {

using nlohmann::json;

namespace {

// These words are the stored format, shared by writer and reader; with one changed, records
// written earlier are refused or misread.
constexpr const char* kAddress = "address";
constexpr const char* kRoute = "route";
constexpr const char* kExclusion = "exclusion";
constexpr const char* kRule = "rule";
constexpr const char* kUnreachable = "unreachable";
constexpr const char* kTunnelTable = "tunnel";
constexpr const char* kMainTable = "main";

const char* kindName(AppliedNetwork::Change::Kind kind) {
    // No default case, so a compiler that warns about unhandled enumerators can point here when a
    // kind is added. The reader's chain of names needs the same addition.
    switch (kind) {
    case AppliedNetwork::Change::Kind::address:
        return kAddress;
    case AppliedNetwork::Change::Kind::exclusion:
        return kExclusion;
    case AppliedNetwork::Change::Kind::rule:
        return kRule;
    case AppliedNetwork::Change::Kind::unreachable:
        return kUnreachable;
    case AppliedNetwork::Change::Kind::route:
        break;
    }
    return kRoute;
}
constexpr const char* kFile = "file";
constexpr const char* kResolved = "resolved";

bool validPrefix(const std::string& prefix, bool ipv6) {
    const auto slash = prefix.find('/');
    if (slash == std::string::npos || slash + 1 >= prefix.size() || prefix.size() - slash > 4) return false;
    const std::string address = prefix.substr(0, slash);
    // Sixteen bytes hold an address of either family. Only the parse result counts; the bytes are
    // dropped, and host bits set beyond the prefix length are not refused.
    unsigned char buffer[16];
    if (inet_pton(ipv6 ? AF_INET6 : AF_INET, address.c_str(), buffer) != 1) return false;
    int length = 0;
    for (char c : prefix.substr(slash + 1)) {
        if (c < '0' || c > '9') return false;
        length = length * 10 + (c - '0');
    }
    return length <= (ipv6 ? 128 : 32);
}

// A missing field and one of another type fail alike. Empty text passes, so callers check the
// content themselves.
std::string text(const json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        throw std::invalid_argument(std::string("applied network: \"") + key + "\" must be text");
    return it->get<std::string>();
}

// Exactly an address of either family, nothing after it.
bool plainAddress(const std::string& text) {
    return parseIpAddress(text).has_value();
}

// A list of plain addresses; none when it is anything else.
std::optional<std::vector<std::string>> plainAddresses(const json& in) {
    if (!in.is_array()) return std::nullopt;
    std::vector<std::string> out;
    for (const auto& server : in) {
        // One bad entry refuses the whole list, while an empty array gives an empty list; a caller
        // that needs a server checks for that.
        if (!server.is_string() || !plainAddress(server.get<std::string>())) return std::nullopt;
        out.push_back(server.get<std::string>());
    }
    return out;
}

json linkDnsJson(const LinkDns& link) {
    json domains = json::array();
    for (const auto& [name, routing] : link.domains)
        domains.push_back({{"name", name}, {"route", routing}});
    return {{"servers", link.servers}, {"domains", domains}, {"defaultRoute", link.defaultRoute}};
}

LinkDns linkDnsFromJson(const json& in) {
    const auto refused = [] { return std::invalid_argument("applied network: malformed link settings"); };
    // The order matters: on a const object, operator[] with a missing key is undefined in
    // nlohmann::json, so contains() comes before each such access.
    if (!in.is_object() || !in.contains("servers") || !in.contains("domains") || !in["domains"].is_array() ||
        !in.contains("defaultRoute") || !in["defaultRoute"].is_boolean())
        throw refused();
    LinkDns out;
    auto servers = plainAddresses(in["servers"]);
    if (!servers) throw refused();
    out.servers = std::move(*servers);
    for (const auto& domain : in["domains"]) {
        if (!domain.is_object()) throw refused();
        const std::string name = text(domain, "name");
        const auto route = domain.find("route");
        // A single dot is accepted beside what isDomainName takes.
        if (route == domain.end() || !route->is_boolean() || (name != "." && !isDomainName(name)))
            throw refused();
        out.domains.emplace_back(name, route->get<bool>());
    }
    out.defaultRoute = in["defaultRoute"].get<bool>();
    return out;
}

// An apply gives a link one server at least.
std::vector<std::string> tunnelServersFromJson(const json& in) {
    auto servers = plainAddresses(in);
    if (!servers || servers->empty())
        throw std::invalid_argument("applied network: malformed tunnel servers");
    return std::move(*servers);
}

} // namespace

bool validInterfaceName(const std::string& name) {
    // IFNAMSIZ counts the terminating zero, so with its Linux value of 16 a name has 15 characters
    // at most. The two dot names would mean directories where a name becomes part of a path.
    if (name.empty() || name.size() >= IFNAMSIZ || name == "." || name == "..") return false;
    for (char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.')) return false;
    return true;
}

// An IPv4 route in the tunnel's table becomes {"kind": "route", "family": 4, "prefix": ...,
// "device": ..., "table": "tunnel"}; a rule has its kind, its family and perhaps the exempt user.
json toJson(const AppliedNetwork& applied) {
    json changes = json::array();
    using Kind = AppliedNetwork::Change::Kind;
    for (const auto& change : applied.changes) {
        json item{{"kind", kindName(change.kind)}, {"family", change.ipv6 ? 6 : 4}};
        if (change.kind != Kind::rule) item["prefix"] = change.prefix;
        if (change.kind == Kind::address || change.kind == Kind::route) item["device"] = change.device;
        // Flags are written only when set; the reader takes a missing "table" as not set.
        if (change.kind == Kind::route && change.tunnelTable) item["table"] = kTunnelTable;
        if (change.kind == Kind::unreachable && change.mainTable) item["table"] = kMainTable;
        if (change.kind == Kind::rule && change.exempt) item["exempt"] = *change.exempt;
        changes.push_back(std::move(item));
    }
    json out{{"changes", changes}, {"dns", nullptr}};
    if (applied.dns)
        out["dns"] = {{"via", applied.dns->via == AppliedNetwork::Dns::Via::file ? kFile : kResolved},
                      {"link", applied.dns->link}};
    // Added after the assignment above, which replaces the whole "dns" value and would drop them.
    if (applied.dns && applied.dns->before) out["dns"]["before"] = linkDnsJson(*applied.dns->before);
    if (applied.dns && applied.dns->servers) out["dns"]["servers"] = *applied.dns->servers;
    if (applied.guard) out["guard"] = true;
    return out;
}

AppliedNetwork appliedNetworkFromJson(const json& in) {
    if (!in.is_object() || !in.contains("changes") || !in["changes"].is_array())
        throw std::invalid_argument("applied network: not a record");
    AppliedNetwork out;
    for (const auto& item : in["changes"]) {
        if (!item.is_object()) throw std::invalid_argument("applied network: a change is no object");
        using Kind = AppliedNetwork::Change::Kind;
        AppliedNetwork::Change change;
        const std::string kind = text(item, "kind");
        // "route" assigns nothing and relies on the kind a new Change starts with; any other
        // unlisted word is refused.
        if (kind == kAddress)
            change.kind = Kind::address;
        else if (kind == kExclusion)
            change.kind = Kind::exclusion;
        else if (kind == kRule)
            change.kind = Kind::rule;
        else if (kind == kUnreachable)
            change.kind = Kind::unreachable;
        else if (kind != kRoute)
            throw std::invalid_argument("applied network: unknown kind \"" + kind + "\"");
        const auto family = item.find("family");
        // The number must be stored as an integer, so 4.0 is refused. The family is settled before
        // the prefix because validPrefix depends on it.
        if (family == item.end() || !family->is_number_integer() || (*family != 4 && *family != 6))
            throw std::invalid_argument("applied network: family must be 4 or 6");
        change.ipv6 = *family == 6;
        if (change.kind != Kind::rule) {
            change.prefix = text(item, "prefix");
            if (!validPrefix(change.prefix, change.ipv6))
                throw std::invalid_argument("applied network: invalid prefix \"" + change.prefix + "\"");
        }
        if (change.kind == Kind::address || change.kind == Kind::route) {
            change.device = text(item, "device");
            if (!validInterfaceName(change.device))
                throw std::invalid_argument("applied network: invalid device \"" + change.device + "\"");
        }
        // Each kind accepts one table word only: "tunnel" here, "main" for unreachable below. On
        // other kinds a "table" field is ignored.
        if (const auto table = item.find("table"); change.kind == Kind::route && table != item.end()) {
            if (!table->is_string() || *table != kTunnelTable)
                throw std::invalid_argument("applied network: unknown table");
            change.tunnelTable = true;
        }
        if (const auto table = item.find("table"); change.kind == Kind::unreachable && table != item.end()) {
            if (!table->is_string() || *table != kMainTable)
                throw std::invalid_argument("applied network: unknown table");
            change.mainTable = true;
        }
        if (const auto exempt = item.find("exempt"); change.kind == Kind::rule && exempt != item.end()) {
            // Compared at 64 bits before narrowing, else 4294967296 would turn into user 0. The
            // highest value accepted is 4294967294. Negative numbers fail the unsigned check.
            if (!exempt->is_number_unsigned() || exempt->get<std::uint64_t>() >= 0xffffffffu)
                throw std::invalid_argument("applied network: invalid exempt user");
            change.exempt = exempt->get<unsigned>();
        }
        out.changes.push_back(std::move(change));
    }
    // Null, which toJson writes when there are no DNS settings, and a missing field both leave
    // out.dns empty.
    if (const auto dns = in.find("dns"); dns != in.end() && !dns->is_null()) {
        if (!dns->is_object()) throw std::invalid_argument("applied network: dns is no object");
        AppliedNetwork::Dns applied;
        const std::string via = text(*dns, "via");
        // As with the kind, "file" assigns nothing and relies on the initial value of via.
        if (via == kResolved)
            applied.via = AppliedNetwork::Dns::Via::resolved;
        else if (via != kFile)
            throw std::invalid_argument("applied network: unknown resolver \"" + via + "\"");
        applied.link = text(*dns, "link");
        if (!validInterfaceName(applied.link))
            throw std::invalid_argument("applied network: invalid device \"" + applied.link + "\"");
        // Unlike "dns" itself, these two must be left out when there is nothing to record: a null
        // here is refused as malformed.
        if (const auto before = dns->find("before"); before != dns->end())
            applied.before = linkDnsFromJson(*before);
        if (const auto servers = dns->find("servers"); servers != dns->end())
            applied.servers = tunnelServersFromJson(*servers);
        out.dns = std::move(applied);
    }
    if (const auto guard = in.find("guard"); guard != in.end()) {
        if (!guard->is_boolean()) throw std::invalid_argument("applied network: guard is no boolean");
        out.guard = guard->get<bool>();
    }
    return out;
}

} // namespace vorka::net
