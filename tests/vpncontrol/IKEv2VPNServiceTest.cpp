/*
 * Runs the IKEv2 service against a scripted VPN manager, a controllable clock and a secret store
 * that needs a keyring, without which the tests are skipped. The manager notes the calls it gets
 * and the clock the pauses, so tests compare exact sequences of both. What one service saves in
 * the fake manager is loaded by the next, which several tests rely on. Removals go through an
 * executor and may finish on another thread, so their tests control when a removal ends and when
 * the service is destroyed.
 */
#include "vpncontrol/ikev2/IKEv2VPNService.h"

#include "platform/clock/Cancelled.h"
#include "platform/netext/VPNError.h"
#include "platform/secrets/SecretServiceStore.h"
#include "tests/support/CountingExecutor.h"
#include "tests/vpncontrol/ServerCertificate.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <future>
#include <sstream>
#include <thread>

using namespace vorka;
using namespace vorka::vpncontrol;
using netext::VPNError;
using netext::VPNStatus;
using namespace std::chrono_literals;

namespace {

// The system's personal VPN manager as the service sees it: every call noted, statuses read
// from a script, errors on request.
class FakeManager : public netext::PersonalVPNManager {
public:
    std::vector<std::string> calls;
    std::deque<VPNStatus> statuses{VPNStatus::disconnected}; // the last one stays
    // Thrown after the call has been noted, so a failed load or save still appears in calls.
    std::optional<VPNError> loadError, saveError;
    // The first is the last configuration written, kept for the test even after a removal; the
    // second is what the next load brings back, and a removal clears it.
    std::optional<netext::PersonalConfiguration> saved, stored;
    bool holdRemoval = false;
    std::optional<VPNError> removeError;

    void loadFromPreferences(std::stop_token) override {
        calls.push_back("load");
        if (loadError) throw *loadError;
        // With nothing stored, the manager's current configuration is left as it is.
        if (stored) setConfiguration(*stored);
    }
    void saveToPreferences(std::stop_token) override {
        calls.push_back("save");
        if (saveError) throw *saveError;
        // Reached only when no error is set, so a failed save changes neither copy.
        saved = stored = configuration();
    }
    // A held removal is in flight until released. A caller able to cancel it does so when it
    // goes (the request is sent only after that), as the real client's request then ends.
    void removeFromPreferences(std::stop_token token) override {
        if (holdRemoval) {
            std::unique_lock lock(holdMutex);
            // With a stoppable token only a stop ends the wait, as the condition is constantly
            // false and releaseRemoval has no effect. Without one, releaseRemoval ends it. A
            // service that tied the removal to its own lifetime would therefore end in Cancelled,
            // and "remove" would not be noted.
            if (token.stop_possible())
                holdChanged.wait(lock, token, [] { return false; });
            else
                holdChanged.wait(lock, [&] { return released; });
            if (token.stop_requested()) throw Cancelled();
        }
        // Thrown before the note below, so "remove" in calls means the removal went through.
        if (removeError) throw *removeError;
        // The removal may run on an executor thread, so tests take this mutex to read calls while
        // one may be in flight.
        std::lock_guard lock(mutex);
        calls.push_back("remove");
        stored.reset();
    }
    void releaseRemoval() {
        {
            std::lock_guard lock(holdMutex);
            // Stays set, so a release that comes before the removal starts waiting is not lost.
            released = true;
        }
        holdChanged.notify_all();
    }

    std::mutex mutex;
    std::mutex holdMutex;
    // The wait that watches a stop token exists only in the _any kind of condition variable.
    std::condition_variable_any holdChanged;
    bool released = false;

protected:
    VPNStatus connectionStatus() const override {
        // Reading a status uses up the script and notes the call, although the interface declares
        // it const.
        auto& self = const_cast<FakeManager&>(*this);
        self.calls.push_back("status");
        const VPNStatus s = self.statuses.front();
        // The script must hold at least one status. Connected then disconnected reads as
        // connected, disconnected, disconnected and so on.
        if (self.statuses.size() > 1) self.statuses.pop_front();
        return s;
    }
    std::optional<std::chrono::system_clock::time_point> connectionConnectedDate() const override {
        // A fixed date, so a test can compare it exactly.
        return std::chrono::system_clock::time_point(1000s);
    }
    void startConnection(std::stop_token) override { calls.push_back("start"); }
    void stopConnection() override { calls.push_back("stopRequest"); }
};

IKEv2Config line(const std::string& subID, const std::string& cert = serverCertificatePEM,
                 const std::string& password = "pw-1") {
    return {"app.vorka.client", subID, subID, "198.51.100.4", "203.0.113.7", "access-7", password, cert};
}

class IKEv2VPNServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("VORKA_TEST_KEYRING"))
            GTEST_SKIP() << "needs a throwaway keyring: run through scripts/with-keyring";
    }
    std::unique_ptr<IKEv2VPNService> service(std::optional<IKEv2Config> config = std::nullopt,
                                             bool autoConnect = false) {
        // The service works on the fixture's own store, manager and clock, so two services made in
        // one test share the saved configuration and the noted calls.
        return std::make_unique<IKEv2VPNService>(std::move(config), autoConnect, false, keychain, out,
                                                 manager, clock, executor);
    }
    std::string password(const netext::PersonalConfiguration& c) {
        // Looks the password up through the reference in the saved configuration, which also shows
        // that the reference leads to an existing item.
        auto bytes = keychain.passwordForReference(*c.protocol->passwordReference);
        return bytes ? std::string(bytes->begin(), bytes->end()) : "<none>";
    }

    test::CountingExecutor executor; // first: outlives the services, which wait for their removals
    secrets::SecretServiceStore keychain;
    std::ostringstream out;
    FakeManager manager;
    ManualClock clock;
};

// The first reading decides whether a stop is requested at all; after that there is one pause of
// 100 ms per further reading. Connected, disconnecting, disconnecting, disconnected thus takes 3
// pauses, and 50 pauses make up the 5 s limit.
TEST_F(IKEv2VPNServiceTest, StopWaitsUpToFivePausesForTheConnectionToGoDown) {
    using S = VPNStatus;
    struct Row {
        const char* name;
        std::deque<S> statuses;
        int pauses;
        bool timesOut;
        bool asksToStop;
    };
    const Row rows[] = {
        {"already invalid", {S::invalid}, 0, false, false},
        {"already disconnected", {S::disconnected}, 0, false, false},
        {"down at the third reading",
         {S::connected, S::disconnecting, S::disconnecting, S::disconnected},
         3,
         false,
         true},
        {"invalid counts as down", {S::connected, S::invalid}, 1, false, true},
        {"never down within 5 s", {S::connected, S::disconnecting}, 50, true, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        FakeManager fake;
        fake.statuses = row.statuses;
        // A new clock for each row, so the pauses of earlier rows are not counted.
        ManualClock rowClock;
        IKEv2VPNService s(std::nullopt, false, false, keychain, out, fake, rowClock, executor);
        if (row.timesOut) {
            try {
                s.stop();
                ADD_FAILURE() << "no timeout";
            } catch (const IKEv2Error& e) {
                EXPECT_EQ(e.errorCase(), IKEv2Error::Case::timeout);
            }
        } else {
            s.stop();
        }
        // Comparing whole vectors checks both the number of pauses and the length of each.
        EXPECT_EQ(rowClock.sleeps(), std::vector<Clock::Duration>(row.pauses, 100ms));
        EXPECT_EQ(std::count(fake.calls.begin(), fake.calls.end(), "stopRequest"), row.asksToStop ? 1 : 0);
        EXPECT_EQ(std::count(fake.calls.begin(), fake.calls.end(), "load"), 0)
            << "stop reads without loading";
    }
}

TEST_F(IKEv2VPNServiceTest, SetupInstallsTheItemsAndSavesTheLinesSettings) {
    auto s = service(line("line-1"));
    s->setup(line("line-1"));
    EXPECT_EQ(manager.calls, (std::vector<std::string>{"load", "save"}));
    EXPECT_EQ(clock.sleeps(), std::vector<Clock::Duration>{1s}) << "a pause after the save";
    const auto& c = *manager.saved;
    // The checks below dereference the protocol, so the test has to end here if it is absent.
    ASSERT_TRUE(c.protocol);
    EXPECT_EQ(c.protocol->serverAddress, "203.0.113.7");
    EXPECT_EQ(c.protocol->remoteIdentifier, "203.0.113.7");
    EXPECT_EQ(c.protocol->username, "access-7");
    EXPECT_FALSE(c.protocol->disconnectOnSleep);
    EXPECT_EQ(c.protocol->deadPeerDetectionRate, netext::DeadPeerDetectionRate::high);
    EXPECT_EQ(c.protocol->authenticationMethod, netext::IKEv2AuthenticationMethod::none);
    EXPECT_TRUE(c.protocol->useExtendedAuthentication);
    EXPECT_EQ(password(c), "pw-1");
    EXPECT_EQ(c.localizedDescription, "line-1");
    EXPECT_TRUE(c.enabled);
    EXPECT_FALSE(c.onDemandEnabled);
    EXPECT_TRUE(c.onDemandRules.empty());
    ASSERT_TRUE(keychain.findCertificate("line-1"));

    // A second line replaces the first, and the password of a line already stored is kept.
    s->setup(line("line-2", serverCertificatePEM, "pw-2"));
    EXPECT_EQ(manager.saved->localizedDescription, "line-2");
    EXPECT_EQ(password(*manager.saved), "pw-2");
    EXPECT_EQ(s->profileName(), "line-2");
}

TEST_F(IKEv2VPNServiceTest, OnDemandIsWrittenOnlyWhenAskedAndOnlyTurnedOffOnPurpose) {
    auto automatic = service(std::nullopt, true);
    automatic->setup(line("line-1"));
    // The second setup loads the configuration that already has the rule, which is how an appended
    // duplicate would show.
    automatic->setup(line("line-1"));
    ASSERT_EQ(manager.saved->onDemandRules.size(), 1u) << "the list is replaced, not extended";
    EXPECT_TRUE(manager.saved->onDemandEnabled);

    auto plain = service();
    // This service was made without auto-connect, but it loads the configuration the automatic one
    // saved, with on-demand still on.
    plain->setup(line("line-1"));
    EXPECT_TRUE(manager.saved->onDemandEnabled) << "a save without on-demand leaves it as loaded";

    manager.calls.clear();
    plain->disableOnDemand(false);
    EXPECT_EQ(manager.calls, std::vector<std::string>{"save"}) << "no load before the save";
    EXPECT_FALSE(manager.saved->onDemandEnabled);
    EXPECT_EQ(manager.saved->onDemandRules.size(), 1u) << "the rules stay";

    manager.calls.clear();
    plain->disableOnDemand(true);
    // The scripted status is disconnected, so asking to stop first leads to a load and one reading
    // but no stop request.
    EXPECT_EQ(manager.calls, (std::vector<std::string>{"load", "status", "save"}));
}

TEST_F(IKEv2VPNServiceTest, SetupFailuresNameTheirCase) {
    // A certificate with carriage returns does not decode: nothing is stored, so no password.
    std::string crlf;
    // Turns each line feed into a carriage return plus line feed; the decoder strips only the
    // latter.
    for (char ch : std::string(serverCertificatePEM))
        crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    auto s = service();
    try {
        s->setup(line("line-crlf", crlf));
        ADD_FAILURE() << "setup went through";
    } catch (const IKEv2Error& e) {
        EXPECT_EQ(e.errorCase(), IKEv2Error::Case::keychainGetPassword);
    }
    EXPECT_FALSE(manager.saved);
    // ... unless the line's password is still there from before.
    s->setup(line("line-crlf"));
    // The certificate cannot be decoded and "new-pw" is not stored, yet setup succeeds because the
    // earlier call left "pw-1" for this line.
    s->setup(line("line-crlf", crlf, "new-pw"));
    EXPECT_EQ(password(*manager.saved), "pw-1");

    manager.saveError = VPNError(VPNError::Code::configurationReadWriteFailed, "denied");
    try {
        s->setup(line("line-1"));
        ADD_FAILURE() << "setup went through";
    } catch (const IKEv2Error& e) {
        EXPECT_EQ(e.errorCase(), IKEv2Error::Case::failSaveProfile);
        EXPECT_EQ(e.description(), "[IKEv2] Failed save preferences");
    }

    // The save error is still set, but the load comes first, so its error is the one that gets
    // out.
    manager.loadError = VPNError(VPNError::Code::configurationReadWriteFailed, "vpnd is gone");
    EXPECT_THROW(s->setup(line("line-1")), VPNError) << "a load error passes unchanged";
    EXPECT_THROW(s->status(), VPNError);
}

TEST_F(IKEv2VPNServiceTest, ACancelledPauseAfterASuccessfulSaveIsASaveFailure) {
    // In this mode the pause lasts until the test acts, which leaves time to cancel during it. The
    // service below gets this clock instead of the fixture's.
    ManualClock manual(ManualClock::Mode::manual);
    IKEv2VPNService s(std::nullopt, false, false, keychain, out, manager, manual, executor);
    std::stop_source stop;
    // Setup blocks in its pause, so it needs a thread of its own while the test cancels it.
    auto setup = std::async(std::launch::async, [&] { s.setup(line("line-1"), stop.get_token()); });
    // A sleeper means the save is done and the pause has begun; stopping earlier could cancel a
    // different step.
    manual.waitForSleepers(1);
    stop.request_stop();
    try {
        setup.get();
        ADD_FAILURE() << "setup went through";
    } catch (const IKEv2Error& e) {
        EXPECT_EQ(e.errorCase(), IKEv2Error::Case::failSaveProfile);
    }
    EXPECT_TRUE(manager.saved) << "the configuration is saved all the same";
}

// The stop goes on as soon as the tunnel reads down, not after a whole pause: the disconnect popup
// then leaves with the tunnel.
TEST_F(IKEv2VPNServiceTest, StopAndRemoveGoesOnOnceTheTunnelIsDownAndDoesNotAwaitTheRemoval) {
    manager.statuses = {VPNStatus::connected, VPNStatus::disconnected};
    manager.holdRemoval = true;
    {
        auto s = service();
        s->stopAndRemove();
        // Two pauses for the two readings, connected and then disconnected, that come before the
        // load.
        EXPECT_EQ(clock.sleeps(), (std::vector<Clock::Duration>{100ms, 100ms}));
        // Declared after the service and so released before it is destroyed. The service's end
        // waits for the removal, which needs this mutex to note itself; the other order would
        // deadlock.
        std::lock_guard lock(manager.mutex);
        EXPECT_EQ(manager.calls,
                  (std::vector<std::string>{"stopRequest", "status", "status", "load", "status"}))
            << "the removal is still waiting";
        manager.releaseRemoval();
    }
    // Holds without further waiting because the block's end destroyed the service, which waits for
    // its removal.
    EXPECT_EQ(manager.calls.back(), "remove");

    manager.calls.clear();
    // The status never goes down here, so stopTunnel returning with a single call noted shows that
    // it only asks and does not wait.
    manager.statuses = {VPNStatus::connected};
    auto s = service();
    s->stopTunnel();
    EXPECT_EQ(manager.calls, std::vector<std::string>{"stopRequest"});
    EXPECT_EQ(s->connectedDate(), std::chrono::system_clock::time_point(1000s));
    EXPECT_EQ(s->status(), VPNStatus::connected);
    // The connected date added no call, while status loaded before it read.
    EXPECT_EQ(manager.calls, (std::vector<std::string>{"stopRequest", "load", "status"}));
}

// The app's disconnect drops the service right after asking for the removal: the removal still
// goes through, and its failure reaches the log at error level.
TEST_F(IKEv2VPNServiceTest, ARemovalInFlightCompletesWhenTheServiceIsDroppedAndItsFailureIsLogged) {
    manager.statuses = {VPNStatus::connected, VPNStatus::disconnected};
    manager.holdRemoval = true;
    auto s = service();
    s->stopAndRemove();
    // Destroying the service waits for the held removal, so doing it on this thread would block
    // before the release below.
    std::thread dropper([&] { s.reset(); });
    manager.releaseRemoval();
    dropper.join();
    {
        std::lock_guard lock(manager.mutex);
        EXPECT_EQ(manager.calls.back(), "remove") << "the removal was cancelled with the service";
    }

    FakeManager failing;
    failing.removeError = VPNError(VPNError::Code::connectionFailed, "vpnd is not running");
    const auto sink = std::make_shared<log::MemorySink>();
    log::Logger logger(sink);
    { AccessPersonalProfile(failing, executor, logger).remove(); }
    // The profile was destroyed at the end of its block, and the removal had finished by then, so
    // the record is already there.
    ASSERT_EQ(sink->records().size(), 1u);
    EXPECT_EQ(sink->records()[0].level, log::Level::error);
    EXPECT_NE(sink->records()[0].message.find("vpnd is not running"), std::string::npos);

    // A pool whose threads are all taken (the dropping thread among them) never gets to the
    // removal: the profile carries it out itself as it goes, rather than waiting for a thread.
    struct BusyPool final : work::Executor {
        std::vector<std::shared_ptr<work::Job>> held;
        ~BusyPool() override {
            for (auto& job : held)
                job->stop();
        }
        std::shared_ptr<work::Job> start(std::function<void(std::stop_token)> work) override {
            // Keeps the job and returns the same pointer, so the caller waits on or stops the very
            // job held here.
            return held.emplace_back(std::make_shared<work::Job>(std::move(work)));
        }
    } busy;
    FakeManager idle;
    { AccessPersonalProfile(idle, busy, logger).remove(); }
    // The pool ran nothing, so this single call came from the profile itself, and exactly once.
    EXPECT_EQ(idle.calls, std::vector<std::string>{"remove"});
}

} // namespace
