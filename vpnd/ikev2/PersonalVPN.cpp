#include "vpnd/ikev2/PersonalVPN.h"

#include "platform/crypto/Base64.h"
#include "platform/netext/VPNError.h"
#include "vpnd/ProfileStore.h"
#include "vpnd/ikev2/CharonJobs.h"
#include "vpnd/ikev2/CharonRoutes.h"
#include "vpnd/ikev2/IKEv2Attempt.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <memory>
#include <stdexcept>
#include <unistd.h>
#include <utility>

namespace vorka::vpnd {

using netext::VPNStatus;
using nlohmann::json;
using Code = netext::VPNError::Code;

namespace {

int code(Code c) {
    return static_cast<int>(c);
}

// charon's own default for the rule that looks up its table.
constexpr uint32_t kCharonRulePriority = 220;

} // namespace

PersonalVPN::PersonalVPN(EventLoop& loop, Server& server, ActiveUsers& users, std::string stateDirectory,
                         PersonalOptions options, log::Logger& logger,
                         RecordedConfiguratorFactory applierFactory, PersonalGuard::Factory guardFactory)
    : loop_(loop), server_(server), users_(users), directory_(std::move(stateDirectory)),
      options_(std::move(options)), logger_(logger),
      dns_(std::move(applierFactory), store_, logger_, personalLog_,
           [this](uid_t owner) { return wishes_.next(owner); }),
      guard_(std::move(guardFactory), store_, personalLog_),
      network_(users, {[this] { return holders(); },
                       [this](const std::string& key, const std::string& reason) {
                           auto* entry = entryOfKey(key);
                           if (!entry) return;
                           if (!reason.empty()) entry->reason = reason;
                           disconnect(*entry);
                       },
                       [this](const std::string& key) { connect(*entryOfKey(key)); },
                       [this](const std::string& key) {
                           auto* entry = entryOfKey(key);
                           cancelOnDemand(*entry);
                           setStatus(*entry, VPNStatus::connecting);
                       },
                       [this](const std::string& key, const std::string& reason) {
                           auto* entry = entryOfKey(key);
                           paced(log::Level::warning, "failed", entry->stored.owner,
                                 "IKEv2 connect failed: " + reason);
                           entry->reason = reason;
                           dropWaiting(*entry);
                       },
                       [this](const std::string& key) { dropWaiting(*entryOfKey(key)); }}),
      poster_(loop) {
    if (options_.credentialFolder.empty()) options_.credentialFolder = directory_;
    // Told from the nftables watches' threads: a table that cannot be made again is a tunnel that
    // is not whole.
    const auto tablesTold = [this](bool Entry::*broken) {
        return [this, broken](uid_t owner, bool whole) {
            poster_.post([this, owner, whole, broken] {
                auto* e = entryOf(owner);
                if (!e) return;
                const bool up = e->status == VPNStatus::connected || e->status == VPNStatus::reasserting;
                if (!up && e->status != VPNStatus::connecting) return; // a watch's late word
                e->*broken = !whole;
                if (up) setStatus(*e, VPNStatus::connected);
            });
        };
    };
    dns_.told().listen(tablesTold(&Entry::filterBroken));
    guard_.told().listen(tablesTold(&Entry::guardBroken));
    loadStored();
    const std::vector<std::pair<std::string_view, void (PersonalVPN::*)(const Request&)>> table = {
        {netext::op::personalLoad, &PersonalVPN::load},
        {netext::op::personalSave, &PersonalVPN::save},
        {netext::op::personalRemove, &PersonalVPN::remove},
        {netext::op::personalStart, &PersonalVPN::start},
        {netext::op::personalStop, &PersonalVPN::stop},
        {netext::op::personalUpdown, &PersonalVPN::updown},
    };
    for (const auto& [name, method] : table)
        server_.handle(std::string(name),
                       [this, method](const Request& request) { (this->*method)(request); });
    events_ = std::make_unique<ViciEvents>(
        options_.viciSocket, std::vector<std::string>{"ike-updown", "child-updown", "ike-rekey"}, poster_,
        loop_.clock(), [this](const vici::Event& event) { eventArrived(event); },
        [this] {
            // Listening again (first start, or charon came back): read back what charon has.
            for (auto& [owner, entry] : entries_)
                reconcile(owner);
            sweepCharon();
        },
        [this](const std::string& reason) { charonLost(reason); });
    settleLeft();
}

PersonalVPN::~PersonalVPN() {
    // The nftables watches stay with charon's tunnels; they tell no one once the poster goes.
    dns_.told().listen(nullptr);
    guard_.told().listen(nullptr);
    for (auto& [owner, entry] : entries_) {
        cancelOnDemand(entry);
        cancelChildWaits(entry);
        if (entry.dnsTimer) loop_.cancel(entry.dnsTimer);
        // A connection still being settled is the next vpnd's to settle: its wish stays on disk.
        dns_.leave(owner);
    }
    // Threads first: nothing may post once the poster goes. charon's routes put back stay with
    // its tunnel, for the next vpnd to hold.
    for (const auto& [owner, timer] : leftovers_)
        if (timer) loop_.cancel(timer);
    for (auto& [owner, hold] : holds_)
        hold->leave();
    holds_.clear();
    events_.reset();
    workers_.clear();
    sweeper_.reset();
}

void PersonalVPN::loadStored() {
    for (auto& [owner, stored] : store_.loadAll()) {
        Entry entry;
        entry.status = stored.configuration.protocol ? VPNStatus::disconnected : VPNStatus::invalid;
        entry.onDemandDelay = options_.onDemandFirstDelay;
        entry.stored = std::move(stored);
        entries_[owner] = std::move(entry);
    }
}

ViciWorker& PersonalVPN::worker(uid_t owner) {
    auto& w = workers_[owner];
    if (!w) w = std::make_unique<ViciWorker>(options_.viciSocket, poster_);
    return *w;
}

PersonalVPN::Entry* PersonalVPN::entryOf(uid_t owner) {
    auto it = entries_.find(owner);
    return it == entries_.end() ? nullptr : &it->second;
}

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

void PersonalVPN::setStatus(Entry& entry, VPNStatus status) {
    const bool up = status == VPNStatus::connected || status == VPNStatus::reasserting;
    // charon makes its rule only at its start: one another program removed since (a networkd
    // reconfigure while no tunnel was up) is made before the tunnel's routes go into its table.
    if (status == VPNStatus::connecting && entry.status != VPNStatus::connecting && options_.charonTable) {
        try {
            for (const auto& rule :
                 net::TableHold::makeMissingRules(*options_.charonTable, kCharonRulePriority))
                log::CategoryLogger(logger_, "vpnd.network").info("made charon's missing " + rule);
        } catch (const std::exception& e) {
            personalLog_.error(std::string("cannot read charon's rules: ") + e.what());
        }
    }
    if (up)
        holdCharonRouting(entry, false);
    else if (holds_.erase(entry.stored.owner))
        entry.routingBroken = false;
    if (!up && status != VPNStatus::connecting) entry.filterBroken = entry.guardBroken = false;
    // Its traffic may leave outside the tunnel, or its lookups reach another server, while
    // charon's routing or vpnd's tables are not whole.
    if (status == VPNStatus::connected && entry.broken()) status = VPNStatus::reasserting;
    if (!entry.moveTo(status, loop_.clock().wallNow(), options_.onDemandFirstDelay)) return;
    server_.publish(entry.stored.owner, entry.statusEvent(std::string(netext::kPersonalIdentifier)));
}

void PersonalVPN::holdCharonRouting(Entry& entry, bool fresh) {
    const uid_t owner = entry.stored.owner;
    if (!options_.charonTable) return;
    if (auto it = holds_.find(owner); it != holds_.end()) {
        if (!fresh) return;
        try {
            it->second->refresh(entry.charonRoutes);
        } catch (const std::exception& e) {
            personalLog_.error(std::string("cannot read charon's routing again: ") + e.what());
        }
        return;
    }
    try {
        holds_[owner] = std::make_unique<net::TableHold>(
            *options_.charonTable, kCharonRulePriority, entry.charonRoutes,
            [this](const std::string& text) { log::CategoryLogger(logger_, "vpnd.network").info(text); },
            [this, owner](bool whole) {
                poster_.post([this, owner, whole] {
                    auto* e = entryOf(owner);
                    if (!e || !holds_.count(owner)) return;
                    e->routingBroken = !whole;
                    if (e->status == VPNStatus::connected || e->status == VPNStatus::reasserting)
                        setStatus(*e, whole ? VPNStatus::connected : VPNStatus::reasserting);
                });
            });
    } catch (const std::exception& e) {
        personalLog_.error(std::string("charon's routing is not held: ") + e.what());
        return;
    }
    // Taken over from the last vpnd: which of charon's routes are the tunnel's, charon tells.
    if (entry.charonRoutes.sources.empty()) learnCharonRoutes(entry);
}

void PersonalVPN::learnCharonRoutes(Entry& entry) {
    const uid_t owner = entry.stored.owner;
    const auto generation = entry.generation;
    worker(owner).submit(
        [this, owner, generation](vici::Client& client, std::stop_token stop) -> ViciWorker::Continuation {
            const std::string name = personalConnectionName(owner);
            net::TableHold::Own own;
            client.registerEvent("list-sa", stop);
            client.request("list-sas", vici::Message().addValue("ike", name), stop);
            while (client.queuedEvents()) {
                const auto event = client.nextEvent(stop);
                const auto* sa = event.name == "list-sa" ? event.message.section(name) : nullptr;
                const auto* state = sa ? sa->value("state") : nullptr;
                if (!state || *state != "ESTABLISHED") continue;
                const auto found = charonRoutesOf(*sa);
                own.sources.insert(own.sources.end(), found.sources.begin(), found.sources.end());
                own.selectors.insert(own.selectors.end(), found.selectors.begin(), found.selectors.end());
            }
            client.unregisterEvent("list-sa", stop);
            return [this, owner, generation, own] {
                auto* e = entryOf(owner);
                const auto hold = holds_.find(owner);
                // A CHILD_SA reported up meanwhile told it already.
                if (!e || e->generation != generation || hold == holds_.end() || own.sources.empty() ||
                    !e->charonRoutes.sources.empty())
                    return;
                e->charonRoutes = own;
                try {
                    hold->second->refresh(own);
                } catch (const std::exception& error) {
                    personalLog_.error(std::string("cannot read charon's routing again: ") + error.what());
                }
            };
        },
        [this](const std::string& reason) { personalLog_.warning("cannot read charon's SAs: " + reason); });
}

void PersonalVPN::load(const Request& request) {
    const auto* entry = entryOf(request.peer().uid);
    request.reply({{"configuration", entry ? view(*entry) : json(nullptr)}});
}

void PersonalVPN::save(const Request& request) {
    const auto& body = request.body();
    Stored stored;
    stored.owner = request.peer().uid;
    try {
        stored.configuration = body.at("configuration").get<netext::PersonalConfiguration>();
        for (auto [key, field] :
             {std::pair{"secret", &stored.secret}, {"certificate", &stored.certificate}}) {
            const auto it = body.find(key);
            if (it == body.end() || it->is_null()) continue;
            if (it->is_string()) *field = crypto::base64Decode(it->get<std::string>());
            if (!*field)
                return request.fail(code(Code::configurationInvalid), std::string(key) + " must be base64");
        }
    } catch (const json::exception& e) {
        return request.fail(code(Code::configurationInvalid),
                            std::string("invalid configuration: ") + e.what());
    }
    if (const auto why = unsupportedConfiguration(stored))
        return request.fail(code(Code::configurationInvalid), *why);
    // Written and made durable off the loop. The member's next request waits for the answer, as it
    // would for a write made here; other members are served meanwhile, however slow the disk.
    server_.holdUser(stored.owner);
    auto kept = std::make_shared<Stored>(std::move(stored));
    disk_.submit([this, kept] { store_.write(*kept); },
                 [this, request, kept](const std::exception_ptr& error) {
                     server_.resumeUser(kept->owner);
                     try {
                         if (error) std::rethrow_exception(error);
                     } catch (const std::exception& e) {
                         personalLog_.error(std::string("cannot save: ") + e.what());
                         return request.fail(code(Code::configurationReadWriteFailed),
                                             "cannot write the configuration");
                     }
                     saved(request, std::move(*kept));
                 });
}

void PersonalVPN::saved(const Request& request, Stored stored) {
    auto [it, fresh] = entries_.try_emplace(stored.owner);
    Entry& entry = it->second;
    if (fresh) {
        entry.onDemandDelay = options_.onDemandFirstDelay;
        entry.status = VPNStatus::invalid;
    }
    entry.stored = std::move(stored);
    // A running connection keeps what it was started with until it is started again.
    if (!netext::isActive(entry.status))
        setStatus(entry, entry.stored.configuration.protocol ? VPNStatus::disconnected : VPNStatus::invalid);
    if (!entry.stored.configuration.connectsOnDemand()) {
        cancelOnDemand(entry);
        entry.onDemandDelay = options_.onDemandFirstDelay;
    }
    if (!entry.stored.configuration.enabled || !entry.stored.configuration.protocol) disconnect(entry);
    request.reply({{"configuration", view(entry)}});
    considerOnDemand(entry);
}

void PersonalVPN::remove(const Request& request) {
    const uid_t owner = request.peer().uid;
    auto* entry = entryOf(owner);
    if (!entry) return request.reply();
    if (!store_.erase(owner)) {
        personalLog_.error(std::string("cannot remove: ") + std::strerror(errno));
        return request.fail(code(Code::configurationReadWriteFailed), "cannot remove the configuration");
    }
    cancelOnDemand(*entry);
    dns_.revert(owner);
    network_.cancel(keyOf(owner));
    entries_.erase(owner);
    // Whatever charon still has of it goes, running or not.
    worker(owner).cancel();
    cleanUp(owner, nullptr);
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
    if (entry->status == VPNStatus::connecting || entry->status == VPNStatus::connected ||
        entry->status == VPNStatus::reasserting)
        return request.reply();
    const uid_t owner = entry->stored.owner;
    // A member may ask as often as it likes: a refusal writes nothing, and is logged at the clock's pace.
    const auto refuse = [&](uid_t other) {
        refusals_.write(log::Level::info, "start", owner,
                        "start of uid " + std::to_string(owner) + " refused: uid " + std::to_string(other) +
                            " has a tunnel");
        request.fail(code(Code::anotherUserConnected), "another user of this computer is connected");
    };
    if (const auto other = users_.otherThan(owner)) return refuse(*other);
    // Kept before anything is done for it: a vpnd that dies from here on leaves it to the next.
    if (!keepWish(owner, Wish::up))
        return request.fail(code(Code::configurationReadWriteFailed), "cannot keep the start on disk");
    const auto verdict = network_.start(owner, keyOf(owner));
    if (verdict.what == NetworkOwner::Verdict::What::refused) {
        wishes_.fulfil(owner, Wish::up);
        return refuse(verdict.other);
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

std::vector<ActiveUsers::Holder> PersonalVPN::holders() const {
    std::vector<ActiveUsers::Holder> holders;
    // A clean-up (a stop's, a failed attempt's, a removal's) holds the network until charon has
    // let go, but holds no tunnel: another user's start waits for it.
    for (const auto& [owner, entry] : entries_)
        if (netext::isActive(entry.status) && !network_.waiting(keyOf(owner)))
            holders.push_back(
                {owner, keyOf(owner), entry.status == VPNStatus::disconnecting || entry.failed});
    for (const auto& [owner, count] : cleaning_)
        holders.push_back({owner, keyOf(owner), true});
    return holders;
}

void PersonalVPN::dropWaiting(Entry& entry) {
    wishes_.fulfil(entry.stored.owner, Wish::up);
    setStatus(entry, VPNStatus::disconnected);
    considerOnDemand(entry);
}

void PersonalVPN::stop(const Request& request) {
    if (auto* entry = entryOf(request.peer().uid)) disconnect(*entry);
    request.reply();
}

void PersonalVPN::connect(Entry& entry) {
    cancelOnDemand(entry);
    entry.settling = entry.checking = false;
    const uid_t owner = entry.stored.owner;
    // The start replaces whatever of the member's a clean-up left in charon.
    if (const auto left = leftovers_.find(owner); left != leftovers_.end()) {
        if (left->second) loop_.cancel(left->second);
        leftovers_.erase(left);
    }
    // On demand too: the configuration's own wish.
    keepWish(owner, Wish::up);
    const auto generation = ++entry.generation;
    entry.dnsReady = entry.upPending = entry.failed = false;
    entry.initiating = true;
    entry.ikeSa.clear();
    cancelChildWaits(entry);
    setStatus(entry, VPNStatus::connecting);
    const std::string name = personalConnectionName(owner);
    auto charon = charonConnection(entry.stored, options_, dns_.available());
    const std::string server = entry.stored.configuration.protocol
                                   ? entry.stored.configuration.protocol->serverAddress
                                   : std::string();

    // Set when a stop cuts the attempt short, to charon's last word on it (empty: none). Written on
    // the worker before its failure is posted to the loop, read there.
    auto stopped = std::make_shared<std::optional<std::string>>();
    // What kind of failure charon's account tells; written and read as `stopped` is.
    auto kind = std::make_shared<netext::FailureKind>(netext::FailureKind::other);
    worker(owner).submit(
        [this, owner, generation, charon = std::move(charon), name, stopped, kind,
         server](vici::Client& client, std::stop_token stop) -> ViciWorker::Continuation {
            if (!charon.hasSecret) throw std::runtime_error("no password is saved");
            // Before charon makes its first route; the clean-up of a failure takes it out.
            if (!server.empty()) guard_.hold(owner, server);
            try {
                loadAndInitiate(client, charon, name, credentials_,
                                {options_.viciSocket, loop_.clock(), options_.answerTimeout,
                                 options_.initiateTimeout + options_.charonSlack},
                                stop);
            } catch (const IKEv2Failure& e) {
                *kind = e.kind();
                throw;
            } catch (const Cancelled&) {
                *stopped = lastAccount(charonLines(client));
                throw;
            }
            return [this, owner, generation] {
                auto* e = entryOf(owner);
                if (!e || e->generation != generation || e->status != VPNStatus::connecting) return;
                e->initiating = false;
                becomeConnected(*e);
            };
        },
        [this, owner, generation, stopped, kind](const std::string& reason) {
            auto* e = entryOf(owner);
            // A server that never answers leaves its trace here, not only in charon's log. charon
            // may report the connection up before its answer to the start: that one was connected.
            if (*stopped && !(e && e->connectedGeneration == generation))
                paced(log::Level::info, "stopped", owner,
                      "IKEv2 attempt of uid " + std::to_string(owner) + " stopped while connecting" +
                          (stopped->value().empty() ? std::string()
                                                    : "; charon's last word: " + stopped->value()));
            if (!e || e->generation != generation) return;
            paced(log::Level::warning, "failed", owner, "IKEv2 connect failed: " + reason);
            const auto ending = endAttempt(*e);
            // Back to disconnected once charon holds nothing of the attempt.
            cleanUp(owner, [this, owner, ending, reason, kind] {
                auto* e = entryOf(owner);
                if (!e || e->generation != ending) return;
                // What charon's updown handed over meanwhile was never applied; whatever is, goes.
                dns_.revert(owner);
                e->failed = false;
                e->reason = reason;
                e->failure = *kind;
                setStatus(*e, VPNStatus::disconnected);
                considerOnDemand(*e);
            });
        });
}

std::uint64_t PersonalVPN::endAttempt(Entry& entry) {
    entry.initiating = entry.upPending = entry.dnsReady = false;
    entry.failed = true;
    if (entry.dnsTimer) loop_.cancel(std::exchange(entry.dnsTimer, 0));
    cancelChildWaits(entry);
    return ++entry.generation;
}

void PersonalVPN::disconnect(Entry& entry) {
    cancelOnDemand(entry);
    // Nothing of a waiting start reached charon yet.
    if (network_.cancel(keyOf(entry.stored.owner))) return dropWaiting(entry);
    const uid_t owner = entry.stored.owner;
    if (!netext::isActive(entry.status)) {
        // Wished up or down with nothing under way (a start the last vpnd was making, say), or
        // charon not yet asked about what an older vpnd left: whatever charon may hold of it goes.
        if (wishes_.of(owner) != Wish::none || std::exchange(entry.checking, false)) cleanUp(owner, nullptr);
        return;
    }
    // Before anything is done: a vpnd that dies from here on leaves the end to the next.
    keepWish(owner, Wish::down);
    // Up in charon and waiting for its DNS: no job of the attempt is left to log the stop.
    if (entry.status == VPNStatus::connecting && entry.upPending)
        paced(log::Level::info, "stopped", owner,
              "IKEv2 attempt of uid " + std::to_string(owner) + " stopped while connecting");
    entry.settling = false;
    cancelChildWaits(entry);
    const auto generation = ++entry.generation;
    setStatus(entry, VPNStatus::disconnecting);
    worker(owner).cancel();
    takeOut(owner, [this, owner, generation] {
        auto* e = entryOf(owner);
        if (!e || e->generation != generation) return;
        setStatus(*e, VPNStatus::disconnected);
    });
}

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
        e->onDemandDelay = std::min(e->onDemandDelay * 2, options_.onDemandMaxDelay);
        if (netext::isActive(e->status) || !e->stored.configuration.connectsOnDemand()) return;
        // Another tunnel, the member's own included, holds the network: tried again later.
        if (!network_.freeFor(keyOf(owner))) {
            personalLog_.info("on-demand start waits: another tunnel holds the network");
            return considerOnDemand(*e);
        }
        connect(*e);
    });
}

void PersonalVPN::cancelOnDemand(Entry& entry) {
    if (!entry.onDemandTimer) return;
    loop_.cancel(entry.onDemandTimer);
    entry.onDemandTimer = 0;
}

void PersonalVPN::paced(log::Level level, const std::string& kind, uid_t owner, std::string message) {
    refusals_.write(level, kind, owner, std::move(message));
}

bool PersonalVPN::keepWish(uid_t owner, Wish wish) {
    try {
        wishes_.record(owner, wish);
        return true;
    } catch (const std::exception& e) {
        personalLog_.error(std::string("cannot keep the member's wish: ") + e.what());
        wishes_.remember(owner, wish);
        return false;
    }
}

} // namespace vorka::vpnd
