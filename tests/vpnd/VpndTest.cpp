#include "InProcessVpnd.h"
#include "VpndTestBed.h"

#include "platform/crypto/Base64.h"
#include "platform/netext/LineBuffer.h"
#include "platform/netext/TunnelProviderManager.h"
#include "platform/netext/VPNError.h"
#include "platform/netext/VpndClient.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <deque>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <poll.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <typeinfo>
#include <unistd.h>

namespace vorka::test {
namespace {

using netext::TunnelProviderManager;
using netext::VPNError;
using netext::VPNStatus;
using nlohmann::json;

// Status events as the app receives them.
class StatusEvents {
public:
    explicit StatusEvents(netext::VpndClient& client) {
        client.setStatusHandler([this](const std::string& id, const netext::VpndClient::Status& status) {
            std::lock_guard lock(mutex_);
            events_.push_back({id, static_cast<int>(status.status), status.reason});
            changed_.notify_all();
        });
    }
    // The next event of that profile, or -1 when none comes in time.
    int next(const std::string& id, std::chrono::milliseconds timeout = 5s) {
        std::unique_lock lock(mutex_);
        int status = -1;
        changed_.wait_for(lock, timeout, [&] {
            for (auto it = events_.begin(); it != events_.end(); ++it) {
                if (it->id != id) continue;
                status = it->status;
                reason_ = it->reason;
                events_.erase(it);
                return true;
            }
            return false;
        });
        return status;
    }
    // The reason the event next() took last carried.
    std::optional<std::string> reason() {
        std::lock_guard lock(mutex_);
        return reason_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    struct Event {
        std::string id;
        int status;
        std::optional<std::string> reason;
    };
    std::deque<Event> events_;
    std::optional<std::string> reason_;
};

std::shared_ptr<TunnelProviderManager> unsavedProfile(const std::shared_ptr<netext::VpndClient>& client,
                                                      const std::string& name, bool onDemand = false) {
    auto manager = std::make_shared<TunnelProviderManager>(client);
    netext::TunnelProviderProtocol protocol;
    protocol.serverAddress = "192.0.2.1";
    protocol.username = "access";
    protocol.providerBundleIdentifier = "app.vorka.client.systemextension";
    protocol.providerConfiguration = {{"subID", name},
                                      {"cryptionKey", netext::dataValue(std::string("\0\1\2", 3))}};
    manager->setProtocolConfiguration(protocol);
    manager->setLocalizedDescription(name);
    manager->setEnabled(true);
    if (onDemand) {
        manager->setOnDemandRules({{netext::OnDemandRule::Action::connect, 0}});
        manager->setOnDemandEnabled(true);
    }
    return manager;
}

std::shared_ptr<TunnelProviderManager> savedProfile(const std::shared_ptr<netext::VpndClient>& client,
                                                    const std::string& name, bool onDemand = false) {
    auto manager = unsavedProfile(client, name, onDemand);
    manager->saveToPreferences();
    return manager;
}

constexpr uid_t kNobody = 65534;

// A member with no entry of its own whose primary group, nogroup, is nobody's too: its uid is
// not its gid, as nobody's is.
constexpr const char* kGroupmate = "4242";

// LINE sent as USER with group GROUP (and no others); the first line of the answer.
json askAs(const std::string& socketPath, const std::string& user, const std::string& group,
           const std::string& line) {
    const std::string command = "setpriv --reuid=" + user + " --regid=" + group + " --clear-groups " +
                                VpndTestBed::probePath() + " " + socketPath + " '" + line + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    std::string out;
    char buffer[4096];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        out.append(buffer, n);
    ::pclose(pipe);
    return json::parse(out, nullptr, false); // no answer: a value no expected one equals
}

json askAsNobody(const std::string& socketPath, const std::string& group, const std::string& line) {
    return askAs(socketPath, "nobody", group, line);
}

class VpndTest : public ::testing::Test {
protected:
    ~VpndTest() override { client->setStatusHandler(nullptr); }

    // The profile's run, started and connected: the member has heard "connecting", then
    // "connected". Null (a failure noted) when no provider came.
    std::unique_ptr<FakeProvider> connectedRun(TunnelProviderManager& manager) {
        const auto id = manager.identifier();
        manager.connection().startVPNTunnel();
        auto provider = bed.nextProvider();
        if (!provider) {
            ADD_FAILURE() << "no provider started";
            return nullptr;
        }
        provider->send({{"reply", provider->expect("start")["id"]}, {"error", nullptr}});
        EXPECT_EQ(events.next(id), 2);
        EXPECT_EQ(events.next(id), 3);
        return provider;
    }

    VpndTestBed bed;
    std::shared_ptr<netext::VpndClient> client = std::make_shared<netext::VpndClient>(bed.socketPath());
    StatusEvents events{*client};
};

// Each row drives one provider run through the daemon and lists the statuses the app sees.
enum class Act { completeOk, completeError, reassertOn, reassertOff, cancel, appStop, providerExits, kill };
struct Step {
    Act act;
    std::vector<int> expect;
};
struct Row {
    const char* name;
    std::vector<Step> steps;
};

TEST_F(VpndTest, StatusFollowsTheProviderThroughEveryTransition) {
    const std::vector<Row> rows = {
        {"connect, reassert, stop",
         {{Act::completeOk, {3}},
          {Act::reassertOn, {4}},
          {Act::reassertOff, {3}},
          {Act::appStop, {5}},
          {Act::providerExits, {1}}}},
        {"reasserting while connecting shows once connected",
         {{Act::reassertOn, {}},
          {Act::completeOk, {4}},
          {Act::reassertOff, {3}},
          {Act::appStop, {5}},
          {Act::providerExits, {1}}}},
        {"start fails", {{Act::completeError, {5}}, {Act::providerExits, {1}}}},
        {"provider cancels", {{Act::completeOk, {3}}, {Act::cancel, {5}}, {Act::providerExits, {1}}}},
        {"provider hangs on stop", {{Act::completeOk, {3}}, {Act::appStop, {5}}, {Act::kill, {1}}}},
        {"provider dies", {{Act::completeOk, {3}}, {Act::kill, {1}}}},
    };
    auto manager = savedProfile(client, "line");
    const auto id = manager->identifier();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        manager->connection().startVPNTunnel();
        EXPECT_EQ(manager->connection().status(), VPNStatus::connecting);
        EXPECT_EQ(events.next(id), 2);
        auto provider = bed.nextProvider();
        ASSERT_TRUE(provider);
        const auto start = provider->expect("start");
        EXPECT_EQ(start["serverAddress"], "192.0.2.1");
        EXPECT_EQ(start["username"], "access");
        EXPECT_EQ(start["providerConfiguration"]["subID"], "line");
        const auto startId = start["id"].get<long long>();
        for (const auto& step : row.steps) {
            switch (step.act) {
            case Act::completeOk:
                provider->send({{"reply", startId}, {"error", nullptr}});
                break;
            case Act::completeError:
                provider->send({{"reply", startId}, {"error", "no route"}});
                break;
            case Act::reassertOn:
                provider->send({{"op", "setReasserting"}, {"value", true}});
                break;
            case Act::reassertOff:
                provider->send({{"op", "setReasserting"}, {"value", false}});
                break;
            case Act::cancel:
                provider->send({{"op", "cancelTunnel"}, {"error", nullptr}});
                break;
            case Act::appStop:
                manager->connection().stopVPNTunnel();
                // Disconnecting is in place before the stop call returns.
                EXPECT_EQ(manager->connection().status(), VPNStatus::disconnecting);
                break;
            case Act::providerExits:
                provider->expect("stop");
                provider->exit();
                break;
            case Act::kill:
                ::kill(provider->pid(), SIGKILL);
                break;
            }
            for (int status : step.expect) {
                EXPECT_EQ(events.next(id), status);
                // Only a failed start tells why; a stop, a cancel without words or a death do not.
                if (status == 1) {
                    EXPECT_EQ(events.reason(), row.name == std::string("start fails")
                                                   ? std::optional<std::string>("no route")
                                                   : std::nullopt);
                }
            }
            if (step.act == Act::completeOk) {
                EXPECT_TRUE(manager->connection().connectedDate());
            }
        }
        EXPECT_TRUE(provider->waitGone());
        EXPECT_FALSE(manager->connection().connectedDate());
    }
}

TEST_F(VpndTest, AppliedSettingsAreRevertedWhenTheProviderEndsHoweverItEnds) {
    auto manager = savedProfile(client, "line");
    for (bool crash : {false, true}) {
        manager->connection().startVPNTunnel();
        auto provider = bed.nextProvider();
        ASSERT_TRUE(provider);
        provider->expect("start");
        // Settings vpnd cannot read reach no configurator; the provider is told why. Nor does an
        // IPsec SA, which only charon names.
        std::optional<json> answer;
        for (const json& bad :
             {json{{"mtu", "1400"}},
              json{{"tunnelRemoteAddress", "198.51.100.7"}, {"interfaceName", "tun0"}, {"ipsecReqid", 7}}}) {
            provider->send({{"id", 6}, {"op", "setTunnelNetworkSettings"}, {"settings", bad}});
            answer = provider->receive();
            ASSERT_TRUE(answer);
            EXPECT_EQ((*answer)["reply"], 6);
            EXPECT_NE((*answer)["error"].get<std::string>().find("malformed network settings"),
                      std::string::npos)
                << bad;
            // The server's settings, whatever the provider made of them: none the machine can use.
            EXPECT_EQ((*answer)["failure"], "settingsUnusable");
        }
        provider->send(
            {{"id", 7},
             {"op", "setTunnelNetworkSettings"},
             {"settings",
              {{"tunnelRemoteAddress", "198.51.100.7"}, {"interfaceName", "tun0"}, {"mtu", 1400}}}});
        answer = provider->receive();
        ASSERT_TRUE(answer);
        EXPECT_EQ(*answer, (json{{"reply", 7}, {"error", nullptr}}));
        if (crash) {
            ::kill(provider->pid(), SIGKILL);
        } else {
            manager->connection().stopVPNTunnel();
            provider->expect("stop");
            provider->exit();
        }
        ASSERT_TRUE(provider->waitGone());
        EXPECT_EQ(events.next(manager->identifier()), 2);
        while (events.next(manager->identifier()) != 1) {
        }
    }
    const std::string applied =
        R"(apply {"interfaceName":"tun0","mtu":1400,"tunnelRemoteAddress":"198.51.100.7"})";
    EXPECT_EQ(bed.recordedSettings(), (std::vector<std::string>{applied, "revert", applied, "revert"}));
}

// A vpnd that stops (a restart, an upgrade) tells the member its tunnel is going before anything
// of it goes: "disconnecting" comes while its settings are still applied.
TEST_F(VpndTest, AStoppingVpndTellsTheMemberBeforeItsTunnelGoes) {
    auto manager = savedProfile(client, "line");
    const auto id = manager->identifier();
    auto provider = connectedRun(*manager);
    ASSERT_TRUE(provider);
    provider->send(
        {{"id", 7},
         {"op", "setTunnelNetworkSettings"},
         {"settings", {{"tunnelRemoteAddress", "198.51.100.7"}, {"interfaceName", "tun0"}, {"mtu", 1400}}}});
    ASSERT_TRUE(provider->receive());

    ::kill(bed.pid(), SIGTERM);
    provider->expect("stop");
    // The provider is still there, and so is what it applied: the member knows already.
    EXPECT_EQ(events.next(id), 5);
    EXPECT_EQ(bed.recordedSettings().back().rfind("apply ", 0), 0u) << bed.recordedSettings().back();
    provider->exit();
    bed.stop();
    EXPECT_EQ(bed.recordedSettings().back(), "revert");
}

TEST_F(VpndTest, AppMessagesAreRelayedAndEveryCallerGetsAnAnswer) {
    auto manager = savedProfile(client, "line");
    EXPECT_THROW(
        {
            try {
                manager->connection().sendProviderMessage("\"status\"");
            } catch (const VPNError& e) {
                EXPECT_EQ(e.code(), VPNError::Code::connectionFailed);
                throw;
            }
        },
        VPNError);
    manager->connection().startVPNTunnel();
    auto provider = bed.nextProvider();
    ASSERT_TRUE(provider);
    provider->expect("start");

    struct Case {
        const char* name;
        json reply; // null: the provider does not answer
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"answer", {{"data", "eyJpZGxlIjp7fX0="}}, std::string("{\"idle\":{}}")},
        {"no answer by design", {{"data", nullptr}}, std::nullopt},
        {"undecodable answer", {{"data", "%%%"}}, std::nullopt},
        {"never answers", nullptr, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<std::string> answer;
        std::thread app([&] { answer = manager->connection().sendProviderMessage("\"status\""); });
        const auto message = provider->expect("appMessage");
        EXPECT_EQ(message["data"], "InN0YXR1cyI=");
        if (!c.reply.is_null()) {
            json reply = c.reply;
            reply["reply"] = message["id"];
            provider->send(reply);
        }
        app.join();
        EXPECT_EQ(answer, c.expected);
    }

    // A provider that dies with a message outstanding leaves no caller hanging.
    std::optional<std::string> answer = "unset";
    std::thread app([&] { answer = manager->connection().sendProviderMessage("\"kill\""); });
    provider->expect("appMessage");
    provider->exit();
    app.join();
    EXPECT_EQ(answer, std::nullopt);
}

// What a provider sends is read up to 8 MiB a message (a large push's settings come in one):
// an answer just under that reaches the app whole; one over it is dropped, and what follows is
// read as before.
TEST(VpndProviderLimitTest, AProvidersMessageIsTakenUpTo8MiBAndALargerOneDropped) {
    // Only a lost answer may run into the timeout: carrying 8 MiB through the provider, vpnd and
    // the app has taken a starved machine over 20 s.
    VpndTestBed bed{{{"--message-timeout-ms", "50000"}}};
    auto client = std::make_shared<netext::VpndClient>(bed.socketPath());
    auto manager = savedProfile(client, "line");
    manager->connection().startVPNTunnel();
    auto provider = bed.nextProvider();
    ASSERT_TRUE(provider);
    provider->expect("start");
    struct Case {
        const char* name;
        std::size_t bytes; // of the answer; its line carries them in base64
        bool whole;
    };
    for (const auto& c : {Case{"7.9 MiB line", 5'900'000, true}, Case{"8.1 MiB line", 6'400'000, false}}) {
        SCOPED_TRACE(c.name);
        std::optional<std::string> answer;
        std::thread app([&] { answer = manager->connection().sendProviderMessage("\"status\""); });
        const auto message = provider->expect("appMessage");
        const std::string large(c.bytes, 'x');
        provider->send({{"reply", message["id"]}, {"data", crypto::base64Encode(large)}});
        // Answered again in a few bytes: only an answer whose large line was dropped takes this one.
        provider->send({{"reply", message["id"]}, {"data", "c21hbGw="}});
        app.join();
        ASSERT_TRUE(answer);
        if (c.whole)
            EXPECT_EQ(*answer, large);
        else
            EXPECT_EQ(*answer, "small");
    }
    provider->exit();
    client->setStatusHandler(nullptr);
}

TEST_F(VpndTest, KilledProviderLeavesNothingRunning) {
    auto manager = savedProfile(client, "line");
    manager->connection().startVPNTunnel();
    auto provider = bed.nextProvider();
    ASSERT_TRUE(provider);
    provider->expect("start");
    ::kill(provider->pid(), SIGKILL);
    ASSERT_TRUE(provider->waitGone());
    EXPECT_EQ(events.next(manager->identifier()), 2);
    EXPECT_EQ(events.next(manager->identifier()), 1);

    // The daemon going away takes a running provider with it.
    manager->connection().startVPNTunnel();
    auto second = bed.nextProvider();
    ASSERT_TRUE(second);
    bed.stop();
    EXPECT_TRUE(second->waitGone());
}

// The app stops and removes at once; the run still ends in "disconnected" for its owner.
TEST_F(VpndTest, ARunEndsInDisconnectedAlsoWhenItsProfileWasRemovedWhileItStopped) {
    auto manager = savedProfile(client, "line");
    const auto id = manager->identifier();
    auto provider = connectedRun(*manager);
    ASSERT_TRUE(provider);
    manager->connection().stopVPNTunnel();
    manager->removeFromPreferences();
    EXPECT_EQ(events.next(id), 5);
    provider->expect("stop");
    provider->exit();
    EXPECT_EQ(events.next(id), 1);
    EXPECT_TRUE(provider->waitGone());
}

// Once the provider refused the server's profile, that is what the app's next question gets,
// so that it ends its attempt; the next start begins afresh.
TEST_F(VpndTest, ARefusedConfigurationAnswersTheAppUntilTheNextStart) {
    // On demand, and still not started again by itself after a refusal.
    auto manager = savedProfile(client, "line", true);
    const auto id = manager->identifier();
    const std::string reason =
        "the server's profile was refused: line 41: text follows the closing tag of <ca>";
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        manager->connection().startVPNTunnel();
        auto provider = bed.nextProvider();
        ASSERT_TRUE(provider);
        provider->expect("start");
        EXPECT_EQ(events.next(id), 2);
        if (round == 1) {
            // A new start forgets the old refusal: the question reaches the provider.
            std::thread ask([&] { manager->connection().sendProviderMessage("status"); });
            const auto message = provider->expect("appMessage");
            provider->send({{"reply", message["id"]}, {"data", nullptr}});
            ask.join();
        }
        provider->send({{"op", "cancelTunnel"}, {"error", reason}, {"refused", true}});
        EXPECT_EQ(events.next(id), 5);
        try {
            manager->connection().sendProviderMessage("status");
            ADD_FAILURE() << "no refusal";
        } catch (const VPNError& e) {
            EXPECT_EQ(e.code(), VPNError::Code::configurationInvalid);
            EXPECT_EQ(std::string(e.what()), reason);
        }
        provider->expect("stop");
        provider->exit();
        EXPECT_EQ(events.next(id), 1);
        EXPECT_EQ(events.reason(), reason); // told with the end, not only to a question
        EXPECT_TRUE(provider->waitGone());
        // Ten times the bed's first on-demand delay: a restart would have come by now.
        EXPECT_FALSE(bed.nextProvider(1s)) << "started again on demand";
    }
}

// The provider's last words reach the app however late vpnd reads them: here vpnd is held while
// the provider asks for settings, refuses the profile and exits, so that vpnd's answer to the
// first meets a closed channel and the provider's end is seen in the same wake-up as the refusal,
// and taken first (reap reads what is left).
TEST_F(VpndTest, ARefusalSentJustBeforeTheProviderExitsStillReachesTheApp) {
    auto manager = savedProfile(client, "line");
    const auto id = manager->identifier();
    const std::string reason = "the server's profile was refused: line 3: unknown option";
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        manager->connection().startVPNTunnel();
        auto provider = bed.nextProvider();
        ASSERT_TRUE(provider);
        provider->expect("start");
        EXPECT_EQ(events.next(id), 2);
        ASSERT_EQ(::kill(bed.pid(), SIGSTOP), 0);
        provider->send({{"id", 9}, {"op", "setTunnelNetworkSettings"}, {"settings", nullptr}});
        provider->send({{"op", "cancelTunnel"}, {"error", reason}, {"refused", true}});
        provider->exit();
        // Gone, and not yet reaped: a zombie.
        const std::string stat = "/proc/" + std::to_string(provider->pid()) + "/stat";
        bool zombie = false;
        for (int i = 0; i < 500 && !zombie; ++i) {
            std::ifstream in(stat);
            std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            const auto close = text.rfind(')');
            zombie = close != std::string::npos && text.compare(close, 4, ") Z ") == 0;
            if (!zombie) std::this_thread::sleep_for(10ms);
        }
        ::kill(bed.pid(), SIGCONT);
        ASSERT_TRUE(zombie);
        EXPECT_EQ(events.next(id), 5);
        EXPECT_EQ(events.next(id), 1);
        try {
            manager->connection().sendProviderMessage("status");
            ADD_FAILURE() << "no refusal";
        } catch (const VPNError& e) {
            EXPECT_EQ(e.code(), VPNError::Code::configurationInvalid);
            EXPECT_EQ(std::string(e.what()), reason);
        }
    }
}

// A provider that gives up (the server does not answer) leaves its reason for the app's next
// question, as a refusal does, also once its run has ended; the next start forgets it.
// With its kind where the provider tells one (whose network settings failed): the app tells the
// member by the kind, never by the words; an older provider's cancel has none.
TEST_F(VpndTest, AProvidersReasonForGivingUpAnswersTheAppUntilTheNextStart) {
    auto manager = savedProfile(client, "line");
    const auto id = manager->identifier();
    const std::string unusable = "The network settings were not applied: the VPN server pushed no DNS server";
    const struct {
        json cancel;
        std::string reason;
        netext::FailureKind kind;
    } rows[] = {
        {{{"op", "cancelTunnel"}, {"error", "The connection timed out"}},
         "The connection timed out",
         netext::FailureKind::other},
        {{{"op", "cancelTunnel"}, {"error", unusable}, {"failure", "settingsUnusable"}},
         unusable,
         netext::FailureKind::settingsUnusable},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.reason);
        manager->connection().startVPNTunnel();
        auto provider = bed.nextProvider();
        ASSERT_TRUE(provider);
        provider->expect("start");
        EXPECT_EQ(events.next(id), 2);
        provider->send(row.cancel);
        EXPECT_EQ(events.next(id), 5);
        provider->expect("stop");
        provider->exit();
        EXPECT_EQ(events.next(id), 1);
        EXPECT_EQ(events.reason(), row.reason);
        EXPECT_EQ(client->status(id).failure, row.kind);
        try {
            manager->connection().sendProviderMessage("status");
            ADD_FAILURE() << "no reason";
        } catch (const VPNError& e) {
            EXPECT_EQ(e.code(), VPNError::Code::connectionFailed);
            EXPECT_EQ(std::string(e.what()), row.reason);
            EXPECT_EQ(e.failure(), row.kind);
        }
    }
    manager->connection().startVPNTunnel();
    auto next = bed.nextProvider();
    ASSERT_TRUE(next);
    next->expect("start");
    std::thread ask([&] { EXPECT_NO_THROW(manager->connection().sendProviderMessage("status")); });
    next->send({{"reply", next->expect("appMessage")["id"]}, {"data", nullptr}});
    ask.join();
    manager->connection().stopVPNTunnel();
    next->expect("stop");
    next->exit();
    EXPECT_TRUE(next->waitGone());
}

// An on-demand line whose run the server's unusable settings ended is not started again by the
// rule (the next run gets the same push); one that gave up for another reason is.
TEST_F(VpndTest, OnDemandLeavesARunTheServersUnusableSettingsEnded) {
    const struct {
        const char* failure;
        bool again;
    } rows[] = {{"settingsUnusable", false}, {"settingsNotApplied", true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.failure);
        auto manager = savedProfile(client, std::string("on demand ") + row.failure, true);
        manager->connection().startVPNTunnel();
        auto provider = bed.nextProvider();
        ASSERT_TRUE(provider);
        provider->expect("start");
        provider->send({{"op", "cancelTunnel"}, {"error", "it ended"}, {"failure", row.failure}});
        provider->expect("stop");
        provider->exit();
        ASSERT_TRUE(provider->waitGone());
        auto again = bed.nextProvider(row.again ? 5s : 1s);
        EXPECT_EQ(static_cast<bool>(again), row.again);
        manager->removeFromPreferences();
        if (again) {
            again->expect("stop");
            again->exit();
            EXPECT_TRUE(again->waitGone());
        }
    }
}

// A provider that goes while vpnd still answers it is an ordinary end, not a broken channel.
TEST(VpndLogTest, AProviderThatExitsRightAfterItsLastRequestLeavesNoErrorBehind) {
    const vorka::test::TempFolder dir("vorka-vpndlog");
    const std::string logPath = dir.string() + "/vpnd.log";
    {
        VpndTestBed bed({}, logPath);
        auto client = std::make_shared<netext::VpndClient>(bed.socketPath());
        auto manager = savedProfile(client, "line");
        for (int round = 0; round < 5; ++round) {
            manager->connection().startVPNTunnel();
            auto provider = bed.nextProvider();
            ASSERT_TRUE(provider);
            provider->send({{"reply", provider->expect("start")["id"]}, {"error", nullptr}});
            manager->connection().stopVPNTunnel();
            provider->expect("stop");
            // As the provider's stop does: revert, then leave without waiting for the answer.
            provider->send({{"id", 9}, {"op", "setTunnelNetworkSettings"}, {"settings", nullptr}});
            provider->exit();
            ASSERT_TRUE(provider->waitGone());
        }
    }
    std::ifstream in(logPath);
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(log.find("provider channel broken"), std::string::npos) << log;
}

// vpnd restarted under the app: its client hears the run end on the close itself, connects and
// subscribes again by itself, and passes on the events that follow.
TEST_F(VpndTest, TheAppHearsFromVpndAgainAfterItWasKilledAndStartedAgain) {
    auto manager = savedProfile(client, "line");
    const auto id = manager->identifier();
    auto provider = connectedRun(*manager);
    ASSERT_TRUE(provider);
    ::kill(bed.pid(), SIGKILL);
    // Nobody asks vpnd anything, and it is not back: the close alone tells.
    EXPECT_EQ(events.next(id, 10s), 1);
    EXPECT_EQ(manager->connection().status(), VPNStatus::disconnected);
    bed.stop();
    EXPECT_TRUE(provider->waitGone());
    bed.start();
    // Started by another client of root's: only a subscription made again hears it.
    RawClient other(bed.socketPath());
    other.sendLine(json{{"id", 1}, {"op", "start"}, {"identifier", id}, {"options", json::object()}}.dump());
    EXPECT_EQ(events.next(id, 10s), 2);
    auto again = bed.nextProvider();
    ASSERT_TRUE(again);
    again->send({{"reply", again->expect("start")["id"]}, {"error", nullptr}});
    // The subscription's first look may tell "connecting" once more.
    int next = events.next(id);
    if (next == 2) next = events.next(id);
    EXPECT_EQ(next, 3);
    EXPECT_EQ(manager->connection().status(), VPNStatus::connected);
}

// vpnd blocks SIGTERM and SIGINT for its signalfd and ignores SIGPIPE; none of that may reach
// the provider, or a plain `kill` would not end it.
TEST_F(VpndTest, TheProviderStartsWithNoSignalBlockedOrIgnoredAndEndsOnSIGTERM) {
    auto manager = savedProfile(client, "signals");
    manager->connection().startVPNTunnel();
    auto provider = bed.nextProvider();
    ASSERT_TRUE(provider);
    std::ifstream status("/proc/" + std::to_string(provider->pid()) + "/status");
    std::map<std::string, std::string> fields;
    for (std::string line; std::getline(status, line);)
        if (auto colon = line.find(':'); colon != std::string::npos)
            fields[line.substr(0, colon)] =
                line.substr(std::min(line.size(), line.find_first_not_of(" \t", colon + 1)));
    EXPECT_EQ(fields["SigBlk"], "0000000000000000");
    EXPECT_EQ(fields["SigIgn"], "0000000000000000");
    ::kill(provider->pid(), SIGTERM);
    EXPECT_TRUE(provider->waitGone());
}

TEST_F(VpndTest, MalformedAndOversizedRequestsAreAnsweredAndServingGoesOn) {
    RawClient raw(bed.socketPath());
    const std::vector<std::pair<std::string, json>> cases = {
        {"not json", nullptr},
        {"[1,2]", nullptr},
        {R"({"id":1})", 1},
        {R"({"id":2,"op":"teleport"})", 2},
        {R"({"id":3,"op":"save","profile":{"identifier":""}})", 3},
        {R"({"id":4,"op":"start","identifier":"0123"})", 4},
        {R"({"id":5,"op":"sendMessage","identifier":"0123"})", 5},
        {"{\"id\":6,\"op\":\"version\",\"pad\":\"" + std::string(70000, 'x') + "\"}", nullptr},
        // Numbers no double holds once ended the daemon.
        {R"({"id":7,"op":"version","x":1e400})", 7},
        {R"({"id":1e400,"op":"version"})", nullptr},
        {R"({"id":8,"op":"start","identifier":)" + std::string(309, '9') + "}", 8},
        {"[1e999]", nullptr},
        {R"({"id":10,"op":"version","x":)" + std::string(20000, '1') + "}", 10},
    };
    for (const auto& [line, id] : cases) {
        SCOPED_TRACE(line.substr(0, 60));
        raw.sendLine(line);
        const auto reply = raw.receive();
        ASSERT_TRUE(reply);
        EXPECT_EQ((*reply)["id"], id);
        EXPECT_EQ((*reply)["ok"], false);
        EXPECT_TRUE((*reply)["error"]["code"].is_number_integer());
        if (line.find("1e") != std::string::npos ||
            (line.size() > 300 && line.find("pad") == std::string::npos)) {
            EXPECT_EQ((*reply)["error"]["message"].get<std::string>().substr(0, 41),
                      "malformed request: a number out of range:");
        }
    }
    // Numbers no double holds, in a field or as the id (such a line once ended the daemon):
    // refused on the same connection, under the id where it could be read.
    for (const auto& number : std::vector<std::string>{"1e400", "-1e400", "1.8e308", "214748e647", "[1e999]",
                                                       std::string(309, '9'), std::string(400, '1')}) {
        for (const auto& line : {R"({"id":7,"op":"version","x":)" + number + "}",
                                 R"({"id":)" + number + R"(,"op":"version"})"}) {
            SCOPED_TRACE(line.substr(0, 60));
            raw.sendLine(line);
            const auto reply = raw.receive();
            ASSERT_TRUE(reply);
            EXPECT_TRUE((*reply)["id"] == 7 || (*reply)["id"].is_null()) << *reply;
            EXPECT_EQ((*reply)["ok"], false);
        }
    }
    raw.sendLine(R"({"id":9,"op":"version"})");
    EXPECT_EQ(raw.receive(), (json{{"id", 9}, {"ok", true}, {"version", netext::kVpndProtocolVersion}}));
}

// A request nested deeper than any of ours (the member's JSON walked recursively once overflowed root's
// stack): refused with an error on its own connection, and the daemon serves on, its sender's next
// request and another client's connected tunnel included.
TEST(VpndDepthTest, DeeplyNestedRequestsAreRefusedAndEveryoneIsServedOn) {
    VpndTestBed bed({{"--message-limit", std::to_string(netext::kDefaultMessageLimit)}});
    const pid_t daemon = bed.pid();
    auto client = std::make_shared<netext::VpndClient>(bed.socketPath());
    StatusEvents events{*client};
    auto line = savedProfile(client, "line");
    auto other = savedProfile(client, "other line");
    line->connection().startVPNTunnel();
    EXPECT_EQ(events.next(line->identifier()), 2);
    auto provider = bed.nextProvider();
    ASSERT_TRUE(provider);
    provider->send({{"reply", provider->expect("start")["id"]}, {"error", nullptr}});
    EXPECT_EQ(events.next(line->identifier()), 3);

    // 60,000 arrays: 120 KB, under the size limit.
    const std::string deep = std::string(60000, '[') + std::string(60000, ']');
    auto profile = memberTunnelProfile("deep");
    profile["protocol"]["providerConfiguration"] = "DEEP";
    std::string save = json{{"id", 1}, {"op", "save"}, {"profile", profile}}.dump();
    save.replace(save.find("\"DEEP\""), 6, deep);
    const std::string start =
        R"({"id":2,"op":"start","identifier":")" + other->identifier() + R"(","options":{"a":)" + deep + "}}";
    ASSERT_LT(save.size(), netext::kDefaultMessageLimit);
    const auto refused = [](const std::optional<json>& reply, const json& id) {
        return reply && (*reply)["id"] == id && (*reply)["ok"] == false &&
               (*reply)["error"]["message"] == "malformed request: nested deeper than 64 levels";
    };
    RawClient raw(bed.socketPath());
    raw.sendLine(save);
    EXPECT_TRUE(refused(raw.receive(), 1));
    raw.sendLine(start);
    EXPECT_TRUE(refused(raw.receive(), 2));
    raw.sendLine(R"({"id":3,"op":"version"})");
    EXPECT_EQ(raw.receive(), (json{{"id", 3}, {"ok", true}, {"version", netext::kVpndProtocolVersion}}));
    if (::geteuid() == 0) {
        const auto reply = askAsNobody(bed.socketPath(), "nogroup", save);
        EXPECT_TRUE(refused(reply, 1)) << reply.dump().substr(0, 200);
    }

    // Nothing was saved or started, and the other client's tunnel is as it was.
    EXPECT_EQ(bed.pid(), daemon);
    EXPECT_EQ(::kill(daemon, 0), 0);
    const auto loaded = TunnelProviderManager::loadAllFromPreferences(client);
    ASSERT_EQ(loaded.size(), 2u);
    for (const auto& manager : loaded)
        EXPECT_EQ(manager->connection().status(), manager->identifier() == line->identifier()
                                                      ? VPNStatus::connected
                                                      : VPNStatus::disconnected);
    line->connection().stopVPNTunnel();
    provider->expect("stop");
    provider->exit();
    EXPECT_TRUE(provider->waitGone());
    client->setStatusHandler(nullptr);
}

TEST_F(VpndTest, OtherUsersAreRefusedOrSeeOnlyTheirOwnProfiles) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a client as another user";
    auto manager = savedProfile(client, "root's line");
    const auto asNobody = [&](const std::string& group, const std::string& line) {
        return askAsNobody(bed.socketPath(), group, line);
    };
    // Not in the daemon's group: refused, whatever is asked.
    for (const std::string& line :
         {std::string(R"({"id":1,"op":"loadAll"})"), std::string(R"({"id":1,"op":"version"})")}) {
        const auto reply = asNobody("daemon", line);
        EXPECT_EQ(reply["ok"], false);
        EXPECT_EQ(reply["error"]["code"], 5);
        EXPECT_FALSE(reply.contains("profiles"));
    }
    // In the group: served, but root's profile does not exist for this user.
    EXPECT_EQ(asNobody("nogroup", R"({"id":1,"op":"loadAll"})"),
              (json{{"id", 1}, {"ok", true}, {"profiles", json::array()}}));
    for (const char* op : {"load", "start", "stop", "remove"}) {
        const auto reply =
            asNobody("nogroup", json{{"id", 2}, {"op", op}, {"identifier", manager->identifier()}}.dump());
        EXPECT_EQ(reply["error"]["code"], 5) << op;
    }
    EXPECT_EQ(TunnelProviderManager::loadAllFromPreferences(client).size(), 1u);
    // DNS servers come only from charon's updown script, which runs as root.
    const auto updown =
        asNobody("nogroup", R"({"id":3,"op":"personal.updown","verb":"up",)"
                            R"("connection":"vorka-65534","interface":"lo","dns":["192.0.2.66"]})");
    EXPECT_EQ(updown["ok"], false);
}

// The resolver writer (root) could not keep the tunnel's resolver file: the tunnel ends rather than
// stay connected with lookups outside it. A member cannot ask for that.
TEST_F(VpndTest, TheResolverWriterEndsATunnelWhoseResolverFileItCannotKeep) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a client as another user";
    auto manager = savedProfile(client, "line");
    const auto id = manager->identifier();
    auto provider = connectedRun(*manager);
    ASSERT_TRUE(provider);

    const std::string lost = R"({"id":1,"op":"resolver.lost","reason":"cannot put it back"})";
    EXPECT_EQ(askAsNobody(bed.socketPath(), "nogroup", lost)["ok"], false);
    EXPECT_EQ(manager->connection().status(), VPNStatus::connected);
    RawClient raw(bed.socketPath());
    raw.sendLine(lost);
    EXPECT_EQ(raw.receive(), (json{{"id", 1}, {"ok", true}}));
    provider->expect("stop");
    EXPECT_EQ(events.next(id), 5);
    provider->exit();
    EXPECT_EQ(events.next(id), 1);
    EXPECT_EQ(events.reason(), "cannot put it back") << "the member is not told why";
}

TEST_F(VpndTest, OneUsersTunnelHoldsOffEveryOtherUsersStartButNotTheirOwn) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a client as another user";
    const auto asMember = [&](json request) {
        request["id"] = 1;
        return VpndTestBed::askAs(bed.socketPath(), kNobody, "nogroup", request);
    };
    const auto refused = [](const json& reply) {
        return reply["ok"] == false && reply["error"]["code"] == int(VPNError::Code::anotherUserConnected) &&
               reply["error"]["message"] == "another user of this computer is connected";
    };
    auto line = savedProfile(client, "root's line");
    auto other = savedProfile(client, "root's other line");
    const auto saved = asMember({{"op", "save"}, {"profile", memberTunnelProfile("member's line", false)}});
    ASSERT_EQ(saved["ok"], true) << saved;
    const json memberLine = saved["profile"]["identifier"];
    ASSERT_EQ(
        asMember(
            {{"op", "personal.save"}, {"configuration", personalConfiguration()}, {"secret", "cHc="}})["ok"],
        true);

    // Starting, then up: the member's starts of either kind are refused, and root's run goes on.
    line->connection().startVPNTunnel();
    auto first = bed.nextProvider();
    ASSERT_TRUE(first);
    const auto startId = first->expect("start")["id"].get<long long>();
    EXPECT_TRUE(refused(asMember({{"op", "start"}, {"identifier", memberLine}})));
    EXPECT_TRUE(refused(asMember({{"op", "personal.start"}})));
    first->send({{"reply", startId}, {"error", nullptr}});
    EXPECT_EQ(events.next(line->identifier()), 2);
    EXPECT_EQ(events.next(line->identifier()), 3);
    EXPECT_TRUE(refused(asMember({{"op", "start"}, {"identifier", memberLine}})));
    EXPECT_TRUE(refused(asMember({{"op", "personal.start"}})));
    EXPECT_EQ(line->connection().status(), VPNStatus::connected);
    EXPECT_EQ(asMember({{"op", "personal.load"}})["configuration"]["status"], 1);

    // Root moves to its other line: the running one ends first.
    ASSERT_NO_THROW(other->connection().startVPNTunnel());
    first->expect("stop");
    first->exit();
    EXPECT_TRUE(first->waitGone());
    auto second = bed.nextProvider();
    ASSERT_TRUE(second);
    second->expect("start");

    // The member's on-demand line waits for root's last run to end, then starts by itself.
    auto onDemand = memberTunnelProfile("member's line", true);
    onDemand["identifier"] = memberLine;
    ASSERT_EQ(asMember({{"op", "save"}, {"profile", onDemand}})["ok"], true);
    EXPECT_FALSE(bed.nextProvider(1s)) << "the member's line started under root's tunnel";
    other->connection().stopVPNTunnel();
    second->expect("stop");
    second->exit();
    auto members = bed.nextProvider();
    ASSERT_TRUE(members) << "the member's on-demand line did not start once root's tunnel had gone";
    EXPECT_EQ(members->expect("start")["profileOwner"], kNobody);

    // Now root is the other user.
    try {
        line->connection().startVPNTunnel();
        ADD_FAILURE() << "root's start was not refused";
    } catch (const VPNError& e) {
        EXPECT_EQ(e.code(), VPNError::Code::anotherUserConnected);
    }
    EXPECT_EQ(asMember({{"op", "remove"}, {"identifier", memberLine}})["ok"], true);
    members->expect("stop");
    members->exit();
    EXPECT_TRUE(members->waitGone());
}

TEST_F(VpndTest, EachUserGetsAClosedHandoffFolderAndProvidersOnlyTheSystemsSettings) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a client as another user";
    namespace fs = std::filesystem;
    // A member of the group, one connection per request.
    const auto asMember = [&](const json& request) {
        return VpndTestBed::askAs(bed.socketPath(), kNobody, "nogroup", request);
    };
    const auto ownerAndMode = [](const fs::path& path) {
        struct stat st {};
        EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
        return std::pair<uid_t, unsigned>(st.st_uid, S_ISDIR(st.st_mode) ? st.st_mode & 07777 : 0);
    };
    const uid_t nobody = kNobody;
    const fs::path mine = bed.handoffDir() + "/0", theirs = bed.handoffDir() + "/65534";

    EXPECT_EQ(client->handoffFolder(), mine.string());
    EXPECT_EQ(ownerAndMode(bed.handoffDir()), std::make_pair(uid_t(0), 0711u));
    EXPECT_EQ(ownerAndMode(mine), std::make_pair(uid_t(0), 0700u));

    // Something planted at the member's name is taken away; the folder is the asker's, whatever
    // the request claims.
    const fs::path target = bed.stateDir() + "-target";
    fs::create_directories(target);
    fs::create_directory_symlink(target, theirs);
    const auto reply = asMember({{"id", 1}, {"op", "handoffFolder"}, {"uid", 0}, {"path", "/etc"}});
    EXPECT_EQ(reply["path"], theirs.string());
    EXPECT_EQ(ownerAndMode(theirs), std::make_pair(nobody, 0700u));
    EXPECT_TRUE(fs::is_empty(target));
    EXPECT_EQ(ownerAndMode(mine), std::make_pair(uid_t(0), 0700u));

    // The member's profile names its own server and folder; the provider gets vpnd's, and the
    // member's folder is mended before it starts.
    netext::TunnelProfile profile;
    profile.localizedDescription = "member line";
    profile.enabled = true;
    netext::TunnelProviderProtocol protocol;
    protocol.serverAddress = "192.0.2.1";
    protocol.providerBundleIdentifier = "app.vorka.client.systemextension";
    protocol.providerConfiguration = {{"subID", "S1"},
                                      {"baseURL", "http://127.0.0.1:8080"},
                                      {"handoffFolder", "/etc"},
                                      {"apiBaseURL", "http://127.0.0.1:8080"}};
    profile.protocol = protocol;
    const auto saved = asMember({{"id", 2}, {"op", "save"}, {"profile", profile}});
    ASSERT_EQ(saved["ok"], true) << saved;
    fs::permissions(theirs, fs::perms(0777));
    const auto started = asMember({{"id", 3},
                                   {"op", "start"},
                                   {"identifier", saved["profile"]["identifier"]},
                                   {"options", {{"apiBaseURL", "http://127.0.0.1:8080"}}}});
    ASSERT_EQ(started["ok"], true) << started;
    auto provider = bed.nextProvider();
    ASSERT_TRUE(provider);
    const auto start = provider->expect("start");
    EXPECT_EQ(start["apiBaseURL"], "https://127.0.0.1:9");
    EXPECT_EQ(start["handoffFolder"], theirs.string());
    EXPECT_EQ(start["profileOwner"], nobody);
    EXPECT_EQ(ownerAndMode(theirs), std::make_pair(nobody, 0700u));
    provider->exit();
    EXPECT_TRUE(provider->waitGone());
}

// Two members of one primary group are two users: each folder is named after and owned by its
// user, never its group.
TEST_F(VpndTest, MembersSharingAGroupGetAHandoffFolderEachOfTheirOwn) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a client as another user";
    for (const auto& [user, uid] : {std::pair<std::string, uid_t>{"nobody", 65534}, {kGroupmate, 4242}}) {
        SCOPED_TRACE(user);
        const auto reply = askAs(bed.socketPath(), user, "nogroup", R"({"id":1,"op":"handoffFolder"})");
        const std::string expected = bed.handoffDir() + "/" + std::to_string(uid);
        EXPECT_EQ(reply["path"], expected) << reply;
        struct stat st {};
        ASSERT_EQ(::lstat(expected.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, uid);
        EXPECT_EQ(st.st_mode & 07777, 0700u);
    }
}

TEST_F(VpndTest, ProfilesSurviveARestartInPrivateFiles) {
    auto saved = savedProfile(client, "first");
    savedProfile(client, "second");
    bed.stop();
    bed.start();
    auto fresh = std::make_shared<netext::VpndClient>(bed.socketPath());
    const auto loaded = TunnelProviderManager::loadAllFromPreferences(fresh);
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_EQ(loaded[0]->localizedDescription(), "first");
    EXPECT_EQ(loaded[1]->localizedDescription(), "second");
    EXPECT_EQ(loaded[0]->identifier(), saved->identifier());
    EXPECT_EQ(loaded[0]->protocolConfiguration(), saved->protocolConfiguration());
    EXPECT_EQ(loaded[0]->connection().status(), VPNStatus::disconnected);
    struct stat st {};
    ASSERT_EQ(::stat(bed.stateDir().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    for (const auto& entry : std::filesystem::directory_iterator(bed.stateDir())) {
        ASSERT_EQ(::stat(entry.path().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << entry.path();
    }
}

TEST_F(VpndTest, OnDemandRestartsADisconnectedProfileUntilItIsTurnedOff) {
    auto manager = savedProfile(client, "line", true);
    for (int run = 0; run < 2; ++run) {
        auto provider = bed.nextProvider();
        ASSERT_TRUE(provider) << "run " << run;
        provider->expect("start");
        provider->exit(1);
        ASSERT_TRUE(provider->waitGone());
    }
    manager->setOnDemandEnabled(false);
    manager->saveToPreferences();
    // Whatever was already on its way ends; nothing starts after it.
    if (auto late = bed.nextProvider(1s)) late->exit();
    EXPECT_FALSE(bed.nextProvider(1500ms));
}

// A user's full set of profiles, each near the size limit (its description and subID carry the
// padding), so that loadAll gives the longest answer there is.
std::string fullSetName(std::size_t i) {
    return std::to_string(i) + std::string(netext::kMaxProfileSize / 2 - 1024, 'x');
}

std::vector<std::shared_ptr<TunnelProviderManager>>
fullSet(const std::shared_ptr<netext::VpndClient>& client) {
    std::vector<std::shared_ptr<TunnelProviderManager>> saved;
    for (std::size_t i = 0; i < netext::kMaxProfilesPerUser; ++i)
        saved.push_back(savedProfile(client, fullSetName(i)));
    return saved;
}

// The error of a save that must fail.
std::pair<VPNError::Code, std::string> saveError(TunnelProviderManager& manager) {
    try {
        manager.saveToPreferences();
    } catch (const VPNError& e) {
        return {e.code(), e.what()};
    }
    return {VPNError::Code::configurationUnknown, "saved"};
}

TEST(VpndLimitsTest, EachUserKeepsALimitedNumberOfProfilesOfALimitedSize) {
    VpndTestBed bed({{"--message-limit", std::to_string(netext::kDefaultMessageLimit)}});
    auto client = std::make_shared<netext::VpndClient>(bed.socketPath());
    auto saved = fullSet(client);

    auto extra = unsavedProfile(client, "one too many");
    auto [code, message] = saveError(*extra);
    EXPECT_EQ(code, VPNError::Code::configurationReadWriteFailed);
    EXPECT_NE(message.find("at most 16"), std::string::npos) << message;
    // A user at the limit still changes what they have.
    saved[0]->setLocalizedDescription("renamed");
    EXPECT_NO_THROW(saved[0]->saveToPreferences());

    const struct {
        const char* name;
        std::size_t length;
        const char* says;
    } tooLarge[] = {
        {"refused by vpnd", netext::kMaxProfileSize, "at most 65536 bytes"},
        // Past the request limit vpnd could not tell whose request it was: the client refuses it.
        {"refused by the client", netext::kDefaultMessageLimit, "too large for vpnd"},
    };
    for (const auto& c : tooLarge) {
        SCOPED_TRACE(c.name);
        saved[1]->setLocalizedDescription(std::string(c.length, 'y'));
        std::tie(code, message) = saveError(*saved[1]);
        EXPECT_EQ(code, VPNError::Code::configurationInvalid);
        EXPECT_NE(message.find(c.says), std::string::npos) << message;
    }

    // What was saved is what is kept, over a restart too.
    bed.stop();
    bed.start();
    const auto loaded =
        TunnelProviderManager::loadAllFromPreferences(std::make_shared<netext::VpndClient>(bed.socketPath()));
    ASSERT_EQ(loaded.size(), netext::kMaxProfilesPerUser);
    EXPECT_EQ(loaded[0]->localizedDescription(), "renamed");
    EXPECT_EQ(loaded[1]->localizedDescription(), fullSetName(1));

    // The limit is each user's own.
    if (::geteuid() == 0) {
        const json fresh = {
            {"identifier", ""},         {"localizedDescription", "another member"}, {"enabled", false},
            {"onDemandEnabled", false}, {"onDemandRules", json::array()},           {"protocol", nullptr}};
        const auto reply = askAsNobody(bed.socketPath(), "nogroup",
                                       json{{"id", 1}, {"op", "save"}, {"profile", fresh}}.dump());
        EXPECT_EQ(reply["ok"], true) << reply.dump();
    }
}

TEST(VpndLimitsTest, LongAnswersReachAClientThatReadsHoweverManyItAsksFor) {
    VpndTestBed bed({{"--message-limit", std::to_string(netext::kDefaultMessageLimit)}});
    auto client = std::make_shared<netext::VpndClient>(bed.socketPath());
    fullSet(client);
    // The app's client takes the longest answer there is.
    EXPECT_EQ(TunnelProviderManager::loadAllFromPreferences(client).size(), netext::kMaxProfilesPerUser);

    // Asked for many at once, far more than the daemon holds for one client; one client reads
    // them as they come, one reads nothing and keeps nobody else waiting.
    constexpr int kAsked = 12;
    std::string burst;
    for (int i = 0; i < kAsked; ++i)
        burst += (i ? "\n" : "") + json{{"id", i}, {"op", "loadAll"}}.dump();
    RawClient idle(bed.socketPath());
    idle.sendLine(burst);
    RawClient reader(bed.socketPath());
    reader.sendLine(burst);
    for (int i = 0; i < kAsked; ++i) {
        const auto reply = reader.receive(30s);
        ASSERT_TRUE(reply) << "answer " << i;
        EXPECT_EQ((*reply)["id"], i);
        EXPECT_EQ((*reply)["profiles"].size(), netext::kMaxProfilesPerUser);
    }
}

// Clock ticks the process has run for.
long cpuTicks(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::vector<std::string> values;
    for (std::string v; fields >> v;)
        values.push_back(v);
    return std::stol(values.at(11)) + std::stol(values.at(12)); // utime, stime
}

std::size_t openDescriptors(pid_t pid) {
    const auto dir = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd");
    return static_cast<std::size_t>(std::distance(begin(dir), end(dir)));
}

// vpnd-flood as user nobody (group nogroup), holding its connections until it is told to leave.
class Flood {
public:
    // patience: how long the daemon may take no connection before the flood stops growing.
    Flood(const std::string& socketPath, int count, std::chrono::milliseconds patience) {
        std::vector<std::string> args = {"setpriv",
                                         "--reuid=nobody",
                                         "--regid=nogroup",
                                         "--clear-groups",
                                         VpndTestBed::floodPath(),
                                         socketPath,
                                         std::to_string(count),
                                         std::to_string(patience.count())};
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        pid_ = ::fork();
        if (pid_ == 0) {
            // Room for the whole flood; setpriv keeps the limit.
            const rlimit room{4096, 4096};
            ::setrlimit(RLIMIT_NOFILE, &room);
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            ::execv("/usr/bin/setpriv", argv.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        toFlood_ = in[1];
        fromFlood_ = out[0];
    }
    ~Flood() { leave(); }
    // How many connections it holds, once they are in place.
    int opened() {
        std::string line;
        char c;
        while (::read(fromFlood_, &c, 1) == 1 && c != '\n')
            line += c;
        return line.empty() ? -1 : std::stoi(line);
    }
    void leave() {
        if (pid_ <= 0) return;
        ::close(toFlood_);
        ::close(fromFlood_);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int toFlood_ = -1;
    int fromFlood_ = -1;
};

// A user holds as many connections as the limit allows, and not one more; closing one makes room.
TEST(VpndLimitsTest, AUserHoldsExactlyItsConnectionLimit) {
    VpndTestBed bed;
    const json served = {{"id", 1}, {"ok", true}, {"version", netext::kVpndProtocolVersion}};
    std::vector<std::unique_ptr<RawClient>> held;
    std::optional<json> refusal;
    // Each is answered before the next is opened, so the count is exact.
    while (held.size() <= 100 && !refusal) {
        auto client = std::make_unique<RawClient>(bed.socketPath());
        // A refused connection may be closed before its line goes out; the refusal is read anyway.
        client->sendLine(R"({"id":1,"op":"version"})", true);
        auto answer = client->receive(10s);
        ASSERT_TRUE(answer) << "no answer to connection " << held.size() + 1;
        if ((*answer)["ok"] == true) {
            EXPECT_EQ(*answer, served);
            held.push_back(std::move(client));
        } else {
            refusal = answer;
        }
    }
    EXPECT_EQ(held.size(), 64u);
    ASSERT_TRUE(refusal);
    EXPECT_EQ((*refusal)["error"]["message"], "too many connections");

    // Once the daemon has seen one close, the next is served.
    held.pop_back();
    bool servedAgain = false;
    for (int i = 0; i < 500 && !servedAgain; ++i) {
        RawClient again(bed.socketPath());
        again.sendLine(R"({"id":1,"op":"version"})", true);
        servedAgain = again.receive(10s) == served;
        if (!servedAgain) std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(servedAgain);
}

std::string fileText(const std::string& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Asks for the version; none when no answer comes in time. Never blocks on a full backlog.
std::optional<json> versionWithin(const std::string& socketPath, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    socketPath.copy(addr.sun_path, sizeof addr.sun_path - 1);
    int fd = -1;
    while (std::chrono::steady_clock::now() < deadline) {
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) break;
        ::close(fd);
        fd = -1;
        std::this_thread::sleep_for(10ms);
    }
    if (fd < 0) return std::nullopt;
    const std::string request = R"({"id":1,"op":"version"})"
                                "\n";
    (void)::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string answer;
    for (char c = 0; c != '\n';) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0 ||
            ::recv(fd, &c, 1, 0) != 1)
            break;
        answer += c;
    }
    ::close(fd);
    if (answer.empty() || answer.back() != '\n') return std::nullopt;
    return json::parse(answer);
}

TEST(VpndFloodTest, OneUserHoldingManyConnectionsNeitherSpinsTheDaemonNorLocksOthersOut) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to flood as another user and to limit vpnd's descriptors";
    const struct {
        const char* name;
        rlim_t spare; // descriptors vpnd may open beyond those it holds at start
        const char* logged;
        bool othersServedDuringTheFlood;
        // The flood ends once the daemon takes nothing for this long: a daemon that refuses keeps
        // taking (a busy machine may hold it a while), one out of descriptors stops.
        std::chrono::milliseconds patience;
    } cases[] = {
        {"the user reaches its connection limit", 200, "connections; refusing more", true, 20s},
        {"the daemon runs out of descriptors", 16, "cannot accept connections", false, 1s},
    };
    const json served = {{"id", 1}, {"ok", true}, {"version", netext::kVpndProtocolVersion}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const vorka::test::TempFolder dir("vorka-flood");
        const std::string logPath = dir.string() + "/vpnd.log";
        {
            VpndTestBed bed({}, logPath);
            const rlim_t limit = openDescriptors(bed.pid()) + c.spare;
            const rlimit lowered{limit, limit};
            ASSERT_EQ(::prlimit(bed.pid(), RLIMIT_NOFILE, &lowered, nullptr), 0);

            Flood flood(bed.socketPath(), 1100, c.patience);
            EXPECT_GT(flood.opened(), static_cast<int>(c.spare));
            std::string log;
            for (int i = 0; i < 3000 && log.find(c.logged) == std::string::npos; ++i) {
                std::this_thread::sleep_for(10ms);
                log = fileText(logPath);
            }
            EXPECT_NE(log.find(c.logged), std::string::npos) << log;

            // The daemon's use of the processor over a second of the flood: a loop that wakes
            // for a socket it cannot serve would take all of it.
            const long before = cpuTicks(bed.pid());
            std::this_thread::sleep_for(1s);
            EXPECT_LE(cpuTicks(bed.pid()) - before, 10);

            if (c.othersServedDuringTheFlood) {
                EXPECT_EQ(versionWithin(bed.socketPath(), 30s), served) << log;
                // Connections are counted per user: one sharing the flooder's group is served.
                EXPECT_EQ(askAs(bed.socketPath(), kGroupmate, "nogroup", R"({"id":1,"op":"version"})"),
                          served);
            }
            flood.leave();
            EXPECT_EQ(versionWithin(bed.socketPath(), 30s), served) << fileText(logPath);
        }
    }
}

// A daemon at `path` that answers the first request after the subscription with `answer`, then
// closes the connection at once or once the client has.
class OneAnswerDaemon {
public:
    OneAnswerDaemon(const std::string& path, std::string answer, bool closeFirst) {
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        path.copy(addr.sun_path, sizeof addr.sun_path - 1);
        ::unlink(path.c_str());
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(listener_, 1) != 0)
            ADD_FAILURE() << "cannot listen at " << path;
        thread_ = std::thread([this, answer = std::move(answer), closeFirst] {
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            char ch;
            for (int lines = 0; lines < 2 && ::recv(fd, &ch, 1, 0) == 1;) // the subscription, the request
                lines += ch == '\n';
            netext::writeAll(fd, answer + "\n");
            while (!closeFirst && ::recv(fd, &ch, 1, 0) == 1) {
            }
            ::close(fd);
        });
    }
    ~OneAnswerDaemon() {
        thread_.join();
        ::close(listener_);
    }
    OneAnswerDaemon(const OneAnswerDaemon&) = delete;
    OneAnswerDaemon& operator=(const OneAnswerDaemon&) = delete;

private:
    int listener_ = -1;
    std::thread thread_;
};

TEST(VpndClientTest, TakesTheLongestAnswerThereIsAndFailsALongerOneInsteadOfWaiting) {
    const vorka::test::TempFolder dir("vorka-client");
    const std::string path = dir.string() + "/vpnd.sock";
    const struct {
        const char* name;
        std::size_t length; // of the answer's line, without its newline
        bool taken;
    } cases[] = {
        {"as long as it may be", netext::kMaxAnswerSize, true},
        {"longer", netext::kMaxAnswerSize + 1, false},
    };
    const std::string head = R"({"id":1,"ok":true,"pad":")", tail = "\"}";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t padding = c.length - head.size() - tail.size();
        OneAnswerDaemon daemon(path, head + std::string(padding, 'x') + tail, false);
        {
            netext::VpndClient client(path);
            if (c.taken) {
                EXPECT_EQ(client.request(netext::op::version)["pad"].get<std::string>().size(), padding);
            } else {
                EXPECT_THROW(client.request(netext::op::version), netext::VpndUnreachable);
            }
        }
    }
}

// vpnd's replies are a peer's bytes: whatever a reply holds, the caller gets a value or a refusal, never
// another exception and never a wait for a reply that was dropped.
TEST(VpndClientTest, AnswersEveryReplyWithAValueOrARefusal) {
    using Code = netext::VPNError::Code;
    const vorka::test::TempFolder dir("vorka-client");
    const std::string path = dir.string() + "/vpnd.sock";
    const struct {
        const char* answer;
        std::optional<Code> refused; // none: taken
        const char* message = "";
        netext::FailureKind failure = netext::FailureKind::other;
    } cases[] = {
        {R"({"id":1,"ok":true,"x":1})", std::nullopt},
        {R"({"id":1,"ok":true,"profile":{"identifier":5,"status":"3"}})", std::nullopt},
        {R"({"id":1,"ok":true,"profiles":[{"identifier":"a"},{"status":3},7]})", std::nullopt},
        {R"({"id":1,"ok":false,"error":{"code":7,"message":"busy","failure":"authenticationRefused"}})",
         Code::anotherUserConnected, "busy", netext::FailureKind::authenticationRefused},
        {R"({"id":1,"ok":false,"error":{"code":"7","message":"busy"}})", Code::configurationReadWriteFailed,
         "busy"},
        {R"({"id":1,"ok":false,"error":{"code":1e300,"message":"far"}})", Code::configurationReadWriteFailed,
         "far"},
        {R"({"id":1,"ok":false,"error":{"code":2.5}})", Code::configurationReadWriteFailed},
        {R"({"id":1,"ok":false,"error":{"code":99}})", Code::configurationReadWriteFailed},
        {R"({"id":1,"ok":false,"error":{"code":2,"message":42,"failure":3}})", Code::configurationDisabled},
        {R"({"id":1,"ok":false,"error":"no"})", Code::configurationReadWriteFailed},
        {R"({"id":1,"ok":false})", Code::configurationReadWriteFailed},
        {R"({"id":1,"ok":"yes"})", Code::configurationReadWriteFailed},
        {R"({"id":1,"ok":1,"error":{"code":4}})", Code::configurationStale},
        {R"({"id":1})", Code::configurationReadWriteFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        // Closed after the answer: a reply the client dropped shows as a lost connection, not a wait.
        OneAnswerDaemon daemon(path, c.answer, true);
        {
            netext::VpndClient client(path);
            try {
                (void)client.request(netext::op::version);
                EXPECT_FALSE(c.refused) << "taken";
            } catch (const netext::VpndUnreachable& e) {
                ADD_FAILURE() << "the reply was dropped: " << e.what();
            } catch (const netext::VPNError& e) {
                ASSERT_TRUE(c.refused) << "refused: " << e.what();
                EXPECT_EQ(e.code(), *c.refused);
                EXPECT_EQ(std::string(e.what()), c.message);
                EXPECT_EQ(e.failure(), c.failure);
            } catch (const std::exception& e) {
                ADD_FAILURE() << "threw " << typeid(e).name() << ": " << e.what();
            }
        }
    }
}

TEST(VpndSleepTest, EveryRunningProviderHearsSleepThenWake) {
    InProcessVpnd vpnd;
    auto client = std::make_shared<netext::VpndClient>(vpnd.socketPath());
    auto up = savedProfile(client, "up");
    up->connection().startVPNTunnel();
    auto upProvider = vpnd.nextProvider();
    ASSERT_TRUE(upProvider);
    const auto start = upProvider->expect("start");
    upProvider->send({{"reply", start.at("id")}, {"error", nullptr}});
    vpnd.systemSleeps();
    vpnd.systemWakes();
    EXPECT_EQ(upProvider->receive(), json({{"op", "sleep"}}));
    EXPECT_EQ(upProvider->receive(), json({{"op", "wake"}}));
    // One that is still starting hears them too (it follows the first: one run at a time).
    auto starting = savedProfile(client, "starting");
    starting->connection().startVPNTunnel();
    upProvider->expect("stop");
    upProvider->exit();
    auto startingProvider = vpnd.nextProvider();
    ASSERT_TRUE(startingProvider);
    startingProvider->expect("start");
    vpnd.systemSleeps();
    vpnd.systemWakes();
    EXPECT_EQ(startingProvider->receive(), json({{"op", "sleep"}}));
    EXPECT_EQ(startingProvider->receive(), json({{"op", "wake"}}));
}

} // namespace
} // namespace vorka::test
