#include "InProcessVpnd.h"
#include "VpndTestBed.h"

#include "platform/netext/TunnelProviderManager.h"
#include "platform/netext/VPNError.h"
#include "platform/netext/VpndClient.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <mutex>
#include <sys/stat.h>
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
            events_.emplace_back(id, static_cast<int>(status.status));
            changed_.notify_all();
        });
    }
    // The next event of that profile, or -1 when none comes in time.
    int next(const std::string& id, std::chrono::milliseconds timeout = 5s) {
        std::unique_lock lock(mutex_);
        int status = -1;
        changed_.wait_for(lock, timeout, [&] {
            for (auto it = events_.begin(); it != events_.end(); ++it) {
                if (it->first != id) continue;
                status = it->second;
                events_.erase(it);
                return true;
            }
            return false;
        });
        return status;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::pair<std::string, int>> events_;
};

std::shared_ptr<TunnelProviderManager> savedProfile(const std::shared_ptr<netext::VpndClient>& client,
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
    manager->saveToPreferences();
    return manager;
}

class VpndTest : public ::testing::Test {
protected:
    ~VpndTest() override { client->setStatusHandler(nullptr); }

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
            for (int status : step.expect)
                EXPECT_EQ(events.next(id), status);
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
        provider->send({{"id", 7}, {"op", "setTunnelNetworkSettings"}, {"settings", {{"mtu", 1400}}}});
        const auto answer = provider->receive();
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
    EXPECT_EQ(bed.recordedSettings(),
              (std::vector<std::string>{"apply {\"mtu\":1400}", "revert", "apply {\"mtu\":1400}", "revert"}));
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
    };
    for (const auto& [line, id] : cases) {
        SCOPED_TRACE(line.substr(0, 60));
        raw.sendLine(line);
        const auto reply = raw.receive();
        ASSERT_TRUE(reply);
        EXPECT_EQ((*reply)["id"], id);
        EXPECT_EQ((*reply)["ok"], false);
        EXPECT_TRUE((*reply)["error"]["code"].is_number_integer());
    }
    raw.sendLine(R"({"id":9,"op":"version"})");
    EXPECT_EQ(raw.receive(), (json{{"id", 9}, {"ok", true}, {"version", netext::kVpndProtocolVersion}}));
}

TEST_F(VpndTest, OtherUsersAreRefusedOrSeeOnlyTheirOwnProfiles) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a client as another user";
    auto manager = savedProfile(client, "root's line");
    const auto asNobody = [&](const std::string& group, const std::string& line) {
        const std::string command = "setpriv --reuid=nobody --regid=" + group + " --clear-groups " +
                                    VpndTestBed::probePath() + " " + bed.socketPath() + " '" + line + "'";
        FILE* pipe = ::popen(command.c_str(), "r");
        std::string out;
        char buffer[4096];
        while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
            out.append(buffer, n);
        ::pclose(pipe);
        return json::parse(out);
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

TEST_F(VpndTest, EachUserGetsAClosedHandoffFolderAndProvidersOnlyTheSystemsSettings) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a client as another user";
    namespace fs = std::filesystem;
    // A member of the group, one connection per request.
    const auto asMember = [&](const json& request) {
        const std::string command = "setpriv --reuid=nobody --regid=nogroup --clear-groups " +
                                    VpndTestBed::probePath() + " " + bed.socketPath() + " '" +
                                    request.dump() + "'";
        FILE* pipe = ::popen(command.c_str(), "r");
        std::string out;
        char buffer[4096];
        while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
            out.append(buffer, n);
        ::pclose(pipe);
        return json::parse(out);
    };
    const auto ownerAndMode = [](const fs::path& path) {
        struct stat st {};
        EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
        return std::pair<uid_t, unsigned>(st.st_uid, S_ISDIR(st.st_mode) ? st.st_mode & 07777 : 0);
    };
    const uid_t nobody = 65534;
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

TEST(VpndSleepTest, EveryRunningProviderHearsSleepThenWake) {
    InProcessVpnd vpnd;
    auto client = std::make_shared<netext::VpndClient>(vpnd.socketPath());
    auto up = savedProfile(client, "up");
    up->connection().startVPNTunnel();
    auto upProvider = vpnd.nextProvider();
    ASSERT_TRUE(upProvider);
    const auto start = upProvider->expect("start");
    upProvider->send({{"reply", start.at("id")}, {"error", nullptr}});
    // The second one is still starting when the system sleeps.
    auto starting = savedProfile(client, "starting");
    starting->connection().startVPNTunnel();
    auto startingProvider = vpnd.nextProvider();
    ASSERT_TRUE(startingProvider);
    startingProvider->expect("start");

    vpnd.systemSleeps();
    vpnd.systemWakes();
    for (auto* provider : {upProvider.get(), startingProvider.get()}) {
        EXPECT_EQ(provider->receive(), json({{"op", "sleep"}}));
        EXPECT_EQ(provider->receive(), json({{"op", "wake"}}));
    }
}

} // namespace
} // namespace vorka::test
