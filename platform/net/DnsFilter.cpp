#include "platform/net/DnsFilter.h"

#include "platform/net/AppliedNetwork.h"
#include "platform/net/IpAddress.h"

#include <nftables/libnftables.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <net/if.h>
#include <net/if_arp.h>
#include <optional>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <tuple>
#include <unistd.h>

namespace vorka::net {

using nlohmann::json;

namespace {

constexpr const char* kFamily = "inet";

json table(const char* name = NftablesDnsFilter::kTable) {
    return {{"table", {{"family", kFamily}, {"name", name}}}};
}

// Adding a table first makes its removal succeed whether or not it was there.
json removal(std::initializer_list<const char*> names) {
    json batch = json::array();
    for (const char* name : names) {
        batch.push_back({{"add", table(name)}});
        batch.push_back({{"delete", table(name)}});
    }
    return batch;
}

// A hold or an end replaces the refusal of an earlier end's servers too.
json removal() {
    return removal({NftablesDnsFilter::kTable, NftablesDnsFilter::kEndedTable});
}

json match(json left, json right) {
    return {{"match", {{"op", "=="}, {"left", std::move(left)}, {"right", std::move(right)}}}};
}

json meta(const char* key) {
    return {{"meta", {{"key", key}}}};
}

json rule(const char* chain, json expressions, const char* name = NftablesDnsFilter::kTable) {
    json body = {{"family", kFamily}, {"table", name}, {"chain", chain}};
    body["expr"] = std::move(expressions);
    return {{"add", {{"rule", std::move(body)}}}};
}

// The addresses of one family, written by inet_ntop from their bytes: nothing of the text that
// named them reaches nftables.
struct Servers {
    std::vector<std::string> v4, v6;
};

Servers parsedServers(const std::vector<std::string>& texts) {
    Servers out;
    for (const auto& text : texts) {
        // A socket of either family sends an IPv4 packet to a mapped address.
        const auto address = packetAddress(text);
        if (!address) throw std::invalid_argument("a DNS server is not an address");
        auto& family = address->ipv6 ? out.v6 : out.v4;
        if (std::find(family.begin(), family.end(), address->text) == family.end())
            family.push_back(address->text);
    }
    return out;
}

json oneOrSet(const std::vector<std::string>& values) {
    if (values.size() == 1) return values.front();
    return {{"set", json(values)}};
}

class Context {
public:
    Context() : ctx_(nft_ctx_new(NFT_CTX_DEFAULT)) {
        if (!ctx_) throw std::runtime_error("cannot use nftables");
        // JSON in (the flag makes the batch read as JSON), errors kept for the message.
        nft_ctx_output_set_flags(ctx_.get(), NFT_CTX_OUTPUT_JSON);
        nft_ctx_buffer_output(ctx_.get());
        nft_ctx_buffer_error(ctx_.get());
    }

    // What nftables printed, as JSON; none when the command failed.
    std::optional<json> ask(const json& batch) {
        const std::string text = json{{"nftables", batch}}.dump();
        if (nft_run_cmd_from_buffer(ctx_.get(), text.c_str()) != 0) {
            nft_ctx_get_error_buffer(ctx_.get()); // read, so that the next command's error is its own
            return std::nullopt;
        }
        return json::parse(nft_ctx_get_output_buffer(ctx_.get()), nullptr, false);
    }

    void run(const json& batch, const char* what) {
        const std::string text = json{{"nftables", batch}}.dump();
        if (nft_run_cmd_from_buffer(ctx_.get(), text.c_str()) == 0) return;
        std::string error = nft_ctx_get_error_buffer(ctx_.get());
        while (!error.empty() && (error.back() == '\n' || error.back() == ' '))
            error.pop_back();
        throw std::runtime_error(std::string("cannot ") + what + " the DNS filter in nftables" +
                                 (error.empty() ? std::string() : ": " + error));
    }

private:
    struct Free {
        void operator()(nft_ctx* ctx) const { nft_ctx_free(ctx); }
    };
    std::unique_ptr<nft_ctx, Free> ctx_;
};

} // namespace

namespace {

// Table `name` with its output hook and an empty chain "dns" that DNS out jumps to.
json skeleton(const char* name) {
    json batch = removal();
    batch.push_back({{"add", table(name)}});
    batch.push_back({{"add",
                      {{"chain",
                        {{"family", kFamily},
                         {"table", name},
                         {"name", "output"},
                         {"type", "filter"},
                         {"hook", "output"},
                         {"prio", 0},
                         {"policy", "accept"}}}}}});
    batch.push_back({{"add", {{"chain", {{"family", kFamily}, {"table", name}, {"name", "dns"}}}}}});
    // This machine's own stub resolvers; their queries out pass this table again.
    batch.push_back(rule("output", json::array({match(meta("oif"), "lo"), {{"accept", nullptr}}}), name));
    batch.push_back(rule("output",
                         json::array({match(meta("l4proto"), {{"set", json::array({"tcp", "udp"})}}),
                                      match({{"payload", {{"protocol", "th"}, {"field", "dport"}}}},
                                            {{"set", json::array({53, 853})}}),
                                      {{"jump", {{"target", "dns"}}}}}),
                         name));
    return batch;
}

// Refused at once (a TCP reset, an ICMP port unreachable), so that a resolver moves on instead of
// waiting; `only`, when given, names what is refused.
void refuse(json& batch, const std::optional<json>& only, const char* name) {
    for (const bool tcp : {true, false}) {
        json expressions = json::array();
        if (only) expressions.push_back(*only);
        if (tcp) expressions.push_back(match(meta("l4proto"), "tcp"));
        expressions.push_back(tcp ? json{{"reject", {{"type", "tcp reset"}}}}
                                  : json{{"reject", {{"type", "icmpx"}, {"expr", "port-unreachable"}}}});
        batch.push_back(rule("dns", std::move(expressions), name));
    }
}

} // namespace

json NftablesDnsFilter::holdBatch(const std::string& device, bool tunDevice,
                                  std::optional<std::uint32_t> ipsecReqid,
                                  const std::vector<std::string>& servers) {
    if (tunDevice && !validInterfaceName(device)) throw std::invalid_argument("invalid interface name");
    const Servers parsed = parsedServers(servers);
    json batch = skeleton(kTable);
    // The ways into the tunnel. Kernel ESP has no device: its packets leave by the uplink, routed
    // into an SA (the route's xfrm) that encrypts them; charon gives each tunnel's SAs a reqid of
    // their own, kept through rekeys.
    std::vector<json> ways;
    if (tunDevice) {
        ways.push_back(match(meta("oifname"), device));
    } else if (ipsecReqid) {
        ways.push_back(match({{"ipsec", {{"key", "reqid"}, {"dir", "out"}, {"spnum", 0}}}}, *ipsecReqid));
    } else {
        ways.push_back(match({{"rt", {{"key", "ipsec"}}}}, true));
        ways.push_back(match(meta("oiftype"), ARPHRD_NONE));
    }
    for (const auto& way : ways)
        for (const auto& [protocol, addresses] : {std::pair{"ip", &parsed.v4}, std::pair{"ip6", &parsed.v6}})
            if (!addresses->empty())
                batch.push_back(rule(
                    "dns", json::array({way,
                                        match({{"payload", {{"protocol", protocol}, {"field", "daddr"}}}},
                                              oneOrSet(*addresses)),
                                        {{"accept", nullptr}}})));
    refuse(batch, std::nullopt, kTable);
    return batch;
}

json NftablesDnsFilter::releaseBatch(const std::vector<std::string>& servers,
                                     std::chrono::seconds refusedFor) {
    const Servers parsed = parsedServers(servers);
    if (parsed.v4.empty() && parsed.v6.empty()) return removal({kTable});
    json batch = skeleton(kEndedTable);
    for (const auto& [protocol, type, addresses] :
         {std::tuple{"ip", "ipv4_addr", &parsed.v4}, std::tuple{"ip6", "ipv6_addr", &parsed.v6}}) {
        if (addresses->empty()) continue;
        const std::string set = std::string("ended_") + protocol;
        // The kernel drops each element once its time-out has passed; the table stays, inert.
        batch.push_back({{"add",
                          {{"set",
                            {{"family", kFamily},
                             {"table", kEndedTable},
                             {"name", set},
                             {"type", type},
                             {"flags", json::array({"timeout"})},
                             {"timeout", refusedFor.count()}}}}}});
        batch.push_back(
            {{"add",
              {{"element",
                {{"family", kFamily}, {"table", kEndedTable}, {"name", set}, {"elem", *addresses}}}}}});
        refuse(batch, match({{"payload", {{"protocol", protocol}, {"field", "daddr"}}}}, "@" + set),
               kEndedTable);
    }
    return batch;
}

bool NftablesDnsFilter::isTunDevice(const std::string& device) {
    ifreq request{};
    if (!validInterfaceName(device) || device.size() >= sizeof request.ifr_name) return false;
    std::memcpy(request.ifr_name, device.data(), device.size());
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool found = ::ioctl(fd, SIOCGIFHWADDR, &request) == 0;
    ::close(fd);
    return found && request.ifr_hwaddr.sa_family == ARPHRD_NONE;
}

void NftablesDnsFilter::hold(const std::string& device, std::optional<std::uint32_t> ipsecReqid,
                             const std::vector<std::string>& servers) {
    json batch;
    try {
        batch = holdBatch(device, isTunDevice(device), ipsecReqid, servers);
    } catch (const std::invalid_argument& e) {
        throw std::runtime_error(std::string("cannot hold the DNS filter: ") + e.what());
    }
    // One transaction: the old rules are in force until the new ones are.
    Context().run(batch, "hold");
}

std::chrono::seconds NftablesDnsFilter::refusalLeft(const json& listed) {
    std::chrono::seconds left{0};
    if (!listed.is_object() || !listed.contains("nftables") || !listed["nftables"].is_array()) return left;
    for (const auto& item : listed["nftables"]) {
        if (!item.is_object() || !item.contains("set")) continue;
        const auto& set = item["set"];
        if (!set.is_object() || !set.contains("elem") || !set["elem"].is_array()) continue;
        for (const auto& element : set["elem"]) {
            // nftables tells the seconds left cut down to whole ones; one it does not tell is
            // held for a whole time-out.
            std::chrono::seconds expires = kResolverTimeout;
            const auto* inner = element.is_object() && element.contains("elem") ? &element["elem"] : nullptr;
            if (inner && inner->is_object() && inner->contains("expires") &&
                (*inner)["expires"].is_number_unsigned())
                expires = std::chrono::seconds(
                    std::min<std::uint64_t>((*inner)["expires"].get<std::uint64_t>(), 3600));
            left = std::max(left, expires + std::chrono::seconds(1));
        }
    }
    return left;
}

std::chrono::seconds NftablesDnsFilter::endedRefusalLeft() const {
    const auto ended = Context().ask(json::array({{{"list", table(kEndedTable)}}}));
    return ended ? refusalLeft(*ended) : std::chrono::seconds(0);
}

void NftablesDnsFilter::release() {
    Context context;
    // An ended tunnel's servers stay refused until the kernel lets them expire; the table goes
    // once they have.
    const auto ended = context.ask(json::array({{{"list", table(kEndedTable)}}}));
    const bool refusing = ended && refusalLeft(*ended) > std::chrono::seconds(0);
    context.run(refusing ? removal({kTable}) : removal(), "release");
}

void NftablesDnsFilter::releaseRefusing(const std::vector<std::string>& servers) {
    if (servers.empty()) return release();
    json batch;
    try {
        batch = releaseBatch(servers, refusedAfterEnd_);
    } catch (const std::invalid_argument& e) {
        throw std::runtime_error(std::string("cannot release the DNS filter: ") + e.what());
    }
    // One transaction: the tunnel's servers are never let out between the hold and the refusal.
    Context().run(batch, "release");
}

} // namespace vorka::net
