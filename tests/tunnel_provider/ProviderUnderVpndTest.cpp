/*
 * Runs the provider testbed as a child of vpnd, with a local service as its server, and checks
 * what a connection does from the app's start call to its end. A test first brings up a daemon,
 * which yields the client and the hand-off folder, then seals a refresh token into that folder,
 * saves a profile with the same key and starts the tunnel. Results are observed from outside the
 * provider: connection status, message replies, the status file, the daemon's child list and the
 * requests the service recorded. Environment variables that script the testbed have to be set
 * before the daemon starts.
 */
#include "tests/support/LocalService.h"
#include "tests/support/TempFolder.h"
#include "tests/vpnd/InProcessVpnd.h"
#include "tests/vpnd/VpndTestBed.h"

#include "platform/netext/ProviderProtocol.h"
#include "platform/netext/TunnelProfile.h"
#include "platform/netext/TunnelProviderManager.h"
#include "platform/netext/VPNError.h"
#include "platform/netext/VpndClient.h"
#include "tunnel/store/KeychainStorage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

using namespace vorka;
using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// The real provider program under a vorka-vpnd of its own, against the local service.
class ProviderUnderVpnd : public ::testing::Test {
protected:
    // setenv lasts for the whole test process, so the variables one test sets are cleared here, or
    // the next test's provider would refuse credentials or hold a write too.
    void SetUp() override {
        ::setenv("VORKA_CA_FILE", service_.caFile().c_str(), 1);
        ::unsetenv("VORKA_TEST_REFUSALS");
        ::unsetenv("VORKA_TEST_HELD_WRITE");
    }
    // The client goes before the daemon it is connected to. Resetting an empty pointer does
    // nothing, so this also serves tests that used only one kind of daemon or have already reset
    // theirs.
    void TearDown() override {
        client_.reset();
        inProcess_.reset();
        bed_.reset();
    }

    // vpnd talks to the local service; the app learns its hand-off folder from vpnd.
    std::map<std::string, std::string> options() const {
        return {{"--provider", PROVIDER_TESTBED_PATH},
                {"--message-timeout-ms", "2000"},
                {"--stop-grace-ms", "2000"},
                {"--api-base-url", service_.baseURL()}};
    }
    // Entries in extra replace the defaults of the same name. The order matters: the daemon gives
    // the socket path, and the client on that socket gives the folder.
    void startDaemon(const std::map<std::string, std::string>& extra = {}, const std::string& logPath = {}) {
        auto all = options();
        for (const auto& [key, value] : extra)
            all[key] = value;
        bed_ = std::make_unique<test::VpndTestBed>(all, logPath);
        client_ = std::make_shared<netext::VpndClient>(bed_->socketPath());
        folder_ = client_->handoffFolder();
    }
    // The daemon's core in this process, where the test plays logind.
    void startInProcess() {
        // bed_ stays null on this path, so children(), which asks bed_ for its pid, cannot be used
        // after it.
        inProcess_ = std::make_unique<test::InProcessVpnd>(options());
        client_ = std::make_shared<netext::VpndClient>(inProcess_->socketPath());
        folder_ = client_->handoffFolder();
    }
    // Plays the app's part: the token is sealed under key_, the key that saveProfile puts into the
    // profile, so the provider can open it. It needs folder_, so a daemon must have been started
    // before.
    void handOver(const std::string& refreshToken) {
        tunnel::KeychainStorage app(folder_.string());
        app.configure("VORKA", "group.app.vorka.client", key_, false);
        app.saveRefreshToken(refreshToken);
    }
    // The change callback runs after the defaults are set and just before the save, so a test can
    // remove or replace any of them.
    std::shared_ptr<netext::TunnelProviderManager>
    saveProfile(const std::string& subID,
                const std::function<void(netext::TunnelProviderManager&)>& change = {}) {
        auto manager = std::make_shared<netext::TunnelProviderManager>(client_);
        netext::TunnelProviderProtocol protocol;
        protocol.serverAddress = "127.0.0.1";
        protocol.username = subID + "-user";
        protocol.providerBundleIdentifier = "app.vorka.client.systemextension";
        protocol.providerConfiguration = {
            {"subID", subID},
            {"secAutoConnect", 10},
            {"isDebugMode", true},
            {"isSystemextension", true},
            // What a member may save: it never chooses the server the provider talks to.
            {"baseURL", "http://127.0.0.1:" + std::to_string(rogue_.port())},
            {"cryptionKey", netext::dataValue(std::string(key_.begin(), key_.end()))},
            {"appName", "VORKA"},
            {"os", "mac"}};
        manager->setProtocolConfiguration(protocol);
        manager->setLocalizedDescription(subID);
        manager->setEnabled(true);
        if (change) change(*manager);
        manager->saveToPreferences();
        return manager;
    }
    // Polls every 20 ms and checks once more after the deadline, so a condition that came true
    // during the last sleep still counts. The timeout does not interrupt a condition that itself
    // blocks.
    static bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 15s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            if (condition()) return true;
            std::this_thread::sleep_for(20ms);
        }
        return condition();
    }
    // Keeps only the app and version calls, in the order the service recorded them, as "GET
    // /api/v1/config/version/mac". Other requests are dropped so that tests can compare exact
    // lists.
    std::vector<std::string> operations() const {
        std::vector<std::string> out;
        for (const auto& r : service_.requests()) {
            const std::string path = r["path"];
            if (path.find("/app/") != std::string::npos || path.find("/config/version") != std::string::npos)
                out.push_back(r["method"].get<std::string>() + " " + path);
        }
        return out;
    }
    // A file that does not exist yet reads as empty text, so this can be polled from the moment
    // the tunnel starts.
    std::string statusFile() const {
        std::ifstream in(folder_ / "status.data");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The daemon's child processes.
    std::string children() const {
        // The kernel lists the pids of the main thread's children here on one line. A child that
        // has exited stays listed until it is reaped, so empty text means that it is gone
        // entirely.
        std::ifstream in("/proc/" + std::to_string(bed_->pid()) + "/task/" + std::to_string(bed_->pid()) +
                         "/children");
        std::string text;
        std::getline(in, text);
        return text;
    }

    test::LocalService service_{test::LocalService::readState(VORKA_LOCAL_SERVICE_STATE)};
    // Its port goes into the profile's baseURL, so a provider that followed the profile would
    // leave its requests here.
    test::LocalService rogue_{test::LocalService::readState(VORKA_LOCAL_SERVICE_STATE)};
    crypto::Bytes key_ = crypto::CryptionManager::keyData(crypto::CryptionManager::generateKey());
    fs::path folder_;
    // A test uses one of these two daemons; the other pointer stays null.
    std::unique_ptr<test::VpndTestBed> bed_;
    std::unique_ptr<test::InProcessVpnd> inProcess_;
    std::shared_ptr<netext::VpndClient> client_;
};

} // namespace

TEST_F(ProviderUnderVpnd, ConnectsAfterTheVersionCallAndTheWaitThenDiesOnKill) {
    startDaemon();
    handOver(service_.issueRefreshToken("main01"));
    auto manager = saveProfile("S1000001");
    const auto started = std::chrono::steady_clock::now();
    manager->connection().startVPNTunnel();

    // During the wait after the version call the provider answers "idle".
    ASSERT_TRUE(waitFor([&] { return !operations().empty(); }));
    // No answer comes back until the provider is up, so the message is repeated until there is
    // one. The single operation checked below shows that the answer came during the wait, before
    // the next call.
    std::optional<std::string> answer;
    ASSERT_TRUE(waitFor(
        [&] { return (answer = manager->connection().sendProviderMessage("\"status\"")).has_value(); }));
    EXPECT_EQ(answer, R"({"idle":{}})");
    EXPECT_EQ(operations(), std::vector<std::string>{"GET /api/v1/config/version/mac"});

    ASSERT_TRUE(waitFor([&] { return manager->connection().status() == netext::VPNStatus::connected; }));
    // The clock was read before the start, so the time covers the version call, the wait and the
    // connecting; less than 3 s would mean that the wait was cut short.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 3s);
    EXPECT_EQ(operations(),
              (std::vector<std::string>{"GET /api/v1/config/version/mac", "GET /api/v1/app/restart/status",
                                        "GET /api/v2/app/service/S1000001", "POST /api/v2/app/terminate",
                                        "POST /api/v2/app/connect"}));
    EXPECT_EQ(manager->connection().sendProviderMessage("\"status\""),
              R"({"connecting":{"step":"done","count":0}})");
    EXPECT_EQ(statusFile(), "idle");

    EXPECT_TRUE(rogue_.requests().empty());

    // The provider ends instead of replying, hence no answer. The status and the child list are
    // polled separately, as the two need not change at the same moment.
    EXPECT_EQ(manager->connection().sendProviderMessage("\"kill\""), std::nullopt);
    EXPECT_TRUE(waitFor([&] { return manager->connection().status() == netext::VPNStatus::disconnected; }));
    EXPECT_TRUE(waitFor([&] { return children().empty(); })) << children();
}

// The provider ends while another of its threads is in the middle of a write to the hand-off
// folder (held in fsync by the testbed): the write's temporary goes with it.
TEST_F(ProviderUnderVpnd, AnExitInTheMiddleOfAWriteLeavesNoTemporary) {
    const test::TempFolder temp("vorka-held-write");
    const std::string parent = (temp.path() / "handoff").string();
    // vpnd names the folder after the user's id inside the parent it is given. The path is worked
    // out here because the variable must be set before the daemon starts, and the ASSERT below
    // confirms it.
    const std::string folder = parent + "/" + std::to_string(::geteuid());
    ::setenv("VORKA_TEST_HELD_WRITE", folder.c_str(), 1);
    startDaemon({{"--handoff-dir", parent}});
    ASSERT_EQ(folder_, fs::path(folder));
    handOver(service_.issueRefreshToken("main01"));
    auto manager = saveProfile("S1000001");
    manager->connection().startVPNTunnel();
    // rfind at position 0 is a prefix test that adds 1 for a match: ".held.data.x" counts, the
    // finished "held.data" does not.
    const auto temporaries = [&] {
        int count = 0;
        for (const auto& entry : fs::directory_iterator(folder_))
            count += entry.path().filename().string().rfind(".held.data.", 0) == 0;
        return count;
    };
    // Stopping before the temporary exists would let the test pass without any write having been
    // interrupted.
    ASSERT_TRUE(waitFor([&] { return temporaries() == 1; }));
    manager->connection().stopVPNTunnel();
    EXPECT_TRUE(waitFor([&] { return manager->connection().status() == netext::VPNStatus::disconnected; }));
    // The folder is counted only once the process is gone, since the temporary may remain until
    // the very end of its exit.
    ASSERT_TRUE(waitFor([&] { return children().empty(); })) << children();
    EXPECT_EQ(temporaries(), 0);
    EXPECT_FALSE(fs::exists(folder_ / "held.data"));
    // temp is local and is destroyed at the end of this body, before TearDown runs, so the client
    // and the daemon using that folder have to end first.
    client_.reset();
    bed_.reset();
}

TEST_F(ProviderUnderVpnd, FiveRefusalsOfADynamicLineSendTheTerminatedReport) {
    ::setenv("VORKA_TEST_REFUSALS", "5", 1);
    startDaemon();
    handOver(service_.issueRefreshToken("main01"));
    auto manager = saveProfile("D2000001");
    manager->connection().startVPNTunnel();
    ASSERT_TRUE(waitFor([&] { return manager->connection().status() == netext::VPNStatus::connected; }, 20s));
    // Five refusals use up the credentials of the first connect: one terminated report follows,
    // then a second terminate and connect. The count in the reply is therefore 1, where a run
    // without refusals gives 0.
    EXPECT_EQ(operations(),
              (std::vector<std::string>{"GET /api/v1/config/version/mac", "GET /api/v1/app/restart/status",
                                        "GET /api/v2/app/service/D2000001", "POST /api/v2/app/terminate",
                                        "POST /api/v2/app/connect", "POST /api/v2/app/terminated",
                                        "POST /api/v2/app/terminate", "POST /api/v2/app/connect"}));
    EXPECT_EQ(manager->connection().sendProviderMessage("\"status\""),
              R"({"connecting":{"step":"done","count":1}})");
    manager->connection().stopVPNTunnel();
    EXPECT_TRUE(waitFor([&] { return manager->connection().status() == netext::VPNStatus::disconnected; }));
    EXPECT_TRUE(waitFor([&] { return children().empty(); })) << children();
}

// A stop for good holds off vpnd's on-demand starts; the member's own next start begins afresh.
TEST_F(ProviderUnderVpnd, AFullStopEndsTheRunAndTheMembersNextStartBeginsAfresh) {
    // Each expected list breaks off at the call that ends the run: the first case never asks for
    // the service, the second never reaches connect.
    const struct {
        const char* name;
        std::string rulePath;
        int status; // 0: the reply says "status": false
        std::vector<std::string> operations;
    } cases[] = {
        {"restart status false",
         "/api/v1/app/restart/status",
         0,
         {"GET /api/v1/config/version/mac", "GET /api/v1/app/restart/status"}},
        // The line is dynamic and known by now, yet a refused token sends no terminated report.
        {"token refused at terminate",
         "/api/v2/app/terminate",
         401,
         {"GET /api/v1/config/version/mac", "GET /api/v1/app/restart/status",
          "GET /api/v2/app/service/D2000001", "POST /api/v2/app/terminate"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The service outlives the passes, so requests and rules of the previous case are cleared
        // before the new daemon starts.
        service_.clearRequests();
        service_.clearRules();
        startDaemon();
        handOver(service_.issueRefreshToken("main01"));
        if (c.status == 0)
            service_.addRule({{"path", c.rulePath}, {"statusFalse", true}});
        else
            service_.addRule({{"path", c.rulePath}, {"status", c.status}});
        auto manager = saveProfile("D2000001");
        manager->connection().startVPNTunnel();
        ASSERT_TRUE(waitFor([&] { return statusFile() == "stop"; }));
        EXPECT_TRUE(
            waitFor([&] { return manager->connection().status() == netext::VPNStatus::disconnected; }));
        // The erase below drops only neighbouring repeats: terminate, terminate becomes one
        // terminate, while a call that came back later in the run would still show.
        auto ops = operations();
        // Requests repeated after a token refresh count once.
        ops.erase(std::unique(ops.begin(), ops.end()), ops.end());
        EXPECT_EQ(ops, c.operations);

        // The stop stays in the status file, yet the member's start asks the server again.
        EXPECT_TRUE(waitFor([&] { return children().empty(); })) << children();
        // Cleared only after the first provider is gone, so that none of its requests can count
        // for the second start. The rule stays in force, so the same list is expected again.
        service_.clearRequests();
        manager->connection().startVPNTunnel();
        // The status file already says "stop" from the first run, so the number of requests is
        // what shows the new run's progress.
        EXPECT_TRUE(waitFor([&] { return operations().size() >= c.operations.size(); }))
            << operations().size();
        ops = operations();
        ops.erase(std::unique(ops.begin(), ops.end()), ops.end());
        EXPECT_EQ(ops, c.operations);
        EXPECT_TRUE(
            waitFor([&] { return manager->connection().status() == netext::VPNStatus::disconnected; }));
        EXPECT_TRUE(waitFor([&] { return children().empty(); })) << children();
        // Without this, the next startDaemon would build its new daemon while the old one still
        // ran, as the assignment destroys the old one last.
        bed_.reset();
    }
}

TEST_F(ProviderUnderVpnd, WakeCancelsTheTunnelOnlyWhenTheStatusFileSaysStop) {
    startInProcess();
    handOver(service_.issueRefreshToken("main01"));
    auto manager = saveProfile("S1000001");
    manager->connection().startVPNTunnel();
    ASSERT_TRUE(waitFor([&] { return manager->connection().status() == netext::VPNStatus::connected; }));

    // The provider handles its channel in order: once this message is answered, the wake is done.
    inProcess_->systemSleeps();
    inProcess_->systemWakes();
    EXPECT_EQ(manager->connection().sendProviderMessage("\"status\""),
              R"({"connecting":{"step":"done","count":0}})");
    EXPECT_EQ(manager->connection().status(), netext::VPNStatus::connected);

    // The status word is stored as plain text, so no configure call with a key is needed. The
    // sleep and wake below are the same as before; only this word differs.
    tunnel::KeychainStorage(folder_.string()).writeStatus("stop");
    inProcess_->systemSleeps();
    inProcess_->systemWakes();
    EXPECT_TRUE(waitFor([&] { return manager->connection().status() == netext::VPNStatus::disconnected; }));
}

// A profile the provider cannot read fails alike on every start: the provider refuses it with what
// it lacks, which vpnd logs and tells the app once, and vpnd's on-demand rule does not start it
// again every few seconds.
TEST_F(ProviderUnderVpnd, AnUnreadableProfileIsRefusedOnceAndNotRetriedOnDemand) {
    vorka::test::TempFolder logs{"vorka-provider-log"};
    const std::string logPath = logs.string() + "/vpnd.log";
    startDaemon({}, logPath); // the bed's first on-demand delay: 100 ms
    // Guards both vectors, which the status handler fills while the test body reads them.
    std::mutex mutex;
    std::vector<int> statuses;
    std::vector<std::string> reasons;
    client_->setStatusHandler([&](const std::string&, const netext::VpndClient::Status& status) {
        std::lock_guard lock(mutex);
        statuses.push_back(static_cast<int>(status.status));
        if (status.reason) reasons.push_back(*status.reason);
    });
    // Counts starts by their "connecting" status. It takes the mutex itself, and std::mutex is not
    // recursive, so it must not be called with the lock held.
    const auto starts = [&] {
        std::lock_guard lock(mutex);
        return std::count(statuses.begin(), statuses.end(), static_cast<int>(netext::VPNStatus::connecting));
    };
    handOver(service_.issueRefreshToken("main01"));
    auto manager = saveProfile("S1000001", [](netext::TunnelProviderManager& m) {
        // This is a copy, so the erased "os" takes effect only through setProtocolConfiguration.
        // The connect rule is what would bring the tunnel up again after the refusal.
        auto protocol = *m.protocolConfiguration();
        protocol.providerConfiguration.erase("os");
        m.setProtocolConfiguration(protocol);
        m.setOnDemandRules({{netext::OnDemandRule::Action::connect, 0}});
        m.setOnDemandEnabled(true);
    });
    // The exception, the status handler and the daemon's log are all held against this one text.
    const std::string reason =
        std::string(netext::provider::reason::configurationUnreadable) + "the profile lacks a known \"os\"";
    manager->connection().startVPNTunnel();
    // The emptiness check comes first because back() on an empty vector is undefined. Looking at
    // the last status waits for the attempt to end.
    ASSERT_TRUE(waitFor([&] {
        std::lock_guard lock(mutex);
        return !statuses.empty() && statuses.back() == static_cast<int>(netext::VPNStatus::disconnected);
    }));
    // What the app's attempt asks next gets the refusal, with the reason.
    try {
        manager->connection().sendProviderMessage("\"status\"");
        ADD_FAILURE() << "no refusal";
    } catch (const netext::VPNError& e) {
        EXPECT_EQ(e.code(), netext::VPNError::Code::configurationInvalid);
        EXPECT_EQ(std::string(e.what()), reason);
    }
    // Twenty times the first on-demand delay: a retry would have come several times by now.
    EXPECT_FALSE(waitFor([&] { return starts() > 1; }, 2s)) << starts() << " starts";
    EXPECT_TRUE(children().empty()) << children();
    {
        std::lock_guard lock(mutex);
        // Comparing the whole vector also proves the count: a second report of the same reason
        // would fail here.
        EXPECT_EQ(reasons, std::vector<std::string>{reason});
    }
    std::ifstream in(logPath);
    const std::string log((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(log.find("provider refused the configuration: " + reason), std::string::npos) << log;
    EXPECT_TRUE(operations().empty()); // nothing reached the service
}
