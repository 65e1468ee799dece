#include "tests/support/LocalService.h"
#include "tests/tunnel_provider/FakeAdapter.h"

#include "api/transport/CurlSession.h"
#include "platform/handoff/HandoffFolder.h"
#include "platform/netext/ProviderProtocol.h"
#include "platform/netext/TunnelProfile.h"
#include "tests/support/TempFolder.h"
#include "tunnel/provider/PacketTunnelProvider.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

using namespace vorka;
using namespace vorka::tunnel;
using namespace std::chrono_literals;
using nlohmann::json;
using R = OpenVPNMessageResponse;
namespace fs = std::filesystem;

namespace {

class FakeHost final : public ProviderHost {
public:
    void setTunnelNetworkSettings(std::optional<TunnelNetworkSettings> settings,
                                  SettingsCompletion completion) override {
        std::lock_guard lock(mutex_);
        settings_.push_back(std::move(settings));
        if (completion) completion(std::nullopt);
    }
    void cancelTunnelWithError(std::optional<std::string> error) override {
        std::lock_guard lock(mutex_);
        cancels_.push_back(error.value_or("<none>"));
    }
    void cancelTunnelWithFailure(const netext::ConnectionFailure& failure) override {
        std::lock_guard lock(mutex_);
        cancels_.push_back(failure.reason);
        failures_.push_back(failure.kind);
    }
    // A refusal is a cancel too, one that vpnd does not retry.
    void refuseConfiguration(const std::string& reason) override {
        std::lock_guard lock(mutex_);
        cancels_.push_back(reason);
        refusals_.push_back(reason);
    }
    void setReasserting(bool reasserting) override {
        std::function<void(bool)> hook;
        {
            std::lock_guard lock(mutex_);
            hook = std::exchange(onReasserting_, nullptr);
            mostTelling_ = std::max(mostTelling_, ++telling_);
        }
        // Runs once, on the telling thread, before the word is heard: what another thread does
        // meanwhile comes first.
        if (hook) hook(reasserting);
        std::lock_guard lock(mutex_);
        reasserting_.push_back(reasserting);
        --telling_;
    }
    // The most threads that told vpnd at once.
    int mostTelling() const { return locked(mostTelling_); }
    void onNextReasserting(std::function<void(bool)> hook) {
        std::lock_guard lock(mutex_);
        onReasserting_ = std::move(hook);
    }
    void exitProcess(int status) override {
        std::lock_guard lock(mutex_);
        exits_.push_back(status);
    }
    void clear() {
        std::lock_guard lock(mutex_);
        settings_.clear();
        cancels_.clear();
        refusals_.clear();
        failures_.clear();
        reasserting_.clear();
        exits_.clear();
    }
    std::vector<std::optional<TunnelNetworkSettings>> settings() const { return locked(settings_); }
    std::vector<std::string> cancels() const { return locked(cancels_); }
    std::vector<std::string> refusals() const { return locked(refusals_); }
    // The kinds of the cancels that told one.
    std::vector<netext::FailureKind> failures() const { return locked(failures_); }
    std::vector<bool> reasserting() const { return locked(reasserting_); }
    std::vector<int> exits() const { return locked(exits_); }

private:
    template <class T> T locked(const T& value) const {
        std::lock_guard lock(mutex_);
        return value;
    }
    mutable std::mutex mutex_;
    std::vector<std::optional<TunnelNetworkSettings>> settings_;
    std::vector<std::string> cancels_;
    std::vector<std::string> refusals_;
    std::vector<netext::FailureKind> failures_;
    std::vector<bool> reasserting_;
    std::vector<int> exits_;
    std::function<void(bool)> onReasserting_;
    int telling_ = 0;
    int mostTelling_ = 0;
};

std::string shape(const std::optional<R>& r) {
    if (!r) return "none";
    return encodeResponse(*r);
}

class ProviderTest : public ::testing::Test {
public:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root: the hand-off folder's parent belongs to root";
        folder_ = handoff::prepareFolder((base_ / "handoff").string(), ::geteuid());
        // The app's side of the hand-off: a fresh key and the member's sealed refresh token.
        KeychainStorage app(folder_.string(), std::nullopt, logger_);
        app.configure("VORKA", "group.app.vorka.client", key_, false);
        app.saveRefreshToken(service_.issueRefreshToken("main01"));
    }

    std::unique_ptr<PacketTunnelProvider> makeProvider(Clock& clock) {
        auto reachability = std::make_unique<test::FakeReachability>();
        reachability_ = reachability.get();
        return std::make_unique<PacketTunnelProvider>(PacketTunnelProvider::Environment{
            host_,
            api_,
            session_,
            [script = script_] { return std::make_unique<test::FakeAdapter>(script); },
            std::move(reachability),
            [this] { return deviceID_; },
            "app.vorka.client.systemextension",
            clock,
            logger_,
        });
    }
    // The profile as the app saves it, and what vpnd adds from its own configuration.
    ProtocolConfiguration protocol(const std::string& subID) const {
        return {json{{"subID", subID},
                     {"secAutoConnect", 10},
                     {"isDebugMode", true},
                     {"isSystemextension", true},
                     {"baseURL", service_.baseURL()},
                     {"cryptionKey", netext::dataValue(std::string(key_.begin(), key_.end()))},
                     {"appName", "VORKA"},
                     {"os", "mac"}},
                "127.0.0.1", std::nullopt, service_.baseURL(), folder_.string()};
    }
    // The API operations the server saw, without the token refreshes.
    std::vector<std::string> operations() const {
        std::vector<std::string> out;
        for (const auto& r : service_.requests()) {
            const std::string path = r["path"];
            if (path.find("/app/") != std::string::npos || path.find("/config/version") != std::string::npos)
                out.push_back(r["method"].get<std::string>() + " " + path);
        }
        return out;
    }
    std::string statusFile() const {
        std::ifstream in(folder_ / "status.data");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::string logText() const { return sink_->text(); }

    test::LocalService service_{test::LocalService::readState(VORKA_LOCAL_SERVICE_STATE)};
    std::shared_ptr<api::URLSession> session_ =
        std::make_shared<api::CurlSession>(api::CurlSession::Options{service_.caFile()});
    std::shared_ptr<log::MemorySink> sink_ = std::make_shared<log::MemorySink>();
    log::Logger logger_{sink_};
    api::APIManager api_{logger_};
    FakeHost host_;
    std::shared_ptr<test::AdapterScript> script_ = std::make_shared<test::AdapterScript>();
    test::FakeReachability* reachability_ = nullptr;
    std::optional<std::string> deviceID_ = "0a:1b:2c:3d:4e:5f";
    crypto::Bytes key_ = crypto::CryptionManager::keyData(crypto::CryptionManager::generateKey());
    vorka::test::TempFolder temp_{"vorka-provider"};
    fs::path base_ = temp_.path();
    fs::path folder_;
};

} // namespace

TEST_F(ProviderTest, StartFetchesEverythingThenStartsTheSession) {
    ManualClock clock(ManualClock::Mode::manual);
    auto provider = makeProvider(clock);
    // Before its start has done anything: still starting, not silent.
    EXPECT_EQ(provider->handleAppMessage("\"status\""), R"({"idle":{}})");

    std::optional<std::string> error = "not finished";
    std::thread start([&] { error = provider->startTunnel(protocol("S1000001")); });
    clock.waitForSleepers(1);
    EXPECT_EQ(provider->handleAppMessage("\"status\""), R"({"idle":{}})");
    EXPECT_EQ(provider->handleAppMessage("\"connectInfo\""), std::nullopt);
    EXPECT_EQ(statusFile(), "idle");
    EXPECT_EQ(operations(), std::vector<std::string>{"GET /api/v1/config/version/mac"});
    clock.advance(3s);
    start.join();

    EXPECT_EQ(error, std::nullopt);
    EXPECT_EQ(clock.sleeps(), std::vector<Clock::Duration>{3s});
    EXPECT_EQ(operations(),
              (std::vector<std::string>{"GET /api/v1/config/version/mac", "GET /api/v1/app/restart/status",
                                        "GET /api/v2/app/service/S1000001", "POST /api/v2/app/terminate",
                                        "POST /api/v2/app/connect"}));
    const auto requests = service_.requests();
    for (const auto& r : requests) {
        if (r["path"] == "/api/v1/app/restart/status") {
            EXPECT_EQ(r["query"], json::parse(R"([["subId","S1000001"],["deviceId","0a:1b:2c:3d:4e:5f"]])"));
        } else if (r["path"] == "/api/v2/app/terminate") {
            EXPECT_EQ(r["body"]["deviceId"], "0a:1b:2c:3d:4e:5f");
        } else if (r["path"] == "/api/v2/app/connect") {
            EXPECT_FALSE(r["body"].contains("deviceId"));
        }
    }

    EXPECT_EQ(provider->handleAppMessage("\"status\""), R"({"connecting":{"step":"done","count":0}})");
    const auto info = json::parse(provider->handleAppMessage("\"connectInfo\"").value_or("null"));
    EXPECT_EQ(info["connectInfo"]["info"]["aid"], "S1000001-user");
    EXPECT_EQ(host_.reasserting(), (std::vector<bool>{true, false}));
    EXPECT_TRUE(host_.cancels().empty());
    EXPECT_TRUE(host_.exits().empty());

    // The session got the profile text, the key password, the time-out and then the credentials.
    EXPECT_EQ(script_->callList(), (std::vector<std::string>{"apply", "provide", "connect"}));
    ASSERT_EQ(script_->configurations.size(), 1u);
    EXPECT_EQ(script_->configurations[0].fileContent.rfind("client\ndev tun\n", 0), 0u);
    EXPECT_EQ(script_->configurations[0].privateKeyPassword, "S1000001-secret");
    EXPECT_EQ(script_->configurations[0].connectionTimeout, 10s);
    EXPECT_EQ(script_->credentials[0].username, "S1000001-user");
    EXPECT_TRUE(reachability_->isTracking());

    // The info line names the access ID only; the password appears in no line.
    EXPECT_NE(logText().find("[Log] 🟣 info: accessID S1000001-user\n"), std::string::npos);
    EXPECT_EQ(logText().find("S1000001-secret"), std::string::npos);
    // The token file still opens with the app's key.
    KeychainStorage app(folder_.string(), std::nullopt, logger_);
    app.configure("VORKA", "group", key_, false);
    EXPECT_TRUE(app.loadRefreshToken().has_value());
}

TEST_F(ProviderTest, FiveRefusedConnectsOfADynamicLineReportItAndStartOver) {
    ManualClock clock;
    script_->credentialRefusals = 5;
    auto provider = makeProvider(clock);
    EXPECT_EQ(provider->startTunnel(protocol("D2000001")), std::nullopt);

    EXPECT_EQ(operations(),
              (std::vector<std::string>{"GET /api/v1/config/version/mac", "GET /api/v1/app/restart/status",
                                        "GET /api/v2/app/service/D2000001", "POST /api/v2/app/terminate",
                                        "POST /api/v2/app/connect", "POST /api/v2/app/terminated",
                                        "POST /api/v2/app/terminate", "POST /api/v2/app/connect"}));
    EXPECT_EQ(clock.sleeps(), (std::vector<Clock::Duration>{3s, 5s}));
    EXPECT_EQ(shape(provider->status()), R"({"connecting":{"step":"done","count":1}})");
    std::vector<std::string> calls;
    for (int i = 0; i < 5; ++i)
        calls.insert(calls.end(), {"apply", "provide", "disconnect"});
    calls.insert(calls.end(), {"apply", "provide", "connect"});
    EXPECT_EQ(script_->callList(), calls);
    EXPECT_TRUE(host_.exits().empty());
}

// The start is done when the tunnel is up: the wait after it ends with openvpn's CONNECTED (its
// settings applied by then) or with the session's failure.
TEST_F(ProviderTest, TheWaitForTheSessionEndsWhenItIsUpOrHasFailed) {
    for (const bool up : {true, false}) {
        SCOPED_TRACE(up ? "up" : "failed");
        ManualClock clock;
        auto provider = makeProvider(clock);
        ASSERT_EQ(provider->startTunnel(protocol("S1000001")), std::nullopt);
        std::optional<std::optional<std::string>> result;
        std::mutex mutex;
        std::thread waiter([&] {
            auto r = provider->waitForSession();
            std::lock_guard lock(mutex);
            result = r;
        });
        {
            std::lock_guard lock(mutex);
            EXPECT_FALSE(result) << "the wait ended before the session did anything";
        }
        if (up)
            provider->onAdapterEvent(adapter_event::connected, std::string("CONNECTED"));
        else
            provider->onAdapterError(
                OpenVPNAdapterError("The connection timed out", true, "CONNECTION_TIMEOUT"));
        waiter.join();
        ASSERT_TRUE(result);
        if (up)
            EXPECT_EQ(*result, std::nullopt);
        else
            EXPECT_EQ(*result, std::optional<std::string>("The connection timed out"));
        // Once settled, it answers at once.
        EXPECT_EQ(provider->waitForSession(), *result);
    }
}

// The engine's end tells what kind of failure it was; vpnd and the app decide by the kind whether
// another try can do better: the server's unusable settings, never; this machine's, maybe.
TEST_F(ProviderTest, TheEnginesEndIsCancelledWithItsKindOfFailure) {
    using netext::FailureKind;
    const struct {
        const char* code;
        FailureKind kind;
    } rows[] = {
        {kSettingsUnusable, FailureKind::settingsUnusable},
        {kSettingsNotApplied, FailureKind::settingsNotApplied},
        {"CONNECTION_TIMEOUT", FailureKind::peerNotResponding},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.code);
        host_.clear();
        ManualClock clock;
        auto provider = makeProvider(clock);
        ASSERT_EQ(provider->startTunnel(protocol("S1000001")), std::nullopt);
        provider->onAdapterError(OpenVPNAdapterError("it ended", true, row.code));
        EXPECT_EQ(host_.cancels(), std::vector<std::string>{"it ended"});
        EXPECT_EQ(host_.failures(), std::vector<FailureKind>{row.kind});
    }
}

// The engine refuses the server's profile the same way every time: the attempt ends at its first
// refusal, through the error path, and says why.
TEST_F(ProviderTest, ARefusedProfileEndsTheAttemptAtOnceAndSaysWhy) {
    ManualClock clock;
    script_->refusals = 1;
    script_->autologin = true;
    auto provider = makeProvider(clock);
    EXPECT_EQ(provider->startTunnel(protocol("D2000001")), std::nullopt);

    EXPECT_EQ(operations(),
              (std::vector<std::string>{"GET /api/v1/config/version/mac", "GET /api/v1/app/restart/status",
                                        "GET /api/v2/app/service/D2000001", "POST /api/v2/app/terminate",
                                        "POST /api/v2/app/connect", "POST /api/v2/app/terminated"}));
    EXPECT_EQ(clock.sleeps(), (std::vector<Clock::Duration>{3s}));
    // The second disconnect is the process's end, which takes the engine with it.
    EXPECT_EQ(script_->callList(), (std::vector<std::string>{"apply", "disconnect", "disconnect"}));
    const std::string reason = "the server's profile was refused: profile refused";
    EXPECT_EQ(host_.cancels(), std::vector<std::string>{reason});
    EXPECT_EQ(host_.exits(), std::vector<int>{0});
    bool warned = false;
    for (const auto& record : sink_->records())
        warned = warned || (record.level == log::Level::warning && record.message == reason);
    EXPECT_TRUE(warned) << logText();
}

TEST_F(ProviderTest, GivingUpWritesStopWhichHoldsOffOnDemandStartsOnly) {
    const struct {
        const char* name;
        std::function<void(ProviderTest&)> arrange;
        std::vector<std::string> lastOperations;
    } cases[] = {
        {"restart refused",
         [](ProviderTest& t) {
             t.service_.addRule({{"path", "/api/v1/app/restart/status"}, {"statusFalse", true}});
         },
         {"GET /api/v1/app/restart/status"}},
        {"no device identifier",
         [](ProviderTest& t) { t.deviceID_ = std::nullopt; },
         {"GET /api/v1/config/version/mac"}},
        // A dynamic line is reported terminated when the loop gives up.
        {"terminate refused",
         [](ProviderTest& t) {
             t.service_.addRule({{"path", "/api/v2/app/terminate"}, {"statusFalse", true}});
         },
         {"POST /api/v2/app/terminate", "POST /api/v2/app/terminated"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(folder_ / "status.data");
        host_.clear();
        service_.clearRequests();
        deviceID_ = "0a:1b:2c:3d:4e:5f";
        c.arrange(*this);
        ManualClock clock;
        auto provider = makeProvider(clock);
        EXPECT_EQ(provider->startTunnel(protocol("D2000001")), std::nullopt);
        EXPECT_EQ(statusFile(), "stop");
        EXPECT_EQ(host_.cancels(), std::vector<std::string>{"<none>"});
        EXPECT_TRUE(host_.exits().empty());
        EXPECT_EQ(shape(provider->status()), R"({"stop":{}})");
        auto ops = operations();
        ASSERT_GE(ops.size(), c.lastOperations.size());
        EXPECT_EQ(std::vector<std::string>(ops.end() - long(c.lastOperations.size()), ops.end()),
                  c.lastOperations);
        service_.clearRules();

        // On-demand starts the provider again: it cancels before asking the server anything.
        service_.clearRequests();
        auto onDemand = protocol("D2000001");
        onDemand.onDemand = true;
        auto again = makeProvider(clock);
        EXPECT_EQ(again->startTunnel(onDemand), std::nullopt);
        EXPECT_TRUE(service_.requests().empty());
        EXPECT_EQ(host_.cancels().size(), 2u);
        EXPECT_EQ(again->handleAppMessage("\"status\""), R"({"stop":{}})");
        EXPECT_EQ(statusFile(), "stop");

        // The member's own start begins afresh and asks the server.
        c.arrange(*this);
        auto asked = makeProvider(clock);
        EXPECT_EQ(asked->startTunnel(protocol("D2000001")), std::nullopt);
        EXPECT_FALSE(service_.requests().empty());
        EXPECT_EQ(host_.cancels().size(), 3u);
        service_.clearRules();
    }
}

TEST_F(ProviderTest, ARefusedTokenStopsWithoutReportingTheLine) {
    ManualClock clock;
    // The line is known to be dynamic by the time the server refuses the token.
    service_.addRule({{"path", "/api/v2/app/terminate"}, {"status", 401}});
    auto provider = makeProvider(clock);
    EXPECT_EQ(provider->startTunnel(protocol("D2000001")), std::nullopt);
    EXPECT_EQ(statusFile(), "stop");
    EXPECT_EQ(host_.cancels(), std::vector<std::string>{"<none>"});
    EXPECT_TRUE(host_.exits().empty());
    EXPECT_EQ(operations().back(), "POST /api/v2/app/terminate");

    // A token the server never issued stops the same way at the first call that needs it.
    host_.clear();
    service_.clearRules();
    fs::remove(folder_ / "status.data");
    KeychainStorage app(folder_.string(), std::nullopt, logger_);
    app.configure("VORKA", "group", key_, false);
    app.saveRefreshToken("RT-unknown");
    auto second = makeProvider(clock);
    EXPECT_EQ(second->startTunnel(protocol("D2000001")), std::nullopt);
    EXPECT_EQ(statusFile(), "stop");
    EXPECT_EQ(operations().back(), "GET /api/v1/app/restart/status");
}

TEST_F(ProviderTest, OtherFailuresEndTheProcessAfterReportingADynamicLine) {
    ManualClock clock;
    service_.addRule({{"path", "/api/v2/app/terminate"}, {"status", 500}});
    auto provider = makeProvider(clock);
    EXPECT_EQ(provider->startTunnel(protocol("D2000001")), std::nullopt);
    EXPECT_EQ(host_.exits(), std::vector<int>{0});
    EXPECT_EQ(operations().back(), "POST /api/v2/app/terminated");
    EXPECT_EQ(statusFile(), "idle");
    // vpnd hears why.
    EXPECT_EQ(host_.cancels(),
              std::vector<std::string>{"the provider's call to the service failed: httpErrorResponse(500)"});

    // A failing version call fails the start itself.
    service_.addRule({{"path", "/api/v1/config/version/mac"}, {"status", 500}});
    auto second = makeProvider(clock);
    EXPECT_NE(second->startTunnel(protocol("D2000001")), std::nullopt);
    EXPECT_EQ(shape(second->status()), R"({"idle":{}})");
}

// A profile the provider cannot read fails alike on every start: it is refused, so that vpnd
// does not start it again on demand, with what is missing for vpnd's log and the member.
TEST_F(ProviderTest, AnUnreadableConfigurationIsRefusedWithWhatItLacks) {
    ManualClock clock;
    const std::string prefix(netext::provider::reason::configurationUnreadable);
    auto unknownOS = protocol("S1000001");
    (*unknownOS.providerConfiguration)["os"] = "linux";
    auto noOS = protocol("S1000001");
    noOS.providerConfiguration->erase("os");
    auto bare = protocol("S1000001");
    bare.providerConfiguration->erase("subID");
    bare.providerConfiguration->erase("appName");
    bare.serverAddress.reset();
    auto noBaseURL = protocol("S1000001");
    noBaseURL.apiBaseURL.clear();
    const struct {
        const char* name;
        ProtocolConfiguration protocol;
        std::string why;
    } cases[] = {
        {"unknown os", unknownOS, "the profile lacks a known \"os\""},
        {"no os", noOS, "the profile lacks a known \"os\""},
        {"three missing", bare, "the profile lacks the server address, \"subID\", \"appName\""},
        {"nothing at all", ProtocolConfiguration{}, "the profile has no provider configuration"},
        {"vpnd's own settings missing", noBaseURL, "vpnd gave no https API base URL or no hand-off folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host_.clear();
        EXPECT_EQ(makeProvider(clock)->startTunnel(c.protocol), std::nullopt);
        EXPECT_EQ(host_.refusals(), std::vector<std::string>{prefix + c.why});
        EXPECT_EQ(host_.cancels(), host_.refusals()); // refused once, and nothing more
        EXPECT_NE(logText().find(prefix + c.why), std::string::npos) << logText();
    }
    EXPECT_TRUE(service_.requests().empty());
    EXPECT_EQ(logText().find("Need Setting"), std::string::npos); // no configuration, no debug log
    EXPECT_FALSE(fs::exists(folder_ / "status.data"));
}

TEST_F(ProviderTest, TheServerIsVpndsWhateverTheProfileSays) {
    ManualClock clock;
    // A member's own server, named by the profile: plain HTTP or HTTPS, it never hears a word.
    test::LocalService rogue{test::LocalService::readState(VORKA_LOCAL_SERVICE_STATE)};
    const std::string rogueURLs[] = {"http://127.0.0.1:" + std::to_string(rogue.port()), rogue.baseURL()};
    for (const auto& url : rogueURLs) {
        SCOPED_TRACE(url);
        service_.clearRequests();
        auto p = protocol("S1000001");
        (*p.providerConfiguration)["baseURL"] = url;
        auto provider = makeProvider(clock);
        EXPECT_EQ(provider->startTunnel(p), std::nullopt);
        EXPECT_EQ(operations().back(), "POST /api/v2/app/connect");
        EXPECT_TRUE(rogue.requests().empty());
    }
    // Without the entry at all the provider starts just the same.
    service_.clearRequests();
    auto p = protocol("S1000001");
    p.providerConfiguration->erase("baseURL");
    auto provider = makeProvider(clock);
    EXPECT_EQ(provider->startTunnel(p), std::nullopt);
    EXPECT_EQ(operations().back(), "POST /api/v2/app/connect");
}

TEST_F(ProviderTest, RefusesAnyAPIBaseURLButHttpsAndAStartWithoutHandoffFolder) {
    ManualClock clock;
    const std::string port = std::to_string(service_.port());
    const std::string refused[] = {
        "http://127.0.0.1:" + port,
        "HTTP://127.0.0.1:" + port,
        "",
        "https://",
        "https://127.0.0.1:" + port + "/api",
        "https://u@127.0.0.1:" + port,
        "https://127.0.0.1:" + port + "?x",
        "https://127.0.0.1:" + port + "#",
        "https://127.0.0.1:0",
        "https://127.0.0.1:99999",
        "https://[::1",
        "ftp://127.0.0.1:" + port,
        " https://127.0.0.1:" + port,
    };
    for (const auto& url : refused) {
        SCOPED_TRACE(url);
        auto p = protocol("S1000001");
        p.apiBaseURL = url;
        EXPECT_EQ(makeProvider(clock)->startTunnel(p), std::nullopt);
    }
    auto p = protocol("S1000001");
    p.handoffFolder.clear();
    EXPECT_EQ(makeProvider(clock)->startTunnel(p), std::nullopt);
    EXPECT_EQ(host_.cancels().size(), std::size(refused) + 1);
    EXPECT_TRUE(service_.requests().empty());
    EXPECT_NE(logText().find("refused: vpnd gave no https API base URL"), std::string::npos);

    // Names, addresses and ports of every form are fine.
    for (const char* url :
         {"https://api.vorka.app", "HTTPS://Api.Vorka.App:8443", "https://[::1]:443", "https://10.0.0.1"})
        EXPECT_TRUE(netext::provider::isHttpsBaseURL(url)) << url;
}

TEST_F(ProviderTest, MessagesWithoutAnswerAndKill) {
    ManualClock clock;
    auto provider = makeProvider(clock);
    ASSERT_EQ(provider->startTunnel(protocol("S1000001")), std::nullopt);
    sink_->clear();
    for (const char* bad : {"status", "\"reset\"", "{}"})
        EXPECT_EQ(provider->handleAppMessage(bad), std::nullopt);
    EXPECT_NE(logText().find("[Log] handleAppMessage parsing error"), std::string::npos);
    EXPECT_EQ(provider->handleAppMessage("\"pause\""), std::nullopt);
    EXPECT_EQ(provider->handleAppMessage("\"resume\""), std::nullopt);
    EXPECT_TRUE(host_.exits().empty());
    EXPECT_EQ(provider->handleAppMessage("\"kill\""), std::nullopt);
    EXPECT_EQ(host_.exits(), std::vector<int>{0});
    const auto calls = script_->callList();
    EXPECT_EQ(std::vector<std::string>(calls.end() - 4, calls.end()),
              (std::vector<std::string>{"pause:App Request to Pause", "resume", "disconnect", "disconnect"}));
}

// A provider destroyed while it runs stops as the system's stop would, with reason 16; the debug
// flag of its configuration reached the client only, never the API entry's own flag.
TEST_F(ProviderTest, ADestroyedProviderStopsWithReasonSixteenAndLeavesTheAPIsDebugFlag) {
    ManualClock clock;
    auto provider = makeProvider(clock);
    ASSERT_EQ(provider->startTunnel(protocol("S1000001")), std::nullopt);
    EXPECT_FALSE(api_.isDebugMode());
    ASSERT_TRUE(host_.exits().empty());
    host_.clear();
    sink_->clear();
    provider.reset();
    EXPECT_NE(logText().find("stopTunnel = 16"), std::string::npos) << logText();
    EXPECT_EQ(host_.exits(), std::vector<int>{0});
    ASSERT_FALSE(host_.settings().empty());
    EXPECT_EQ(host_.settings().back(), std::nullopt);
    EXPECT_EQ(script_->callList().back(), "disconnect");
}

TEST_F(ProviderTest, AdapterCallbacksUpdateTheStatusAndTheSettings) {
    ManualClock clock;
    auto provider = makeProvider(clock);
    ASSERT_EQ(provider->startTunnel(protocol("S1000001")), std::nullopt);
    sink_->clear();

    const auto before = shape(provider->status());
    provider->onAdapterEvent(adapter_event::reconnecting, std::nullopt);
    EXPECT_EQ(shape(provider->status()), R"({"reassarting":{"count":1}})");
    provider->onAdapterEvent(adapter_event::reconnecting, std::nullopt);
    EXPECT_EQ(shape(provider->status()), R"({"reassarting":{"count":2}})");
    EXPECT_NE(logText().find("reconnecting 0 "), std::string::npos);
    EXPECT_NE(logText().find("reconnecting 1 "), std::string::npos);
    EXPECT_TRUE(provider->reasserting());
    provider->onAdapterEvent(adapter_event::connected, std::string("CONNECTED"));
    EXPECT_EQ(provider->reconnectCount(), 0);
    EXPECT_FALSE(provider->reasserting());
    // Up again: the status is what it was before the reconnects, not a reconnect that is over.
    EXPECT_EQ(shape(provider->status()), before);

    // Without a network nothing is restarted, but the member hears at once that the tunnel
    // carries nothing; the network's return asks for the restart, and the tunnel's recovery, as
    // the adapter reports it, ends the reasserting.
    const auto calls = script_->callList().size();
    host_.clear();
    reachability_->report(0);
    EXPECT_EQ(script_->callList().size(), calls);
    EXPECT_TRUE(provider->reasserting());
    EXPECT_EQ(host_.reasserting(), std::vector<bool>{true});
    EXPECT_EQ(shape(provider->status()), R"({"reassarting":{"count":1}})");
    reachability_->report(1);
    EXPECT_EQ(script_->callList().back(), "reconnect:3000");
    EXPECT_TRUE(provider->reasserting()) << "back before the adapter said so";
    provider->onAdapterEvent(adapter_event::connected, std::string("RECOVERED"));
    EXPECT_FALSE(provider->reasserting());
    EXPECT_EQ(host_.reasserting(), (std::vector<bool>{true, false}));
    EXPECT_EQ(shape(provider->status()), before);
    EXPECT_TRUE(host_.settings().empty()) << "nothing applied yet, nothing to apply again";

    provider->onAdapterError(OpenVPNAdapterError("transient", false));
    EXPECT_EQ(shape(provider->status()), before);
    EXPECT_TRUE(host_.cancels().empty());
    provider->onAdapterError(OpenVPNAdapterError("engine stopped", true, "TLS_ERROR"));
    EXPECT_EQ(shape(provider->status()), R"({"error":{"error":{"moduleError":{"message":"TLS_ERROR"}}}})");
    EXPECT_EQ(host_.cancels(), std::vector<std::string>{"engine stopped"});

    // Everything is routed through the tunnel and its DNS answers every domain.
    TunnelNetworkSettings pushed;
    pushed.ipv4 =
        IPv4Settings{{"10.8.0.2"}, {"255.255.255.0"}, {{"10.9.0.0", "255.255.0.0", std::nullopt}}, {}};
    pushed.dns = DNSSettings{{"10.8.0.1"}, {}, std::nullopt};
    pushed.mtu = 1400;
    pushed.tunnelRemoteAddress = "198.18.0.9";
    std::optional<SettingsFailure> result = SettingsFailure{"not called"};
    provider->applyNetworkSettings(pushed, [&](std::optional<SettingsFailure> e) { result = e; });
    TunnelNetworkSettings bare;
    bare.mtu = 1500;
    provider->applyNetworkSettings(bare, [](std::optional<SettingsFailure>) {});
    EXPECT_FALSE(result.has_value());
    // The way out is watched to the server openvpn reached; settings that name none keep it.
    EXPECT_EQ(reachability_->server(), "198.18.0.9");
    const auto applied = host_.settings();
    ASSERT_EQ(applied.size(), 2u);
    auto expected = pushed;
    expected.ipv4->includedRoutes = {IPv4Route::defaultRoute()};
    expected.dns->matchDomains = std::vector<std::string>{""};
    EXPECT_EQ(applied[0], expected);
    EXPECT_EQ(applied[1], bare);
    // The network's return applies the last settings again (the host route to the server went
    // with the link) before the restart.
    host_.clear();
    provider->applyNetworkSettings(pushed, {});
    reachability_->report(1);
    EXPECT_EQ(host_.settings(), (std::vector<std::optional<TunnelNetworkSettings>>{expected, expected}));
    EXPECT_EQ(script_->callList().back(), "reconnect:3000");

    // The stop entry reverts the settings and ends the process.
    provider->stopTunnel(1, [] {});
    EXPECT_EQ(shape(provider->status()), R"({"disconnected":{}})");
    EXPECT_EQ(host_.settings().back(), std::nullopt);
    EXPECT_EQ(host_.exits(), std::vector<int>{0});
    EXPECT_FALSE(reachability_->isTracking());
}

// The network goes on the reachability thread while the tunnel's recovery comes on the adapter's,
// each between the other's change and its word to vpnd: vpnd hears last what the provider holds
// last, and so does the app's status, in both orders.
TEST_F(ProviderTest, WhatVpndHearsLastIsTheLastChangeWhicheverThreadTellsFirst) {
    ManualClock clock;
    auto provider = makeProvider(clock);
    ASSERT_EQ(provider->startTunnel(protocol("S1000001")), std::nullopt);
    provider->onAdapterEvent(adapter_event::connected, std::string("CONNECTED"));
    const auto up = shape(provider->status());

    // The recovery comes while the word of the network's loss is on its way.
    host_.clear();
    host_.onNextReasserting([&](bool) {
        std::thread([&] {
            provider->onAdapterEvent(adapter_event::connected, std::string("RECOVERED"));
        }).join();
    });
    reachability_->report(0);
    EXPECT_FALSE(provider->reasserting());
    ASSERT_FALSE(host_.reasserting().empty());
    EXPECT_EQ(host_.reasserting().back(), false) << "vpnd was left reasserting";
    EXPECT_EQ(shape(provider->status()), up);

    // The network goes again while the word of the recovery is on its way.
    reachability_->report(0);
    host_.clear();
    host_.onNextReasserting([&](bool) { std::thread([&] { reachability_->report(0); }).join(); });
    provider->onAdapterEvent(adapter_event::connected, std::string("RECOVERED"));
    EXPECT_TRUE(provider->reasserting());
    ASSERT_FALSE(host_.reasserting().empty());
    EXPECT_EQ(host_.reasserting().back(), true) << "vpnd was told connected while the network is gone";
    EXPECT_EQ(shape(provider->status()), R"({"reassarting":{"count":1}})");
    provider->stopTunnel(1, [] {});
}

// While one thread's word is on its way the flag changes three times on others: none of them
// tells vpnd beside it, and vpnd hears no word older than one it heard before, only the word on
// its way and then the flag as it is.
TEST_F(ProviderTest, VpndIsToldByOneThreadAtATime) {
    ManualClock clock;
    auto provider = makeProvider(clock);
    ASSERT_EQ(provider->startTunnel(protocol("S1000001")), std::nullopt);
    provider->onAdapterEvent(adapter_event::connected, std::string("CONNECTED"));
    host_.clear();
    host_.onNextReasserting([&](bool) {
        std::thread([&] {
            provider->onAdapterEvent(adapter_event::connected, std::string("RECOVERED"));
            reachability_->report(0);
            provider->onAdapterEvent(adapter_event::connected, std::string("RECOVERED"));
        }).join();
    });
    reachability_->report(0);
    EXPECT_FALSE(provider->reasserting());
    EXPECT_EQ(host_.reasserting(), (std::vector<bool>{true, false}));
    EXPECT_EQ(host_.mostTelling(), 1);
    provider->stopTunnel(1, [] {});
}
