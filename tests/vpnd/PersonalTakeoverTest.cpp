#include "FakeCharon.h"
#include "VpndTestBed.h"

#include "platform/netext/VPNError.h"
#include "platform/netext/VpndClient.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace vorka::test {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// A member's IKEv2 connection up, with its DNS servers, when vpnd stops (charon keeps it); the next
// vpnd settles it by the member's wish and what charon holds.
class PersonalTakeoverTest : public ::testing::Test {
protected:
    json ask(json request) {
        RawClient raw(bed.socketPath());
        request["id"] = 1;
        raw.sendLine(request.dump());
        for (auto m = raw.receive(); m; m = raw.receive())
            if (m->value("id", 0) == 1) return *m;
        throw std::runtime_error("no reply");
    }
    // -1: no configuration.
    int status() {
        const json configuration = ask({{"op", "personal.load"}})["configuration"];
        return configuration.is_object() ? configuration.value("status", -1) : -1;
    }
    // The status once it is `wanted`; the last one seen when it is not within 10 s.
    int statusBecomes(int wanted) {
        int now = -1;
        for (int i = 0; i < 400 && (now = status()) != wanted; ++i)
            std::this_thread::sleep_for(25ms);
        return now;
    }
    std::string path(const char* suffix) const {
        return bed.stateDir() + "/personal-" + std::to_string(::geteuid()) + suffix;
    }
    // Connected with the responder's DNS server in place (reqid 5), then vpnd stops.
    void connectAndStop() {
        ASSERT_EQ(ask({{"op", "personal.save"},
                       {"configuration", personalConfiguration()},
                       {"secret", "cHc="}})["ok"],
                  true);
        // Up in charon as charon lists it: vpnd's first look at charon may come once it is
        // connected (its events listened to late on a loaded machine), and would find it gone.
        charon.listSas(name, {listedSa("ESTABLISHED", "5")});
        charon.listConn(name);
        ASSERT_EQ(ask({{"op", "personal.start"}})["ok"], true);
        ASSERT_EQ(statusBecomes(3), 3);
        ASSERT_EQ(ask({{"op", "personal.updown"},
                       {"verb", "up"},
                       {"connection", name},
                       {"interface", "lo"},
                       {"reqid", 5},
                       {"dns", {"10.232.0.1"}}})["ok"],
                  true);
        ASSERT_TRUE(fs::exists(path(".dns")));
        bed.stop();
        charon.forget();
        settingsBefore = bed.recordedSettings().size();
    }
    // What vpnd applied since it started again.
    std::string appliedSince() const {
        std::string out;
        const auto lines = bed.recordedSettings();
        for (std::size_t i = settingsBefore; i < lines.size(); ++i)
            out += lines[i] + "\n";
        return out;
    }

    const std::string name = "vorka-" + std::to_string(::geteuid());
    FakeCharon charon;
    // The bound counts from vpnd's start: long enough for a loaded machine's first look at charon.
    VpndTestBed bed{{{"--vici-socket", charon.path()}, {"--ikev2-initiate-timeout-ms", "4000"}}};
    std::size_t settingsBefore = 0;
};

// charon's tunnel outlives vpnd: the app's client, which reads a tunnel profile's run as ended on
// vpnd's close, keeps the IKEv2 connection's status until the next vpnd says otherwise.
TEST_F(PersonalTakeoverTest, TheAppKeepsTheIKEv2StatusWhileVpndIsGone) {
    netext::VpndClient client(bed.socketPath());
    std::atomic<int> told{0};
    client.setStatusHandler([&](const std::string&, const netext::VpndClient::Status&) { ++told; });
    ASSERT_EQ(
        ask({{"op", "personal.save"}, {"configuration", personalConfiguration()}, {"secret", "cHc="}})["ok"],
        true);
    charon.listSas(name, {listedSa("ESTABLISHED", "5")});
    charon.listConn(name);
    ASSERT_EQ(ask({{"op", "personal.start"}})["ok"], true);
    ASSERT_EQ(statusBecomes(3), 3);
    client.request(netext::op::personalLoad);
    ASSERT_EQ(client.status(std::string(netext::kPersonalIdentifier)).status, netext::VPNStatus::connected);
    const int before = told;

    ::kill(bed.pid(), SIGKILL);
    // Refused a new connection: the client has taken in the old one's close.
    bool closed = false;
    for (int i = 0; i < 400 && !closed; ++i) {
        try {
            client.request(netext::op::version);
            std::this_thread::sleep_for(25ms);
        } catch (const netext::VpndUnreachable& e) {
            closed = std::string(e.what()).starts_with("cannot reach vpnd");
        }
    }
    ASSERT_TRUE(closed);
    EXPECT_EQ(client.status(std::string(netext::kPersonalIdentifier)).status, netext::VPNStatus::connected);
    EXPECT_EQ(told, before);
    client.setStatusHandler(nullptr);
}

TEST_F(PersonalTakeoverTest, EachStateCharonHoldsIsSettledByTheMembersWish) {
    enum class Then { connected, connectedThenEnds, waitsThenEnds, ended, removed };
    const struct Row {
        const char* what;
        std::vector<vici::Message> sas;
        bool loaded;
        const char* wish; // written as the last vpnd left it; null: as it was
        bool dnsRecord;
        bool corrupt;
        Then then;
        // Left by a vpnd older than the wish record: no wish record at all.
        bool noWish = false;
        // Written after the wish record, by a vpnd that knew no other: a stop.
        bool laterStop = false;
        // The DNS record written after the wish record (by such a vpnd's start).
        bool laterDns = false;
        // charon never answers a look at its SAs.
        bool silent = false;
        // In the reason the member reads.
        const char* reason = nullptr;
    } rows[] = {
        {"established, reqid charon names differs",
         {listedSa("ESTABLISHED", "7")},
         true,
         nullptr,
         true,
         false,
         Then::connected},
        {"rekeying", {listedSa("REKEYING", "7")}, true, nullptr, true, false, Then::connected},
        {"going, and the new one established",
         {listedSa("DELETING"), listedSa("ESTABLISHED", "7")},
         true,
         nullptr,
         true,
         false,
         Then::connected},
        {"established with no DNS record",
         {listedSa("ESTABLISHED", "7")},
         true,
         nullptr,
         false,
         false,
         Then::ended},
        {"being made", {listedSa("CONNECTING")}, true, nullptr, true, false, Then::waitsThenEnds},
        {"going only", {listedSa("DELETING")}, true, nullptr, true, false, Then::waitsThenEnds},
        {"no SA for a moment, the connection loaded", {}, true, nullptr, true, false, Then::waitsThenEnds},
        {"nothing at all (charon restarted)", {}, false, nullptr, true, false, Then::removed},
        {"established, wished down",
         {listedSa("ESTABLISHED", "7")},
         true,
         R"({"wish":"down"})",
         true,
         false,
         Then::ended},
        {"being made, wished down",
         {listedSa("CONNECTING")},
         true,
         R"({"wish":"down"})",
         true,
         false,
         Then::ended},
        {"established, an unreadable wish",
         {listedSa("ESTABLISHED", "7")},
         true,
         "{",
         true,
         false,
         Then::connected},
        {"established, configuration unreadable",
         {listedSa("ESTABLISHED", "7")},
         true,
         nullptr,
         true,
         true,
         Then::ended},
        {"established with no CHILD_SA",
         {listedSa("ESTABLISHED")},
         true,
         nullptr,
         true,
         false,
         Then::connectedThenEnds},
        {"established, no record at all (an older vpnd's start)",
         {listedSa("ESTABLISHED", "7")},
         true,
         nullptr,
         false,
         false,
         Then::ended,
         /*noWish=*/true},
        {"established, a stale wish down beside a newer DNS record",
         {listedSa("ESTABLISHED", "7")},
         true,
         R"({"wish":"down"})",
         true,
         false,
         Then::connected,
         false,
         false,
         /*laterDns=*/true},
        {"established, a stale wish up beside a newer stop",
         {listedSa("ESTABLISHED", "7")},
         true,
         nullptr,
         true,
         false,
         Then::ended,
         false,
         /*laterStop=*/true},
        {"loaded with no SA and no DNS record",
         {},
         true,
         nullptr,
         false,
         false,
         Then::ended,
         false,
         false,
         false,
         false,
         "before the connection was up"},
        {"charon never answers",
         {listedSa("ESTABLISHED", "7")},
         true,
         nullptr,
         true,
         false,
         Then::ended,
         false,
         false,
         false,
         /*silent=*/true,
         "did not answer"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        charon.listSas(name, {});
        charon.listConn({});
        if (bed.pid() <= 0) bed.start();
        ASSERT_NO_FATAL_FAILURE(connectAndStop());
        charon.listSas(name, row.sas);
        charon.listConn(row.loaded ? name : "");
        if (row.wish) std::ofstream(path(".wish")) << row.wish;
        if (!row.dnsRecord) fs::remove(path(".dns"));
        if (row.corrupt) std::ofstream(path(".ikev2")) << "{";
        if (row.noWish) fs::remove(path(".wish"));
        // What a vpnd after the one that wrote the wish record wrote since (mtimes on this
        // folder's file system are coarser than the rows' steps).
        if (row.laterStop || row.laterDns) {
            const auto since = fs::last_write_time(path(".wish")) + 5s;
            const auto later = path(row.laterStop ? ".stop" : ".dns");
            if (row.laterStop) std::ofstream(later).close();
            fs::last_write_time(later, since);
        }
        if (row.silent) charon.hold("list-sas");
        bed.start();
        switch (row.then) {
        case Then::connectedThenEnds:
            EXPECT_EQ(statusBecomes(3), 3);
            EXPECT_EQ(statusBecomes(1), 1) << "taken over with no tunnel, and never watched";
            EXPECT_EQ(ask({{"op", "personal.load"}})["configuration"].value("reason", ""),
                      "the server closed the tunnel");
            break;
        case Then::connected:
            EXPECT_EQ(statusBecomes(3), 3);
            EXPECT_NE(appliedSince().find("apply in place"), std::string::npos) << appliedSince();
            EXPECT_NE(appliedSince().find("\"ipsecReqid\":7"), std::string::npos)
                << "the filter holds to the SA charon names now: " << appliedSince();
            EXPECT_TRUE(fs::exists(path(".dns")));
            EXPECT_FALSE(charon.seen("terminate", 0ms));
            EXPECT_FALSE(charon.seen("unload-shared", 0ms));
            break;
        case Then::waitsThenEnds:
            EXPECT_EQ(status(), 2) << "settling reads connecting";
            EXPECT_TRUE(fs::exists(path(".dns"))) << "DNS kept while charon makes it";
            EXPECT_FALSE(charon.seen("terminate", 0ms));
            EXPECT_EQ(statusBecomes(1), 1);
            EXPECT_TRUE(charon.seen("terminate"));
            EXPECT_TRUE(charon.seen("unload-shared"));
            EXPECT_FALSE(fs::exists(path(".dns")));
            EXPECT_TRUE(ask({{"op", "personal.load"}})["configuration"].contains("reason"));
            break;
        case Then::ended:
            EXPECT_EQ(statusBecomes(row.corrupt ? -1 : 1), row.corrupt ? -1 : 1);
            EXPECT_TRUE(charon.seen("terminate " + name));
            EXPECT_TRUE(charon.seen("unload-shared"));
            EXPECT_TRUE(charon.seen("unload-conn"));
            EXPECT_EQ(appliedSince().find("apply in place"), std::string::npos) << appliedSince();
            if (row.reason) {
                const std::string reason =
                    ask({{"op", "personal.load"}})["configuration"].value("reason", "");
                EXPECT_NE(reason.find(row.reason), std::string::npos) << reason;
            }
            break;
        case Then::removed:
            EXPECT_EQ(statusBecomes(-1), -1) << "the configuration of a connection that ended meanwhile goes";
            EXPECT_FALSE(fs::exists(path(".ikev2")));
            break;
        }
        charon.release("list-sas");
        // Whatever ended leaves no record of it.
        if (row.then != Then::connected) {
            for (int i = 0; i < 400 && (fs::exists(path(".dns")) || fs::exists(path(".wish")) ||
                                        fs::exists(path(".stop")));
                 ++i)
                std::this_thread::sleep_for(25ms);
            EXPECT_FALSE(fs::exists(path(".dns")));
            EXPECT_FALSE(fs::exists(path(".wish")));
            EXPECT_FALSE(fs::exists(path(".stop")));
        }
        bed.stop();
        for (const char* suffix : {".ikev2", ".dns", ".wish", ".stop"})
            fs::remove(path(suffix));
        charon.forget();
    }
}

// charon holds a start an older vpnd made (no record of it), and the member starts while the next
// vpnd is still asking charon about it; the start waits for the member's OpenVPN run to let go.
// What charon held goes, and the member's start keeps its wish on disk meanwhile: a vpnd that
// dies then leaves the start, not a stop, to the next.
TEST_F(PersonalTakeoverTest, EndingAnOlderVpndsStartKeepsTheWishOfAStartSince) {
    ASSERT_EQ(
        ask({{"op", "personal.save"}, {"configuration", personalConfiguration()}, {"secret", "cHc="}})["ok"],
        true);
    const json saved = ask({{"op", "save"}, {"profile", memberTunnelProfile("line")}});
    ASSERT_EQ(saved["ok"], true) << saved;
    const std::string line = saved["profile"]["identifier"];
    bed.stop();
    fs::remove(path(".wish"));
    charon.listSas(name, {listedSa("ESTABLISHED", "7")});
    charon.listConn(name);
    charon.hold("list-sas");
    charon.hold("terminate " + name);
    charon.forget();
    bed.start();
    ASSERT_TRUE(charon.seen("list-sas"));
    ASSERT_EQ(ask({{"op", "start"}, {"identifier", line}})["ok"], true);
    auto provider = bed.nextProvider();
    ASSERT_TRUE(provider);
    provider->send({{"reply", provider->expect("start")["id"]}, {"error", nullptr}});
    ASSERT_EQ(ask({{"op", "personal.start"}})["ok"], true);
    provider->expect("stop");
    charon.release("list-sas");
    ASSERT_TRUE(charon.seen("terminate " + name)) << "what the older vpnd left stayed in charon";
    std::ifstream in(path(".wish"));
    const std::string wish((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(wish.find("\"up\""), std::string::npos) << "the start's wish went: " << wish;
    EXPECT_FALSE(fs::exists(path(".stop")));
    charon.release("terminate " + name);
    provider->exit();
    EXPECT_EQ(statusBecomes(3), 3) << "the start never came";
}

// The member stops while the next vpnd waits for charon's new SA: the stop is kept and acted on,
// and the status reads disconnected only once charon holds nothing of it.
TEST_F(PersonalTakeoverTest, AStopDuringTheWaitEndsTheConnection) {
    ASSERT_NO_FATAL_FAILURE(connectAndStop());
    charon.listSas(name, {listedSa("CONNECTING")});
    charon.listConn(name);
    charon.hold("unload-shared");
    bed.start();
    ASSERT_EQ(status(), 2);
    ASSERT_EQ(ask({{"op", "personal.stop"}})["ok"], true);
    EXPECT_TRUE(charon.seen("terminate " + name));
    ASSERT_TRUE(charon.seen("unload-shared"));
    EXPECT_NE(status(), 1) << "disconnected while charon still holds its secret";
    charon.release("unload-shared");
    EXPECT_EQ(statusBecomes(1), 1);
}

// vpnd is killed while the member's secret goes into charon: the next one, finding the start
// kept and no tunnel, takes the secret and the connection out; nothing is left after the
// member's stop either.
TEST_F(PersonalTakeoverTest, AKillDuringAStartLeavesNoSecretInCharon) {
    ASSERT_EQ(
        ask({{"op", "personal.save"}, {"configuration", personalConfiguration()}, {"secret", "cHc="}})["ok"],
        true);
    charon.hold("load-shared");
    ASSERT_EQ(ask({{"op", "personal.start"}})["ok"], true);
    ASSERT_TRUE(charon.seen("load-shared"));
    ::kill(bed.pid(), SIGKILL);
    bed.stop();
    charon.release("load-shared");
    charon.forget();
    bed.start();
    EXPECT_EQ(statusBecomes(1), 1);
    EXPECT_TRUE(charon.seen("unload-shared"));
    EXPECT_TRUE(charon.seen("unload-conn"));
    charon.forget();
    ASSERT_EQ(ask({{"op", "personal.stop"}})["ok"], true);
    EXPECT_EQ(status(), 1);
}

// charon holds a connection under the name of a member who has no configuration here, and no
// record of it: it goes, secret and all.
TEST_F(PersonalTakeoverTest, WhatCharonHoldsOfAMemberWithNoConfigurationHereGoes) {
    bed.stop();
    charon.listSas("vorka-4242", {listedSa("ESTABLISHED", "7")});
    charon.listConn("vorka-4242");
    charon.forget();
    bed.start();
    EXPECT_TRUE(charon.seen("terminate vorka-4242"));
    EXPECT_TRUE(charon.seen("unload-shared"));
    for (int i = 0; i < 400 && fs::exists(bed.stateDir() + "/personal-4242.wish"); ++i)
        std::this_thread::sleep_for(25ms);
    EXPECT_FALSE(fs::exists(bed.stateDir() + "/personal-4242.wish"));
    EXPECT_FALSE(fs::exists(bed.stateDir() + "/personal-4242.stop"));
}

// A FIFO where a record should be never holds vpnd: it answers, and takes the connection for one
// whose DNS servers cannot be held again.
TEST_F(PersonalTakeoverTest, AFifoForARecordNeverHoldsVpnd) {
    ASSERT_NO_FATAL_FAILURE(connectAndStop());
    charon.listSas(name, {listedSa("ESTABLISHED", "7")});
    charon.listConn(name);
    fs::remove(path(".dns"));
    ASSERT_EQ(::mkfifo(path(".dns").c_str(), 0600), 0);
    fs::remove(path(".wish"));
    ASSERT_EQ(::mkfifo(path(".wish").c_str(), 0600), 0);
    bed.start();
    EXPECT_EQ(statusBecomes(1), 1);
    EXPECT_TRUE(charon.seen("terminate " + name));
}

} // namespace
} // namespace vorka::test
