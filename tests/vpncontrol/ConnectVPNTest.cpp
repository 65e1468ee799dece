/*
 * Tests the code that brings a VPN line up and down, from single decisions to whole attempts. The
 * table tests call the step record, the poll decision and the error classification directly. The
 * fixture tests run an attempt against a local HTTP service and fake VPN services, then compare
 * four records: notices, requests, a journal of service calls, and the log. Notices sit in a
 * manual queue, so they can be read after the attempt has ended and the queue has been run. With a
 * manual clock the test must move time itself, or a pausing attempt stays where it is.
 */
#include "tests/support/CountingExecutor.h"
#include "tests/support/LocalService.h"
#include "tests/support/MemoryTokenStorage.h"
#include "tests/vpncontrol/FakeVPNServices.h"
#include "tests/vpncontrol/NoticeText.h"

#include "api/transport/APIClientError.h"
#include "api/transport/CurlSession.h"
#include "api/transport/URLSession.h"
#include "platform/netext/VPNError.h"
#include "tests/support/TempFolder.h"
#include "tunnel/OpenVPNError.h"
#include "vpncontrol/ConnectVPN.h"
#include "vpncontrol/ErrorDescription.h"
#include "vpncontrol/VPNConnectError.h"
#include "vpncontrol/ikev2/IKEv2Error.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <thread>

using namespace vorka;
using namespace vorka::vpncontrol;
using namespace std::chrono_literals;
using nlohmann::json;
using tunnel::OpenVPNConnectState;
using tunnel::OpenVPNMessageResponse;
using Strings = std::vector<std::string>;
namespace fs = std::filesystem;

namespace {

// The fake system holds its replies in encoded form, so what a test sets up goes through the
// decoding of the code under test and is not handed over as a ready object.
std::string reply(const OpenVPNMessageResponse& r) {
    return tunnel::encodeResponse(r);
}

// Holds one local service, one notice hub and one set of fakes for a test, while make() builds the
// clock, the manager and the ConnectVPN anew. A test that runs several cases must therefore clear
// the recorded requests, rules and notices itself, since make() leaves those alone.
class ConnectVPNTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The requests are real HTTP calls to the local service, with its CA file given to the
        // session. Tokens stay in memory, so one test leaves no login behind for the next.
        api_.configure(service_.baseURL(), std::nullopt, "RT-sample-main01",
                       std::make_shared<api::CurlSession>(api::CurlSession::Options{service_.caFile()}),
                       api::OSPlatform::macOS, false, std::make_shared<test::MemoryTokenStorage>());
    }
    // The ConnectVPN goes first because it holds a plain pointer to the manager. The manager in
    // turn points to the clock, the logger and the executor, which are still alive here as members
    // of the fixture.
    void TearDown() override {
        connect_.reset();
        manager_.reset();
    }

    // Gives the test a new manager and a new ConnectVPN on the current services_ and device_. A
    // test that swaps the services, sets a failure or removes the device identifier does so before
    // this call, or changes the shared fake system afterwards through setSystem().
    ConnectVPN& make(ManualClock::Mode mode = ManualClock::Mode::automatic, bool debug = false) {
        clock_ = std::make_unique<ManualClock>(mode);
        // The new clock starts with an empty list of sleeps. A number left from the clock before
        // it would make nextPause() overlook the first pauses of the new attempt.
        pausesSeen_ = 0;
        VPNManager::Dependencies d;
        d.services = services_;
        // The keychain lives in the test's temporary folder, so saved secrets go neither to the
        // user's real keychain nor into another test.
        d.keychain = std::make_shared<tunnel::KeychainStorage>((dir_ / "app.vorka.client").string(),
                                                               std::nullopt, logger_);
        d.clock = clock_.get();
        d.logger = &logger_;
        d.executor = &executor_;
        manager_ = std::make_unique<VPNManager>(std::move(d));
        tunnel::OpenVPNConfig settings;
        settings.appName = "VORKA";
        settings.bundleID = "app.vorka.client";
        settings.isAutoConnect = true;
        manager_->configure(false, settings, debug);
        // Adoption of an already present service must be over before the journal is cleared.
        // Otherwise its entries could arrive later and be counted as work of the attempt.
        manager_->waitForAdoption();
        services_->journal->clear();
        ConnectVPN::Dependencies c;
        c.vpnManager = manager_.get();
        c.apiManager = &api_;
        c.notices = &notices_hub_;
        c.clock = clock_.get();
        c.logger = &logger_;
        // The identifier is read from device_ when it is asked for. The lambda captures the
        // fixture, so it must not outlive it, which TearDown() sees to.
        c.deviceIdentifier = [this] { return device_; };
        connect_ = std::make_unique<ConnectVPN>(std::move(c));
        return *connect_;
    }
    // Builds the line as a screen would hand it over, from the local service's state, marked
    // disconnected. The state is read again on each call, and an unknown subID throws, so a
    // mistyped line fails the test at once and does not run with empty data.
    api::ServiceModel line(const std::string& subID) {
        const json state = test::LocalService::readState(VORKA_LOCAL_SERVICE_STATE);
        for (const auto& l : state["lines"])
            if (l["subId"] == subID)
                return api::ServiceModel(l["no"], subID, l["srvType"].get<std::string>(), l["pubIp"],
                                         l["endDate"], l["payType"].get<std::string>(),
                                         api::ServiceConnectType::disconnected, false, l["regDate"], false);
        throw std::runtime_error("no line " + subID);
    }
    // Runs one attempt to its end. The queue is run after wait(), because notices_ stays empty
    // until then however far the attempt has come. The key goes along for OpenVPN only; IKEv2 gets
    // nullopt. It needs the automatic clock, as nothing here moves time.
    void run(VPNType type, const std::string& subID) {
        connect_->start(executor_, type, subID, line(subID),
                        type == VPNType::openVPN ? std::optional(key_) : std::nullopt);
        connect_->wait();
        queue_->runPending();
    }
    // Manual clock: the pause the attempt waits in now. A pause just advanced past may still
    // count as waiting until its sleeper wakes, so only a pause newer than the last one seen is.
    // Lets the pauses pass until the attempt waits before its n-th status request.
    void waitBeforeStatusRequest(int n) {
        // The 3 s start pause sets seen to 1, and 1 s pauses before it, from the disconnect, are
        // ignored. With n = 2 the first 1 s pause makes seen 2 and is advanced past, so one
        // request goes out; the second makes it 3, which is n + 1, and the loop leaves with that
        // pause still waiting. A further 3 s pause, from a new try, starts the count again.
        for (int seen = 0;;) {
            const auto last = nextPause();
            if (last == 3s)
                seen = 1;
            else if (seen > 0 && last == 1s && ++seen == n + 1)
                break;
            clock_->advance(last);
        }
    }
    // Returns the length of the pause the attempt now sleeps in, without moving time; the caller
    // decides whether to advance. It looks 20,000 times with 1 ms between, so an attempt that
    // hangs or has ended gives an exception after some 20 s and not an endless test.
    Clock::Duration nextPause() {
        for (int i = 0; i < 20'000; ++i) {
            const auto sleeps = clock_->sleeps();
            // Both conditions are needed. A longer list alone may tell of a pause that is already
            // over, and a waiting sleeper alone may be the one just advanced past. With
            // pausesSeen_ at 3, a fourth entry and a sleeper are needed to go on.
            if (sleeps.size() > pausesSeen_ && clock_->waiting() > 0) {
                pausesSeen_ = sleeps.size();
                return sleeps.back();
            }
            std::this_thread::sleep_for(1ms);
        }
        throw std::runtime_error("the attempt did not pause");
    }
    // Changes the fake system under its own mutex, because the attempt may be reading it from
    // another thread. The change runs with the lock held, so it must not call anything that locks
    // the same mutex.
    void setSystem(const std::function<void(test::FakeSystem&)>& change) {
        std::lock_guard lock(services_->system->mutex);
        change(*services_->system);
    }
    // "METHOD path" of every request, error reports with their type.
    Strings requests() const {
        // Flattens the recorded requests to texts so that a whole exchange compares with one list,
        // order included. An error report shows as "POST /api/v1/app/error Connect Info", which
        // tells two reports on the same path apart.
        Strings out;
        for (const auto& r : service_.requests()) {
            std::string text = r["method"].get<std::string>() + " " + r["path"].get<std::string>();
            if (r["path"] == "/api/v1/app/error") text += " " + r["body"].value("errorType", "");
            out.push_back(text);
        }
        return out;
    }
    // Walks through all the requests and keeps the body of the latest error report. The result is
    // a null JSON value when none was sent.
    json lastReport() const {
        json last;
        for (const auto& r : service_.requests())
            if (r["path"] == "/api/v1/app/error") last = r["body"];
        return last;
    }
    // Counts entries equal to the whole text, so "openVPN.message status" does not take in
    // "openVPN.message kill". The count covers the time since the journal was last cleared, which
    // make() does.
    long count(const std::string& entry) const {
        const auto j = services_->journal->entries();
        return std::count(j.begin(), j.end(), entry);
    }

    // The order of these members matters, since several are built from earlier ones: dir_ from
    // temp_, logger_ from sink_, notices_hub_ from queue_. They are destroyed in reverse, so each
    // user goes before what it uses.
    test::TempFolder temp_{"vorka-connectvpn"};
    fs::path dir_ = temp_.path();
    test::LocalService service_{test::LocalService::readState(VORKA_LOCAL_SERVICE_STATE)};
    api::APIManager api_;
    std::shared_ptr<log::MemorySink> sink_ = std::make_shared<log::MemorySink>();
    log::Logger logger_{sink_};
    std::shared_ptr<notify::ManualMainQueue> queue_ = std::make_shared<notify::ManualMainQueue>();
    vpncontrol::ConnectNotices notices_hub_{queue_};
    Strings notices_;
    // The listener writes into notices_, which is why that vector is declared before it.
    // Connect_VPN_Cancel is not in the list, so a test that sends the cancel notice does not find
    // it among the expected lines.
    test::NoticeLines lines_{notices_hub_,
                             {"Connect_VPN_Status", "Complete_VPN", "List_Reset"},
                             [this](std::string line) { notices_.push_back(std::move(line)); }};
    std::shared_ptr<test::FakeVPNServices> services_ = std::make_shared<test::FakeVPNServices>();
    std::unique_ptr<ManualClock> clock_;
    // Number of sleeps the clock had recorded when nextPause() last returned. It belongs to the
    // current clock and is set back together with it.
    std::size_t pausesSeen_ = 0;
    test::CountingExecutor executor_;
    std::unique_ptr<VPNManager> manager_;
    std::unique_ptr<ConnectVPN> connect_;
    // nullopt stands for a computer without a device identifier, a case in which a line that also
    // lacks a public IP cannot be started.
    std::optional<std::string> device_ = "02:00:00:00:00:01";
    // Thirty-two equal bytes, easy to compare with the key that arrives in the OpenVPN
    // configuration.
    crypto::Bytes key_ = crypto::Bytes(32, 7);
};

} // namespace

// Checks the step record alone, one call of next() per row. A failed load still goes on to
// connect, and a failed connect goes to reset rather than to fail, so another try can follow.
TEST(VPNStartStepTest, Transitions) {
    using S = VPNStartState;
    using F = VPNStartFailState;
    // Each row says where the record stands, how the step went, and what state and failure must
    // result. The rows for fail and done expect the state to stay and the earlier failTerminate to
    // survive; the other rows expect the old failure to be cleared or replaced.
    const struct {
        S from;
        bool success;
        S to;
        F failur;
    } rows[] = {
        {S::none, true, S::terminate, F::none},      {S::none, false, S::terminate, F::none},
        {S::terminate, true, S::info, F::none},      {S::terminate, false, S::fail, F::failTerminate},
        {S::info, true, S::load, F::none},           {S::info, false, S::fail, F::failInfo},
        {S::load, true, S::connect, F::none},        {S::load, false, S::connect, F::none},
        {S::connect, true, S::done, F::none},        {S::connect, false, S::reset, F::none},
        {S::reset, true, S::none, F::none},          {S::fail, true, S::fail, F::failTerminate},
        {S::done, false, S::done, F::failTerminate},
    };
    for (const auto& r : rows) {
        // Turns the row into one number for the failure output: the state times two, plus one for
        // success. A state with value 2 gives 4 for a failed step and 5 for a successful one.
        SCOPED_TRACE(static_cast<int>(r.from) * 2 + r.success);
        VPNStartStep step;
        step.setCurrent(S::terminate);
        step.next(false); // leaves failTerminate behind for the rows that keep it
        step.setCurrent(r.from);
        step.next(r.success);
        EXPECT_EQ(step.current(), r.to);
        EXPECT_EQ(step.failur(), r.failur);
    }

    // The fifth reset goes to fail and starts the count again; the message lasts until none moves.
    VPNStartStep step;
    // The message is set once, before the loop, to show that five resets leave it alone. The count
    // reads 1, 2, 3, 4 and then 0, as the fifth reset ends the tries and does not return to none.
    step.setFailurMessage("E01busy");
    for (int i = 1; i <= 5; ++i) {
        step.setCurrent(S::reset);
        step.next(true);
        EXPECT_EQ(step.countReset(), i == 5 ? 0 : i);
    }
    EXPECT_EQ(step.current(), S::fail);
    EXPECT_EQ(step.failur(), F::failReset);
    EXPECT_EQ(step.failurMessage(), "E01busy");
    step.setCurrent(S::none);
    step.next(true);
    EXPECT_EQ(step.failurMessage(), "");
    EXPECT_EQ(rawValue(F::failReset), "failReset");
}

// The notices reach a listener later, on the queue, in calling order, with what each carries; a
// listener whose observation went hears nothing more, also of calls made before it went.
TEST(ConnectNoticesTest, DeliversLaterOnTheQueueInOrderToListenersStillListening) {
    // This queue runs nothing by itself, so the test can look at heard between the calls and their
    // delivery.
    auto queue = std::make_shared<notify::ManualMainQueue>();
    ConnectNotices notices(queue);
    Strings heard, heardLate;
    test::NoticeLines all(
        notices, {"Connect_VPN_Status", "Complete_VPN", "Connect_VPN_Cancel", "List_Reset", "List_Refresh"},
        [&](std::string line) { heard.push_back(std::move(line)); });
    auto leaving = std::make_unique<test::NoticeLines>(notices, Strings{"List_Reset"},
                                                       [&](std::string line) { heardLate.push_back(line); });
    notices.connectVPNStatus(ConnectVPNStatus::connecting);
    notices.completeVPN(true, "198.51.100.7");
    // A disconnected notice can carry a failure name, an error or neither. This one has the name
    // and the next has the error, and the expected lines show that a missing part leaves no text.
    notices.connectVPNStatus(ConnectVPNStatus::disconnected, {std::string("failInfo"), nullptr});
    notices.connectVPNStatus(ConnectVPNStatus::disconnected,
                             {std::nullopt, std::make_exception_ptr(api::APIClientError::unauthorized())});
    notices.connectVPNCancel();
    notices.listReset();
    notices.listRefresh();
    EXPECT_TRUE(heard.empty()) << "never inline";
    // The second listener goes after listReset() was called but before the queue runs. Its notice
    // is already queued at that moment, so heardLate stays empty only if delivery checks again who
    // is listening.
    leaving.reset();
    queue->runPending();
    EXPECT_EQ(heard, (Strings{"Connect_VPN_Status connecting", "Complete_VPN true publicIP=198.51.100.7",
                              "Connect_VPN_Status disconnected failur=failInfo",
                              "Connect_VPN_Status disconnected error=APIClientError", "Connect_VPN_Cancel",
                              "List_Reset", "List_Refresh"}));
    EXPECT_TRUE(heardLate.empty());
}

// The raw texts must match in case: "IKEv2" is known while "ikev2" gives nullopt. The name sent to
// the API is a separate text, "ovpn" for OpenVPN. Without connection data no IKEv2 configuration
// is made.
TEST(VPNTypeTest, RawTexts) {
    EXPECT_EQ(vpnType("IKEv2"), VPNType::ikev2);
    EXPECT_EQ(vpnType("OpenVPN"), VPNType::openVPN);
    EXPECT_EQ(vpnType("ikev2"), std::nullopt);
    EXPECT_EQ(apiType(VPNType::openVPN), "ovpn");
    EXPECT_EQ(makeIKEv2Config(std::nullopt, "S1", {}), std::nullopt);
}

// Checks what one answer to a status request leads to, without a tunnel or a clock.
TEST(ConnectVPNPollTest, DecisionForEachAnswer) {
    using D = ConnectVPN::PollDecision;
    using R = OpenVPNMessageResponse;
    // The rows stand on both sides of each limit. A connecting answer fails at count 4 even when
    // its state is done, while done at count 3 completes. A reassarting answer already fails at
    // count 3. Answers that say nothing about progress, an error among them, keep the polling
    // going, but no answer at all fails.
    const struct {
        const char* name;
        std::optional<R> reply;
        D decision;
    } rows[] = {
        {"no answer", std::nullopt, D::fail},
        {"connecting, count 4", R::connecting(OpenVPNConnectState::info, 4), D::fail},
        {"connecting done, count 4", R::connecting(OpenVPNConnectState::done, 4), D::fail},
        {"connecting done, count 3", R::connecting(OpenVPNConnectState::done, 3), D::completeIfConnected},
        {"connecting fail, count 0", R::connecting(OpenVPNConnectState::fail, 0), D::fail},
        {"connecting info, count 3", R::connecting(OpenVPNConnectState::info, 3), D::keepPolling},
        {"reassarting, count 3", R::reassarting(3), D::fail},
        {"reassarting, count 2", R::reassarting(2), D::keepPolling},
        {"stop", R::stop(), D::fail},
        {"idle", R::idle(), D::keepPolling},
        {"disconnected", R::disconnected(), D::keepPolling},
        {"error", R::error(tunnel::OpenVPNConnectError::moduleError("x")), D::keepPolling},
        {"connectInfo", R::connectInfo({}), D::keepPolling},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(ConnectVPN::pollDecision(r.reply), r.decision);
    }
}

// The order of the checks is what this table guards: an IKEv2 time-out must be found as a time-out
// before the general IKEv2 case makes it quiet, and a refused save before that case too.
TEST(ConnectVPNClassifyTest, FirstMatchWins) {
    using K = ConnectVPN::ErrorHandling::Kind;
    // errorType and errorMessage are the texts of the report to the service, so they are empty in
    // the quiet and profileDenied rows. Errors without a text of their own fall under
    // NEVPNErrorDomain with "code:N" and the error's message, as in "code:2 refused" for a
    // connection that could not be made.
    const struct {
        const char* name;
        std::exception_ptr error;
        K kind;
        std::string errorType;
        std::string errorMessage;
    } rows[] = {
        {"refused refresh token", std::make_exception_ptr(api::APIClientError::unauthorized()), K::report,
         "Token Invaild", "Login Token Invaild"},
        {"IKEv2 time-out", std::make_exception_ptr(IKEv2Error::timeout()), K::report, "Connect Profile",
         "Profile Resd Timeout"},
        {"OpenVPN time-out", std::make_exception_ptr(tunnel::OpenVPNError::timeout()), K::report,
         "Connect Profile", "Profile Resd Timeout"},
        {"no connection data", std::make_exception_ptr(VPNConnectError::notFoundConnectInfo()), K::report,
         "Connect Info", "Connect Info is null"},
        {"cancelled wait", std::make_exception_ptr(Cancelled()), K::quiet, "", ""},
        {"cancelled request",
         std::make_exception_ptr(api::TransportError(api::TransportError::Code::cancelled, "cancelled")),
         K::quiet, "", ""},
        {"IKEv2 save refused",
         std::make_exception_ptr(IKEv2Error::failSaveProfile("[IKEv2] Failed save preferences")),
         K::profileDenied, "", ""},
        {"other IKEv2 error", std::make_exception_ptr(IKEv2Error::keychainGetPassword()), K::quiet, "", ""},
        {"VPN configuration refused",
         std::make_exception_ptr(
             netext::VPNError(netext::VPNError::Code::configurationReadWriteFailed, "permission denied")),
         K::profileDenied, "", ""},
        {"another user of the computer is connected",
         std::make_exception_ptr(
             netext::VPNError(netext::VPNError::Code::anotherUserConnected, "another user")),
         K::quiet, "", ""},
        {"VPN configuration invalid",
         std::make_exception_ptr(
             netext::VPNError(netext::VPNError::Code::configurationInvalid, "bad profile")),
         K::report, "NEVPNErrorDomain", "code:1 bad profile"},
        {"HTTP status", std::make_exception_ptr(api::APIClientError::httpErrorResponse(500)), K::report,
         "NEVPNErrorDomain", "code:1 " + std::string(api::APIClientError::httpErrorResponse(500).what())},
        {"no service", std::make_exception_ptr(VPNConnectError::notFoundService(VPNType::ikev2)), K::report,
         "NEVPNErrorDomain", "code:0 No IKEv2 service"},
        {"not connected",
         std::make_exception_ptr(api::TransportError(api::TransportError::Code::cannotConnect, "refused")),
         K::report, "NEVPNErrorDomain", "code:2 refused"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const auto h = ConnectVPN::classify(r.error);
        EXPECT_EQ(h.kind, r.kind);
        EXPECT_EQ(h.errorType, r.errorType);
        EXPECT_EQ(h.errorMessage, r.errorMessage);
    }
}

TEST_F(ConnectVPNTest, OpenVPNConnects) {
    // The replies are used in turn, one for each status request: idle and connecting info keep the
    // polling going, and connecting done ends it. That is why three requests and three 1 s pauses
    // are expected below.
    setSystem([](test::FakeSystem& s) {
        s.statusReplies = {reply(OpenVPNMessageResponse::idle()),
                           reply(OpenVPNMessageResponse::connecting(OpenVPNConnectState::info, 0)),
                           reply(OpenVPNMessageResponse::connecting(OpenVPNConnectState::done, 0))};
        // The address told to the screens comes from this answer. The Complete_VPN line must show
        // 198.51.100.99.
        s.connectInfoReply = reply(OpenVPNMessageResponse::connectInfo({"198.51.100.99", "", "", "", ""}));
    });
    make(ManualClock::Mode::automatic, true);
    run(VPNType::openVPN, "S1000001");
    EXPECT_EQ(notices_, (Strings{"Connect_VPN_Status connecting", "Complete_VPN true publicIP=198.51.100.99",
                                 "Connect_VPN_Status connected", "List_Reset"}));
    EXPECT_EQ(requests(), (Strings{"POST /api/v2/app/terminate", "POST /api/v2/app/connect"}));
    const auto first = service_.requests();
    // The device identifier goes with the terminate call of this static line and must not be sent
    // with the connect call.
    EXPECT_EQ(first[0]["body"]["deviceId"], "02:00:00:00:00:01");
    EXPECT_EQ(first[1]["body"]["type"], "ovpn");
    EXPECT_FALSE(first[1]["body"].contains("deviceId"));
    EXPECT_EQ(count("openVPN.message status"), 3);
    EXPECT_EQ(count("openVPN.setupProfile S1000001"), 1);
    EXPECT_EQ(connect_->step()->current(), VPNStartState::done);
    EXPECT_EQ(manager_->currentType(), VPNType::openVPN);
    EXPECT_FALSE(manager_->isNeedTerminated()); // a static line
    {
        // The configurations belong to the fake system, so reading them takes the same lock as
        // changing them.
        std::lock_guard lock(services_->system->mutex);
        EXPECT_EQ(services_->system->openVPNConfigs.back()->cryptionKey, std::string(32, '\7'));
    }
    // Disconnect of both kinds (the adopted OpenVPN service turns on-demand off first), the start's pause,
    // one pause before each of the three requests.
    EXPECT_EQ(clock_->sleeps(), (std::vector<Clock::Duration>{200ms, 1s, 200ms, 3s, 1s, 1s, 1s}));
    // The progress lines count the status requests. Three requests give numbers up to 3, and a
    // line with 4 would mean that the polling went on after the done answer.
    const auto log = sink_->text();
    EXPECT_NE(log.find("[Log] 🔵 connecting: 3"), std::string::npos);
    EXPECT_EQ(log.find("[Log] 🔵 connecting: 4"), std::string::npos);
    // The attempt's progress is routine: debug lines, never errors.
    for (const auto& record : sink_->records()) {
        if (record.message.starts_with("[Log] ")) {
            EXPECT_EQ(record.level, log::Level::debug) << record.message;
        }
    }
}

// A cancel comes from a stop, which ends the line: the cancelled attempt reports nothing connected,
// even with the tunnel already up, and stops what it started.
TEST_F(ConnectVPNTest, ACancelWhileTheTunnelIsAlreadyUpReportsNothingConnectedAndStopsIt) {
    // The single reply stays in force for all later requests, so the polling would go on by
    // itself. connectInfoReply is set although it must not be used, so that an attempt which
    // wrongly completes would show the address in its notice.
    setSystem([](test::FakeSystem& s) {
        s.statusReplies = {reply(OpenVPNMessageResponse::connecting(OpenVPNConnectState::info, 0))};
        s.connectInfoReply = reply(OpenVPNMessageResponse::connectInfo({"198.51.100.99", "", "", "", ""}));
    });
    make(ManualClock::Mode::manual);
    connect_->start(executor_, VPNType::openVPN, "S1000001", line("S1000001"), key_);
    // One status request has been answered at this point and the attempt sleeps before the second,
    // so the provider is started and the cancel meets the polling.
    waitBeforeStatusRequest(2);
    notices_hub_.connectVPNCancel();
    // The cancel notice is delivered through the queue like any other. Without this call the
    // attempt would not hear of it and the loop below would go on polling.
    queue_->runPending();
    // The clean-up sleeps on the manual clock, which this thread has to move. Waiting here
    // directly would block both sides, so the wait goes to a thread of its own.
    auto ended = std::async(std::launch::async, [this] { connect_->wait(); });
    // Each round gives the attempt 1 ms to end and otherwise moves time by 10 s, more than the
    // longest pause of 3 s, so one step is enough for whichever pause is running.
    while (ended.wait_for(1ms) != std::future_status::ready)
        if (clock_->waiting() > 0) clock_->advance(10s);
    queue_->runPending();
    EXPECT_EQ(notices_,
              (Strings{"Connect_VPN_Status connecting", "Complete_VPN false publicIP=", "List_Reset"}));
    // The address was not even asked for, so the cancel was seen before the step that completes a
    // connection.
    EXPECT_EQ(count("openVPN.message connectInfo"), 0);
    EXPECT_FALSE(manager_->hasCurrentVPN());
}

TEST_F(ConnectVPNTest, ThirtyRequestsThenTheSystemDecides) {
    // A reassarting answer with count 2 stays just below its limit, so no single answer ends the
    // polling, and a system status that stays connecting keeps the tunnel from counting as up.
    // What ends each try is the number of requests.
    setSystem([](test::FakeSystem& s) {
        s.statusReplies = {reply(OpenVPNMessageResponse::reassarting(2))};
        s.statusAfterStart = VPNStatus::connecting;
    });
    make(ManualClock::Mode::automatic, true);
    // Has to listen before the run, since a listener gets the notices made while it is there.
    test::EndedWith ended(notices_hub_);
    run(VPNType::openVPN, "S1000001");
    // Five cycles of thirty requests, each failure without a notice of its own, then fail: the
    // server did not answer, as the member is told.
    EXPECT_EQ(count("openVPN.message status"), 5 * 30);
    EXPECT_EQ(count("openVPN.message kill"), 5);
    EXPECT_EQ(notices_, (Strings{"Connect_VPN_Status connecting", "Connect_VPN_Status connecting",
                                 "Connect_VPN_Status connecting", "Connect_VPN_Status connecting",
                                 "Connect_VPN_Status connecting", "Complete_VPN false publicIP=",
                                 "Connect_VPN_Status disconnected error=NEVPNErrorDomain failur=failReset"}));
    // Five tries fail but the attempt ends once, so one error is expected. Rethrowing it is the
    // way to reach its type and the failure kind it carries.
    const auto errors = ended.errors();
    ASSERT_EQ(errors.size(), 1u);
    ASSERT_TRUE(errors[0]) << "no reason told";
    try {
        std::rethrow_exception(errors[0]);
    } catch (const netext::VPNError& e) {
        EXPECT_EQ(e.failure(), netext::FailureKind::peerNotResponding) << e.what();
    } catch (...) {
        ADD_FAILURE() << "no time-out told";
    }
    const auto log = sink_->text();
    EXPECT_NE(log.find("[Log] 🔵 connecting: 30"), std::string::npos);
    EXPECT_EQ(log.find("[Log] 🔵 connecting: 31"), std::string::npos);
}

TEST_F(ConnectVPNTest, FiveFailedConnectsOfADynamicLine) {
    // A stop answer fails the try at the first status request, so the five tries go by without
    // long polling.
    setSystem([](test::FakeSystem& s) { s.statusReplies = {reply(OpenVPNMessageResponse::stop())}; });
    make();
    run(VPNType::openVPN, "D2000001");
    // Each try makes the same three calls, the last of which gives the dynamic line back. After
    // the fifth come the error report and one more terminated call, which makes 5 x 3 + 2 = 17
    // requests.
    Strings expected;
    for (int i = 0; i < 5; ++i)
        expected.insert(expected.end(), {"POST /api/v2/app/terminate", "POST /api/v2/app/connect",
                                         "POST /api/v2/app/terminated"});
    expected.insert(expected.end(),
                    {"POST /api/v1/app/error Connect Retry Max", "POST /api/v2/app/terminated"});
    EXPECT_EQ(requests(), expected);
    // Five connecting notices, one for each try, and the two that end the attempt. The failed
    // tries in between must not add any.
    EXPECT_EQ(notices_.size(), 7u);
    EXPECT_EQ(notices_[5], "Complete_VPN false publicIP=");
    EXPECT_EQ(notices_[6], "Connect_VPN_Status disconnected failur=failReset");
    // The last terminated call was accepted, so the mark that the line still has to be reported is
    // gone.
    EXPECT_FALSE(manager_->isNeedTerminated());
    EXPECT_EQ(services_->journal->entries().back(), "openVPN.stopAndRemoveProfiles");
    EXPECT_EQ(connect_->step()->countReset(), 0);
}

// The provider's refusal of the server's profile can land while a status poll is in flight: the
// poll fails the try, and the reset's kill is what meets the refusal. Quiet there too: one try, no
// error report, the changing line reported ended, the error for the screens.
TEST_F(ConnectVPNTest, AProfileRefusalMetByTheResetEndsTheAttemptQuietly) {
    setSystem([](test::FakeSystem& s) { s.statusReplies = {reply(OpenVPNMessageResponse::stop())}; });
    // The failure is tied to the kill message, which the reset sends. The profile itself is set up
    // without trouble, so the try gets as far as the polling.
    services_->journal->failOn("openVPN.message kill", std::make_exception_ptr(netext::VPNError(
                                                           netext::VPNError::Code::configurationInvalid,
                                                           "the server's profile was refused")));
    make();
    run(VPNType::openVPN, "D2000001");
    // With the stop answer alone the test before this one needs five tries and an error report.
    // Here the three calls of a single try are the whole exchange.
    EXPECT_EQ(requests(), (Strings{"POST /api/v2/app/terminate", "POST /api/v2/app/connect",
                                   "POST /api/v2/app/terminated"}));
    EXPECT_EQ(count("openVPN.start"), 1);
    EXPECT_FALSE(manager_->isNeedTerminated());
    EXPECT_EQ(connect_->step()->current(), VPNStartState::done);
    EXPECT_EQ(notices_.back(), "Complete_VPN false publicIP=");
    EXPECT_NE(
        std::find(notices_.begin(), notices_.end(), "Connect_VPN_Status disconnected error=NEVPNErrorDomain"),
        notices_.end())
        << testing::PrintToString(notices_);
}

TEST_F(ConnectVPNTest, RefusalsGoToFailWithTheirReports) {
    // Each case describes what the service or the line lacks and what must follow. A null rule
    // leaves the local service answering as usual. noDevice and clearPublicIP together make a line
    // for which there is nothing to send in the terminate call, so its expected requests hold a
    // report and no terminate.
    const struct {
        const char* name;
        std::string subID;
        json rule;
        bool noDevice;
        bool clearPublicIP;
        Strings requests;
        // The failure named in the last notice, and below it the service's own words as the step
        // record keeps them: code and message joined without a space, "E01" and "busy" to
        // "E01busy". It is empty when the service sent none.
        std::string failur;
        std::string failurMessage;
        std::string warning; // the reason in the local log
    } cases[] = {
        {"terminate refused",
         "S1000001",
         {{"path", "/api/v2/app/terminate"},
          {"body", {{"status", false}, {"data", {{"code", "E01"}, {"message", "busy"}}}}}},
         false,
         false,
         {"POST /api/v2/app/terminate", "POST /api/v1/app/error Terminate Fail"},
         "failTerminate",
         "E01busy",
         "connecting S1000001 by ovpn failed: Terminate API is failed."},
        {"no device identifier, line without public IP",
         "S1000001",
         nullptr,
         true,
         true,
         {"POST /api/v1/app/error Service Info"},
         "failTerminate",
         "",
         "connecting S1000001 by ovpn failed: Unknown service type."},
        // The refusal says the dynamic line was not given: the mark set as the call went out goes
        // unreported.
        {"connect data refused",
         "D2000001",
         {{"path", "/api/v2/app/connect"}, {"statusFalse", true}},
         false,
         false,
         {"POST /api/v2/app/terminate", "POST /api/v2/app/connect", "POST /api/v1/app/error Connect Info"},
         "failInfo",
         "",
         "connecting D2000001 by ovpn failed: No connection information available."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one service, one notice list and one log, so what the case before left
        // must go first. A rule that stayed would refuse the next case's calls as well.
        service_.clearRequests();
        service_.clearRules();
        notices_.clear();
        sink_->clear();
        if (!c.rule.is_null()) service_.addRule(c.rule);
        device_ = c.noDevice ? std::nullopt : std::optional<std::string>("02:00:00:00:00:01");
        make();
        auto service = line(c.subID);
        if (c.clearPublicIP) service.publicIP.clear();
        // Started by hand and not through run(), which would look the line up again and so lose
        // the cleared public IP.
        connect_->start(executor_, VPNType::openVPN, c.subID, service, key_);
        connect_->wait();
        queue_->runPending();
        EXPECT_EQ(requests(), c.requests);
        EXPECT_EQ(notices_, (Strings{"Connect_VPN_Status connecting", "Complete_VPN false publicIP=",
                                     "Connect_VPN_Status disconnected failur=" + c.failur}));
        EXPECT_EQ(connect_->step()->failurMessage(), c.failurMessage);
        // Logged without the debug mode, once, at warning level.
        std::vector<std::string> warnings;
        // The whole list of warnings is compared, so a second warning for the same failure breaks
        // the test as much as a missing one.
        for (const auto& r : sink_->records())
            if (r.level == log::Level::warning) warnings.push_back(r.message);
        EXPECT_EQ(warnings, std::vector<std::string>{c.warning});
    }
}

TEST_F(ConnectVPNTest, ARefusedTokenIsReportedAndEndsTheAttempt) {
    // Every request is refused, the token refresh included; the report is still sent (and refused).
    service_.addRule({{"path", "*"}, {"status", 401}});
    make();
    run(VPNType::openVPN, "S1000001");
    // An attempt ended by an error tells disconnected first and Complete_VPN after it. One that
    // ends through the fail state, as in the refusals test, does it the other way round.
    EXPECT_EQ(notices_, (Strings{"Connect_VPN_Status connecting",
                                 "Connect_VPN_Status disconnected error=APIClientError",
                                 "Complete_VPN false publicIP="}));
    const auto report = lastReport();
    // The local service records a request before the answer matters, so the report can be read
    // here although it was answered with 401.
    EXPECT_EQ(report["errorType"], "Token Invaild");
    EXPECT_EQ(report["errorMessage"], "Login Token Invaild");
    EXPECT_EQ(report["subId"], "S1000001");
    EXPECT_NE(sink_->text().find("connecting S1000001 by ovpn failed: Token Invaild: Login Token Invaild"),
              std::string::npos);
}

TEST_F(ConnectVPNTest, ARefusedVPNConfigurationEndsQuietly) {
    // Two codes of the same error type, handled differently: configurationReadWriteFailed sends no
    // error report, while configurationInvalid sends one. Both end the attempt without a new try.
    const struct {
        const char* name;
        netext::VPNError::Code code;
        bool failTerminated; // the terminated report of the dynamic line fails
    } cases[] = {
        {"code 5, terminated report fails", netext::VPNError::Code::configurationReadWriteFailed, true},
        {"code 1", netext::VPNError::Code::configurationInvalid, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service_.clearRequests();
        service_.clearRules();
        notices_.clear();
        // New services drop the failure set by the case before as well as its journal. make()
        // afterwards builds the manager on them.
        services_ = std::make_shared<test::FakeVPNServices>();
        services_->journal->failOn("openVPN.setupProfile D2000001",
                                   std::make_exception_ptr(netext::VPNError(c.code, "refused")));
        if (c.failTerminated) service_.addRule({{"path", "/api/v2/app/terminated"}, {"status", 500}});
        make();
        run(VPNType::openVPN, "D2000001");
        EXPECT_EQ(connect_->step()->current(), VPNStartState::done);
        // The mark is cleared by an accepted terminated call. In the first case that call gets a
        // 500, so the line stays marked and can still be reported later.
        EXPECT_EQ(manager_->isNeedTerminated(), c.failTerminated);
        const auto all = requests();
        const bool denied = c.code == netext::VPNError::Code::configurationReadWriteFailed;
        EXPECT_EQ(std::count(all.begin(), all.end(), "POST /api/v1/app/error NEVPNErrorDomain"),
                  denied ? 0 : 1);
        // The none state's disconnect removed the adopted service once; only the error path removes again.
        EXPECT_EQ(count("openVPN.stopAndRemoveProfiles"), denied ? 1 : 2);
        if (denied) {
            EXPECT_EQ(notices_, (Strings{"Connect_VPN_Status connecting", "Complete_VPN false publicIP=",
                                         "Connect_VPN_Status disconnected error=NEVPNErrorDomain"}));
            // The last pause is 200 ms, as at the end of the first disconnect, and not the 3 s
            // start pause: the refused profile ended the attempt before anything was started.
            EXPECT_EQ(clock_->sleeps().back(), 200ms);
        } else {
            EXPECT_EQ(lastReport()["errorMessage"], "code:1 refused");
            EXPECT_EQ(notices_, (Strings{"Connect_VPN_Status connecting",
                                         "Connect_VPN_Status disconnected error=NEVPNErrorDomain",
                                         "Complete_VPN false publicIP="}));
        }
    }
}

// vpnd refuses the start while another user's tunnel runs: one try, no reset and no report, and the
// error reaches the screens.
TEST_F(ConnectVPNTest, AStartRefusedForAnotherUsersTunnelEndsTheAttemptAtOnce) {
    // Runs both kinds through the same checks. The journal name of the start serves to plant the
    // failure, to count the tries and to label the case.
    for (const auto& [type, start] :
         {std::pair{VPNType::openVPN, "openVPN.start"}, std::pair{VPNType::ikev2, "ikev2.start"}}) {
        SCOPED_TRACE(start);
        service_.clearRequests();
        notices_.clear();
        services_ = std::make_shared<test::FakeVPNServices>();
        services_->journal->failOn(start, std::make_exception_ptr(netext::VPNError(
                                              netext::VPNError::Code::anotherUserConnected, "another user")));
        make();
        run(type, "S1000001");
        EXPECT_EQ(count(start), 1);
        // The last terminate gives the static line back after the refused start. A report to the
        // error path would appear in this list, so its absence is checked too.
        EXPECT_EQ(requests(), (Strings{"POST /api/v2/app/terminate", "POST /api/v2/app/connect",
                                       "POST /api/v2/app/terminate"}));
        EXPECT_EQ(notices_, (Strings{"Connect_VPN_Status connecting",
                                     "Connect_VPN_Status disconnected error=NEVPNErrorDomain",
                                     "Complete_VPN false publicIP="}));
        EXPECT_EQ(connect_->step()->current(), VPNStartState::done);
    }
}

TEST_F(ConnectVPNTest, IKEv2IsWaitedForWhileComingUpAndFailsWhenItNeverComesUp) {
    // One manager serves all three runs, so its journal goes on growing. That is why starts are
    // counted from startsBefore, while notices and requests are cleared between the runs.
    make();
    run(VPNType::ikev2, "S1000001");
    EXPECT_EQ(notices_, (Strings{"Connect_VPN_Status connecting", "Complete_VPN true publicIP=203.0.113.10",
                                 "Connect_VPN_Status connected", "List_Reset"}));
    EXPECT_EQ(service_.requests()[1]["body"]["type"], "ikev2");

    // Still connecting for a few reads after the start, as while the service waits for the
    // tunnel's DNS: one start, no reset, connected.
    notices_.clear();
    service_.clearRequests();
    const auto startsBefore = count("ikev2.start");
    // For three reads the status is still connecting, then the tunnel is up. An attempt that took
    // the first read as final would reset and start again, which the count of starts would show.
    setSystem([](test::FakeSystem& s) { s.ikev2ConnectingReads = 3; });
    run(VPNType::ikev2, "S1000001");
    EXPECT_EQ(count("ikev2.start"), startsBefore + 1);
    EXPECT_EQ(requests(), (Strings{"POST /api/v2/app/terminate", "POST /api/v2/app/connect"}));
    EXPECT_EQ(notices_, (Strings{"Connect_VPN_Status connecting", "Complete_VPN true publicIP=203.0.113.10",
                                 "Connect_VPN_Status connected", "List_Reset"}));

    notices_.clear();
    service_.clearRequests();
    // Now the status stays connecting for good, so the wait runs out in each try.
    setSystem([](test::FakeSystem& s) {
        s.ikev2ConnectingReads = 0;
        s.ikev2StatusAfterStart = VPNStatus::connecting;
    });
    run(VPNType::ikev2, "S1000001");
    // One start belongs to the run before and five to this one, the number of tries after which
    // the step record goes to fail.
    EXPECT_EQ(count("ikev2.start"), startsBefore + 1 + 5);
    EXPECT_EQ(notices_[1], "Complete_VPN false publicIP=");
    EXPECT_EQ(notices_[2], "List_Reset");
    EXPECT_EQ(notices_.back(), "Connect_VPN_Status disconnected failur=failReset");
}

// A try the service ends with a reason is followed through its end (the reason comes with
// "disconnected", after "disconnecting"), and the attempt's failure carries it; its log line too.
TEST_F(ConnectVPNTest, AFailedIKEv2StartEndsWithTheServicesReason) {
    const std::string why = "The network settings were not applied: cannot open /etc/resolv.conf";
    // The first three reads show the service on its way down and the later ones show it
    // disconnected, with the reason. An attempt that gave up at disconnecting would end without
    // that reason.
    setSystem([&](test::FakeSystem& s) {
        s.ikev2ConnectingReads = 3;
        s.ikev2StatusWhileSettling = VPNStatus::disconnecting;
        s.ikev2StatusAfterStart = VPNStatus::disconnected;
        s.ikev2FailureReason = why;
    });
    make();
    test::EndedWith ended(notices_hub_);
    run(VPNType::ikev2, "S1000001");
    EXPECT_EQ(notices_.back(), "Connect_VPN_Status disconnected error=NEVPNErrorDomain failur=failReset");
    const auto errors = ended.errors();
    ASSERT_EQ(errors.size(), 1u);
    ASSERT_TRUE(errors[0]);
    // The text must arrive unchanged, without a prefix added on its way through the five tries,
    // because this is what the member reads.
    EXPECT_EQ(describeError(errors[0]).description, why);
    EXPECT_NE(sink_->text().find("Maximum reconnection attempts reached. (last: " + why + ")"),
              std::string::npos)
        << sink_->text();
}

// The kind of failure the service tells decides: a refusal (the password, the server's
// certificate) ends the attempt at that try, with its reason and nothing reported; anything else
// is tried again, five times in all.
TEST_F(ConnectVPNTest, AnIKEv2RefusalEndsTheAttemptAtOnceAndOtherFailuresAreTriedAgain) {
    using netext::FailureKind;
    const std::string why = "initiate failed: establishing CHILD_SA 'vorka-1000' failed";
    make();
    // Each kind stands with the number of starts it allows: 1 where trying again would meet the
    // same refusal, 5 where the next try may go better.
    for (const auto& [kind, starts] : {std::pair{FailureKind::authenticationRefused, 1},
                                       {FailureKind::certificateNotTrusted, 1},
                                       {FailureKind::settingsUnusable, 1},
                                       {FailureKind::settingsNotApplied, 5},
                                       {FailureKind::peerNotResponding, 5},
                                       {FailureKind::other, 5}}) {
        SCOPED_TRACE(std::string(netext::failureKindName(kind)));
        setSystem([&](test::FakeSystem& s) {
            s.ikev2StatusAfterStart = VPNStatus::disconnected;
            s.ikev2FailureReason = why;
            s.ikev2FailureKind = kind;
        });
        notices_.clear();
        service_.clearRequests();
        // Starts are counted for each kind on its own, and one manager runs them all, so the
        // journal is emptied each time. The listener below is also new in each round, which keeps
        // its errors to one.
        services_->journal->clear();
        test::EndedWith ended(notices_hub_);
        run(VPNType::ikev2, "S1000001");
        EXPECT_EQ(count("ikev2.start"), starts);
        const auto errors = ended.errors();
        ASSERT_EQ(errors.size(), 1u);
        ASSERT_TRUE(errors[0]);
        EXPECT_EQ(describeError(errors[0]).description, why);
        try {
            std::rethrow_exception(errors[0]);
        } catch (const netext::VPNError& e) {
            // The kind has to survive the tries as a value of its own. The description is the same
            // text for all six kinds, so it could not tell them apart.
            EXPECT_EQ(e.failure(), kind) << "the member is told by the kind";
        }
        // A refusal leaves through the error path, whose last notice is Complete_VPN. The kinds
        // that use up their tries leave through the fail state, whose last notice is disconnected
        // with failReset.
        if (starts == 1) {
            EXPECT_EQ(notices_.back(), "Complete_VPN false publicIP=");
            EXPECT_EQ(requests(), (Strings{"POST /api/v2/app/terminate", "POST /api/v2/app/connect",
                                           "POST /api/v2/app/terminate"}));
            try {
                std::rethrow_exception(errors[0]);
            } catch (const netext::VPNError& e) {
                // The code is the one that leads to an error report when the profile set-up fails
                // with it, yet the request list above holds no report. The code alone therefore
                // does not decide whether something is reported.
                EXPECT_EQ(e.code(), netext::VPNError::Code::configurationInvalid);
            }
        } else {
            EXPECT_EQ(notices_.back(),
                      "Connect_VPN_Status disconnected error=NEVPNErrorDomain failur=failReset");
        }
    }
}

TEST_F(ConnectVPNTest, TheCancelNoticeCancelsTheRunningAttempt) {
    make(ManualClock::Mode::manual);
    connect_->start(executor_, VPNType::ikev2, "S1000001", line("S1000001"), std::nullopt);
    // Let the disconnect's pauses pass until the attempt waits in the start's pause.
    for (auto pause = nextPause(); pause != 3s; pause = nextPause())
        clock_->advance(pause);
    notices_hub_.connectVPNCancel();
    queue_->runPending();
    // Time is not moved after the cancel, so this wait can only return because the cancel itself
    // wakes the attempt from its 3 s pause.
    connect_->wait();
    queue_->runPending();
    EXPECT_EQ(notices_,
              (Strings{"Connect_VPN_Status connecting", "Connect_VPN_Status disconnected error=Cancelled",
                       "Complete_VPN false publicIP="}));
    // The last entry is the removal, so the attempt cleans up the IKEv2 service although its start
    // pause was not over.
    EXPECT_EQ(services_->journal->entries().back(), "ikev2.stopAndRemove");
    EXPECT_EQ(requests(), (Strings{"POST /api/v2/app/terminate", "POST /api/v2/app/connect",
                                   "POST /api/v2/app/terminate"})); // no report; the static line released
}

// A flow runs its attempt on its own thread: the call ends with the attempt, and the flow's stop
// cancels it as the cancel notice does.
TEST_F(ConnectVPNTest, AnAttemptRunOnTheCallersThreadIsCancelledByTheCallersStop) {
    make(ManualClock::Mode::manual);
    std::stop_source flow;
    // runHere() returns when the attempt has ended, so it needs a thread of its own here while the
    // test moves the clock and asks for the stop.
    auto attempt = std::async(std::launch::async, [&] {
        connect_->runHere(VPNType::ikev2, "S1000001", line("S1000001"), std::nullopt, flow.get_token());
    });
    for (auto pause = nextPause(); pause != 3s; pause = nextPause())
        clock_->advance(pause);
    flow.request_stop();
    // Waits for the end and passes on an exception from the attempt, which would otherwise be lost
    // with the thread.
    attempt.get();
    queue_->runPending();
    EXPECT_EQ(notices_,
              (Strings{"Connect_VPN_Status connecting", "Connect_VPN_Status disconnected error=Cancelled",
                       "Complete_VPN false publicIP="}));
    EXPECT_EQ(services_->journal->entries().back(), "ikev2.stopAndRemove");
}

// A stop that came while the flow was still checking the line had nothing to cancel: the attempt the
// flow asks for afterwards does not begin. One asked for with the count as it is runs.
TEST_F(ConnectVPNTest, ARunAskedForAfterACancelSinceThePressStartsNothing) {
    make(ManualClock::Mode::automatic);
    // The count of cancels as it was at the press. The caller hands it to runHere(), which
    // compares it with the count at that time: the cancel below raises it, so the two differ and
    // nothing begins.
    const auto atPress = connect_->cancels();
    connect_->cancel();
    connect_->runHere(VPNType::ikev2, "S1000001", line("S1000001"), std::nullopt, {}, atPress);
    queue_->runPending();
    // Not even a connecting notice may appear, or a screen would show an attempt that does not
    // exist.
    EXPECT_TRUE(notices_.empty());
    EXPECT_TRUE(services_->journal->entries().empty());
    EXPECT_TRUE(requests().empty());

    // With the present count the same call runs to its end, so an earlier cancel does not block
    // later attempts.
    connect_->runHere(VPNType::ikev2, "S1000001", line("S1000001"), std::nullopt, {}, connect_->cancels());
    queue_->runPending();
    EXPECT_NE(std::find(notices_.begin(), notices_.end(), "Connect_VPN_Status connected"), notices_.end())
        << testing::PrintToString(notices_);
}

// The provider started for an OpenVPN attempt would go on trying and bring the tunnel up later: a cancel
// while the tunnel is still coming up ends the attempt as before (the screen offers "Connect" again),
// then stops and removes what it started.
TEST_F(ConnectVPNTest, ACancelWhileTheTunnelComesUpStopsTheProviderItStarted) {
    // The provider keeps answering that it is connecting and the system agrees, so the cancel
    // meets a tunnel that is not up but has a running provider behind it.
    setSystem([](test::FakeSystem& s) {
        s.statusReplies = {reply(OpenVPNMessageResponse::connecting(OpenVPNConnectState::info, 0))};
        s.statusAfterStart = VPNStatus::connecting;
    });
    make(ManualClock::Mode::manual);
    connect_->start(executor_, VPNType::openVPN, "S1000001", line("S1000001"), key_);
    waitBeforeStatusRequest(2);
    // The first disconnect of the attempt may have removed profiles already. Cleared here, the
    // journal can show such an entry only if the clean-up after the cancel made it.
    services_->journal->clear();
    notices_hub_.connectVPNCancel();
    queue_->runPending();
    // The clean-up's own pauses pass as they come.
    auto ended = std::async(std::launch::async, [this] { connect_->wait(); });
    while (ended.wait_for(1ms) != std::future_status::ready)
        if (clock_->waiting() > 0) clock_->advance(10s);
    queue_->runPending();
    // A cancel in the start pause tells disconnected with the error Cancelled. Once the polling
    // runs, the same cancel ends with Complete_VPN false and List_Reset.
    EXPECT_EQ(notices_,
              (Strings{"Connect_VPN_Status connecting", "Complete_VPN false publicIP=", "List_Reset"}));
    const auto journal = services_->journal->entries();
    EXPECT_NE(std::find(journal.begin(), journal.end(), "openVPN.stopAndRemoveProfiles"), journal.end())
        << testing::PrintToString(journal);
    EXPECT_FALSE(manager_->hasCurrentVPN());
    EXPECT_EQ(requests(), (Strings{"POST /api/v2/app/terminate", "POST /api/v2/app/connect",
                                   "POST /api/v2/app/terminate"})); // no report; the static line released
}

// The same cancel for a changing line, which the service assigned at the connect call: it hears of
// the end. A cancel that keeps a connected line (the app quitting) leaves a line vpnd reports
// connected up and unreported, as a completed one; one not up yet it ends as any cancel does. A quit
// after the member's cancel keeps nothing: the cancel came first.
TEST_F(ConnectVPNTest, ACancelledChangingLineIsReportedUnlessAQuitLeavesItConnected) {
    using When = ConnectVPN::WhenConnected;
    // status is what the system says after the start, when is the first cancel and then an
    // optional second one. ended says whether the line must be taken down. Of the six cases only a
    // lone quit on a connected line leaves it up; as soon as one of the cancels is a stop, in
    // either order, the line ends.
    const struct {
        const char* name;
        VPNStatus status;
        When when;
        bool ended;
        std::optional<When> then = std::nullopt;
    } cases[] = {
        {"cancel, coming up", VPNStatus::connecting, When::stop, true},
        {"cancel, connected", VPNStatus::connected, When::stop, true},
        {"quit, coming up", VPNStatus::connecting, When::keep, true},
        {"quit, connected", VPNStatus::connected, When::keep, false},
        {"cancel, then a quit, connected", VPNStatus::connected, When::stop, true, When::keep},
        {"quit, then a cancel, connected", VPNStatus::connected, When::keep, true, When::stop},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service_.clearRequests();
        notices_.clear();
        services_ = std::make_shared<test::FakeVPNServices>();
        setSystem([&](test::FakeSystem& s) {
            s.statusReplies = {reply(OpenVPNMessageResponse::connecting(OpenVPNConnectState::info, 0))};
            s.statusAfterStart = c.status;
        });
        pausesSeen_ = 0;
        make(ManualClock::Mode::manual);
        // Receives what runHere() returns: a line when one stays connected, nothing when the
        // attempt was ended. It is written by the other thread, so it may be read once ended is
        // ready.
        std::optional<api::ServiceModel> completed;
        auto ended = std::async(std::launch::async, [&] {
            completed = connect_->runHere(VPNType::openVPN, "D2000001", line("D2000001"), key_, {});
        });
        waitBeforeStatusRequest(2);
        services_->journal->clear();
        connect_->cancel(c.when);
        // Follows the first cancel at once, while the clock stands still, so the attempt meets
        // both before it can get through another pause.
        if (c.then) connect_->cancel(*c.then);
        while (ended.wait_for(1ms) != std::future_status::ready)
            if (clock_->waiting() > 0) clock_->advance(10s);
        queue_->runPending();
        // The journal was emptied just before the cancel, so a removal found here is the work of
        // the clean-up. More than zero is enough, as the number does not matter.
        EXPECT_EQ(count("openVPN.stopAndRemoveProfiles") > 0, c.ended)
            << testing::PrintToString(services_->journal->entries());
        EXPECT_EQ(manager_->hasCurrentVPN(), !c.ended);
        Strings expected{"POST /api/v2/app/terminate", "POST /api/v2/app/connect"};
        if (c.ended) expected.push_back("POST /api/v2/app/terminated");
        EXPECT_EQ(requests(), expected);
        EXPECT_EQ(manager_->isNeedTerminated(), !c.ended) << "the mark stays while the line runs";
        EXPECT_EQ(completed.has_value(), !c.ended);
        // Even a line that a quit leaves connected is not told as completed: the attempt was
        // cancelled before it asked for the address.
        EXPECT_EQ(std::count(notices_.begin(), notices_.end(), "Complete_VPN true publicIP=198.51.100.99"),
                  0);
    }
}

TEST_F(ConnectVPNTest, ANewStartBeginsAfterTheOldAttemptHasEnded) {
    make(ManualClock::Mode::manual);
    connect_->start(executor_, VPNType::ikev2, "S1000001", line("S1000001"), std::nullopt);
    for (auto pause = nextPause(); pause != 3s; pause = nextPause())
        clock_->advance(pause);
    // Kept before the second start, because step() gives the record of the newest attempt from
    // then on and the old one could no longer be watched.
    const auto oldStep = connect_->step();
    connect_->start(executor_, VPNType::ikev2, "S1000001", line("S1000001"), std::nullopt);
    EXPECT_NE(connect_->step(), oldStep); // a step record of its own
    // Time moves only once the old attempt has seen its cancellation.
    for (int i = 0; i < 2000 && oldStep->current() != VPNStartState::done; ++i)
        std::this_thread::sleep_for(1ms);
    // The new attempt's pauses pass as they come until it has connected.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    // Limited by real time, as the test moves the clock blindly here: it steps 10 s whenever
    // something sleeps and does not look at which pause it is.
    while (connect_->step()->current() != VPNStartState::done &&
           std::chrono::steady_clock::now() < deadline) {
        if (clock_->waiting() > 0) clock_->advance(10s);
        std::this_thread::sleep_for(1ms);
    }
    connect_->wait();
    queue_->runPending();
    // All three notices of the old attempt stand before the first of the new one. If the two
    // overlapped, the late Complete_VPN false of the old attempt could wipe out the new connection
    // on the screens.
    EXPECT_EQ(
        notices_,
        (Strings{"Connect_VPN_Status connecting", "Connect_VPN_Status disconnected error=Cancelled",
                 "Complete_VPN false publicIP=", "Connect_VPN_Status connecting",
                 "Complete_VPN true publicIP=203.0.113.10", "Connect_VPN_Status connected", "List_Reset"}));
    EXPECT_EQ(oldStep->current(), VPNStartState::done);
}
