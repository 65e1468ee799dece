// One run owns the machine's routes and resolver at a time, whatever its kind: a member's new
// start ends their running tunnel first, another user's start is refused while a tunnel is
// starting or up and waits while one is only on its way out. charon is a stand-in
// here that answers the VICI commands vpnd sends and holds the ones a test names.
#include "FakeCharon.h"
#include "VpndTestBed.h"

#include "platform/crypto/Base64.h"
#include "platform/netext/VPNError.h"
#include "tests/support/TempFolder.h"
#include "tests/vpncontrol/ServerCertificate.h"
#include "vpnd/ikev2/vici/Packet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <mutex>
#include <poll.h>
#include <set>
#include <sstream>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace vorka::test {
namespace {

using netext::VPNError;
using nlohmann::json;
using vici::Packet;
using vici::PacketType;

constexpr uid_t kNobody = 65534;

json ask(RawClient& raw, json request) {
    static int id = 100;
    request["id"] = ++id;
    raw.sendLine(request.dump());
    for (auto m = raw.receive(10s); m; m = raw.receive(10s))
        if (m->value("id", 0) == id) return *m;
    throw std::runtime_error("no answer to " + request.dump());
}

// The member's OpenVPN run and IKEv2 connection follow one another in either order: the new
// start ends the running tunnel, waits in "connecting" until that one has let go of the network
// (its provider gone, or charon done with it), and only then begins.
TEST(OneTunnelTest, AMembersStartOfTheOtherKindEndsTheRunningTunnelFirstInEitherOrder) {
    FakeCharon charon;
    VpndTestBed bed{{{"--vici-socket", charon.path()}, {"--stop-grace-ms", "10000"}}};
    Statuses events(bed.socketPath());
    RawClient raw(bed.socketPath());
    const auto saved = ask(raw, {{"op", "save"}, {"profile", memberTunnelProfile("line")}});
    ASSERT_EQ(saved["ok"], true) << saved;
    const std::string line = saved["profile"]["identifier"];
    ASSERT_EQ(
        ask(raw,
            {{"op", "personal.save"}, {"configuration", personalConfiguration()}, {"secret", "cHc="}})["ok"],
        true);

    // OpenVPN, then IKEv2.
    ASSERT_EQ(ask(raw, {{"op", "start"}, {"identifier", line}})["ok"], true);
    auto first = bed.nextProvider();
    ASSERT_TRUE(first);
    first->send({{"reply", first->expect("start")["id"]}, {"error", nullptr}});
    ASSERT_TRUE(events.reach(line, 3));
    ASSERT_EQ(ask(raw, {{"op", "personal.start"}})["ok"], true);
    EXPECT_TRUE(events.reach("personal", 2));
    first->expect("stop");
    EXPECT_FALSE(charon.seen("load-conn", 500ms)) << "IKEv2 began under the running OpenVPN tunnel";
    first->exit();
    EXPECT_TRUE(events.reach(line, 1));
    EXPECT_TRUE(events.reach("personal", 3)) << "IKEv2 did not connect once the OpenVPN run had gone";
    EXPECT_TRUE(charon.seen("initiate", 0ms));

    // IKEv2, then OpenVPN.
    charon.hold("terminate");
    ASSERT_EQ(ask(raw, {{"op", "start"}, {"identifier", line}})["ok"], true);
    EXPECT_TRUE(events.reach(line, 2));
    ASSERT_TRUE(charon.seen("terminate"));
    EXPECT_FALSE(bed.nextProvider(500ms)) << "the provider began while charon still held the tunnel";
    charon.release("terminate");
    EXPECT_TRUE(events.reach("personal", 1));
    auto second = bed.nextProvider();
    ASSERT_TRUE(second) << "the OpenVPN run did not begin once IKEv2 had gone";
    second->send({{"reply", second->expect("start")["id"]}, {"error", nullptr}});
    EXPECT_TRUE(events.reach(line, 3));

    ASSERT_EQ(ask(raw, {{"op", "stop"}, {"identifier", line}})["ok"], true);
    second->expect("stop");
    second->exit();
    EXPECT_TRUE(events.reach(line, 1));
}

// Two OpenVPN profiles of one member: the second start ends the first run, and the app's
// question to the waiting one is answered by its own provider once that has begun. The question
// waits for that provider to start and for this test to answer it: the bed's 300 ms for an
// answer is too short for that on a busy machine.
TEST(OneTunnelTest, AMembersSecondOpenVPNProfileBeginsOnlyOnceTheFirstRunHasGone) {
    VpndTestBed bed{{{"--vici-socket", "/nonexistent/charon.vici"},
                     {"--stop-grace-ms", "10000"},
                     {"--message-timeout-ms", "10000"}}};
    Statuses events(bed.socketPath());
    RawClient raw(bed.socketPath());
    std::string ids[2];
    for (int i = 0; i < 2; ++i) {
        const auto saved =
            ask(raw, {{"op", "save"}, {"profile", memberTunnelProfile("line " + std::to_string(i))}});
        ASSERT_EQ(saved["ok"], true) << saved;
        ids[i] = saved["profile"]["identifier"];
    }
    // The second line's last run was refused: that answer belongs to that run alone.
    ASSERT_EQ(ask(raw, {{"op", "start"}, {"identifier", ids[1]}})["ok"], true);
    auto refused = bed.nextProvider();
    ASSERT_TRUE(refused);
    refused->expect("start");
    refused->send({{"op", "cancelTunnel"}, {"error", "line 3: unknown option"}, {"refused", true}});
    refused->exit();
    ASSERT_TRUE(events.reach(ids[1], 1));

    ASSERT_EQ(ask(raw, {{"op", "start"}, {"identifier", ids[0]}})["ok"], true);
    auto first = bed.nextProvider();
    ASSERT_TRUE(first);
    first->send({{"reply", first->expect("start")["id"]}, {"error", nullptr}});
    ASSERT_TRUE(events.reach(ids[0], 3));

    ASSERT_EQ(ask(raw, {{"op", "start"}, {"identifier", ids[1]}})["ok"], true);
    EXPECT_TRUE(events.reach(ids[1], 2));
    first->expect("stop");
    EXPECT_FALSE(bed.nextProvider(500ms)) << "a second provider ran beside the first";
    // The app asks how its start goes while it waits: the answer comes from the new provider.
    RawClient asker(bed.socketPath());
    asker.sendLine(
        json{{"id", 7}, {"op", "sendMessage"}, {"identifier", ids[1]}, {"data", "c3RhdHVz"}}.dump());
    first->exit();
    EXPECT_TRUE(events.reach(ids[0], 1));
    auto second = bed.nextProvider();
    ASSERT_TRUE(second);
    second->send({{"reply", second->expect("start")["id"]}, {"error", nullptr}});
    const auto question = second->expect("appMessage");
    second->send({{"reply", question["id"]}, {"data", "b2s="}});
    const auto answer = asker.receive(10s);
    ASSERT_TRUE(answer);
    EXPECT_EQ((*answer)["data"], "b2s=") << *answer;
    EXPECT_TRUE(events.reach(ids[1], 3));
    // Nothing was published for the second profile before the first had ended.
    const auto& seen = events.seen();
    const auto firstEnded = std::find(seen.begin(), seen.end(), std::pair{ids[0], 1});
    const auto secondUp = std::find(seen.begin(), seen.end(), std::pair{ids[1], 3});
    EXPECT_LT(firstEnded, secondUp);

    ASSERT_EQ(ask(raw, {{"op", "stop"}, {"identifier", ids[1]}})["ok"], true);
    second->expect("stop");
    second->exit();
    EXPECT_TRUE(events.reach(ids[1], 1));
}

// Another user's IKEv2 connection holds root off from its start (refused while charon is still
// bringing it up or holds it up; waiting once it goes) until charon has let go of it, also after
// its configuration was removed.
TEST(OneTunnelTest, AnotherUsersIKEv2HoldsOffEveryStartUntilCharonHasLetGo) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a client as another user";
    FakeCharon charon;
    VpndTestBed bed{{{"--vici-socket", charon.path()}, {"--stop-grace-ms", "10000"}}};
    const auto asMember = [&](json request) {
        request["id"] = 1;
        return VpndTestBed::askAs(bed.socketPath(), kNobody, "nogroup", request);
    };
    RawClient raw(bed.socketPath());
    const auto saved = ask(raw, {{"op", "save"}, {"profile", memberTunnelProfile("root's line")}});
    ASSERT_EQ(saved["ok"], true) << saved;
    const std::string line = saved["profile"]["identifier"];
    const auto rootStart = [&] { return ask(raw, {{"op", "start"}, {"identifier", line}}); };
    const auto refused = [](const json& reply) {
        return reply["ok"] == false && reply["error"]["code"] == int(VPNError::Code::anotherUserConnected);
    };
    ASSERT_EQ(
        asMember(
            {{"op", "personal.save"}, {"configuration", personalConfiguration()}, {"secret", "cHc="}})["ok"],
        true);

    charon.hold("initiate");
    ASSERT_EQ(asMember({{"op", "personal.start"}})["ok"], true);
    ASSERT_TRUE(charon.seen("initiate"));
    EXPECT_TRUE(refused(rootStart())) << "root started while the member's IKEv2 was connecting";

    charon.hold("terminate");
    charon.release("initiate");
    for (int i = 0; i < 100 && asMember({{"op", "personal.load"}})["configuration"]["status"] != 3; ++i)
        std::this_thread::sleep_for(50ms);
    ASSERT_EQ(asMember({{"op", "personal.load"}})["configuration"]["status"], 3);
    EXPECT_TRUE(refused(rootStart())) << "root started while the member's IKEv2 was up";

    // Removed: the configuration is gone at once, charon's connection only once it has ended. The
    // member holds no tunnel any more: root's start waits for charon to let go, not refused.
    ASSERT_EQ(asMember({{"op", "personal.remove"}})["ok"], true);
    ASSERT_TRUE(charon.seen("terminate"));
    const json reply = rootStart();
    EXPECT_EQ(reply["ok"], true) << reply;
    EXPECT_FALSE(bed.nextProvider(300ms)) << "root started while charon still held the member's tunnel";

    charon.release("terminate");
    auto provider = bed.nextProvider();
    ASSERT_TRUE(provider);
    provider->expect("start");
    ASSERT_EQ(ask(raw, {{"op", "stop"}, {"identifier", line}})["ok"], true);
    provider->expect("stop");
    provider->exit();
    EXPECT_TRUE(provider->waitGone());
}

// A member's clean-up in charon holds no tunnel: another member's start meanwhile is taken, or
// waits for it, and reaches charon once it is over (a hung charon's once its bound passes); it is
// never refused as another user being connected.
TEST(OneTunnelTest, AMembersCleanUpNeverRefusesAnotherMembersStart) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a client as another user";
    enum class CleanUp { removal, failedAttempt, neverLoaded, hungCharon };
    const struct {
        const char* what;
        CleanUp cleanUp;
    } rows[] = {
        {"a removal's clean-up in flight", CleanUp::removal},
        {"a failed attempt's clean-up", CleanUp::failedAttempt},
        {"the clean-up of a configuration never loaded", CleanUp::neverLoaded},
        {"a stop's clean-up that a hung charon never answers", CleanUp::hungCharon},
    };
    const std::string other = "vorka-" + std::to_string(kNobody);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        FakeCharon charon;
        VpndTestBed bed{{{"--vici-socket", charon.path()}}};
        const auto asMember = [&](json request) {
            request["id"] = 1;
            return VpndTestBed::askAs(bed.socketPath(), kNobody, "nogroup", request);
        };
        const auto memberStatus = [&] {
            return asMember({{"op", "personal.load"}})["configuration"]["status"];
        };
        RawClient raw(bed.socketPath());
        for (const auto& save :
             {asMember(
                  {{"op", "personal.save"}, {"configuration", personalConfiguration()}, {"secret", "cHc="}}),
              ask(raw,
                  {{"op", "personal.save"}, {"configuration", personalConfiguration()}, {"secret", "cHc="}})})
            ASSERT_EQ(save["ok"], true) << save;
        // Held for as long as charon takes the member's connection out.
        charon.hold(row.cleanUp == CleanUp::hungCharon ? "terminate" : "terminate " + other);
        if (row.cleanUp == CleanUp::failedAttempt) charon.hold("initiate");
        if (row.cleanUp != CleanUp::neverLoaded) {
            ASSERT_EQ(asMember({{"op", "personal.start"}})["ok"], true);
            ASSERT_TRUE(charon.seen("initiate " + other));
        }
        if (row.cleanUp == CleanUp::failedAttempt) {
            charon.failWith("initiate", "the server said no");
            charon.release("initiate");
        } else if (row.cleanUp == CleanUp::hungCharon) {
            for (int i = 0; i < 100 && memberStatus() != 3; ++i)
                std::this_thread::sleep_for(50ms);
            ASSERT_EQ(asMember({{"op", "personal.stop"}})["ok"], true);
        } else {
            ASSERT_EQ(asMember({{"op", "personal.remove"}})["ok"], true);
        }
        ASSERT_TRUE(charon.seen("terminate " + other));

        const json started = ask(raw, {{"op", "personal.start"}});
        EXPECT_EQ(started["ok"], true) << started;
        // A hung charon's clean-up ends at its bound (the terminate time-out and charon's slack).
        if (row.cleanUp != CleanUp::hungCharon) charon.release("terminate " + other);
        EXPECT_TRUE(charon.seen("load-shared vorka-0", 20s)) << "the start never reached charon";
        charon.release("terminate");
    }
}

// The status of a member's own IKEv2 configuration or line, read after everything vpnd was doing.
int statusOf(RawClient& raw, const std::string& identifier) {
    if (identifier == "personal") return ask(raw, {{"op", "personal.load"}})["configuration"]["status"];
    return ask(raw, {{"op", "load"}, {"identifier", identifier}})["profile"]["status"];
}

// A start that waits for the member's other tunnel is over once stopped, or once charon is gone
// (the app was told "disconnected"): when the other tunnel lets go later, nothing begins.
TEST(OneTunnelTest, AWaitingStartThatWasStoppedOrLostItsCharonNeverBeginsLater) {
    for (const char* how : {"IKEv2 stopped", "charon gone", "OpenVPN stopped"}) {
        SCOPED_TRACE(how);
        auto charon = std::make_unique<FakeCharon>();
        VpndTestBed bed{{{"--vici-socket", charon->path()}, {"--stop-grace-ms", "10000"}}};
        Statuses events(bed.socketPath());
        RawClient raw(bed.socketPath());
        const auto saved = ask(raw, {{"op", "save"}, {"profile", memberTunnelProfile("line")}});
        ASSERT_EQ(saved["ok"], true) << saved;
        const std::string line = saved["profile"]["identifier"];
        ASSERT_EQ(ask(raw, {{"op", "personal.save"},
                            {"configuration", personalConfiguration()},
                            {"secret", "cHc="}})["ok"],
                  true);
        if (std::string(how) == "OpenVPN stopped") {
            // IKEv2 up; the line waits for charon to let go, and is stopped meanwhile.
            ASSERT_EQ(ask(raw, {{"op", "personal.start"}})["ok"], true);
            ASSERT_TRUE(events.reach("personal", 3));
            charon->hold("terminate");
            ASSERT_EQ(ask(raw, {{"op", "start"}, {"identifier", line}})["ok"], true);
            ASSERT_TRUE(events.reach(line, 2));
            ASSERT_TRUE(charon->seen("terminate"));
            ASSERT_EQ(ask(raw, {{"op", "stop"}, {"identifier", line}})["ok"], true);
            EXPECT_TRUE(events.reach(line, 1));
            charon->release("terminate");
            ASSERT_TRUE(events.reach("personal", 1));
            EXPECT_EQ(statusOf(raw, line), 1) << "the stopped line began once IKEv2 had gone";
            continue;
        }
        ASSERT_EQ(ask(raw, {{"op", "start"}, {"identifier", line}})["ok"], true);
        auto provider = bed.nextProvider();
        ASSERT_TRUE(provider);
        provider->send({{"reply", provider->expect("start")["id"]}, {"error", nullptr}});
        ASSERT_TRUE(events.reach(line, 3));
        ASSERT_EQ(ask(raw, {{"op", "personal.start"}})["ok"], true);
        ASSERT_TRUE(events.reach("personal", 2));
        provider->expect("stop");
        if (std::string(how) == "IKEv2 stopped") {
            ASSERT_EQ(ask(raw, {{"op", "personal.stop"}})["ok"], true);
        } else {
            // Only a charon vpnd listened to can be lost: on a loaded machine its events
            // connection may still be on the way.
            ASSERT_TRUE(charon->registered("ike-rekey"));
            charon.reset();
        }
        EXPECT_TRUE(events.reach("personal", 1));
        provider->exit();
        ASSERT_TRUE(events.reach(line, 1));
        EXPECT_EQ(statusOf(raw, "personal"), 1) << "IKEv2 began after it was reported disconnected";
    }
}

// The app's questions to a line that waits for the member's other tunnel are kept for its
// provider, up to a bound in number and in bytes, as are those a running provider has not answered
// yet; one past either bound is refused at once, and the ones kept all reach the provider.
TEST(OneTunnelTest, QuestionsWaitingForAProviderAreBoundedAndThoseKeptReachIt) {
    struct Case {
        const char* name;
        bool waits;        // asked of a line waiting for the other one, or of the running one
        std::size_t count; // questions sent
        std::size_t size;  // bytes each
        std::size_t kept;  // by the bounds: 32 questions, 1 MiB
    };
    for (const auto& c : {Case{"many small to a waiting line", true, 40, 10, 32},
                          Case{"few large to a waiting line", true, 30, 45000, 23},
                          Case{"many small to a running provider", false, 40, 10, 32},
                          Case{"few large to a running provider", false, 30, 45000, 23}}) {
        SCOPED_TRACE(c.name);
        VpndTestBed bed{{{"--vici-socket", "/nonexistent/charon.vici"},
                         {"--stop-grace-ms", "10000"},
                         {"--message-timeout-ms", "10000"}}};
        Statuses events(bed.socketPath());
        RawClient raw(bed.socketPath());
        std::string ids[2];
        for (int i = 0; i < 2; ++i) {
            const auto saved =
                ask(raw, {{"op", "save"}, {"profile", memberTunnelProfile("line " + std::to_string(i))}});
            ASSERT_EQ(saved["ok"], true) << saved;
            ids[i] = saved["profile"]["identifier"];
        }
        ASSERT_EQ(ask(raw, {{"op", "start"}, {"identifier", ids[0]}})["ok"], true);
        auto first = bed.nextProvider();
        ASSERT_TRUE(first);
        first->send({{"reply", first->expect("start")["id"]}, {"error", nullptr}});
        ASSERT_TRUE(events.reach(ids[0], 3));
        if (c.waits) {
            ASSERT_EQ(ask(raw, {{"op", "start"}, {"identifier", ids[1]}})["ok"], true);
            first->expect("stop");
        }
        const std::string& asked = ids[c.waits ? 1 : 0];

        RawClient asker(bed.socketPath());
        // A running provider is sent each question at once: it reads them as they come, as a real one
        // does, but answers none until the refusals are seen.
        std::vector<json> questions;
        std::thread reading;
        if (!c.waits)
            reading = std::thread([&] {
                for (std::size_t i = 0; i < c.kept; ++i)
                    questions.push_back(first->expect("appMessage"));
            });
        const std::string data = crypto::base64Encode(std::string(c.size, 'q'));
        for (std::size_t i = 0; i < c.count; ++i)
            asker.sendLine(
                json{{"id", 1000 + i}, {"op", "sendMessage"}, {"identifier", asked}, {"data", data}}.dump());
        // Those past the bound are answered at once, in order; the others wait for the provider.
        for (std::size_t i = c.kept; i < c.count; ++i) {
            const auto reply = asker.receive(10s);
            if (!reply && reading.joinable()) reading.join();
            ASSERT_TRUE(reply) << "question " << i << " was not refused";
            EXPECT_EQ((*reply)["id"], 1000 + i) << *reply;
            EXPECT_EQ((*reply)["ok"], false) << *reply;
            EXPECT_EQ((*reply)["error"]["message"], "too many questions wait for the provider") << *reply;
        }

        std::unique_ptr<FakeProvider> second;
        if (c.waits) {
            first->exit();
            second = bed.nextProvider();
            ASSERT_TRUE(second);
            second->send({{"reply", second->expect("start")["id"]}, {"error", nullptr}});
        }
        auto& answering = c.waits ? *second : *first;
        if (reading.joinable()) {
            reading.join();
        } else {
            // All of them read first: the pipes in between hold less than the bound.
            for (std::size_t i = 0; i < c.kept; ++i)
                questions.push_back(answering.expect("appMessage"));
        }
        ASSERT_EQ(questions.size(), c.kept);
        for (const auto& question : questions)
            answering.send({{"reply", question["id"]}, {"data", "b2s="}});
        for (std::size_t i = 0; i < c.kept; ++i) {
            const auto answer = asker.receive(10s);
            ASSERT_TRUE(answer);
            EXPECT_EQ((*answer)["id"], 1000 + i) << *answer;
            EXPECT_EQ((*answer)["data"], "b2s=") << *answer;
        }
        ASSERT_EQ(ask(raw, {{"op", "stop"}, {"identifier", asked}})["ok"], true);
        answering.expect("stop");
        answering.exit();
        EXPECT_TRUE(events.reach(asked, 1));
    }
}

// An on-demand rule of either kind never takes the network from the member's own running line:
// each try finds it held and waits for the next.
TEST(OneTunnelTest, OnDemandNeverTakesTheNetworkFromTheMembersOwnRunningLine) {
    for (const bool ikev2 : {false, true}) {
        SCOPED_TRACE(ikev2 ? "IKEv2 on demand" : "OpenVPN on demand");
        FakeCharon charon;
        TempFolder logs("vorka-vpnd-log");
        const std::string log = logs.string() + "/vpnd.log";
        VpndTestBed bed{{{"--vici-socket", charon.path()}, {"--stop-grace-ms", "10000"}}, log};
        Statuses events(bed.socketPath());
        RawClient raw(bed.socketPath());
        const auto saved = ask(raw, {{"op", "save"}, {"profile", memberTunnelProfile("running line")}});
        ASSERT_EQ(saved["ok"], true) << saved;
        const std::string line = saved["profile"]["identifier"];
        ASSERT_EQ(ask(raw, {{"op", "start"}, {"identifier", line}})["ok"], true);
        auto provider = bed.nextProvider();
        ASSERT_TRUE(provider);
        provider->send({{"reply", provider->expect("start")["id"]}, {"error", nullptr}});
        ASSERT_TRUE(events.reach(line, 3));

        std::string onDemand = "personal";
        if (ikev2) {
            json configuration = personalConfiguration();
            configuration["onDemandEnabled"] = true;
            configuration["onDemandRules"] =
                json::array({{{"action", "connect"}, {"interfaceTypeMatch", 0}}});
            const auto reply =
                ask(raw, {{"op", "personal.save"}, {"configuration", configuration}, {"secret", "cHc="}});
            ASSERT_EQ(reply["ok"], true) << reply;
        } else {
            const auto reply =
                ask(raw, {{"op", "save"}, {"profile", memberTunnelProfile("on demand", true)}});
            ASSERT_EQ(reply["ok"], true) << reply;
            onDemand = reply["profile"]["identifier"];
        }
        // Two tries, read from vpnd's log, and the line still runs alone.
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        const std::string tried = "on-demand start waits: another tunnel holds the network";
        const auto tries = [&] {
            std::ifstream in(log);
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            std::size_t n = 0;
            for (auto at = text.find(tried); at != std::string::npos; at = text.find(tried, at + 1))
                ++n;
            return n;
        };
        while (tries() < 2 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(20ms);
        EXPECT_GE(tries(), 2u) << "on demand was not tried, or began";
        EXPECT_EQ(statusOf(raw, line), 3);
        EXPECT_EQ(statusOf(raw, onDemand), 1) << "on demand started beside the running line";
        EXPECT_FALSE(charon.seen("load-conn", 0ms)) << "on demand connected IKEv2 beside the running line";
        ASSERT_EQ(ask(raw, {{"op", "stop"}, {"identifier", line}})["ok"], true);
        provider->expect("stop");
        provider->exit();
        EXPECT_TRUE(events.reach(line, 1));
    }
}

// Member B removes a configuration with a certificate while charon is loading member A's
// credentials: B's clean-up takes out B's connection, secret and authority by their names, and
// nothing of A's; charon's credentials are never cleared all at once.
TEST(OneTunnelTest, AnotherMembersCleanUpTakesOutOnlyItsOwnWhileAMembersCredentialsGoIn) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a client as another user";
    FakeCharon charon;
    VpndTestBed bed{{{"--vici-socket", charon.path()}}};
    ASSERT_TRUE(charon.seen("list-conns"));
    const auto asMember = [&](json request) {
        request["id"] = 1;
        return VpndTestBed::askAs(bed.socketPath(), kNobody, "nogroup", request);
    };
    std::string base64;
    std::istringstream pem(serverCertificatePEM);
    for (std::string line; std::getline(pem, line);)
        if (!line.empty() && line.find("-----") == std::string::npos) base64 += line;
    const auto saved = asMember({{"op", "personal.save"},
                                 {"configuration", personalConfiguration()},
                                 {"secret", "cHc="},
                                 {"certificate", base64}});
    ASSERT_EQ(saved["ok"], true) << saved;
    RawClient raw(bed.socketPath());
    ASSERT_EQ(
        ask(raw,
            {{"op", "personal.save"}, {"configuration", personalConfiguration()}, {"secret", "cHc="}})["ok"],
        true);
    charon.forget();

    charon.hold("load-shared");
    ASSERT_EQ(ask(raw, {{"op", "personal.start"}})["ok"], true);
    ASSERT_TRUE(charon.seen("load-shared"));
    ASSERT_EQ(asMember({{"op", "personal.remove"}})["ok"], true);
    const std::string other = "vorka-" + std::to_string(kNobody);
    ASSERT_TRUE(charon.seen("unload-shared " + other));
    charon.release("load-shared");
    ASSERT_TRUE(charon.seen("initiate"));
    EXPECT_FALSE(charon.seen("unload-shared vorka-0", 0ms)) << "B took out A's secret";
    EXPECT_FALSE(charon.seen("clear-creds", 0ms));
}

} // namespace
} // namespace vorka::test
