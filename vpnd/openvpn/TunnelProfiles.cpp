/*
 * Answers the users' requests about their tunnel profiles and drives one provider process for each
 * running tunnel. A profile lives in entries_, a live process in runs_; the two are linked by
 * entry.run, and a run can outlast its profile. A start asks network_ for the network, which calls
 * back to begin the run, let it wait or drop it; the provider's messages then move the status, and
 * each change is published to the owner. Ending is always in two steps: the session is asked to
 * stop, and runEnded cleans up once the process is reaped. Apart from the disk writes of save, the
 * state is touched on the event loop.
 */
#include "vpnd/openvpn/TunnelProfiles.h"

#include "platform/crypto/Base64.h"
#include "platform/netext/VPNError.h"
#include "vpnd/openvpn/HandoffFolders.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <set>
#include <system_error>
#include <vector>

namespace vorka::vpnd {

using netext::VPNStatus;
using nlohmann::json;
using Code = netext::VPNError::Code;
using netext::provider::StopReason;

namespace {
// Requests fail with plain integers, so the scoped enum is turned into one here.
int code(Code c) {
    return static_cast<int>(c);
}

} // namespace

// Gives network_ the callbacks through which it steers entries by key, loads the stored profiles,
// arms on-demand starts, and registers the request handlers last, when the entries are complete.
TunnelProfiles::TunnelProfiles(EventLoop& loop, Server& server, ActiveUsers& users, ProfileStore& store,
                               TunnelOptions options, NetworkConfiguratorFactory networkFactory,
                               log::Logger& logger)
    : loop_(loop), server_(server), users_(users), store_(store), options_(std::move(options)),
      networkFactory_(std::move(networkFactory)), logger_(logger),
      network_(users_, {[this] { return holders(); },
                        [this](const std::string& key, const std::string& reason) { end(key, reason); },
                        [this](const std::string& key) { beginWaiting(key); },
                        [this](const std::string& key) {
                            // The start that waits takes the place of any pending on-demand try,
                            // so that timer is cancelled first. The entry shows "connecting" from
                            // here although it has no run yet.
                            auto* entry = entryOfKey(key);
                            cancelOnDemand(*entry);
                            // Answers of the last run are no answer to this start.
                            entry->refusal.reset();
                            entry->cancelError.reset();
                            entry->cancelKind.reset();
                            setStatus(*entry, VPNStatus::connecting);
                            providerLog_.info("start waits for the running tunnel to end");
                        },
                        [this](const std::string& key, const std::string& reason) {
                            auto* entry = entryOfKey(key);
                            providerLog_.error("cannot start the provider: " + reason);
                            // The error must be in place before flushWaiting: with no run, that
                            // answers each queued question with cancelError. The reason is
                            // likewise set before the status event is built from the entry.
                            entry->cancelError = "cannot start the provider";
                            entry->reason = entry->cancelError;
                            setStatus(*entry, VPNStatus::disconnected);
                            flushWaiting(*entry);
                            considerOnDemand(*entry);
                        },
                        [this](const std::string& key) { dropWaiting(*entryOfKey(key)); }}) {
    for (auto& [identifier, stored] : store_.loadAll()) {
        Entry entry;
        entry.stored = std::move(stored);
        // Set directly, not through setStatus: loading publishes no event. A profile without a
        // protocol cannot be started and is "invalid".
        entry.status = entry.stored.profile.protocol ? VPNStatus::disconnected : VPNStatus::invalid;
        entry.onDemandDelay = options_.onDemandFirstDelay;
        entries_.emplace(identifier, std::move(entry));
    }
    for (auto& [identifier, entry] : entries_)
        considerOnDemand(entry);

    const std::vector<std::pair<std::string_view, void (TunnelProfiles::*)(const Request&)>> table = {
        {netext::op::loadAll, &TunnelProfiles::loadAll},
        {netext::op::load, &TunnelProfiles::load},
        {netext::op::save, &TunnelProfiles::save},
        {netext::op::remove, &TunnelProfiles::remove},
        {netext::op::start, &TunnelProfiles::start},
        {netext::op::stop, &TunnelProfiles::stop},
        {netext::op::sendMessage, &TunnelProfiles::sendMessage},
    };
    // The method pointer is captured by value, since the table itself is gone once the constructor
    // returns.
    for (const auto& [name, method] : table)
        server_.handle(std::string(name),
                       [this, method](const Request& request) { (this->*method)(request); });
}

// Takes everything down at once, without the grace period that shutdown gives.
TunnelProfiles::~TunnelProfiles() {
    for (auto& [identifier, entry] : entries_)
        cancelOnDemand(entry);
    // Sessions kill and reap their processes as they go; settings come out with them.
    for (auto& [raw, run] : runs_) {
        // A session's destructor kills and reaps but does not call ended, so runEnded does not
        // erase from runs_ while this loop walks it. The provider is gone before its network
        // settings are reverted.
        run->session.reset();
        revertNetwork(*run);
    }
    // Their holds post to the poster, which goes before them.
    runs_.clear();
}

// Stops all runs in an orderly way and calls done when the last has ended: at once if there are
// none, otherwise from runEnded. The loop must keep running until then, as the exits are reaped
// there.
void TunnelProfiles::shutdown(std::function<void()> done) {
    // Set before anything is dropped: dropWaiting ends in considerOnDemand, which would otherwise
    // arm a new timer.
    shuttingDown_ = true;
    for (auto& [identifier, entry] : entries_) {
        cancelOnDemand(entry);
        if (network_.cancel(keyOf(identifier))) dropWaiting(entry);
    }
    network_.close();
    if (runs_.empty()) return done();
    shutdownDone_ = std::move(done);
    std::vector<Run*> runs;
    for (auto& [raw, run] : runs_)
        runs.push_back(raw);
    // Each member hears that its tunnel is going before anything of it goes.
    for (auto* run : runs) {
        // A removed profile's run has no entry and so no status to move, but its session is still
        // in runs_. Asking a stopping session again does nothing.
        auto* entry = entryOf(run);
        if (entry && entry->status != VPNStatus::disconnecting) setStatus(*entry, VPNStatus::disconnecting);
        run->session->stop(StopReason::none);
    }
}

// Sessions that are already stopping ignore this, so no filter is needed here.
void TunnelProfiles::aboutToSleep() {
    for (auto& [raw, run] : runs_)
        run->session->sleep();
}

void TunnelProfiles::wokeUp() {
    // A failed send only closes a channel; runs end later on the loop, so runs_ holds still here.
    for (auto& [raw, run] : runs_)
        run->session->wake();
}

// Finds the profile a request names, if the peer's uid owns it. On null the request has already
// been failed, so callers must just return and not answer a second time.
TunnelProfiles::Entry* TunnelProfiles::owned(const Request& request) {
    const auto& body = request.body();
    const auto it = body.find("identifier");
    if (it != body.end() && it->is_string()) {
        auto entry = entries_.find(it->get<std::string>());
        if (entry != entries_.end() && entry->second.stored.owner == request.peer().uid)
            return &entry->second;
    }
    // Someone else's profile looks exactly like a missing one.
    request.fail(code(Code::configurationReadWriteFailed), "no such configuration");
    return nullptr;
}

// Builds what clients see: the stored profile plus the live status and date, which are added to a
// copy and so never reach the store.
json TunnelProfiles::view(const Entry& entry) const {
    json j = entry.stored.profile;
    j["status"] = static_cast<int>(entry.status);
    j["connectedDate"] = dateValue(entry.connectedDate);
    return j;
}

// The one way a status changes after loading. When moveTo reports no change nothing is published,
// so callers may set the same status again freely.
void TunnelProfiles::setStatus(Entry& entry, VPNStatus status) {
    if (!entry.moveTo(status, loop_.clock().wallNow(), options_.onDemandFirstDelay)) return;
    server_.publish(entry.stored.owner, entry.statusEvent(entry.stored.profile.identifier));
}

void TunnelProfiles::loadAll(const Request& request) {
    std::vector<const Entry*> mine;
    for (const auto& [identifier, entry] : entries_)
        if (entry.stored.owner == request.peer().uid) mine.push_back(&entry);
    // Oldest first, with the identifier settling ties so that the order is the same on each call:
    // (5, "b"), (5, "a"), (3, "z") come out as z, a, b.
    std::sort(mine.begin(), mine.end(), [](const Entry* a, const Entry* b) {
        return std::tie(a->stored.created, a->stored.profile.identifier) <
               std::tie(b->stored.created, b->stored.profile.identifier);
    });
    json profiles = json::array();
    for (const auto* entry : mine)
        profiles.push_back(view(*entry));
    request.reply({{"profiles", profiles}});
}

void TunnelProfiles::load(const Request& request) {
    if (auto* entry = owned(request)) request.reply({{"profile", view(*entry)}});
}

// An empty identifier means a new profile, any other an update of one the peer owns. The checks
// and the record are made here, but entries_ changes only in saved, after the write has succeeded;
// a failed write leaves the old profile in force.
void TunnelProfiles::save(const Request& request) {
    netext::TunnelProfile profile;
    try {
        profile = request.body().at("profile").get<netext::TunnelProfile>();
    } catch (const json::exception& e) {
        return request.fail(code(Code::configurationInvalid), std::string("invalid profile: ") + e.what());
    }
    Entry* entry = nullptr;
    StoredProfile stored;
    if (profile.identifier.empty()) {
        // Only the asker's own profiles count, so one user cannot use up another's share. Updates
        // skip this check because they add none.
        const auto mine = std::count_if(entries_.begin(), entries_.end(), [&](const auto& e) {
            return e.second.stored.owner == request.peer().uid;
        });
        if (static_cast<std::size_t>(mine) >= netext::kMaxProfilesPerUser)
            return request.fail(code(Code::configurationReadWriteFailed),
                                "too many configurations: at most " +
                                    std::to_string(netext::kMaxProfilesPerUser) + " for each user");
        profile.identifier = ProfileStore::newIdentifier();
        // The owner is the peer's uid; nothing in the profile sent can set it.
        stored.owner = request.peer().uid;
        stored.created =
            std::chrono::duration_cast<std::chrono::nanoseconds>(loop_.clock().wallNow().time_since_epoch())
                .count();
    } else {
        auto it = entries_.find(profile.identifier);
        if (it == entries_.end() || it->second.stored.owner != request.peer().uid)
            return request.fail(code(Code::configurationReadWriteFailed), "no such configuration");
        entry = &it->second;
        // Starts from the old record to keep its owner and creation time; only the profile part is
        // replaced below.
        stored = entry->stored;
    }
    // Measured as serialized text, with the new identifier already in it. Invalid UTF-8 is
    // replaced instead of making dump throw, and a profile of exactly the limit still passes.
    if (json(profile).dump(-1, ' ', false, json::error_handler_t::replace).size() > netext::kMaxProfileSize)
        return request.fail(code(Code::configurationInvalid), "the configuration is too large: at most " +
                                                                  std::to_string(netext::kMaxProfileSize) +
                                                                  " bytes");
    stored.profile = profile;
    // Written and made durable off the loop. The member's next request waits for the answer, as it
    // would for a write made here (its count of profiles among others); other members are served
    // meanwhile, however slow the disk.
    const uid_t owner = request.peer().uid;
    server_.holdUser(owner);
    // Shared by the write and its completion. The completion moves the record out, which is sound
    // because it runs only after the write is over.
    auto kept = std::make_shared<StoredProfile>(std::move(stored));
    disk_.submit([this, kept] { store_.write(*kept); },
                 [this, request, kept, owner](const std::exception_ptr& error) {
                     // Comes before the outcome is looked at, so that a failed write lets the
                     // user's requests go on too.
                     server_.resumeUser(owner);
                     try {
                         if (error) std::rethrow_exception(error);
                     } catch (const std::exception& e) {
                         storeLog_.error(std::string("cannot save profile: ") + e.what());
                         return request.fail(code(Code::configurationReadWriteFailed),
                                             "cannot write the configuration");
                     }
                     saved(request, std::move(*kept));
                 });
}

// Brings a written profile into force. The entry is looked up afresh by identifier, and created
// for a new profile, because the loop has served other requests during the write.
void TunnelProfiles::saved(const Request& request, StoredProfile stored) {
    const std::string identifier = stored.profile.identifier;
    auto [it, fresh] = entries_.try_emplace(identifier);
    Entry* entry = &it->second;
    if (fresh) entry->onDemandDelay = options_.onDemandFirstDelay;
    entry->stored = std::move(stored);
    const bool waits = waiting(*entry);
    // Only an idle entry takes its status from the profile. One that runs or waits keeps the
    // status of that start, whatever was edited.
    if (!entry->run && !waits)
        setStatus(*entry, entry->stored.profile.protocol ? VPNStatus::disconnected : VPNStatus::invalid);
    // With on-demand switched off the pending try goes, and the delay goes back to the first one,
    // so switching it on later does not inherit a long wait.
    if (!entry->stored.profile.connectsOnDemand()) {
        cancelOnDemand(*entry);
        entry->onDemandDelay = options_.onDemandFirstDelay;
    }
    // Disabling a profile also ends what it has going: a waiting start is withdrawn, a run is
    // stopped. Other edits leave a run with the configuration it was started with.
    if (waits && !entry->stored.profile.enabled && network_.cancel(keyOf(identifier))) dropWaiting(*entry);
    if (entry->run && !entry->stored.profile.enabled) stopRun(*entry, StopReason::configurationFailed);
    // Answered after those steps, so the view already shows a status such as "disconnecting".
    request.reply({{"profile", view(*entry)}});
    considerOnDemand(*entry);
}

// Erases from the store first: if that fails the request fails and the profile, with any run,
// stays as it was.
void TunnelProfiles::remove(const Request& request) {
    auto* entry = owned(request);
    if (!entry) return;
    // A copy, because the entry that holds the original is destroyed below while the identifier is
    // still in use.
    const std::string identifier = entry->stored.profile.identifier;
    try {
        store_.erase(identifier);
    } catch (const std::system_error& e) {
        storeLog_.error(std::string("cannot remove profile: ") + e.what());
        return request.fail(code(Code::configurationReadWriteFailed), "cannot remove the configuration");
    }
    cancelOnDemand(*entry);
    if (network_.cancel(keyOf(identifier))) dropWaiting(*entry);
    if (entry->run) {
        // Published while the entry still exists. The final "disconnected" comes from runEnded,
        // which uses the owner and identifier kept in the run.
        setStatus(*entry, VPNStatus::disconnecting);
        // The run outlives its profile until the provider has gone.
        entry->run->session->stop(StopReason::configurationRemoved);
    }
    entries_.erase(identifier);
    request.reply();
}

// A good reply means only that the start was accepted; how it goes is told by status events and by
// the answers to sendMessage.
void TunnelProfiles::start(const Request& request) {
    auto* entry = owned(request);
    if (!entry) return;
    const auto& profile = entry->stored.profile;
    if (!profile.enabled)
        return request.fail(code(Code::configurationDisabled), "the configuration is disabled");
    if (!profile.protocol)
        return request.fail(code(Code::configurationInvalid), "the configuration has no protocol");
    // A repeated start succeeds without effect, and its options are not used.
    if (entry->run || waiting(*entry)) return request.reply(); // already on its way or up
    json options = json::object();
    if (auto it = request.body().find("options"); it != request.body().end() && it->is_object())
        options = *it;
    // Stored before network_ is asked, because beginWaiting reads them from the entry whenever the
    // network is granted.
    entry->waitingOptions = std::move(options);
    NetworkOwner::Verdict verdict;
    try {
        verdict = network_.start(entry->stored.owner, keyOf(entry->stored.profile.identifier));
    } catch (const std::system_error& e) {
        providerLog_.error(std::string("cannot start the provider: ") + e.what());
        return request.fail(code(Code::connectionFailed), "cannot start the provider");
    }
    // The uid that holds the network goes to the log only; the asker learns just that another user
    // is connected.
    if (verdict.what == NetworkOwner::Verdict::What::refused) {
        // A member may ask as often as it likes: logged at the clock's pace.
        refusals_.write(log::Level::info, "start", entry->stored.owner,
                        "start of uid " + std::to_string(entry->stored.owner) + " refused: uid " +
                            std::to_string(verdict.other) + " has a tunnel");
        return request.fail(code(Code::anotherUserConnected), "another user of this computer is connected");
    }
    request.reply();
}

// The name of a profile's tunnel towards network_ and users_: identifier "abc" becomes
// "tunnel:abc". Holders, waiting starts and callbacks are matched by this text, so it must be
// built here alone.
std::string TunnelProfiles::keyOf(const std::string& identifier) {
    return "tunnel:" + identifier;
}

// The reverse of keyOf, done by comparing each entry's key. Null when the profile has been
// removed, which a run's key can outlive.
TunnelProfiles::Entry* TunnelProfiles::entryOfKey(const std::string& key) {
    for (auto& [identifier, entry] : entries_)
        if (keyOf(identifier) == key) return &entry;
    return nullptr;
}

// Whether a start waits is known to network_ alone; the entry keeps only the options and questions
// that belong to it.
bool TunnelProfiles::waiting(const Entry& entry) const {
    return network_.waiting(keyOf(entry.stored.profile.identifier));
}

// Built from runs_, not entries_, so a removed profile still holds the network until its provider
// has really gone.
std::vector<ActiveUsers::Holder> TunnelProfiles::holders() const {
    std::vector<ActiveUsers::Holder> out;
    for (const auto& [raw, run] : runs_)
        out.push_back({run->owner, keyOf(run->identifier)});
    return out;
}

void TunnelProfiles::end(const std::string& key, const std::string& reason) {
    // A removed profile's run is on its way out already.
    auto* entry = entryOfKey(key);
    if (!entry || !entry->run) return;
    // An error already noted is closer to the cause, so the reason given here only fills a gap.
    if (!reason.empty() && !entry->cancelError) entry->cancelError = reason;
    stopRun(*entry, StopReason::userInitiated);
}

// Clears up after a start that network_ no longer holds: callers cancel there first. The questions
// are taken out of the entry before they are failed, each request gets its answer, and the entry
// goes back to its idle status.
void TunnelProfiles::dropWaiting(Entry& entry, const std::string& reason) {
    auto messages = std::exchange(entry.waitingMessages, {});
    entry.waitingBytes = 0;
    for (const auto& [bytes, request] : messages)
        request.fail(code(Code::connectionFailed), reason);
    setStatus(entry, entry.stored.profile.protocol ? VPNStatus::disconnected : VPNStatus::invalid);
    considerOnDemand(entry);
}

void TunnelProfiles::beginWaiting(const std::string& key) {
    auto* entry = entryOfKey(key);
    // The run must exist before the questions are flushed, or they would all be failed. If
    // startRun throws, they stay queued for the callback that reports the failed start.
    startRun(*entry, entry->waitingOptions);
    flushWaiting(*entry);
}

// Hands on the questions asked while the start waited. startRun has already sent the start request
// on the same channel, so the provider reads that first.
void TunnelProfiles::flushWaiting(Entry& entry) {
    auto messages = std::exchange(entry.waitingMessages, {});
    entry.waitingBytes = 0;
    for (const auto& [bytes, request] : messages) {
        // Reached without a run when the start failed; the cause, if known, is the answer.
        if (!entry.run) {
            request.fail(code(Code::connectionFailed),
                         entry.cancelError.value_or("the tunnel is not running"));
            continue;
        }
        entry.run->session->sendAppMessage(
            bytes, options_.messageTimeout, [request](std::optional<std::string> answer) {
                request.reply({{"data", answer ? json(crypto::base64Encode(*answer)) : json(nullptr)}});
            });
    }
}

// Withdraws a waiting start or begins to stop a run, and replies without waiting for the provider
// to exit. Stopping an idle profile succeeds too.
void TunnelProfiles::stop(const Request& request) {
    auto* entry = owned(request);
    if (!entry) return;
    if (network_.cancel(keyOf(entry->stored.profile.identifier))) dropWaiting(*entry);
    if (entry->run) stopRun(*entry, StopReason::userInitiated);
    request.reply();
}

// Passes an app's question to the provider, or answers it here when the outcome is already known.
// The order matters: refusal, then error, then waiting, then running, so a failed start is
// explained and not reported merely as "not running".
void TunnelProfiles::sendMessage(const Request& request) {
    auto* entry = owned(request);
    if (!entry) return;
    const auto& data = request.body().at("data");
    std::optional<std::string> bytes =
        data.is_string() ? crypto::base64Decode(data.get<std::string>()) : std::nullopt;
    if (!bytes) return request.fail(code(Code::configurationInvalid), "data must be base64 text");
    // The app asks how its start goes: a refusal is its final answer, running or not.
    if (entry->refusal) return request.fail(code(Code::configurationInvalid), *entry->refusal);
    // Likewise why the provider gave up: the server did not answer, say.
    if (entry->cancelError)
        return request.fail(code(Code::connectionFailed), *entry->cancelError, entry->cancelKind);
    if (waiting(*entry)) {
        // A member could otherwise fill root's memory with questions to a start that waits.
        if (entry->waitingMessages.size() >= options_.queuedMessages ||
            entry->waitingBytes + bytes->size() > options_.queuedBytes)
            return request.fail(code(Code::connectionFailed), "too many questions wait for the provider");
        entry->waitingBytes += bytes->size();
        entry->waitingMessages.emplace_back(std::move(*bytes), request);
        return;
    }
    if (!entry->run) return request.fail(code(Code::connectionFailed), "the tunnel is not running");
    // The same limits apply to a run, against the session's own counts, which fall again when a
    // question is answered, times out or loses its channel.
    if (entry->run->session->pendingMessages() >= options_.queuedMessages ||
        entry->run->session->pendingBytes() + bytes->size() > options_.queuedBytes)
        return request.fail(code(Code::connectionFailed), "too many questions wait for the provider");
    // The request is captured by value because the answer comes later. "data" is null when the
    // provider gave no usable answer, which is still a reply, not a failure.
    entry->run->session->sendAppMessage(
        *bytes, options_.messageTimeout, [request](std::optional<std::string> answer) {
            request.reply({{"data", answer ? json(crypto::base64Encode(*answer)) : json(nullptr)}});
        });
}

// Starts the provider for an entry and wires its callbacks. What can throw, the folder and the
// process, comes before the run is registered, so a failure leaves entry.run unset and is left to
// the caller.
void TunnelProfiles::startRun(Entry& entry, const json& options, bool onDemand) {
    cancelOnDemand(entry);
    // Checked or mended before every run: the provider writes the owner's token there as root.
    const std::string handoffFolder =
        prepareHandoffFolder(options_.system.handoffParent, entry.stored.owner, logger_);
    auto run = std::make_unique<Run>();
    // Stays valid after the unique_ptr moves into runs_, and serves as the run's key there and in
    // the callbacks.
    Run* raw = run.get();
    entry.refusal.reset();
    entry.cancelError.reset();
    entry.cancelKind.reset();
    // Copied into the run, since the profile may be removed while the provider is still stopping.
    raw->identifier = entry.stored.profile.identifier;
    raw->owner = entry.stored.owner;
    raw->network = networkFactory_();
    // Another program may take the tunnel's rules and routes away (systemd-networkd at any
    // reconfigure): they are made again at once, and while they cannot be the member reads
    // "reasserting", since the traffic may leave outside the tunnel.
    try {
        raw->network->hold([this, raw](bool whole) {
            poster_.post([this, raw, whole] {
                // This runs later than the change it reports, and the run may be gone by then: the
                // pointer is only compared until runs_ confirms it.
                if (!runs_.count(raw)) return;
                raw->broken = !whole;
                if (auto* e = entryOf(raw)) showUp(*e, *raw);
            });
        });
    } catch (const std::exception& e) {
        // Not fatal: the tunnel starts all the same, just without its routing being held.
        networkLog_.error(std::string("the tunnel's routing is not held: ") + e.what());
    }
    ProviderSession::Callbacks callbacks;
    callbacks.startCompleted = [this, raw](std::optional<std::string> error) {
        auto* e = entryOf(raw);
        // Only a start still under way can complete. If a stop or a cancel came first, the entry
        // is already "disconnecting" and must not go back to "connected".
        if (!e || e->status != VPNStatus::connecting) return;
        if (error) {
            providerLog_.warning("provider start failed: " + *error);
            if (!e->refusal && !e->cancelError) e->cancelError = *error;
            return stopRun(*e, StopReason::connectionFailed);
        }
        // showUp ignores both flags while the entry is connecting, so what they became meanwhile
        // is taken into account here.
        setStatus(*e, raw->reasserting || raw->broken ? VPNStatus::reasserting : VPNStatus::connected);
    };
    callbacks.setReasserting = [this, raw](bool value) {
        raw->reasserting = value;
        if (auto* e = entryOf(raw)) showUp(*e, *raw);
    };
    callbacks.cancelTunnel = [this, raw](std::optional<std::string> error, bool refused,
                                         std::optional<netext::FailureKind> kind) {
        if (refused)
            providerLog_.warning("provider refused the configuration: " + error.value_or("no reason given"));
        else if (error)
            providerLog_.warning("provider cancelled the tunnel: " + *error);
        // Null once the profile is removed; that run has been told to stop already. Otherwise the
        // cause is stored before stopRun, for runEnded and for later questions.
        auto* e = entryOf(raw);
        if (!e) return;
        if (refused) {
            e->refusal = error.value_or("the provider refused the configuration");
        } else if (error) {
            e->cancelError = *error;
            e->cancelKind = kind;
        }
        stopRun(*e, StopReason::providerFailed);
    };
    // Settings that leave nothing this machine can use are the server's to mend; any other
    // failure is this machine's. The provider tells which with the run's end.
    callbacks.setNetworkSettings = [this,
                                    raw](const json& settings) -> std::optional<netext::ConnectionFailure> {
        // Parsing is kept apart from applying so that each failure gets its own kind: unreadable
        // settings are "unusable", while a failure to put good ones in place is "not applied".
        // Null settings mean revert.
        std::optional<net::TunnelNetworkSettings> parsed;
        try {
            if (!settings.is_null()) parsed = networkSettingsFromProvider(settings);
        } catch (const std::exception& e) {
            return netext::ConnectionFailure{e.what(), netext::FailureKind::settingsUnusable};
        }
        try {
            if (!parsed) {
                raw->network->revert();
            } else {
                raw->network->apply(*parsed);
                networkLog_.info("applied " + parsed->description());
            }
        } catch (const net::UnusableSettings& e) {
            return netext::ConnectionFailure{e.what(), netext::FailureKind::settingsUnusable};
        } catch (const std::exception& e) {
            return netext::ConnectionFailure{e.what(), netext::FailureKind::settingsNotApplied};
        }
        return std::nullopt;
    };
    callbacks.ended = [this, raw] { runEnded(raw); };
    raw->session = std::make_unique<ProviderSession>(
        loop_, options_.providerPath, std::vector<std::string>{"--openvpn-user", options_.system.openvpnUser},
        options_.messageLimit, options_.stopGrace, std::move(callbacks), logger_);
    // Registered only once the process has started. The session's callbacks come from the loop, so
    // none can run before the run is in place.
    runs_.emplace(raw, std::move(run));
    entry.run = raw;
    // Set before the start request goes out, because startCompleted is heeded only in this status.
    setStatus(entry, VPNStatus::connecting);
    const auto& protocol = *entry.stored.profile.protocol;
    netext::provider::StartRequest start;
    start.options = options;
    start.providerConfiguration = protocol.providerConfiguration;
    start.serverAddress = protocol.serverAddress;
    start.username = protocol.username;
    start.providerBundleIdentifier = protocol.providerBundleIdentifier;
    start.profileOwner = entry.stored.owner;
    start.apiBaseURL = options_.system.apiBaseURL;
    start.handoffFolder = handoffFolder;
    start.onDemand = onDemand;
    raw->session->start(start);
}

// Shows the run's flags as a status, only for a tunnel that is up: either flag gives
// "reasserting", and "connected" returns when both are clear. A broken route thus still shows
// after the provider has finished reasserting.
void TunnelProfiles::showUp(Entry& entry, const Run& run) {
    if (entry.status != VPNStatus::connected && entry.status != VPNStatus::reasserting) return;
    setStatus(entry, run.reasserting || run.broken ? VPNStatus::reasserting : VPNStatus::connected);
}

void TunnelProfiles::stopRun(Entry& entry, StopReason reason) {
    // The first stop wins: once disconnecting, later reasons are ignored and the session is not
    // asked again.
    if (!entry.run || entry.status == VPNStatus::disconnecting) return;
    setStatus(entry, VPNStatus::disconnecting);
    // openvpn's device goes before the provider tells us to take the rest out.
    entry.run->network->release();
    entry.run->session->stop(reason);
}

// Null when the profile is gone or its entry no longer points to this very run, so a late callback
// cannot change another run's status. The run itself must still be alive, as its identifier is
// read.
TunnelProfiles::Entry* TunnelProfiles::entryOf(const Run* run) {
    auto it = entries_.find(run->identifier);
    if (it == entries_.end() || it->second.run != run) return nullptr;
    return &it->second;
}

void TunnelProfiles::revertNetwork(Run& run) {
    try {
        run.network->revert();
    } catch (const std::exception& e) {
        // Its record stays behind, and the next start takes out what is left.
        networkLog_.error(std::string("revert failed: ") + e.what());
    }
}

// Called once the process is reaped. It takes the run out, reverts the network, settles the entry
// and lets others have the network.
void TunnelProfiles::runEnded(Run* raw) {
    // Keeps the Run alive to the end of this method: entryOf and the event below still read it
    // through raw.
    auto owned = std::move(runs_.at(raw));
    runs_.erase(raw);
    revertNetwork(*owned);
    if (auto* entry = entryOf(raw)) {
        entry->run = nullptr;
        // A refusal outranks an error, and a failure kind is kept only with an error. Both are
        // settled before setStatus publishes and before considerOnDemand reads them.
        entry->reason = entry->refusal ? entry->refusal : entry->cancelError;
        entry->failure = !entry->refusal && entry->cancelError ? entry->cancelKind : std::nullopt;
        setStatus(*entry, VPNStatus::disconnected);
        considerOnDemand(*entry);
    } else {
        // Its profile was removed while it stopped: the owner still learns that it has ended.
        server_.publish(raw->owner, ConnectionState{}.statusEvent(raw->identifier));
    }
    // The session is inside its own callback: let it return before it goes away.
    auto* session = owned->session.release();
    loop_.after(Clock::Duration::zero(), [session] { delete session; });
    // Told after the run has left runs_, as holders() would otherwise still report it.
    users_.released();
    // The callback is emptied before it is called, so it runs once only.
    if (shuttingDown_ && runs_.empty() && shutdownDone_) std::exchange(shutdownDone_, nullptr)();
}

// Arms the next on-demand start if nothing speaks against it. It may be called after any change: a
// run, a waiting start or a timer already set makes it do nothing.
void TunnelProfiles::considerOnDemand(Entry& entry) {
    const auto& profile = entry.stored.profile;
    // A refused configuration, or a run the server's own answer ended for good (its settings
    // unusable: the next try gets the same push), is not tried again on demand: only the
    // member's next start does.
    const bool refused = entry.refusal || (entry.failure && netext::isRefusal(*entry.failure));
    if (shuttingDown_ || entry.run || waiting(entry) || entry.onDemandTimer || refused || !profile.enabled ||
        !profile.protocol || !profile.connectsOnDemand())
        return;
    // The timer keeps the identifier, not a reference to the entry, as the profile may be removed
    // before it fires.
    const std::string identifier = profile.identifier;
    entry.onDemandTimer = loop_.after(entry.onDemandDelay, [this, identifier] {
        auto it = entries_.find(identifier);
        if (it == entries_.end()) return;
        auto& e = it->second;
        // Cleared first, or considerOnDemand below would take the fired timer for a pending one
        // and arm nothing.
        e.onDemandTimer = 0;
        // Doubled for the try after this one: with a first delay of 2 s and a maximum of 15 s, the
        // waits are 2, 4, 8, 15, 15 s.
        e.onDemandDelay = std::min(e.onDemandDelay * 2, options_.onDemandMaxDelay);
        if (e.run || !e.stored.profile.connectsOnDemand()) return;
        // Another tunnel, the member's own included, holds the network: tried again later.
        if (!network_.freeFor(keyOf(identifier))) {
            providerLog_.info("on-demand start waits: another tunnel holds the network");
            return considerOnDemand(e);
        }
        try {
            startRun(e, json::object(), true);
        } catch (const std::system_error& error) {
            providerLog_.error(std::string("on-demand start failed: ") + error.what());
            considerOnDemand(e);
        }
    });
}

// Zero stands for no timer, so calling this twice does no harm.
void TunnelProfiles::cancelOnDemand(Entry& entry) {
    if (!entry.onDemandTimer) return;
    loop_.cancel(entry.onDemandTimer);
    entry.onDemandTimer = 0;
}

} // namespace vorka::vpnd
