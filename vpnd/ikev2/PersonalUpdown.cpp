#include "vpnd/ikev2/PersonalVPN.h"

#include "platform/net/DnsFilter.h"
#include "platform/net/NetworkConfigurator.h"
#include "platform/netext/VPNError.h"

#include <arpa/inet.h>
#include <unistd.h>
#include <utility>

// charon's updown hands over the responder's DNS servers: applied for the attempt under way or
// the connection up, and "connected" waits for them.

namespace vorka::vpnd {

using netext::VPNStatus;
using Code = netext::VPNError::Code;

namespace {

// How long "connected" waits for charon's updown to hand over the responder's DNS servers: well
// under the app's look at the attempt after its start, which takes a start still connecting then
// for a failed one.
constexpr auto kDnsWait = std::chrono::seconds(2);

int code(Code c) {
    return static_cast<int>(c);
}

bool plainAddress(const std::string& text) {
    unsigned char buffer[16];
    return inet_pton(AF_INET, text.c_str(), buffer) == 1 || inet_pton(AF_INET6, text.c_str(), buffer) == 1;
}

} // namespace

void PersonalVPN::becomeConnected(Entry& entry) {
    // Without the helper charon has nothing to run, and nothing will come.
    const bool updown =
        dns_.available() && updownConfigured(options_) && ::access(options_.updownPath.c_str(), X_OK) == 0;
    // Nothing of an attempt that failed is applied, its routing included.
    if (entry.failed) return;
    // A new CHILD_SA: charon's routes for it are what is held from now on.
    holdCharonRouting(entry, true);
    if (entry.status == VPNStatus::connected) return;
    if (updown && !entry.dnsReady) {
        entry.upPending = true;
        if (entry.dnsTimer) return;
        const uid_t owner = entry.stored.owner;
        const auto generation = entry.generation;
        entry.dnsTimer = loop_.after(kDnsWait, [this, owner, generation] {
            auto* e = entryOf(owner);
            if (!e) return;
            e->dnsTimer = 0;
            if (e->generation != generation || !e->upPending) return;
            personalLog_.warning("charon's updown did not hand over the responder's DNS servers: connected "
                                 "without them");
            e->dnsReady = true;
            becomeConnected(*e);
        });
        return;
    }
    entry.upPending = false;
    if (entry.dnsTimer) loop_.cancel(std::exchange(entry.dnsTimer, 0));
    // Up, with its DNS servers or without: the next vpnd keeps it so, and knows it was up.
    if (dns_.available()) {
        try {
            dns_.recordUp(entry.stored.owner);
        } catch (const std::exception& e) {
            personalLog_.error(e.what());
        }
    }
    entry.connectedGeneration = entry.generation;
    setStatus(entry, VPNStatus::connected);
}

void PersonalVPN::updown(const Request& request) {
    if (request.peer().uid != 0) return request.fail(code(Code::configurationInvalid), "root only");
    const auto& body = request.body();
    const std::string verb = body.value("verb", "");
    const auto owner = ownerOfName(body.value("connection", ""));
    auto* entry = owner ? entryOf(*owner) : nullptr;
    if (!entry) return request.reply(); // not ours, or removed meanwhile
    // The DNS servers stay until we end the connection ourselves: a CHILD_SA going down may be a
    // reauthentication's, and lookups stay in the tunnel meanwhile.
    if (verb == "down") return request.reply();
    // The device the tunnel's traffic to the servers takes, as the helper found it where charon
    // runs: kernel-libipsec's own, or the uplink where the kernel carries ESP (whose own settings
    // the resolver puts back at the revert).
    net::TunnelNetworkSettings settings;
    settings.interfaceName = body.value("interface", "");
    net::DNSSettings dns;
    dns.matchDomains = std::vector<std::string>{""};
    std::vector<std::string> unreachable;
    for (auto [key, list] : {std::pair{"dns", &dns.servers}, std::pair{"unreachable", &unreachable}})
        if (const auto found = body.find(key); found != body.end() && found->is_array())
            for (const auto& server : *found)
                if (server.is_string() && plainAddress(server.get<std::string>()))
                    list->push_back(server.get<std::string>());
    // Only for the attempt under way or the connection up: a stopped or failed one gets nothing
    // applied.
    if (verb != "up" || !netext::isActive(entry->status) || entry->status == VPNStatus::disconnecting ||
        entry->failed)
        return request.reply();
    // Never "connected" with lookups outside the tunnel, or with none answered: it ends, with the
    // reason and its kind: the server's settings that leave nothing usable, or this machine's failure.
    const auto fail = [&](const std::string& reason, netext::FailureKind kind) {
        personalLog_.error("cannot apply the DNS servers: " + reason);
        request.fail(code(Code::connectionFailed), reason);
        disconnect(*entry);
        entry->reason = "The network settings were not applied: " + reason;
        entry->failure = kind;
    };
    // Where the kernel carries ESP, the SA its packets go into (charon's reqid for this tunnel).
    if (const auto reqid = body.find("reqid"); reqid != body.end()) {
        try {
            settings.ipsecReqid = net::ipsecReqidFromJson(*reqid);
        } catch (const std::invalid_argument& e) {
            return fail(e.what(), netext::FailureKind::settingsNotApplied);
        }
    }
    if (!unreachable.empty()) {
        std::string listed;
        for (size_t i = 0; i < unreachable.size() && i < 3; ++i)
            listed += (i ? ", " : "") + unreachable[i];
        if (unreachable.size() > 3) listed += ", ...";
        const std::string what =
            "the VPN server assigned DNS servers its tunnel does not carry (" + listed + ")";
        if (dns.servers.empty() && dns_.available())
            return fail(what + "; ask its administrator for one inside the tunnel",
                        netext::FailureKind::settingsUnusable);
        personalLog_.info("left out " + what);
    }
    // The guard lets out by kernel-libipsec's TUN device (never the uplink) and refuses only what
    // the responder let the tunnel carry. A CHILD_SA made while that device was down found the way
    // to its servers by the uplink: they stay on the device the guard holds.
    try {
        const auto carried = body.find("carried");
        const std::string held = guard_.narrow(
            *owner,
            !settings.interfaceName.empty() && net::NftablesDnsFilter::isTunDevice(settings.interfaceName)
                ? settings.interfaceName
                : std::string(),
            carried != body.end() && carried->is_string() ? carried->get<std::string>() : std::string());
        if (!held.empty()) settings.interfaceName = held;
    } catch (const std::exception& e) {
        return fail(e.what(), netext::FailureKind::settingsNotApplied);
    }
    if (!dns.servers.empty() && dns_.available()) {
        settings.dns = dns;
        try {
            dns_.apply(*owner, settings);
        } catch (const net::UnusableSettings& e) {
            return fail(e.what(), netext::FailureKind::settingsUnusable);
        } catch (const std::exception& e) {
            return fail(e.what(), netext::FailureKind::settingsNotApplied);
        }
    }
    entry->dnsReady = true;
    if (entry->upPending) becomeConnected(*entry);
    request.reply();
}

} // namespace vorka::vpnd
