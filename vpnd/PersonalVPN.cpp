/*
 * Keeps one IKEv2 connection per local user, stores its configuration on disk and drives charon
 * over VICI to bring it up and down. Requests, timers and VICI events change the entries, while
 * blocking charon calls run as jobs on a per-user worker and hand their result back as a
 * continuation. An entry's generation number tells such a continuation whether it still belongs to
 * the current attempt. An attempt passes from the network arbiter to connect(), then to charon,
 * and counts as connected once charon is up and its DNS servers are settled. Endings that leave
 * something in charon go through cleanUp(), which keeps the user counted as active until it
 * finishes.
 */
#include "vpnd/PersonalVPN.h"

#include "platform/crypto/Base64.h"
#include "platform/netext/VPNError.h"
#include "vpnd/IKEv2Attempt.h"
#include "vpnd/ProfileStore.h"

#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <stdexcept>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace vorka::vpnd {

using netext::VPNStatus;
using nlohmann::json;
using Code = netext::VPNError::Code;

namespace {

// Stored configurations are named by uid, as in personal-501.ikev2. loadStored() picks its files
// by this prefix and suffix, so the .dns records in the same directory are passed over.
constexpr const char* kPrefix = "personal-";
constexpr const char* kSuffix = ".ikev2";
// The DNS servers applied for a member's connection, so that a vpnd started while charon still
// holds it puts them back.
constexpr const char* kDnsSuffix = ".dns";
// How long "connected" waits for charon's updown to hand over the responder's DNS servers: well
// under the app's look at the attempt after its start, which takes a start still connecting then
// for a failed one.
constexpr auto kDnsWait = std::chrono::seconds(2);
// Connections, children and secrets loaded into charon carry this prefix plus the uid. It is how
// charon's lists and events are told apart from what someone else configured there.
constexpr const char* kNamePrefix = "vorka-";

int code(Code c) {
    return static_cast<int>(c);
}

// Yields whole milliseconds as text, the form in which the timeouts go into VICI messages; a
// duration of 1.5 seconds becomes "1500" and any finer remainder is cut off.
std::string milliseconds(Clock::Duration d) {
    return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

// The inverse of personalConnectionName(): "vorka-501" gives 501, while "vorka-", "vorka-5x" and
// "office" give nothing. Callers use the empty result to leave foreign connections and secrets
// alone.
std::optional<uid_t> ownerOfName(const std::string& name) {
    const std::string prefix = kNamePrefix;
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    const std::string digits = name.substr(prefix.size());
    // Checking for digits and limiting the length first means stoull below can neither meet a
    // non-number nor run out of range, so this function does not throw on odd names.
    if (digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 10)
        return std::nullopt;
    return static_cast<uid_t>(std::stoull(digits));
}

// 1 for a CA certificate, 0 for an end-entity one, none for bytes that are no certificate.
std::optional<bool> certificateIsCA(const std::string& der) {
    const auto* p = reinterpret_cast<const unsigned char*>(der.data());
    // d2i_X509 moves p past the bytes it has parsed, which is what the length comparison below
    // relies on.
    X509* x509 = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
    if (!x509) return std::nullopt;
    // Trailing bytes after a valid certificate make the whole input count as no certificate. The
    // result is taken before the object is freed, and the free comes before either return.
    const bool whole = p == reinterpret_cast<const unsigned char*>(der.data()) + der.size();
    const bool ca = X509_check_ca(x509) > 0;
    X509_free(x509);
    if (!whole) return std::nullopt;
    return ca;
}

// Host names and addresses only: the server text goes into charon's address lists.
bool plainHost(const std::string& text) {
    // 253 characters is the longest textual DNS name. Commas, spaces and percent signs are outside
    // the accepted set, so "a.example,b.example" cannot become two entries and "%any" cannot
    // become a wildcard.
    if (text.empty() || text.size() > 253) return false;
    return text.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-:") ==
           std::string::npos;
}

// A reply without a "success" field counts as a failure just like one that says "no". charon's own
// errmsg is appended when present, so the reason reaches the log and the user's status.
void expectSuccess(const vici::Message& reply, const std::string& what) {
    const std::string* success = reply.value("success");
    if (success && *success == "yes") return;
    const std::string* message = reply.value("errmsg");
    throw std::runtime_error(what + " failed" + (message ? ": " + *message : std::string()));
}

// An absolute path of plain characters, safe in a shell command line.
bool plainPath(const std::string& path) {
    // Must be absolute because the path is run by charon, whose working directory is not ours.
    // Spaces, quotes, semicolons and dollar signs are not in the accepted set, so the path stays a
    // single shell word.
    if (path.empty() || path[0] != '/') return false;
    return path.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/._-+") ==
           std::string::npos;
}

bool plainAddress(const std::string& text) {
    // Sixteen bytes hold an IPv6 address, the larger of the two forms tried; the parsed bytes
    // themselves are not used.
    unsigned char buffer[16];
    return inet_pton(AF_INET, text.c_str(), buffer) == 1 || inet_pton(AF_INET6, text.c_str(), buffer) == 1;
}

// Seconds between dead-peer checks, as the rates of the system's IKEv2 client.
std::optional<std::string> dpdDelay(netext::DeadPeerDetectionRate rate) {
    // An empty result makes connect() leave dpd_delay out of the connection altogether. The return
    // after the switch covers a value that matches no enumerator.
    switch (rate) {
    case netext::DeadPeerDetectionRate::none:
        return std::nullopt;
    case netext::DeadPeerDetectionRate::low:
        return "1800s";
    case netext::DeadPeerDetectionRate::medium:
        return "600s";
    case netext::DeadPeerDetectionRate::high:
        return "60s";
    }
    return std::nullopt;
}

// A certificate handed inline with a connection stays among charon's VICI credentials after the
// connection is unloaded, and those can only be cleared all at once. That is done only when
// charon has nothing else there: no connection loaded, no private key, no secret but ours, no
// certificate but the ones we pinned. Anything unexpected (an older charon without a command
// included) leaves everything as it is.
void dropPinnedCertificates(vici::Client& client, const std::set<std::string>& ours, std::stop_token stop) {
    try {
        // Runs one of charon's streaming list commands: the items arrive as events before the
        // command's reply, so once request() returns they are queued and can be drained.
        // Registration has to come first, or the items would not be delivered.
        const auto listed = [&](std::string_view command, std::string_view event) {
            client.registerEvent(event, stop);
            client.request(command, {}, stop);
            std::vector<vici::Message> out;
            while (client.queuedEvents()) {
                auto next = client.nextEvent(stop);
                if (next.name == event) out.push_back(std::move(next.message));
            }
            client.unregisterEvent(event, stop);
            return out;
        };
        // connect() loads its secret and connection under the same lock that is held here, so a
        // loaded connection is the sign that credentials are in use and must stay.
        for (const auto& conn : listed("list-conns", "list-conn"))
            if (!conn.empty()) return;
        std::size_t certificates = 0;
        for (const auto& cert : listed("list-certs", "list-cert")) {
            // Compares the raw certificate bytes with the pinned set. One certificate that is
            // missing its data or is not in the set ends the attempt to clear.
            const auto* data = cert.value("data");
            if (!data || !ours.count(*data)) return;
            ++certificates;
        }
        // With no certificate listed there is nothing to gain from clearing, so the remaining
        // queries are spared.
        if (certificates == 0) return;
        const auto keyReply = client.request("get-keys", {}, stop);
        const auto* keys = keyReply.list("keys");
        // A reply without the key list is treated like a list with a key in it: both leave the
        // credentials in place.
        if (!keys || !keys->empty()) return;
        const auto sharedReply = client.request("get-shared", {}, stop);
        const auto* shared = sharedReply.list("keys");
        if (!shared) return;
        for (const auto& id : *shared)
            if (id.rfind(kNamePrefix, 0) != 0) return;
        // Clears every credential loaded over VICI, not just certificates, which is why the checks
        // above cover keys and secrets as well.
        client.request("clear-creds", {}, stop);
    } catch (const Cancelled&) {
        // Cancellation has to reach the worker, so it is passed on before the general handler
        // below can swallow it.
        throw;
    } catch (const std::exception&) {
        // Left as it is.
    }
}

// Before a user's secret goes into charon: another user's IKE SA still there ends the attempt,
// and another user's secret left behind (a clean-up that failed, a vpnd that died meanwhile) is
// taken out, so that charon has only `name`'s secret to answer with.
void takeOutOtherUsers(vici::Client& client, const std::string& name, std::stop_token stop) {
    client.registerEvent("list-sa", stop);
    // With noblock charon skips an SA that is busy instead of waiting for it, so this look does
    // not hang behind another user's connection.
    client.request("list-sas", vici::Message().addValue("noblock", "yes"), stop);
    std::optional<std::string> other;
    while (client.queuedEvents()) {
        const auto event = client.nextEvent(stop);
        // Events of other kinds may sit in the same queue and are skipped. The loop runs until the
        // queue is empty so that none of this listing is left for a later reader.
        if (event.name != "list-sa") continue;
        for (const auto& item : event.message.entries())
            if (std::holds_alternative<vici::Message>(item.value) && item.name != name &&
                ownerOfName(item.name))
                other = item.name;
    }
    // The event is unregistered before the throw below, so the client is not left subscribed when
    // the attempt ends here.
    client.unregisterEvent("list-sa", stop);
    if (other) throw std::runtime_error("charon still holds another user's connection " + *other);
    const auto sharedReply = client.request("get-shared", {}, stop);
    const auto* shared = sharedReply.list("keys");
    // Without the list it cannot be known whose secrets are loaded, so the attempt fails rather
    // than going on.
    if (!shared) throw std::runtime_error("charon does not list its secrets");
    for (const auto& id : *shared)
        if (id != name && ownerOfName(id))
            expectSuccess(client.request("unload-shared", vici::Message().addValue("id", id), stop),
                          "unload-shared " + id);
}

} // namespace

namespace {

// Writes to a side file and renames it over the record, so a reader finds either the previous
// record or the new one, not half of one. Throws on failure, which updown() treats like DNS
// servers that could not be applied.
void saveDnsRecord(const std::string& path, const net::TunnelNetworkSettings& settings) {
    const std::string temporary = path + ".new";
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << net::toJson(settings).dump();
        // Flushing before the check brings out write errors, such as a full disk, that would
        // otherwise show up unseen when the stream closes. The inner block closes the file before
        // it is renamed.
        out.flush();
        if (!out) throw std::runtime_error("cannot record the DNS servers in " + temporary);
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0)
        throw std::runtime_error("cannot record the DNS servers in " + path);
}

// Ours, in root's folder; read back through the same checks as a push all the same.
std::optional<net::TunnelNetworkSettings> loadDnsRecord(const std::string& path) {
    std::ifstream in(path);
    if (!in) return std::nullopt;
    try {
        // Malformed JSON and values that fromJson rejects both throw, and a record without servers
        // has nothing to put back; all of these are treated as if there were no record.
        auto settings = net::fromJson(nlohmann::json::parse(in));
        if (!settings.dns || settings.dns->servers.empty()) return std::nullopt;
        return settings;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

// The connection, its child and its EAP secret share this name, so uid 501 is vorka-501 in all
// three places. ownerOfName() has to be kept in step with it.
std::string personalConnectionName(uid_t owner) {
    return kNamePrefix + std::to_string(owner);
}

// The callbacks for the network arbiter find entries by key. The one that disconnects tolerates a
// missing entry, because holders() also reports users whose entry is gone while their clean-up
// still runs. The others dereference the result directly, so remove() has to cancel a waiting
// start before it erases the entry.
PersonalVPN::PersonalVPN(EventLoop& loop, Server& server, ActiveUsers& users, std::string stateDirectory,
                         PersonalOptions options, log::Logger& logger,
                         NetworkConfiguratorFactory applierFactory)
    : loop_(loop), server_(server), users_(users), directory_(std::move(stateDirectory)),
      options_(std::move(options)), logger_(logger), applierFactory_(std::move(applierFactory)),
      network_(users, {[this] { return holders(); },
                       [this](const std::string& key) {
                           if (auto* entry = entryOfKey(key)) disconnect(*entry);
                       },
                       [this](const std::string& key) { connect(*entryOfKey(key)); },
                       [this](const std::string& key) {
                           auto* entry = entryOfKey(key);
                           cancelOnDemand(*entry);
                           setStatus(*entry, VPNStatus::connecting);
                       },
                       [this](const std::string& key, const std::string& reason) {
                           personalLog_.error("IKEv2 connect failed: " + reason);
                           auto* entry = entryOfKey(key);
                           entry->reason = reason;
                           dropWaiting(*entry);
                       },
                       [this](const std::string& key) { dropWaiting(*entryOfKey(key)); }}),
      poster_(loop) {
    // The stored entries must be in place before the event listener starts, since its first
    // "listening" callback resyncs the entries that exist then. A state directory that cannot be
    // opened makes the constructor throw.
    loadStored();
    const std::vector<std::pair<std::string_view, void (PersonalVPN::*)(const Request&)>> table = {
        {netext::op::personalLoad, &PersonalVPN::load},
        {netext::op::personalSave, &PersonalVPN::save},
        {netext::op::personalRemove, &PersonalVPN::remove},
        {netext::op::personalStart, &PersonalVPN::start},
        {netext::op::personalStop, &PersonalVPN::stop},
        {netext::op::personalUpdown, &PersonalVPN::updown},
    };
    // Each handler captures this and the member function to call, so the object has to outlive its
    // registration with the server.
    for (const auto& [name, method] : table)
        server_.handle(std::string(name),
                       [this, method](const Request& request) { (this->*method)(request); });
    events_ = std::make_unique<ViciEvents>(
        options_.viciSocket, std::vector<std::string>{"ike-updown", "child-updown"}, poster_, loop_.clock(),
        [this](const vici::Event& event) { eventArrived(event); },
        [this] {
            // Listening again (first start, or charon came back): read back what charon has.
            for (auto& [owner, entry] : entries_)
                resync(owner);
        },
        [this](const std::string& reason) { charonLost(reason); });
}

PersonalVPN::~PersonalVPN() {
    // charon keeps its connections when vpnd goes: nothing is terminated here. Timers are
    // cancelled because they capture this, and the DNS settings are reverted while their record
    // stays, so that resync() in the next vpnd can apply them again.
    for (auto& [owner, entry] : entries_) {
        cancelOnDemand(entry);
        if (entry.dnsTimer) loop_.cancel(entry.dnsTimer);
        revertDns(entry, /*keepRecord=*/true);
    }
    // Threads first: nothing may post once the poster goes.
    events_.reset();
    workers_.clear();
}

std::string PersonalVPN::dnsRecordPath(uid_t owner) const {
    return directory_ + "/" + kPrefix + std::to_string(owner) + kDnsSuffix;
}

std::string PersonalVPN::pathOf(uid_t owner) const {
    return directory_ + "/" + kPrefix + std::to_string(owner) + kSuffix;
}

// An absent secret or certificate is written as null, which keeps it apart from an empty one. Both
// keys are written in either case because loadStored() looks them up with at(), which throws on a
// missing key. Base64 is used because JSON strings cannot carry arbitrary bytes.
void PersonalVPN::write(const Stored& stored) {
    const auto b64 = [](const std::optional<std::string>& bytes) {
        return bytes ? json(crypto::base64Encode(*bytes)) : json(nullptr);
    };
    ProfileStore::writeFile(pathOf(stored.owner), json{{"owner", stored.owner},
                                                       {"configuration", stored.configuration},
                                                       {"secret", b64(stored.secret)},
                                                       {"certificate", b64(stored.certificate)}}
                                                          .dump() +
                                                      "\n");
}

void PersonalVPN::loadStored() {
    DIR* dir = ::opendir(directory_.c_str());
    if (!dir) throw std::system_error(errno, std::generic_category(), "opendir " + directory_);
    const std::string prefix = kPrefix, suffix = kSuffix;
    while (dirent* d = ::readdir(dir)) {
        const std::string name = d->d_name;
        // The length test requires something between prefix and suffix, and also makes sure that
        // the position computed for the suffix comparison does not run below zero.
        if (name.size() <= prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        const auto text = ProfileStore::readFile(directory_ + "/" + name);
        if (!text) continue;
        // Errors are caught for each file, so one damaged configuration costs its own user an
        // entry while the rest still load.
        try {
            const json j = json::parse(*text);
            Stored stored;
            stored.owner = j.at("owner").get<uid_t>();
            // The file name and the owner inside must agree. A copy of personal-501.ikev2 renamed
            // to personal-502.ikev2 is therefore skipped instead of replacing the entry of uid
            // 501.
            if (name != kPrefix + std::to_string(stored.owner) + kSuffix)
                throw std::runtime_error("owner does not match its file");
            stored.configuration = j.at("configuration").get<netext::PersonalConfiguration>();
            for (auto [key, field] :
                 {std::pair{"secret", &stored.secret}, {"certificate", &stored.certificate}})
                if (!j.at(key).is_null()) {
                    *field = crypto::base64Decode(j.at(key).get<std::string>());
                    if (!*field) throw std::runtime_error(std::string(key) + " is not base64");
                }
            Entry entry;
            // Loading says nothing about charon: an entry with a protocol starts as disconnected
            // even if its tunnel is still up, and resync() corrects that once the listener is
            // connected.
            entry.status = stored.configuration.protocol ? VPNStatus::disconnected : VPNStatus::invalid;
            entry.onDemandDelay = options_.onDemandFirstDelay;
            entry.stored = std::move(stored);
            entries_[entry.stored.owner] = std::move(entry);
        } catch (const std::exception& e) {
            personalLog_.error("skipped unreadable " + name + ": " + e.what());
        }
    }
    ::closedir(dir);
}

// Created on first use and keyed by uid rather than kept in the entry, so the clean-up that
// remove() queues can still run after the entry has been erased.
ViciWorker& PersonalVPN::worker(uid_t owner) {
    auto& w = workers_[owner];
    if (!w) w = std::make_unique<ViciWorker>(options_.viciSocket, poster_);
    return *w;
}

// Returns null for an unknown user. Jobs and timers capture the uid and look the entry up again
// through this, because it may be erased before they run; keeping a reference across that gap
// would leave it dangling.
PersonalVPN::Entry* PersonalVPN::entryOf(uid_t owner) {
    auto it = entries_.find(owner);
    return it == entries_.end() ? nullptr : &it->second;
}

// Built from the configuration alone, so the secret and certificate held beside it do not go back
// to the client.
json PersonalVPN::view(const Entry& entry) const {
    json j = entry.stored.configuration;
    j["identifier"] = netext::kPersonalIdentifier;
    j["status"] = static_cast<int>(entry.status);
    j["connectedDate"] = dateValue(entry.connectedDate);
    // As the status event has it: a client that loads after the event still learns why.
    const auto event = entry.statusEvent(std::string(netext::kPersonalIdentifier));
    for (const char* key : {"reason", "failure"})
        if (event.contains(key)) j[key] = event[key];
    return j;
}

// Announces a change to the entry's own user. Nothing is published when moveTo() returns false, so
// callers can use it without comparing statuses first.
void PersonalVPN::setStatus(Entry& entry, VPNStatus status) {
    if (!entry.moveTo(status, loop_.clock().wallNow(), options_.onDemandFirstDelay)) return;
    server_.publish(entry.stored.owner, entry.statusEvent(std::string(netext::kPersonalIdentifier)));
}

void PersonalVPN::load(const Request& request) {
    // The uid of the connected peer selects the entry, not anything in the request, so a client
    // sees its own configuration or null.
    const auto* entry = entryOf(request.peer().uid);
    request.reply({{"configuration", entry ? view(*entry) : json(nullptr)}});
}

// Works in a fixed order: check the input, write the file, then change the entry. A rejected
// configuration or a failed write therefore leaves both the stored one and a running connection as
// they were.
void PersonalVPN::save(const Request& request) {
    const auto& body = request.body();
    Stored stored;
    stored.owner = request.peer().uid;
    try {
        stored.configuration = body.at("configuration").get<netext::PersonalConfiguration>();
        for (auto [key, field] :
             {std::pair{"secret", &stored.secret}, {"certificate", &stored.certificate}}) {
            const auto it = body.find(key);
            // The new record is built from scratch, so a secret or certificate that is missing or
            // null in the request is dropped, not carried over from the earlier save.
            if (it == body.end() || it->is_null()) continue;
            // A value that is not a string leaves the field empty, so it falls into the same
            // rejection as text that does not decode.
            if (it->is_string()) *field = crypto::base64Decode(it->get<std::string>());
            if (!*field)
                return request.fail(code(Code::configurationInvalid), std::string(key) + " must be base64");
        }
    } catch (const json::exception& e) {
        return request.fail(code(Code::configurationInvalid),
                            std::string("invalid configuration: ") + e.what());
    }
    // A configuration without a protocol is accepted and stored; the entry then has status
    // invalid, and start() refuses it.
    if (const auto& p = stored.configuration.protocol) {
        if (!plainHost(p->serverAddress) || !plainHost(p->remoteIdentifier))
            return request.fail(code(Code::configurationInvalid),
                                "server address and remote identifier must be host names or addresses");
        // What charon is set up for: the server proves itself by certificate, we by EAP.
        if (p->authenticationMethod != netext::IKEv2AuthenticationMethod::none ||
            !p->useExtendedAuthentication || !p->username || p->username->empty())
            return request.fail(code(Code::configurationInvalid), "only EAP with a user name is supported");
        // Tests whether there is an answer, not what it is: CA and end-entity certificates both
        // pass here, and connect() later decides how each is offered to charon.
        if (stored.certificate && !certificateIsCA(*stored.certificate))
            return request.fail(code(Code::configurationInvalid), "certificate is no X.509 certificate");
    }
    try {
        write(stored);
    } catch (const std::system_error& e) {
        personalLog_.error(std::string("cannot save: ") + e.what());
        return request.fail(code(Code::configurationReadWriteFailed), "cannot write the configuration");
    }
    auto [it, fresh] = entries_.try_emplace(stored.owner);
    Entry& entry = it->second;
    // A new entry begins as invalid, so that the setStatus() call below sees a real change when
    // the configuration has a protocol.
    if (fresh) {
        entry.onDemandDelay = options_.onDemandFirstDelay;
        entry.status = VPNStatus::invalid;
    }
    entry.stored = std::move(stored);
    // A running connection keeps what it was started with until it is started again.
    if (!netext::isActive(entry.status))
        setStatus(entry, entry.stored.configuration.protocol ? VPNStatus::disconnected : VPNStatus::invalid);
    // Once on-demand is off, a pending timer must not start anything, and the lengthened retry
    // delay is forgotten so that switching it on again begins with the first delay.
    if (!entry.stored.configuration.connectsOnDemand()) {
        cancelOnDemand(entry);
        entry.onDemandDelay = options_.onDemandFirstDelay;
    }
    // Disabling the configuration or saving it without a protocol also ends a running connection
    // or a waiting start.
    if (!entry.stored.configuration.enabled || !entry.stored.configuration.protocol) disconnect(entry);
    request.reply({{"configuration", view(entry)}});
    considerOnDemand(entry);
}

void PersonalVPN::remove(const Request& request) {
    const uid_t owner = request.peer().uid;
    auto* entry = entryOf(owner);
    // Removing what does not exist succeeds, so a client may repeat the request.
    if (!entry) return request.reply();
    // The file goes first: if it cannot be deleted, the entry stays and matches the disk. A file
    // that is already gone is no obstacle.
    if (::unlink(pathOf(owner).c_str()) != 0 && errno != ENOENT) {
        personalLog_.error(std::string("cannot remove: ") + std::strerror(errno));
        return request.fail(code(Code::configurationReadWriteFailed), "cannot remove the configuration");
    }
    cancelOnDemand(*entry);
    // Must happen while the entry exists, since it owns the applier. The revert inside cleanUp()
    // below no longer finds an entry for this user.
    revertDns(*entry);
    network_.cancel(keyOf(owner));
    // Remembered beyond the entry's life: dropPinnedCertificates() clears nothing when it meets a
    // certificate it does not recognise as ours.
    if (entry->stored.certificate) pinned_.insert(*entry->stored.certificate);
    entries_.erase(owner);
    // Whatever charon still has of it goes, running or not.
    worker(owner).cancelRunning();
    cleanUp(owner, nullptr);
    // Published directly because there is no entry left for setStatus() to work on.
    server_.publish(owner, json{{"event", netext::kStatusEvent},
                                {"identifier", netext::kPersonalIdentifier},
                                {"status", static_cast<int>(VPNStatus::invalid)},
                                {"connectedDate", nullptr}});
    request.reply();
}

void PersonalVPN::start(const Request& request) {
    auto* entry = entryOf(request.peer().uid);
    if (!entry || !entry->stored.configuration.protocol)
        return request.fail(code(Code::configurationInvalid), "no IKEv2 configuration is saved");
    if (!entry->stored.configuration.enabled)
        return request.fail(code(Code::configurationDisabled), "the configuration is disabled");
    // A start while already under way or up is a success without effect. Disconnecting is not
    // among these states, so a start during a disconnect goes on to the arbiter.
    if (entry->status == VPNStatus::connecting || entry->status == VPNStatus::connected ||
        entry->status == VPNStatus::reasserting)
        return request.reply();
    // The arbiter decides whether the attempt begins, waits or is refused, and calls back into
    // connect() when it may go. The reply therefore means that the start was accepted; the outcome
    // arrives as status events.
    const auto verdict = network_.start(entry->stored.owner, keyOf(entry->stored.owner));
    if (verdict.what == NetworkOwner::Verdict::What::refused) {
        personalLog_.info("start of uid " + std::to_string(entry->stored.owner) + " refused: uid " +
                          std::to_string(verdict.other) + " has a tunnel");
        return request.fail(code(Code::anotherUserConnected), "another user of this computer is connected");
    }
    request.reply();
}

std::string PersonalVPN::keyOf(uid_t owner) {
    return "personal:" + std::to_string(owner);
}

PersonalVPN::Entry* PersonalVPN::entryOfKey(const std::string& key) {
    for (auto& [owner, entry] : entries_)
        if (keyOf(owner) == key) return &entry;
    return nullptr;
}

// Lists who occupies the network. A start that merely waits is shown as connecting but holds
// nothing yet, so it is left out, or it would be blocking itself.
std::vector<ActiveUsers::Holder> PersonalVPN::holders() const {
    std::vector<ActiveUsers::Holder> holders;
    for (const auto& [owner, entry] : entries_)
        if (netext::isActive(entry.status) && !network_.waiting(keyOf(owner)))
            holders.push_back({owner, keyOf(owner)});
    // Users being cleaned up count even when their status already says disconnected. One user can
    // appear twice, as an active entry and as a clean-up.
    for (const auto& [owner, count] : cleaning_)
        holders.push_back({owner, keyOf(owner)});
    return holders;
}

// Ends a start that never reached charon, so there is nothing to clean up. On-demand is considered
// again because the wish to connect may still stand.
void PersonalVPN::dropWaiting(Entry& entry) {
    setStatus(entry, VPNStatus::disconnected);
    considerOnDemand(entry);
}

void PersonalVPN::stop(const Request& request) {
    // The reply does not wait for the connection to end; the disconnecting and disconnected events
    // report that.
    if (auto* entry = entryOf(request.peer().uid)) disconnect(*entry);
    request.reply();
}

// Builds all messages here on the loop and moves them into the job, so the worker does not read
// the entry, which may change or vanish while charon is busy. Requires a saved protocol with a
// user name, which save() and start() have checked.
void PersonalVPN::connect(Entry& entry) {
    cancelOnDemand(entry);
    const uid_t owner = entry.stored.owner;
    // Outdates the continuations of earlier attempts. If this one is number 5 and a stop raises
    // the entry to 6, its late result finds 5 unequal to 6 and does nothing.
    const auto generation = ++entry.generation;
    // DNS servers handed over for an earlier connection must not let this one count as connected.
    entry.dnsReady = entry.upPending = false;
    setStatus(entry, VPNStatus::connecting);
    const std::string name = personalConnectionName(owner);
    const auto& configuration = entry.stored.configuration;
    const auto& protocol = *configuration.protocol;

    vici::Message local;
    local.addValue("auth", "eap").addValue("eap_id", *protocol.username);
    vici::Message remote;
    remote.addValue("auth", "pubkey").addValue("id", protocol.remoteIdentifier);
    if (const auto& der = entry.stored.certificate) {
        // A CA certificate goes in as an authority that the server's certificate may chain to, an
        // end-entity one as the very certificate the server must present. It is then noted in
        // pinned_, so that clean-up can recognise it in charon.
        remote.addList(certificateIsCA(*der).value_or(false) ? "cacerts" : "certs", {*der});
        pinned_.insert(*der);
    }
    vici::Message child;
    // Routes all IPv4 traffic through the tunnel. start_action is none because loading the
    // connection must not bring it up; the separate initiate request does that.
    child.addList("remote_ts", {"0.0.0.0/0"}).addValue("start_action", "none");
    // charon runs it through a shell: only plain paths of our own configuration.
    if (applierFactory_ && plainPath(options_.updownPath) && plainPath(options_.vpndSocket))
        child.addValue("updown", options_.updownPath + " " + options_.vpndSocket);
    vici::Message children;
    children.addSection(name, std::move(child));
    vici::Message conn;
    conn.addValue("version", "2")
        .addList("remote_addrs", {protocol.serverAddress})
        .addList("vips", {"0.0.0.0"});
    if (options_.forceEncapsulation) conn.addValue("encap", "yes");
    if (auto delay = dpdDelay(protocol.deadPeerDetectionRate)) conn.addValue("dpd_delay", *delay);
    conn.addSection("local", std::move(local)).addSection("remote", std::move(remote));
    conn.addSection("children", std::move(children));
    vici::Message connection;
    connection.addSection(name, std::move(conn));
    vici::Message shared;
    // The id is what unload-shared later names, while owners ties the secret to the EAP user name
    // that charon answers with.
    shared.addValue("id", name).addValue("type", "EAP").addValue("data", entry.stored.secret.value_or(""));
    shared.addList("owners", {*protocol.username});
    // Decided here, acted on in the job: without a saved password it throws before any request, so
    // the fallback value above does not reach charon and the user gets the ordinary failure path
    // with its reason.
    const bool hasSecret = entry.stored.secret.has_value();
    vici::Message initiate;
    initiate.addValue("child", name)
        .addValue("ike", name)
        .addValue("timeout", milliseconds(options_.initiateTimeout));

    // Set when a stop cuts the attempt short, to charon's last word on it (empty: none). Written on
    // the worker before its failure is posted to the loop, read there.
    auto stopped = std::make_shared<std::optional<std::string>>();
    // What kind of failure charon's account tells; written and read as `stopped` is.
    auto kind = std::make_shared<netext::FailureKind>(netext::FailureKind::other);
    worker(owner).submit(
        [this, owner, generation, hasSecret, connection = std::move(connection), shared = std::move(shared),
         initiate = std::move(initiate), name, stopped,
         kind](vici::Client& client, std::stop_token stop) -> ViciWorker::Continuation {
            if (!hasSecret) throw std::runtime_error("no password is saved");
            try {
                {
                    // Once the connection is loaded, a clean-up sees it and clears nothing.
                    const std::lock_guard lock(credentials_);
                    // The order matters: other users' leftovers out, then our secret, then the
                    // connection. Holding the lock throughout keeps another user's clean-up from
                    // clearing the secret before the connection that shields it is loaded.
                    takeOutOtherUsers(client, name, stop);
                    expectSuccess(client.request("load-shared", shared, stop), "load-shared");
                    expectSuccess(client.request("load-conn", connection, stop), "load-conn");
                }
                // Runs outside the lock, since waiting for a server can take long and would
                // otherwise hold up the loading and clean-up of other users.
                initiateIKEv2(client, options_.viciSocket, initiate, name, loop_.clock(),
                              options_.answerTimeout, stop);
            } catch (const IKEv2Failure& e) {
                *kind = e.kind();
                throw;
            } catch (const Cancelled&) {
                *stopped = lastAccount(charonLines(client));
                throw;
            }
            return [this, owner, generation] {
                auto* e = entryOf(owner);
                // The child-updown event may have completed the connection before this runs, and a
                // stop may have ended it; in both cases there is nothing left to do.
                if (!e || e->generation != generation || e->status != VPNStatus::connecting) return;
                becomeConnected(*e);
            };
        },
        [this, owner, generation, stopped, kind](const std::string& reason) {
            // A server that never answers leaves its trace here, not only in charon's log.
            if (*stopped)
                personalLog_.info(
                    "IKEv2 attempt of uid " + std::to_string(owner) + " stopped while connecting" +
                    (stopped->value().empty() ? std::string() : "; charon's last word: " + stopped->value()));
            auto* e = entryOf(owner);
            // A stopped or superseded attempt ends here: whoever raised the generation has taken
            // over the status and the clean-up.
            if (!e || e->generation != generation) return;
            personalLog_.error("IKEv2 connect failed: " + reason);
            // Back to disconnected once charon holds nothing of the attempt.
            cleanUp(owner, [this, owner, generation, reason, kind] {
                auto* e = entryOf(owner);
                // Checked again because the clean-up takes time, and the user may have started or
                // stopped something meanwhile.
                if (!e || e->generation != generation) return;
                e->reason = reason;
                e->failure = *kind;
                setStatus(*e, VPNStatus::disconnected);
                considerOnDemand(*e);
            });
        });
}

// Covers three situations: a start still waiting for the network is dropped, an inactive entry is
// left as it is, and a running one is torn down in charon.
void PersonalVPN::disconnect(Entry& entry) {
    cancelOnDemand(entry);
    // Nothing of a waiting start reached charon yet.
    if (network_.cancel(keyOf(entry.stored.owner))) return dropWaiting(entry);
    if (!netext::isActive(entry.status)) return;
    const uid_t owner = entry.stored.owner;
    // Up in charon and waiting for its DNS: no job of the attempt is left to log the stop.
    if (entry.status == VPNStatus::connecting && entry.upPending)
        personalLog_.info("IKEv2 attempt of uid " + std::to_string(owner) + " stopped while connecting");
    // Raised before the running job is cancelled, so the failure that the cancellation causes is
    // recognised as stale and does not trigger a second clean-up.
    const auto generation = ++entry.generation;
    setStatus(entry, VPNStatus::disconnecting);
    worker(owner).cancelRunning();
    cleanUp(owner, [this, owner, generation] {
        auto* e = entryOf(owner);
        if (!e || e->generation != generation) return;
        // Unlike the failure path of connect(), this does not consider on-demand, so a deliberate
        // stop is not undone by an automatic start.
        setStatus(*e, VPNStatus::disconnected);
    });
}

// Two things must come together, in either order: charon reporting the tunnel up, and updown()
// settling the DNS servers. The first to arrive leaves a flag and the second finishes. This is
// reached from the child-updown event, from the end of the initiate job, from updown() and from
// the timer.
void PersonalVPN::becomeConnected(Entry& entry) {
    // Without the helper charon has nothing to run, and nothing will come.
    const bool updown = applierFactory_ && plainPath(options_.updownPath) && plainPath(options_.vpndSocket) &&
                        ::access(options_.updownPath.c_str(), X_OK) == 0;
    if (entry.status == VPNStatus::connected) return;
    if (updown && !entry.dnsReady) {
        entry.upPending = true;
        // The event and the job may both report the same tunnel as up; the second report must not
        // arm another timer.
        if (entry.dnsTimer) return;
        const uid_t owner = entry.stored.owner;
        const auto generation = entry.generation;
        entry.dnsTimer = loop_.after(kDnsWait, [this, owner, generation] {
            auto* e = entryOf(owner);
            if (!e) return;
            // Zero means that no timer is pending. It is reset before the checks below, so that a
            // stale timer does not keep a later attempt from arming its own.
            e->dnsTimer = 0;
            if (e->generation != generation || !e->upPending) return;
            personalLog_.error("charon's updown did not hand over the responder's DNS servers: connected "
                               "without them");
            // Treats the DNS question as settled, without which the call below would go back to
            // waiting instead of finishing.
            e->dnsReady = true;
            becomeConnected(*e);
        });
        return;
    }
    entry.upPending = false;
    if (entry.dnsTimer) loop_.cancel(std::exchange(entry.dnsTimer, 0));
    setStatus(entry, VPNStatus::connected);
}

void PersonalVPN::revertDns(Entry& entry, bool keepRecord) {
    // Removed even when there is no applier, since a record may remain from an earlier vpnd that
    // this process did not apply.
    if (!keepRecord) ::unlink(dnsRecordPath(entry.stored.owner).c_str());
    if (!entry.applier) return;
    try {
        // Failures are logged and not passed on, because this also runs in the destructor and in
        // the middle of clean-ups that must continue. The applier is dropped either way.
        entry.applier->revert();
    } catch (const std::exception& e) {
        personalLog_.error(std::string("cannot take out the DNS servers: ") + e.what());
    }
    entry.applier.reset();
}

// Called by the helper that charon runs when the tunnel goes up or down. Where there is nothing to
// do, it still answers with success.
void PersonalVPN::updown(const Request& request) {
    if (request.peer().uid != 0) return request.fail(code(Code::configurationInvalid), "root only");
    const auto& body = request.body();
    const std::string verb = body.value("verb", "");
    const auto owner = ownerOfName(body.value("connection", ""));
    auto* entry = owner ? entryOf(*owner) : nullptr;
    if (!entry) return request.reply(); // not ours, or removed meanwhile
    if (verb == "down") {
        revertDns(*entry);
        return request.reply();
    }
    net::TunnelNetworkSettings settings;
    settings.interfaceName = body.value("interface", "");
    net::DNSSettings dns;
    dns.matchDomains = std::vector<std::string>{""};
    if (const auto list = body.find("dns"); list != body.end() && list->is_array())
        for (const auto& server : *list)
            if (server.is_string() && plainAddress(server.get<std::string>()))
                dns.servers.push_back(server.get<std::string>());
    // A late "up" for a connection that has since been stopped must not install DNS servers,
    // because nothing would take them out afterwards.
    if (verb != "up" || !netext::isActive(entry->status)) return request.reply();
    if (!dns.servers.empty() && applierFactory_) {
        settings.dns = dns;
        try {
            // The applier is created once and reused if charon runs the helper again for the same
            // connection.
            if (!entry->applier) entry->applier = applierFactory_();
            entry->applier->apply(settings);
            saveDnsRecord(dnsRecordPath(*owner), settings);
        } catch (const std::exception& e) {
            // Never "connected" with lookups outside the tunnel: it ends, with the reason.
            personalLog_.error(std::string("cannot apply the DNS servers: ") + e.what());
            request.fail(code(Code::connectionFailed), e.what());
            disconnect(*entry);
            // In the words the app knows a failure of this computer's network settings by.
            entry->reason = std::string("The network settings were not applied: ") + e.what();
            return;
        }
    }
    // If charon has already reported the tunnel up, it completes here; otherwise becomeConnected()
    // will find the flag set and not wait.
    entry->dnsReady = true;
    if (entry->upPending) becomeConnected(*entry);
    request.reply();
}

// Removes everything charon holds for a user: the SA, the connection, the secret and, where
// possible, pinned certificates. It works for users without an entry too. The job is marked as not
// cancellable, so a later cancelRunning() does not cut short the step that ends the user's hold on
// the network.
void PersonalVPN::cleanUp(uid_t owner, std::function<void()> done) {
    // The tunnel goes: so do the DNS servers it brought.
    if (auto* entry = entryOf(owner)) revertDns(*entry);
    const std::string name = personalConnectionName(owner);
    const std::string timeout = milliseconds(options_.terminateTimeout);
    // A copy made on the loop, because the job runs on a worker thread and must not read pinned_
    // or the entries.
    std::set<std::string> ours = pinned_;
    for (const auto& [other, entry] : entries_)
        if (entry.stored.certificate) ours.insert(*entry.stored.certificate);
    // A count rather than a flag, since clean-ups for one user can overlap: two of them make it 2,
    // the first to finish leaves 1, and the user stops counting when the second removes the key.
    ++cleaning_[owner];
    // The user stays active until charon holds nothing of theirs.
    auto finished = [this, owner, done] {
        if (auto it = cleaning_.find(owner); it != cleaning_.end() && --it->second == 0) cleaning_.erase(it);
        // The caller's step comes before released(), so the entry already shows its final status
        // when waiting starts are looked at again.
        if (done) done();
        users_.released();
    };
    worker(owner).submit(
        [this, name, timeout, finished,
         ours = std::move(ours)](vici::Client& client, std::stop_token stop) -> ViciWorker::Continuation {
            // Each step may find nothing to do (no SA, nothing loaded); that is fine.
            vici::Message terminate;
            // With force charon drops the SA once the timeout passes even if the peer does not
            // answer, so a dead server cannot keep the tunnel in place.
            terminate.addValue("ike", name).addValue("timeout", timeout).addValue("force", "yes");
            client.request("terminate", terminate, stop);
            client.request("unload-conn", vici::Message().addValue("name", name), stop);
            client.request("unload-shared", vici::Message().addValue("id", name), stop);
            // The same lock as in connect(): without it the credentials could be cleared between
            // another user's load-shared and load-conn.
            const std::lock_guard lock(credentials_);
            dropPinnedCertificates(client, ours, stop);
            return finished;
        },
        [this, finished](const std::string& reason) {
            personalLog_.error("IKEv2 clean-up failed: " + reason);
            // A failed clean-up also has to release the user, or the count would stay up and keep
            // others waiting for good.
            finished();
        },
        /*cancellable=*/false);
}

// Compares an entry with what charon really has. It adopts a tunnel that survived a vpnd restart,
// and notices one that vanished while no events were received.
void PersonalVPN::resync(uid_t owner) {
    auto* entry = entryOf(owner);
    if (!entry) return;
    const auto generation = entry->generation;
    // Only a connection that was up before the look can have gone meanwhile; one still being made
    // is settled by its own attempt.
    const bool wasUp = entry->status == VPNStatus::connected || entry->status == VPNStatus::reasserting;
    const std::string name = personalConnectionName(owner);
    worker(owner).submit(
        [this, owner, generation, wasUp, name](vici::Client& client,
                                               std::stop_token stop) -> ViciWorker::Continuation {
            client.registerEvent("list-sa", stop);
            // Blocking: charon leaves out an SA that is busy (running our updown, say) with noblock.
            client.request("list-sas", vici::Message().addValue("ike", name), stop);
            std::optional<long long> establishedFor;
            while (client.queuedEvents()) {
                const auto event = client.nextEvent(stop);
                if (event.name != "list-sa") continue;
                const auto* sa = event.message.section(name);
                // An SA that is still being negotiated does not count as up. The loop goes on
                // after a match so that the queue is emptied.
                if (!sa || !sa->value("state") || *sa->value("state") != "ESTABLISHED") continue;
                const auto* seconds = sa->value("established");
                establishedFor = seconds ? std::atoll(seconds->c_str()) : 0;
            }
            return [this, owner, generation, wasUp, establishedFor] {
                auto* e = entryOf(owner);
                // Something started or ended while charon was being asked, so this answer
                // describes an older state.
                if (!e || e->generation != generation) return;
                if (establishedFor && !netext::isActive(e->status) && e->stored.configuration.protocol) {
                    // charon gives the age in seconds: 90 puts the connected date a minute and a
                    // half before now, when the tunnel came up rather than when vpnd found it.
                    e->connectedDate = loop_.clock().wallNow() - std::chrono::seconds(*establishedFor);
                    // The DNS servers an earlier vpnd applied for it go back before it counts as
                    // connected; when they cannot, it is ended.
                    if (const auto left = loadDnsRecord(dnsRecordPath(owner)); left && applierFactory_) {
                        try {
                            e->applier = applierFactory_();
                            e->applier->apply(*left);
                            personalLog_.info("applied the DNS servers of the IKEv2 connection of uid " +
                                              std::to_string(owner) + " again");
                        } catch (const std::exception& error) {
                            personalLog_.error(std::string("cannot apply the DNS servers again: ") +
                                               error.what());
                            e->applier.reset();
                            // The entry was inactive until here, and disconnect() returns early
                            // for inactive entries. Marking it connected first makes the tunnel
                            // really come down.
                            setStatus(*e, VPNStatus::connected);
                            disconnect(*e);
                            return;
                        }
                    }
                    e->dnsReady = true;
                    setStatus(*e, VPNStatus::connected);
                } else if (!establishedFor && wasUp &&
                           (e->status == VPNStatus::connected || e->status == VPNStatus::reasserting)) {
                    // Gone while nobody listened (charon restarted): as if it had gone down now.
                    personalLog_.info("IKEv2 connection of uid " + std::to_string(owner) +
                                      " is no longer in charon");
                    // Anything still under way for the vanished connection is outdated before the
                    // status changes.
                    ++e->generation;
                    setStatus(*e, VPNStatus::disconnected);
                    // The user counts until that clean-up ends, which then lets a waiting start go.
                    cleanUp(owner, nullptr);
                }
                // Also reached for entries with no tunnel, which is how on-demand connections get
                // going after vpnd starts or charon returns.
                considerOnDemand(*e);
            };
        },
        [this](const std::string& reason) { personalLog_.error("cannot read charon's SAs: " + reason); });
}

// Unlike other endings, this queues no clean-up: the charon that held the connection is gone along
// with what was loaded into it.
void PersonalVPN::charonLost(const std::string& reason) {
    personalLog_.error("charon is gone (" + reason + ")");
    for (auto& [owner, entry] : entries_) {
        // A start still waiting for the member's other tunnel ends too: the app is told
        // "disconnected", and nothing connects later unasked.
        if (network_.cancel(keyOf(owner))) {
            personalLog_.info("IKEv2 start of uid " + std::to_string(owner) + " dropped: charon is gone");
            dropWaiting(entry);
            continue;
        }
        if (!netext::isActive(entry.status)) continue;
        // Its tunnel, addresses and routes went with charon; what we applied goes now. Work under
        // way fails on its own and, being stale, changes nothing.
        personalLog_.info("IKEv2 connection of uid " + std::to_string(owner) + " is down: charon is gone");
        // Stored before the status change, so the event published by setStatus() is built with the
        // reason in place.
        entry.reason = std::string(netext::kCharonNotRunning) + " any more (" + reason + ")";
        ++entry.generation;
        revertDns(entry);
        setStatus(entry, VPNStatus::disconnected);
        considerOnDemand(entry);
    }
    // Nothing of charon's holds the network any more: a start waiting for it may go.
    users_.released();
}

void PersonalVPN::eventArrived(const vici::Event& event) {
    if (event.name != "ike-updown" && event.name != "child-updown") return;
    // charon includes "up" when something comes up and leaves it out when it goes down, so a
    // missing field means down.
    const auto* upValue = event.message.value("up");
    const bool up = upValue && *upValue == "yes";
    for (const auto& item : event.message.entries()) {
        if (!std::holds_alternative<vici::Message>(item.value)) continue;
        // Sections are named after connections. Names that are not ours belong to other
        // configurations in the same charon and are ignored.
        const auto owner = ownerOfName(item.name);
        if (!owner) continue;
        auto* entry = entryOf(*owner);
        if (up) {
            if (!entry || entry->status == VPNStatus::disconnected || entry->status == VPNStatus::invalid ||
                entry->status == VPNStatus::disconnecting) {
                // Came up after it was stopped or removed: take it down again.
                if (!entry || entry->status != VPNStatus::disconnecting) cleanUp(*owner, nullptr);
                // For an entry already disconnecting, the clean-up queued by disconnect() takes
                // the tunnel down, so no second one is added.
                continue;
            }
            // The IKE SA alone carries no traffic; it is the child SA that makes the tunnel
            // usable. In the other direction just the IKE SA counts, so a child that goes down by
            // itself changes nothing here.
            if (event.name == "child-updown") becomeConnected(*entry);
        } else if (event.name == "ike-updown" && entry &&
                   (entry->status == VPNStatus::connected || entry->status == VPNStatus::reasserting)) {
            // charon lost it (the peer went away or closed it).
            personalLog_.info("IKEv2 connection went down");
            // Continuations from the time the connection was up must not touch the entry after
            // this point.
            ++entry->generation;
            setStatus(*entry, VPNStatus::disconnected);
            cleanUp(*owner, nullptr);
            considerOnDemand(*entry);
        }
    }
}

// Arms one timer for an automatic start if the configuration asks for it and nothing is active.
// Calling it more often does no harm, as a pending timer makes it return at once.
void PersonalVPN::considerOnDemand(Entry& entry) {
    const auto& configuration = entry.stored.configuration;
    if (entry.onDemandTimer || netext::isActive(entry.status) || !configuration.enabled ||
        !configuration.protocol || !configuration.connectsOnDemand())
        return;
    const uid_t owner = entry.stored.owner;
    entry.onDemandTimer = loop_.after(entry.onDemandDelay, [this, owner] {
        auto* e = entryOf(owner);
        if (!e) return;
        e->onDemandTimer = 0;
        // Doubles the wait up to a ceiling: with a first delay of 5 seconds and a maximum of 60,
        // the waits would run 5, 10, 20, 40, 60 and stay at 60. It is raised before the attempt,
        // so that a failure already finds the longer delay.
        e->onDemandDelay = std::min(e->onDemandDelay * 2, options_.onDemandMaxDelay);
        // The status or the configuration may have changed while the timer ran. connect() does not
        // check for itself whether the start is still wanted.
        if (netext::isActive(e->status) || !e->stored.configuration.connectsOnDemand()) return;
        // Another tunnel, the member's own included, holds the network: tried again later.
        if (!network_.freeFor(keyOf(owner))) {
            personalLog_.info("on-demand start waits: another tunnel holds the network");
            // The timer field was cleared above, so this can arm the next try, now with the longer
            // delay.
            return considerOnDemand(*e);
        }
        connect(*e);
    });
}

void PersonalVPN::cancelOnDemand(Entry& entry) {
    // Zero stands for no pending timer, so this can be called at any time, and clearing the field
    // afterwards lets considerOnDemand() arm a new one.
    if (!entry.onDemandTimer) return;
    loop_.cancel(entry.onDemandTimer);
    entry.onDemandTimer = 0;
}

} // namespace vorka::vpnd
