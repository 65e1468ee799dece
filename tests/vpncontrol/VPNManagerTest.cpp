/*
 * Drives a VPN manager over fake OpenVPN and IKEv2 services and checks it from outside. A test
 * sets the state of the fake system, calls the manager, then compares what it reports as current
 * with the calls the fakes journalled, the pauses the clock recorded and the status file in the
 * keychain folder. Configuring starts an adoption in the background, so the tests wait for it
 * before they look at the result or set up the next step. Where the order inside a pause matters,
 * the clock is manual and the call under test runs on a second thread.
 */
#include "tests/vpncontrol/FakeVPNServices.h"

#include "platform/handoff/HandoffFolder.h"
#include "platform/netext/VPNError.h"
#include "platform/process/Required.h"
#include "tests/support/CountingExecutor.h"
#include "tests/support/TempFolder.h"
#include "tunnel/OpenVPNError.h"
#include "vpncontrol/VPNConnectError.h"
#include "vpncontrol/VPNManager.h"
#include "vpncontrol/ikev2/IKEv2Error.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>
#include <unistd.h>

using namespace vorka;
using namespace vorka::vpncontrol;
using namespace std::chrono_literals;
using test::FakeVPNServices;
using Strings = std::vector<std::string>;
namespace fs = std::filesystem;

namespace {

// The manager gets plain pointers to the clock, the logger and the executor, so all three must
// outlive it. The services and the keychain are shared, which lets a test change or inspect them
// while the manager runs.
class VPNManagerTest : public ::testing::Test {
protected:
    // The keychain needs the prepared hand-off folder, so it is made here after the root check and
    // not as a member initialiser. A skip leaves it null, and the test body does not run.
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root: the hand-off folder's parent belongs to root";
        keychain_ = std::make_shared<tunnel::KeychainStorage>(
            handoff::prepareFolder((dir_ / "handoff").string(), ::geteuid()), std::nullopt, logger_);
    }
    // Ends the manager while all it points to still exists, before any member of the fixture is
    // destroyed.
    void TearDown() override { manager_.reset(); }
    // Makes a new clock and a new manager over the current services_, so the recorded pauses start
    // empty while the fake system and its journal carry over. The reference returned is good until
    // the next call or TearDown.
    VPNManager& manager(ManualClock::Mode mode = ManualClock::Mode::automatic) {
        clock_ = std::make_unique<ManualClock>(mode);
        VPNManager::Dependencies d;
        d.services = services_;
        d.keychain = keychain_;
        d.clock = clock_.get();
        d.logger = &logger_;
        d.executor = &executor_;
        manager_ = std::make_unique<VPNManager>(std::move(d));
        return *manager_;
    }
    // Leaves vpnName and cryptionKey at their defaults. PrepareAndStart relies on that to tell
    // stored settings from those made for one connection.
    static tunnel::OpenVPNConfig settings(bool autoConnect = true) {
        tunnel::OpenVPNConfig c;
        c.appName = "VORKA";
        c.bundleID = "app.vorka.client";
        c.isAutoConnect = autoConnect;
        return c;
    }
    // Runs the change with the system's mutex held, since the manager's background work may be
    // using the fakes at that time. The change must not call setSystem itself.
    void setSystem(const std::function<void(test::FakeSystem&)>& change) {
        std::lock_guard lock(services_->system->mutex);
        change(*services_->system);
    }
    Strings journal() const { return services_->journal->entries(); }
    // Gives a later check something to find gone: without the read here, a missing file at the end
    // would prove nothing. The ASSERT leaves only this helper, not the test that called it.
    void writeStatusFile() {
        keychain_->writeStatus("stop");
        ASSERT_TRUE(keychain_->readStatus());
    }

    test::TempFolder temp_{"vorka-vpnmanager"};
    // Initialised from temp_, so it has to stay declared after it.
    fs::path dir_ = temp_.path();
    log::Logger logger_{std::make_shared<log::MemorySink>()};
    std::shared_ptr<tunnel::KeychainStorage> keychain_;
    std::shared_ptr<FakeVPNServices> services_ = std::make_shared<FakeVPNServices>();
    std::unique_ptr<ManualClock> clock_;
    test::CountingExecutor executor_;
    // Declared last and so destroyed first, ahead of the clock, logger and executor it points to.
    std::unique_ptr<VPNManager> manager_;
};

// A fixed date, so that one read back from the manager can be compared for equality.
const auto kDate = std::chrono::system_clock::time_point(std::chrono::seconds(1700000000));

} // namespace

TEST_F(VPNManagerTest, AdoptsWhatOutlivedThePreviousRun) {
    using S = VPNStatus;
    // Each row gives the system as a previous run left it, then what the manager should adopt. An
    // IKEv2 profile is present in every row, so its status alone decides: with the tunnel profile
    // S1000001 disconnected and IKEv2 connected, the current VPN becomes D2000001, but with IKEv2
    // disconnected or invalid it stays S1000001.
    const struct {
        const char* name;
        std::optional<std::string> tunnel;
        S tunnelStatus;
        S ikev2Status;
        std::optional<VPNType> type;
        std::optional<std::string> subID;
        S vpnStatus;
        bool ikev2Made;
    } cases[] = {
        {"disconnected tunnel profile", "S1000001", S::disconnected, S::disconnected, VPNType::openVPN,
         "S1000001", S::disconnected, true},
        {"connected tunnel profile", "S1000001", S::connected, S::invalid, VPNType::openVPN, "S1000001",
         S::connected, true},
        {"an IKEv2 connection replaces the tunnel", "S1000001", S::disconnected, S::connected, VPNType::ikev2,
         "D2000001", S::connected, true},
        {"IKEv2 disconnecting is adopted too", "S1000001", S::disconnected, S::disconnecting, VPNType::ikev2,
         "D2000001", S::disconnecting, true},
        {"no tunnel profile: a running IKEv2 connection is still adopted", std::nullopt, S::invalid,
         S::connected, VPNType::ikev2, "D2000001", S::connected, true},
        {"no tunnel profile and no IKEv2 connection: nothing", std::nullopt, S::invalid, S::disconnected,
         std::nullopt, std::nullopt, S::invalid, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // New services for each row, so that no profile or status of the row before is adopted.
        services_ = std::make_shared<FakeVPNServices>();
        setSystem([&](test::FakeSystem& s) {
            s.tunnelProfile = c.tunnel;
            s.tunnelStatus = c.tunnelStatus;
            s.ikev2Profile = "D2000001";
            s.ikev2Status = c.ikev2Status;
            // Only IKEv2 gets a date here and the tunnel has none, which is why a start date is
            // expected below for the IKEv2 rows alone.
            s.ikev2Date = kDate;
        });
        auto& m = manager();
        m.configure(false, settings(), false);
        m.waitForAdoption();
        const auto current = m.current();
        // An EXPECT with an if after it, not an ASSERT: a row with nothing adopted is a valid
        // outcome, and the remaining rows and checks still run.
        EXPECT_EQ(current.has_value(), c.type.has_value());
        if (current) {
            EXPECT_EQ(current->type, c.type);
            EXPECT_EQ(current->subID, c.subID);
            EXPECT_EQ(current->startDate.has_value(), c.type == VPNType::ikev2);
        }
        EXPECT_EQ(m.adoptedStatus(), c.vpnStatus);
        // True in every row, even where IKEv2 is invalid or disconnected: the service is made
        // whether or not there is a connection to adopt.
        EXPECT_EQ(m.hasIKEv2Service(), c.ikev2Made);
        EXPECT_TRUE(m.hasOpenVPNService());
    }
}

TEST_F(VPNManagerTest, AFailedProfileLoadStillLooksForIKEv2AndASecondConfigureAdoptsNothingNew) {
    // Set before configure, because the adoption that configure starts is what loads the profile.
    services_->journal->failOn("openVPN.loadProfile", std::make_exception_ptr(netext::VPNError(
                                                          netext::VPNError::Code::connectionFailed, "x")));
    setSystem([](test::FakeSystem& s) {
        s.ikev2Profile = "D2000001";
        s.ikev2Status = VPNStatus::connecting;
    });
    auto& m = manager();
    m.configure(false, settings(), true);
    m.waitForAdoption();
    EXPECT_EQ(m.currentType(), VPNType::ikev2);
    EXPECT_EQ(m.currentSubID(), "D2000001");

    // Drops the calls of the first configure, so that the empty journal below speaks for the
    // second one alone.
    services_->journal->clear();
    auto other = settings(false);
    other.appName = "Other";
    m.configure(true, other, false);
    m.waitForAdoption();
    EXPECT_EQ(journal(), Strings{}); // both services exist: nothing made, nothing asked
    // The settings are replaced even though the services are kept: the name, the IKEv2 automatic
    // connect and the debug mode all take the second call's values.
    EXPECT_EQ(m.openVPNConfig()->appName, "Other");
    EXPECT_TRUE(m.ikev2AutoConnect());
    EXPECT_FALSE(m.isDebugMode());
}

// The manager's background work, the adoption and the tunnel side's activation alike, goes through
// the executor the program hands in (the app's one pool); none of it starts a thread of its own.
TEST_F(VPNManagerTest, AdoptionAndActivationRunOnTheGivenExecutor) {
    setSystem([](test::FakeSystem& s) {
        s.ikev2Profile = "D2000001";
        s.ikev2Status = VPNStatus::connected;
        s.ikev2Date = kDate;
    });
    // Refuses every request, so that no vpnd can be brought up and the activation has to fail.
    struct NoUnit final : netext::ServiceControl {
        bool startService() override { return false; }
        bool stopService() override { return false; }
        bool restartService() override { return false; }
    } unit;
    ManualClock clock;
    // Gets the same executor as the manager, so that the one counter sees the activation as well
    // as the adoption. Nothing creates the socket named here.
    auto requests = std::make_shared<netext::SystemExtensionRequests>(
        netext::SystemExtensionRequests::Options{(dir_ / "no-vpnd.sock").string()}, unit, logger_, clock,
        executor_);
    VPNManager::Dependencies d;
    d.services = services_;
    d.keychain = keychain_;
    d.logger = &logger_;
    d.systemExtensions = requests;
    // Passed as an lvalue, so d keeps its contents and can be completed with the executor below.
    EXPECT_THROW(VPNManager{d}, process::MissingDependency); // none given: an error, not a thread of its own
    d.executor = &executor_;
    VPNManager m(std::move(d));

    m.configure(false, settings(), false);
    m.waitForAdoption();
    // Read only after the wait: one task for the adoption. The activation then brings the count to
    // 2, and a thread started elsewhere would leave it short.
    EXPECT_EQ(executor_.started(), 1);
    EXPECT_EQ(m.currentSubID(), "D2000001");

    m.installSystemExtension();
    requests->waitForRequests();
    EXPECT_EQ(executor_.started(), 2);
    EXPECT_FALSE(m.isLaunchSysex()); // no vpnd and no unit to start: the member is asked
}

TEST_F(VPNManagerTest, QueriesWithoutAnOpenVPNCurrentAnswerNone) {
    auto& m = manager();
    setSystem([](test::FakeSystem& s) { s.ikev2Status = VPNStatus::connected; });
    // No service yet: IKEv2 still answers from the system, OpenVPN does not.
    EXPECT_EQ(m.status(VPNType::ikev2), VPNStatus::connected);
    EXPECT_EQ(m.status(VPNType::openVPN), std::nullopt);
    EXPECT_EQ(m.openVPNMessage(tunnel::OpenVPNMessageRequest::status), std::nullopt);
    // Given a date on purpose, so that the clearing checked below is a visible change. With IKEv2
    // current, the OpenVPN message still has no answer.
    m.setCurrent(CurrentVPN{VPNType::ikev2, "D2000001", kDate});
    EXPECT_EQ(m.openVPNMessage(tunnel::OpenVPNMessageRequest::status), std::nullopt);
    // The current VPN's service is gone: the date is cleared.
    EXPECT_EQ(m.updateConnectDate(), std::nullopt);
    EXPECT_EQ(m.current()->startDate, std::nullopt);
    EXPECT_EQ(journal(), Strings{});
}

// A start names its line at once, to the listener first, before the start's pause: no moment shows a
// running tunnel without its line. Both kinds; the listener hears every change in order.
TEST_F(VPNManagerTest, AStartNamesItsLineBeforeItsPauseAndTellsTheListener) {
    for (const auto type : {VPNType::ikev2, VPNType::openVPN}) {
        SCOPED_TRACE(type == VPNType::ikev2 ? "IKEv2" : "OpenVPN");
        auto& m = manager(ManualClock::Mode::manual);
        m.configure(false, settings(false), false);
        m.waitForAdoption();
        // The start runs on another thread and calls the listener from there, so the list is
        // guarded.
        std::mutex mutex;
        std::vector<std::optional<std::string>> heard;
        // Set after the adoption has ended, so that the list holds only the changes made by the
        // start and by the test.
        m.setCurrentListener([&](const std::optional<CurrentVPN>& current) {
            std::lock_guard lock(mutex);
            heard.push_back(current ? current->subID : std::optional<std::string>("(none)"));
        });
        m.prepare(type, {"203.0.113.10", "10.8.0.1", "aid", "apw", "cert"}, "S1000001", std::nullopt);
        // Both kinds get the date, as the loop runs the same steps for each. The start takes it up
        // after its pause.
        setSystem([](test::FakeSystem& s) { s.tunnelDate = s.ikev2Date = kDate; });
        auto start = std::async(std::launch::async, [&] { m.startVPN(type); });
        // Once a sleeper is there, the start is inside its pause and stays until the clock is
        // advanced, so the checks that follow cannot race with its end.
        clock_->waitForSleepers(1); // the start's pause
        EXPECT_EQ(m.currentSubID(), "S1000001");
        {
            std::lock_guard lock(mutex);
            EXPECT_EQ(heard, (std::vector<std::optional<std::string>>{"S1000001"}));
        }
        clock_->advance(VPNManager::kStartPause);
        start.get();
        EXPECT_EQ(m.current()->startDate, kDate);
        m.setCurrent(std::nullopt);
        std::lock_guard lock(mutex);
        // The list keeps only the id, so the same line shows twice: first when the start names it,
        // then once the start date is known. The last entry is the setCurrent above.
        EXPECT_EQ(heard, (std::vector<std::optional<std::string>>{"S1000001", "S1000001", "(none)"}));
        // The listener refers to this round's mutex and list, which go at the end of the round
        // while the manager lives on.
        m.setCurrentListener({});
    }
}

TEST_F(VPNManagerTest, DisconnectWithNothingSetPausesTwiceAndASecondCallReturnsAtOnce) {
    auto& m = manager(ManualClock::Mode::manual);
    // The manager is never configured, so there is a current VPN but no service of either kind.
    // What remains of a disconnect is one pause of 200 ms for each kind.
    m.setCurrent(CurrentVPN{VPNType::openVPN, "S1000001", std::nullopt});
    auto first = std::async(std::launch::async, [&] { m.disconnect(); });
    clock_->waitForSleepers(1);
    EXPECT_TRUE(m.isDisconnecting());
    // The current VPN is given up before the first pause ends, not when the disconnect is done.
    EXPECT_FALSE(m.hasCurrentVPN());
    m.disconnect(); // returns at once while the first waits
    clock_->advance(200ms);
    // The clock's list also keeps pauses that have ended, so a size of 2 means that the second
    // pause has begun. Advancing earlier could spend the 200 ms before that pause exists and leave
    // the first call waiting for good.
    while (clock_->sleeps().size() < 2)
        std::this_thread::yield(); // the second kind's pause
    clock_->waitForSleepers(1);
    clock_->advance(200ms);
    first.get();
    EXPECT_FALSE(m.isDisconnecting());
    // Two pauses in all: the second call added none of its own.
    EXPECT_EQ(clock_->sleeps(), (std::vector<Clock::Duration>{200ms, 200ms}));
    EXPECT_EQ(journal(), Strings{});
}

// A stop ends the tunnels as a removal does, and keeps the profiles.
TEST_F(VPNManagerTest, RemovalAndStopTurnOnDemandOffOnlyWhereProfilesCarryIt) {
    // Each row turns automatic connect on for one kind only, and the journal must show
    // disableOnDemand for that kind alone. The pause goes with it: 1 s when OpenVPN is removed,
    // 200 ms in the other rows, and none for the kind that has it off.
    const struct {
        const char* name;
        bool stop;
        bool autoConnect;
        bool ikev2AutoConnect;
        Strings journal;
        std::vector<Clock::Duration> sleeps;
    } cases[] = {
        {"removal, automatic connect on",
         false,
         true,
         false,
         {"openVPN.disableOnDemand", "openVPN.stopAndRemoveProfiles", "ikev2.stopAndRemove"},
         {1s}},
        {"removal, automatic connect off",
         false,
         false,
         true,
         {"openVPN.stopAndRemoveProfiles", "ikev2.disableOnDemand nostop", "ikev2.stopAndRemove"},
         {200ms}},
        {"stop, automatic connect on",
         true,
         true,
         false,
         {"openVPN.disableOnDemand", "openVPN.stopAll", "ikev2.stopTunnel"},
         {200ms}},
        {"stop, automatic connect off",
         true,
         false,
         true,
         {"openVPN.stopAll", "ikev2.disableOnDemand nostop", "ikev2.stopTunnel"},
         {200ms}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        services_ = std::make_shared<FakeVPNServices>();
        setSystem([](test::FakeSystem& s) { s.tunnelProfile = "S1000001"; });
        auto& m = manager();
        m.configure(c.ikev2AutoConnect, settings(c.autoConnect), false);
        m.waitForAdoption();
        writeStatusFile();
        // Cleared after the adoption, whose own calls are not part of the expected journal.
        services_->journal->clear();
        // OpenVPN goes first, which fixes the order of the expected journal.
        for (const auto type : {VPNType::openVPN, VPNType::ikev2})
            c.stop ? m.stopVPN(type) : m.removeVPN(type);
        EXPECT_EQ(journal(), c.journal);
        EXPECT_EQ(clock_->sleeps(), c.sleeps);
        EXPECT_FALSE(m.hasOpenVPNService());
        EXPECT_FALSE(m.hasIKEv2Service());
        EXPECT_FALSE(m.hasCurrentVPN());
        // The status file goes with a stop as well as with a removal.
        EXPECT_EQ(keychain_->readStatus(), std::nullopt);
    }
}

TEST_F(VPNManagerTest, AFailedRemovalKeepsTheServiceAndTheStatusFileAndDisconnectGoesOn) {
    setSystem([](test::FakeSystem& s) { s.tunnelProfile = "S1000001"; });
    auto& m = manager();
    m.configure(false, settings(false), false);
    m.waitForAdoption();
    writeStatusFile();
    // Both kinds are set to fail, but only OpenVPN is healed later, so the disconnect below meets
    // one failure and one success.
    services_->journal->failOn("ikev2.stopAndRemove", std::make_exception_ptr(IKEv2Error::timeout()));
    services_->journal->failOn("openVPN.stopAndRemoveProfiles",
                               std::make_exception_ptr(tunnel::OpenVPNError::timeout()));
    EXPECT_THROW(m.removeVPN(VPNType::openVPN), tunnel::OpenVPNError);
    // The service is dropped only after its removal succeeded, so that the removal can be tried
    // again, as the disconnect below does.
    EXPECT_TRUE(m.hasOpenVPNService());
    EXPECT_TRUE(keychain_->readStatus());

    services_->journal->heal("openVPN.stopAndRemoveProfiles");
    m.disconnect();
    EXPECT_TRUE(m.hasIKEv2Service()); // its failure is printed, the other kind still goes
    EXPECT_FALSE(m.hasOpenVPNService());
    EXPECT_EQ(keychain_->readStatus(), std::nullopt);
}

TEST_F(VPNManagerTest, PrepareAndStart) {
    auto& m = manager();
    const api::ConnectModel info{"203.0.113.10", "10.8.0.1", "aid", "apw", "cert"};
    // Nothing is configured yet, so there is no service to prepare.
    EXPECT_THROW(m.prepare(VPNType::openVPN, info, "S1000001", std::nullopt), VPNConnectError);
    // Starting a kind that has no service (nothing adopted yet) names it current all the same.
    EXPECT_THROW(
        try { m.startVPN(VPNType::ikev2); } catch (const VPNConnectError& e) {
            // Checks the details, then throws again so that the EXPECT_THROW around it still sees
            // the error.
            EXPECT_EQ(e.errorCase(), VPNConnectError::Case::notFoundService);
            EXPECT_EQ(e.type(), VPNType::ikev2);
            throw;
        },
        VPNConnectError);
    EXPECT_EQ(m.currentType(), VPNType::ikev2);
    // The failed prepare above left no line behind for the start to name.
    EXPECT_EQ(m.currentSubID(), std::nullopt);

    auto configured = settings();
    // Set apart from the default so that its use in the prepared settings can be recognised.
    configured.cryptionKey = "configured-key";
    m.configure(false, configured, false);
    m.waitForAdoption();
    services_->journal->clear();
    m.prepare(VPNType::openVPN, info, "S1000001", std::nullopt);
    {
        // The block gives the mutex back before setSystem takes it again below.
        std::lock_guard lock(services_->system->mutex);
        const auto& made = services_->system->openVPNConfigs.back();
        ASSERT_TRUE(made);
        EXPECT_EQ(made->vpnName, "S1000001");
        // The address used is the second value of info, not the first, 203.0.113.10.
        EXPECT_EQ(made->connectInfo->serverIP, "10.8.0.1");
        EXPECT_EQ(made->connectInfo->accessID, "aid");
        EXPECT_EQ(made->cryptionKey, "configured-key"); // no key given: the configured one
    }
    EXPECT_EQ(m.openVPNConfig()->vpnName, ""); // the stored settings are not changed

    setSystem([](test::FakeSystem& s) { s.tunnelDate = kDate; });
    m.startVPN(VPNType::openVPN);
    EXPECT_EQ(m.currentType(), VPNType::openVPN);
    EXPECT_EQ(m.currentSubID(), "S1000001");
    EXPECT_EQ(m.current()->startDate, kDate);
    // Only the last pause is compared: it is the one this start made.
    EXPECT_EQ(clock_->sleeps().back(), 3s);

    m.prepare(VPNType::ikev2, info, "S1000001", std::nullopt);
    std::lock_guard lock(services_->system->mutex);
    const auto& ikev2 = services_->system->ikev2Configs.back();
    ASSERT_TRUE(ikev2);
    EXPECT_EQ(ikev2->vpnName, "S1000001");
    EXPECT_EQ(ikev2->subID, "S1000001");
    // Comes from the OpenVPN settings given to configure, the one place where this test names a
    // bundle.
    EXPECT_EQ(ikev2->bundleID, "app.vorka.client");
    EXPECT_EQ(ikev2->serverIP, "10.8.0.1");
}

TEST_F(VPNManagerTest, ResetProfilesGoesThroughBothKindsAndThrowsTheLastError) {
    auto& m = manager();
    m.configure(false, settings(), true);
    m.waitForAdoption();
    writeStatusFile();
    m.setCurrent(CurrentVPN{VPNType::openVPN, "S1000001", std::nullopt});
    services_->journal->clear();
    // IKEv2 goes first in a reset, so its failure shows whether OpenVPN is still reached.
    services_->journal->failOn("ikev2.stopAndRemove", std::make_exception_ptr(IKEv2Error::timeout()));
    EXPECT_THROW(m.resetProfiles(), IKEv2Error);
    // The profile is loaded again before OpenVPN is removed, and the IKEv2 error is thrown only
    // after that removal.
    EXPECT_EQ(journal(), (Strings{"ikev2.stopAndRemove", "openVPN.loadProfile", "openVPN.disableOnDemand",
                                  "openVPN.stopAndRemoveProfiles"}));
    // The last second is the pause of an OpenVPN removal with automatic connect on, as in the
    // removal test above.
    EXPECT_EQ(clock_->sleeps(), (std::vector<Clock::Duration>{1s, 200ms, 1s}));
    // Only the kind that failed keeps its service. The current VPN and the status file go in spite
    // of the error.
    EXPECT_TRUE(m.hasIKEv2Service());
    EXPECT_FALSE(m.hasOpenVPNService());
    EXPECT_FALSE(m.hasCurrentVPN());
    EXPECT_EQ(keychain_->readStatus(), std::nullopt);
}

TEST_F(VPNManagerTest, ACancelledResetPauseEndsTheResetAndLeavesCurrent) {
    auto& m = manager(ManualClock::Mode::manual);
    m.configure(false, settings(), false);
    m.waitForAdoption();
    m.setCurrent(CurrentVPN{VPNType::openVPN, "S1000001", std::nullopt});
    std::stop_source stop;
    auto reset = std::async(std::launch::async, [&] { m.resetProfiles(stop.get_token()); });
    // The stop must come while the reset is pausing. The clock is never advanced, so nothing but
    // the stop can end that pause.
    clock_->waitForSleepers(1);
    stop.request_stop();
    // The future carries the exception over from the reset's thread.
    EXPECT_THROW(reset.get(), Cancelled);
    EXPECT_TRUE(m.hasCurrentVPN());
}

// A report clears only the mark it began with: one set meanwhile (the next line's connect) stays for
// that line's own end. Each change reaches the mark's listener, in order, told as reported or dropped.
TEST_F(VPNManagerTest, AReportClearsOnlyTheMarkItBeganWith) {
    auto& vpn = manager();
    Strings heard;
    // The list has no lock: the calls are made on this thread and the list is read straight after
    // them, so the listener has to be called before each of them returns.
    vpn.setMarkListener([&](VPNManager::MarkChange change, const std::optional<std::string>& line,
                            const std::optional<std::string>&) {
        // One sign for each kind of change: S1 for a mark set, -S1 for one reported, ~S1 for one
        // dropped without a report.
        const char* how = change == VPNManager::MarkChange::set        ? ""
                          : change == VPNManager::MarkChange::reported ? "-"
                                                                       : "~";
        heard.push_back(how + line.value_or("?"));
    });
    vpn.setNeedTerminated(true, "S1");
    ASSERT_TRUE(vpn.beginTerminatedReport());
    vpn.setNeedTerminated(true, "S2");
    // The report began with S1, but the mark is S2 by now, so a successful end clears nothing and
    // the listener hears no -S1.
    vpn.endTerminatedReport(true);
    EXPECT_TRUE(vpn.isNeedTerminated());
    EXPECT_EQ(vpn.needTerminatedLine(), "S2");

    ASSERT_TRUE(vpn.beginTerminatedReport());
    // A failed end also closes the report, so that the next one can begin with the same mark.
    vpn.endTerminatedReport(false);
    EXPECT_EQ(vpn.needTerminatedLine(), "S2") << "a failed report keeps it";
    ASSERT_TRUE(vpn.beginTerminatedReport());
    vpn.endTerminatedReport(true);
    EXPECT_FALSE(vpn.isNeedTerminated());
    EXPECT_FALSE(vpn.beginTerminatedReport()) << "nothing left to report";
    // Of three reports begun, only the last cleared a mark, hence the single -S2.
    EXPECT_EQ(heard, (Strings{"S1", "S2", "-S2"}));
    vpn.setNeedTerminated(false);
    vpn.setNeedTerminated(true, "S3");
    vpn.setNeedTerminated(false);
    EXPECT_EQ(heard, (Strings{"S1", "S2", "-S2", "S3", "~S3"})) << "a clear of no mark is no change";
}
