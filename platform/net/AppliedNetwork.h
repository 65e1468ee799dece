#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vorka::net {

// What a configurator has put into the system, in the order it did: enough for a later process
// to take it out again after this one died. Undoing is rebuilt from these values, never read
// back as commands or paths.
// A link's own DNS settings in systemd-resolved.
struct LinkDns {
    std::vector<std::string> servers;                  // addresses, as inet_ntop writes them
    std::vector<std::pair<std::string, bool>> domains; // a domain, and whether it only routes names
    bool defaultRoute = false;
    bool empty() const { return servers.empty() && domains.empty(); }
    bool operator==(const LinkDns&) const = default;
};

struct AppliedNetwork {
    struct Change {
        // exclusion: a prefix the tunnel's own table sends back to the main one (no device);
        // rule: the family's packets choose the tunnel's own table (no prefix, no device);
        // unreachable: the tunnel's table refuses the prefix behind every route of its own (no
        // device), so that nothing takes the main table's way while the tunnel's device is gone;
        // with `mainTable`, the main table behind a route of the tunnel's there (a split tunnel's).
        enum class Kind { address, route, exclusion, rule, unreachable };
        Kind kind = Kind::route;
        bool ipv6 = false;
        std::string prefix; // "10.8.0.2/24", "0.0.0.0/0"
        std::string device;
        bool tunnelTable = false; // a route in the tunnel's own table, not the main one
        // A rule's: the user whose sockets never choose the tunnel's table.
        std::optional<unsigned> exempt = std::nullopt;
        bool mainTable = false; // an unreachable route in the main table, not the tunnel's
        bool operator==(const Change&) const = default;
    };
    struct Dns {
        enum class Via { file, resolved };
        Via via = Via::file;
        std::string link; // the device whose servers were applied
        // That link's own settings, which go back in place of the tunnel's (resolved only).
        std::optional<LinkDns> before;
        // The servers the tunnel gave that link, once it carries them: a later process refuses
        // them a while after it takes them out, and (resolved) puts `before` back only while the
        // link still carries these. None in an older record, or while the link is being given
        // others.
        std::optional<std::vector<std::string>> servers = std::nullopt;
        bool operator==(const Dns&) const = default;
    };
    std::vector<Change> changes;
    std::optional<Dns> dns;
    // The packet guard (NftablesPacketGuard's table) is held, or may be: made after this is saved.
    bool guard = false;

    // Whether `change` lives in the tunnel's own table or chooses it.
    static bool inTunnelTable(const Change& change) {
        return change.tunnelTable || change.kind == Change::Kind::exclusion ||
               change.kind == Change::Kind::rule ||
               (change.kind == Change::Kind::unreachable && !change.mainTable);
    }

    bool empty() const { return changes.empty() && !dns && !guard; }
    bool operator==(const AppliedNetwork&) const = default;
};

nlohmann::json toJson(const AppliedNetwork& applied);
// Throws std::invalid_argument for anything but a well-formed record: unknown kinds, prefixes
// that are no address of their family, names `ip` would not take as a device.
AppliedNetwork appliedNetworkFromJson(const nlohmann::json& json);

// A device name as the kernel takes it: 1-15 of [A-Za-z0-9_.-], not "." or "..".
bool validInterfaceName(const std::string& name);

// Keeps what is applied across a crash. save() is called before each change is made.
class NetworkRecord {
public:
    virtual ~NetworkRecord() = default;
    // Durable when it returns; throws std::runtime_error, and the change is then not made.
    virtual void save(const AppliedNetwork& applied) = 0;
    // Everything is taken out again; safe to call when nothing was saved.
    virtual void remove() = 0;
};

} // namespace vorka::net
