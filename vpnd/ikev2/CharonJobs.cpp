#include "vpnd/ikev2/CharonJobs.h"

#include "platform/net/TunnelNetworkSettings.h"
#include "vpnd/ikev2/CharonBound.h"
#include "vpnd/ikev2/IKEv2Attempt.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <unistd.h>
#include <utility>
#include <variant>
#include <vector>

namespace vorka::vpnd {

namespace {

void expectSuccess(const vici::Message& reply, const std::string& what) {
    const std::string* success = reply.value("success");
    if (success && *success == "yes") return;
    const std::string* message = reply.value("errmsg");
    throw std::runtime_error(what + " failed" + (message ? ": " + *message : std::string()));
}

// The names of what charon holds in a list `key` of `command`'s answer (get-shared's secrets,
// get-authorities' authorities); none when charon did not answer with such a list.
std::optional<vici::Message::List> namesIn(vici::Client& client, const char* command, const char* key,
                                           std::stop_token stop) {
    const auto reply = client.request(command, {}, stop);
    const auto* list = reply.list(key);
    if (!list) return std::nullopt;
    return *list;
}

// A server certificate that is no CA goes to charon as a file of ours, read at the load and
// removed right after it, whatever charon said.
void loadAuthority(vici::Client& client, const CharonAuthority& authority, std::stop_token stop) {
    if (authority.file.empty())
        return expectSuccess(client.request("load-authority", authority.load, stop), "load-authority");
    struct Removed {
        const std::string& path;
        ~Removed() { ::unlink(path.c_str()); }
    } removed{authority.file};
    {
        std::ofstream out(authority.file, std::ios::binary | std::ios::trunc);
        out << authority.pem;
        out.close();
        if (!out) throw std::runtime_error("cannot write the server certificate for charon");
    }
    expectSuccess(client.request("load-authority", authority.load, stop), "load-authority");
}

// Before a user's secret goes into charon: another user's IKE SA still there ends the attempt,
// and another user's secret left behind (a clean-up that failed, a vpnd that died meanwhile) is
// taken out, so that charon has only `name`'s secret to answer with.
void takeOutOtherUsers(vici::Client& client, const std::string& name, std::stop_token stop) {
    client.registerEvent("list-sa", stop);
    client.request("list-sas", vici::Message().addValue("noblock", "yes"), stop);
    std::optional<std::string> other;
    while (client.queuedEvents()) {
        const auto event = client.nextEvent(stop);
        if (event.name != "list-sa") continue;
        for (const auto& item : event.message.entries())
            if (std::holds_alternative<vici::Message>(item.value) && item.name != name &&
                ownerOfName(item.name))
                other = item.name;
    }
    client.unregisterEvent("list-sa", stop);
    if (other) throw std::runtime_error("charon still holds another user's connection " + *other);
    const auto shared = namesIn(client, "get-shared", "keys", stop);
    if (!shared) throw std::runtime_error("charon does not list its secrets");
    for (const auto& id : *shared)
        if (id != name && ownerOfName(id))
            expectSuccess(client.request("unload-shared", vici::Message().addValue("id", id), stop),
                          "unload-shared " + id);
    // Another user's authority would be trusted by this user's connection.
    const auto authorities = namesIn(client, "get-authorities", "authorities", stop);
    if (!authorities) throw std::runtime_error("charon does not list its authorities");
    for (const auto& other : *authorities)
        if (other != name && ownerOfName(other))
            expectSuccess(client.request("unload-authority", vici::Message().addValue("name", other), stop),
                          "unload-authority " + other);
}

} // namespace

void loadAndInitiate(vici::Client& client, const CharonConnection& connection, const std::string& name,
                     CharonCredentials& credentials, const InitiateBounds& bounds, std::stop_token stop) {
    const CharonBound bound(bounds.clock, bounds.charonBound, stop);
    try {
        {
            const std::lock_guard lock(credentials);
            takeOutOtherUsers(client, name, bound.token());
            expectSuccess(client.request("load-shared", connection.shared, bound.token()), "load-shared");
            // Replaces one of the same name left behind, or goes when there is none to hand.
            if (connection.authority)
                loadAuthority(client, *connection.authority, bound.token());
            else
                client.request("unload-authority", vici::Message().addValue("name", name), bound.token());
            expectSuccess(client.request("load-conn", connection.connection, bound.token()), "load-conn");
        }
        initiateIKEv2(client, bounds.socketPath, connection.initiate, name, bounds.clock,
                      bounds.answerTimeout, bound.token());
    } catch (const Cancelled&) {
        if (bound.passed()) throw IKEv2Failure(netext::FailureKind::other, bound.reason());
        throw;
    }
}

void takeOutOfCharon(vici::Client& client, const std::string& name, const std::string& timeout,
                     std::stop_token stop, const CharonLimit& limit) {
    const CharonBound bound(limit.clock ? *limit.clock : Clock::system(), limit.bound, stop);
    try {
        vici::Message terminate;
        terminate.addValue("ike", name).addValue("timeout", timeout).addValue("force", "yes");
        client.request("terminate", terminate, bound.token());
        client.request("unload-conn", vici::Message().addValue("name", name), bound.token());
        client.request("unload-shared", vici::Message().addValue("id", name), bound.token());
        client.request("unload-authority", vici::Message().addValue("name", name), bound.token());
    } catch (const Cancelled&) {
        if (bound.passed()) throw std::runtime_error(bound.reason());
        throw;
    }
}

CharonSa charonSa(vici::Client& client, const std::string& name, std::stop_token stop) {
    client.registerEvent("list-sa", stop);
    // Blocking: charon leaves out an SA that is busy (running our updown, say) with noblock.
    client.request("list-sas", vici::Message().addValue("ike", name), stop);
    CharonSa out;
    while (client.queuedEvents()) {
        const auto event = client.nextEvent(stop);
        if (event.name != "list-sa") continue;
        const auto* sa = event.message.section(name);
        const auto* state = sa ? sa->value("state") : nullptr;
        if (!state) continue;
        if (*state == "CREATED" || *state == "CONNECTING") out.connecting = true;
        if (*state == "DELETING" || *state == "REKEYED" || *state == "DESTROYING") out.going = true;
        // One being rekeyed carries the tunnel until its successor does.
        if (*state != "ESTABLISHED" && *state != "REKEYING") continue;
        const auto* seconds = sa->value("established");
        out.establishedFor = seconds ? std::atoll(seconds->c_str()) : 0;
        // While a reauthentication makes the new SA before the old one goes, either may carry it.
        const auto* children = sa->section("child-sas");
        if (!children) continue;
        for (const auto& item : children->entries()) {
            const auto* child = std::get_if<vici::Message>(&item.value);
            const auto* childState = child ? child->value("state") : nullptr;
            // A CHILD_SA being rekeyed carries traffic until its successor does.
            if (childState && (*childState == "INSTALLED" || *childState == "UPDATING" ||
                               *childState == "REKEYING" || *childState == "REKEYED"))
                out.tunnel = true;
            const auto* reqid = child ? child->value("reqid") : nullptr;
            if (childState && *childState == "INSTALLED" && reqid)
                out.reqid = net::ipsecReqidFromText(*reqid);
        }
    }
    client.unregisterEvent("list-sa", stop);
    // The connection itself: charon keeps it through a reauthentication that has no SA for a
    // moment, and has none of it after its own restart.
    client.registerEvent("list-conn", stop);
    client.request("list-conns", vici::Message().addValue("ike", name), stop);
    while (client.queuedEvents()) {
        const auto event = client.nextEvent(stop);
        if (event.name == "list-conn" && event.message.section(name)) out.loaded = true;
    }
    client.unregisterEvent("list-conn", stop);
    // Its secret alone: a start that stopped between loading the secret and the connection.
    if (const auto shared = namesIn(client, "get-shared", "keys", stop))
        out.secret = std::find(shared->begin(), shared->end(), name) != shared->end();
    if (const auto authorities = namesIn(client, "get-authorities", "authorities", stop))
        out.authority = std::find(authorities->begin(), authorities->end(), name) != authorities->end();
    return out;
}

std::set<uid_t> charonOwners(vici::Client& client, std::stop_token stop) {
    std::set<uid_t> owners;
    for (const auto& [event, command] :
         {std::pair{"list-sa", "list-sas"}, std::pair{"list-conn", "list-conns"}}) {
        client.registerEvent(event, stop);
        client.request(command, vici::Message(), stop);
        while (client.queuedEvents()) {
            const auto listed = client.nextEvent(stop);
            if (listed.name != event) continue;
            for (const auto& item : listed.message.entries())
                if (std::holds_alternative<vici::Message>(item.value))
                    if (const auto owner = ownerOfName(item.name)) owners.insert(*owner);
        }
        client.unregisterEvent(event, stop);
    }
    // Secrets and authorities by the names we give them only: anyone else's stay.
    for (const auto& [command, key] :
         {std::pair{"get-shared", "keys"}, std::pair{"get-authorities", "authorities"}})
        if (const auto names = namesIn(client, command, key, stop))
            for (const auto& id : *names)
                if (const auto owner = ownerOfName(id)) owners.insert(*owner);
    return owners;
}

} // namespace vorka::vpnd
