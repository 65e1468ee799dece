#pragma once

#include "platform/clock/Cancelled.h"
#include "tunnel/message/OpenVPNMessage.h"
#include "vpncontrol/VPNServices.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace vorka::test {

// One journal for both fake services, so tests see the order of every VPN operation.
class VPNJournal {
public:
    // Writes an entry without the waiting and throwing of record, so making a service through the
    // factory can be neither held nor failed by the journal.
    void add(std::string entry) {
        std::lock_guard lock(mutex_);
        entries_.push_back(std::move(entry));
    }
    // Returns a copy made under the lock, so a test can inspect it while other threads go on
    // recording.
    std::vector<std::string> entries() const {
        std::lock_guard lock(mutex_);
        return entries_;
    }
    // Forgets the entries only: failures, the hold and the count of held arrivals stay in force.
    void clear() {
        std::lock_guard lock(mutex_);
        entries_.clear();
    }
    // An operation ("openVPN.start") throws this error from now on.
    void failOn(const std::string& operation, std::exception_ptr error) {
        // The key must equal the whole recorded text. An entry with an argument fails only when
        // the argument is part of the key, as in "openVPN.setupProfile line-1". A second call for
        // the same key replaces the error.
        std::lock_guard lock(mutex_);
        failures_[operation] = std::move(error);
    }
    void heal(const std::string& operation) {
        std::lock_guard lock(mutex_);
        failures_.erase(operation);
    }
    // The entry is written before any wait or throw, so an operation that fails or hangs still
    // shows in the journal.
    void record(const std::string& operation) {
        std::exception_ptr error;
        {
            // The condition variable has to release this lock while it waits, which a lock_guard
            // would not allow.
            std::unique_lock lock(mutex_);
            entries_.push_back(operation);
            // The error is picked before the wait, so failOn or heal called while the operation is
            // held no longer changes its outcome.
            if (auto it = failures_.find(operation); it != failures_.end()) error = it->second;
            // A held operation waits, recorded, until the test lets it go.
            if (held_ == operation) {
                ++arrivedHeld_;
                released_.notify_all();
                // Moving the hold to another operation also ends this wait, since each waiter
                // compares the hold with its own name. No stop token is watched here: only hold()
                // lets the operation go.
                released_.wait(lock, [&] { return held_ != operation; });
            }
        }
        // Thrown after the block above has released the mutex, so handlers can use the journal
        // again.
        if (error) std::rethrow_exception(error);
    }
    // From now on an operation (none: let go) waits, once recorded, until the hold is let go.
    void hold(std::optional<std::string> operation) {
        {
            std::lock_guard lock(mutex_);
            held_ = std::move(operation);
        }
        released_.notify_all();
    }
    // How many times a held operation has come to wait.
    int arrivedHeld() const {
        // A running total that does not fall when operations are let go, so compare it with an
        // earlier value rather than read it as the number waiting now.
        std::lock_guard lock(mutex_);
        return arrivedHeld_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable released_;
    // An empty optional equals no operation name, so nothing is held by default.
    std::optional<std::string> held_;
    int arrivedHeld_ = 0;
    std::vector<std::string> entries_;
    std::map<std::string, std::exception_ptr> failures_;
};

// What the fake system holds: the saved tunnel profile and the IKEv2 connection.
struct FakeSystem {
    // Guards the fields below. A test that changes them while a service runs on another thread has
    // to take it too.
    std::mutex mutex;
    std::optional<std::string> tunnelProfile; // its name, when one is saved
    vpncontrol::VPNStatus tunnelStatus = vpncontrol::VPNStatus::disconnected;
    // No fake operation sets this date, not even a start; it is what the test puts here.
    std::optional<vpncontrol::Date> tunnelDate;
    std::optional<std::string> ikev2Profile;
    // Setup moves this from invalid to disconnected, and stopAndRemove takes it back to invalid.
    vpncontrol::VPNStatus ikev2Status = vpncontrol::VPNStatus::invalid;
    std::optional<vpncontrol::Date> ikev2Date;
    // Answers of the provider, one per message; the last one repeats. Empty text: no answer.
    std::deque<std::string> statusReplies;
    std::string connectInfoReply;
    // Status the tunnel takes when started.
    vpncontrol::VPNStatus statusAfterStart = vpncontrol::VPNStatus::connected;
    // The status reached once the settling reads, if any, are used up.
    vpncontrol::VPNStatus ikev2StatusAfterStart = vpncontrol::VPNStatus::connected;
    // Reads of the IKEv2 status after a start that still find it connecting before it is up, as
    // while the service waits for the tunnel's DNS.
    int ikev2ConnectingReads = 0;
    // What those reads find: still connecting, or already ending.
    vpncontrol::VPNStatus ikev2StatusWhileSettling = vpncontrol::VPNStatus::connecting;
    // Reads left for the current start: each start reloads it from ikev2ConnectingReads, and
    // systemIKEv2Status counts it down.
    int ikev2ConnectingLeft = 0;
    // While set, an IKEv2 start, once applied, holds its return until the test clears it or the
    // start is stopped.
    bool holdIKEv2Start = false;
    // After clearing either hold flag, notify startReleased, or the waiting start does not look at
    // the flag again.
    bool holdOpenVPNStart = false; // the same for an OpenVPN start
    std::condition_variable_any startReleased;
    // The service's reason for a failed IKEv2 start and its kind, told with a disconnected status.
    std::optional<std::string> ikev2FailureReason;
    netext::FailureKind ikev2FailureKind = netext::FailureKind::other;
    // An entry is empty when the service was made without a configuration.
    std::vector<std::optional<tunnel::OpenVPNConfig>> openVPNConfigs; // one per service made
    std::vector<std::optional<vpncontrol::IKEv2Config>> ikev2Configs;
};

// The profile and status live in the shared state, but whether a profile is selected belongs to
// each instance. A new instance therefore reports no profile until loadProfile or setupProfile has
// run on it, even if another one has saved a profile.
class FakeOpenVPN final : public vpncontrol::OpenVPNControl {
public:
    FakeOpenVPN(std::shared_ptr<FakeSystem> system, std::shared_ptr<VPNJournal> journal)
        : system_(std::move(system)), journal_(std::move(journal)) {}

    void loadProfile(const std::optional<std::string>& name, std::stop_token) override {
        journal_->record("openVPN.loadProfile");
        std::lock_guard lock(system_->mutex);
        // Without a name any saved profile will do; with one it must match exactly. If "line-1" is
        // saved, asking for "line-2" deselects without an error, which callers learn from
        // hasProfile.
        selected_ = system_->tunnelProfile && (!name || name == system_->tunnelProfile);
    }
    void setupProfile(const tunnel::OpenVPNConfig& config, std::stop_token) override {
        journal_->record("openVPN.setupProfile " + config.vpnName);
        std::lock_guard lock(system_->mutex);
        system_->tunnelProfile = config.vpnName;
        selected_ = true;
    }
    void start(std::stop_token token) override {
        journal_->record("openVPN.start");
        std::unique_lock lock(system_->mutex);
        // Applied before the wait below, so other threads can already see the new status while the
        // start has not returned.
        system_->tunnelStatus = system_->statusAfterStart;
        // Ends when the flag is cleared or the token is stopped. Both ways it returns normally: a
        // stopped start throws nothing and keeps its status.
        system_->startReleased.wait(lock, token, [&] { return !system_->holdOpenVPNStart; });
    }
    // Only recorded: the status stays as it is until the test changes it, and the same goes for
    // stop, removeProfiles and disableOnDemand.
    void stopAll(std::stop_token) override { journal_->record("openVPN.stopAll"); }
    void stopAndRemoveProfiles(std::stop_token) override {
        journal_->record("openVPN.stopAndRemoveProfiles");
        std::lock_guard lock(system_->mutex);
        system_->tunnelProfile.reset();
        system_->tunnelStatus = vpncontrol::VPNStatus::invalid;
        selected_ = false;
    }
    void stop(std::stop_token) override { journal_->record("openVPN.stop"); }
    void removeProfiles(std::stop_token) override { journal_->record("openVPN.removeProfiles"); }
    void disableOnDemand(std::stop_token) override { journal_->record("openVPN.disableOnDemand"); }
    bool hasProfile() const override { return selected_; }
    // No value means this instance has no profile selected, which differs from a selected profile
    // whose status is invalid.
    std::optional<vpncontrol::VPNStatus> profileStatus() const override {
        std::lock_guard lock(system_->mutex);
        if (!selected_) return std::nullopt;
        return system_->tunnelStatus;
    }
    std::optional<std::string> profileName() const override {
        std::lock_guard lock(system_->mutex);
        return selected_ ? system_->tunnelProfile : std::nullopt;
    }
    std::optional<vpncontrol::Date> connectedDate() const override {
        std::lock_guard lock(system_->mutex);
        return selected_ ? system_->tunnelDate : std::nullopt;
    }
    std::optional<std::string> sendMessage(tunnel::OpenVPNMessageRequest request,
                                           std::stop_token token) override {
        // Checked before recording, so a message that was already cancelled leaves no journal
        // entry.
        if (token.stop_requested()) throw Cancelled();     // as vpnd's client does
        std::string name = tunnel::encodeRequest(request); // a JSON string
        // Drops the surrounding quotes: "status" with its quotes is 8 characters, and the 6 from
        // index 1 remain. The bare name is what the journal and the comparisons below use.
        name = name.substr(1, name.size() - 2);
        journal_->record("openVPN.message " + name);
        std::lock_guard lock(system_->mutex);
        std::string reply;
        if (name == "status" && !system_->statusReplies.empty()) {
            reply = system_->statusReplies.front();
            // The last reply is kept so that it repeats: replies A and B are read as A, B, B and
            // so on.
            if (system_->statusReplies.size() > 1) system_->statusReplies.pop_front();
        } else if (name == "connectInfo") {
            reply = system_->connectInfoReply;
        }
        // Other messages, and a status request with no replies scripted, also end here with no
        // answer.
        if (reply.empty()) return std::nullopt;
        return reply;
    }

private:
    std::shared_ptr<FakeSystem> system_;
    std::shared_ptr<VPNJournal> journal_;
    bool selected_ = false;
};

// Has no selection of its own: each instance reads the shared profile and status directly, so a
// new one sees at once what an earlier one set up.
class FakeIKEv2 final : public vpncontrol::IKEv2Control {
public:
    FakeIKEv2(std::shared_ptr<FakeSystem> system, std::shared_ptr<VPNJournal> journal)
        : system_(std::move(system)), journal_(std::move(journal)) {}

    void setup(const vpncontrol::IKEv2Config& config, std::stop_token) override {
        journal_->record("ikev2.setup " + config.vpnName);
        std::lock_guard lock(system_->mutex);
        system_->ikev2Profile = config.vpnName;
        system_->ikev2Status = vpncontrol::VPNStatus::disconnected;
    }
    void start(std::stop_token token) override {
        journal_->record("ikev2.start");
        std::unique_lock lock(system_->mutex);
        system_->ikev2Status = system_->ikev2StatusAfterStart;
        system_->ikev2ConnectingLeft = system_->ikev2ConnectingReads;
        // Overrides the final status while settling reads remain; systemIKEv2Status puts the final
        // one in place later.
        if (system_->ikev2ConnectingLeft > 0) system_->ikev2Status = system_->ikev2StatusWhileSettling;
        // The system has started it; its answer is what is held.
        system_->startReleased.wait(lock, token, [&] { return !system_->holdIKEv2Start; });
    }
    // Like stopTunnel and remove, this leaves the state alone; only stopAndRemove clears the
    // profile.
    void stop(std::stop_token) override { journal_->record("ikev2.stop"); }
    void stopTunnel() override { journal_->record("ikev2.stopTunnel"); }
    void remove(std::stop_token) override { journal_->record("ikev2.remove"); }
    void stopAndRemove(std::stop_token) override {
        journal_->record("ikev2.stopAndRemove");
        std::lock_guard lock(system_->mutex);
        system_->ikev2Profile.reset();
        system_->ikev2Status = vpncontrol::VPNStatus::invalid;
    }
    void disableOnDemand(bool stopFirst, std::stop_token) override {
        // The argument is part of the entry, so tests can tell the two forms apart, and failOn or
        // hold must name it as well.
        journal_->record(std::string("ikev2.disableOnDemand ") + (stopFirst ? "stop" : "nostop"));
    }
    std::optional<vpncontrol::Date> connectedDate() override {
        std::lock_guard lock(system_->mutex);
        return system_->ikev2Date;
    }
    // Recorded, unlike systemIKEv2Status, and it does not use up a settling read.
    vpncontrol::VPNStatus status(std::stop_token) override {
        journal_->record("ikev2.status");
        std::lock_guard lock(system_->mutex);
        return system_->ikev2Status;
    }
    std::optional<std::string> profileName() override {
        std::lock_guard lock(system_->mutex);
        return system_->ikev2Profile;
    }

private:
    std::shared_ptr<FakeSystem> system_;
    std::shared_ptr<VPNJournal> journal_;
};

class FakeVPNServices final : public vpncontrol::VPNServiceFactory {
public:
    // Shared with the services made, so state and journal live on for as long as one of them does.
    std::shared_ptr<FakeSystem> system = std::make_shared<FakeSystem>();
    std::shared_ptr<VPNJournal> journal = std::make_shared<VPNJournal>();

    std::shared_ptr<vpncontrol::OpenVPNControl>
    makeOpenVPN(const std::optional<tunnel::OpenVPNConfig>& config) override {
        journal->add("make openVPN");
        {
            std::lock_guard lock(system->mutex);
            // Kept only for the test to inspect; the configuration does not become the saved
            // profile until setupProfile is called.
            system->openVPNConfigs.push_back(config);
        }
        return std::make_shared<FakeOpenVPN>(system, journal);
    }
    std::shared_ptr<vpncontrol::IKEv2Control> makeIKEv2(const std::optional<vpncontrol::IKEv2Config>& config,
                                                        bool, bool) override {
        journal->add("make ikev2");
        {
            std::lock_guard lock(system->mutex);
            system->ikev2Configs.push_back(config);
        }
        return std::make_shared<FakeIKEv2>(system, journal);
    }
    vpncontrol::VPNStatus systemIKEv2Status() override {
        std::lock_guard lock(system->mutex);
        // With 2 settling reads, the first call lowers the count to 1 and returns the settling
        // status. The second lowers it to 0, stores the final status but still returns the
        // settling one, and the third returns the final status. At 0 nothing is decremented.
        if (system->ikev2ConnectingLeft > 0 && --system->ikev2ConnectingLeft == 0) {
            system->ikev2Status = system->ikev2StatusAfterStart;
            return system->ikev2StatusWhileSettling;
        }
        return system->ikev2Status;
    }
    std::optional<netext::ConnectionFailure> systemIKEv2Failure() override {
        std::lock_guard lock(system->mutex);
        // A reason set in advance stays hidden until the status is disconnected.
        if (system->ikev2Status != vpncontrol::VPNStatus::disconnected || !system->ikev2FailureReason)
            return std::nullopt;
        return netext::ConnectionFailure{*system->ikev2FailureReason, system->ikev2FailureKind};
    }
};

} // namespace vorka::test
