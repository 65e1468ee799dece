#include "FakeCharon.h"
#include "VpndTestBed.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace vorka::test {
namespace {

using nlohmann::json;

// A reply to one request; the statuses of the events that come before it go to `statuses`.
json call(RawClient& raw, int id, json request, std::vector<int>* statuses = nullptr) {
    request["id"] = id;
    raw.sendLine(request.dump());
    for (;;) {
        auto message = raw.receive();
        if (!message) throw std::runtime_error("no reply");
        if (message->contains("id") && (*message)["id"] == id) return *message;
        if (statuses && message->value("event", "") == "status")
            statuses->push_back((*message)["status"].get<int>());
    }
}

// No charon answers on the VICI socket here: what vpnd keeps and refuses, and how a start fails.
class PersonalVPNTest : public ::testing::Test {
protected:
    VpndTestBed bed{{{"--vici-socket", "/nonexistent/charon.vici"}}};
};

TEST_F(PersonalVPNTest, RefusesWhatCharonCannotCarryAndKeepsNothingOfIt) {
    RawClient raw(bed.socketPath());
    const auto with = [](const char* key, json value) {
        json c = personalConfiguration();
        c["protocol"][key] = std::move(value);
        return c;
    };
    const std::vector<std::pair<const char*, json>> rows = {
        {"a list in the server address",
         {{"op", "personal.save"}, {"configuration", with("serverAddress", "a,b")}}},
        {"shared-secret authentication",
         {{"op", "personal.save"}, {"configuration", with("authenticationMethod", "sharedSecret")}}},
        {"no user name", {{"op", "personal.save"}, {"configuration", with("username", nullptr)}}},
        {"unknown rate",
         {{"op", "personal.save"}, {"configuration", with("deadPeerDetectionRate", "often")}}},
        {"secret not base64",
         {{"op", "personal.save"}, {"configuration", personalConfiguration()}, {"secret", "%%"}}},
        {"certificate not X.509",
         {{"op", "personal.save"}, {"configuration", personalConfiguration()}, {"certificate", "AAEC"}}},
    };
    int id = 1;
    for (const auto& [name, request] : rows) {
        SCOPED_TRACE(name);
        const json reply = call(raw, id++, request);
        EXPECT_FALSE(reply["ok"].get<bool>());
        EXPECT_EQ(reply["error"]["code"], 1);
    }
    EXPECT_EQ(call(raw, id++, {{"op", "personal.load"}})["configuration"], nullptr);
    EXPECT_EQ(call(raw, id++, {{"op", "personal.start"}})["error"]["code"], 1) << "nothing is saved";
}

TEST_F(PersonalVPNTest, SavedPrivatelyAcrossRestartsAndAFailedStartFallsBackToDisconnected) {
    {
        RawClient raw(bed.socketPath());
        ASSERT_TRUE(call(raw, 1, {{"op", "subscribe"}})["ok"].get<bool>());
        const json saved =
            call(raw, 2,
                 {{"op", "personal.save"}, {"configuration", personalConfiguration()}, {"secret", "cHc="}});
        ASSERT_TRUE(saved["ok"].get<bool>()) << saved;
        EXPECT_EQ(saved["configuration"]["status"], 1);
        EXPECT_FALSE(saved["configuration"].contains("secret")) << "the secret never comes back out";

        std::vector<int> statuses;
        ASSERT_TRUE(call(raw, 3, {{"op", "personal.start"}}, &statuses)["ok"].get<bool>());
        json last;
        while (statuses.empty() || statuses.back() != 1) {
            auto event = raw.receive();
            ASSERT_TRUE(event) << "no status event";
            if (event->value("event", "") != "status") continue;
            statuses.push_back((*event)["status"].get<int>());
            last = *event;
        }
        EXPECT_EQ(statuses, (std::vector<int>{2, 1}));
        // The member hears why, with the end of the attempt: charon could not be reached.
        ASSERT_TRUE(last.contains("reason")) << last;
        EXPECT_NE(last["reason"].get<std::string>().find("charon.vici"), std::string::npos) << last;
        // A look at the configuration afterwards tells it too.
        EXPECT_EQ(call(raw, 4, {{"op", "personal.load"}})["configuration"]["reason"], last["reason"]);
    }
    const std::string file = bed.stateDir() + "/personal-" + std::to_string(::geteuid()) + ".ikev2";
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    bed.stop();
    bed.start();
    RawClient raw(bed.socketPath());
    const json loaded = call(raw, 1, {{"op", "personal.load"}});
    json expected = personalConfiguration();
    expected["identifier"] = "personal";
    expected["status"] = 1;
    expected["connectedDate"] = nullptr;
    EXPECT_EQ(loaded["configuration"], expected);

    EXPECT_TRUE(call(raw, 2, {{"op", "personal.remove"}})["ok"].get<bool>());
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(call(raw, 3, {{"op", "personal.load"}})["configuration"], nullptr);
}

// With a charon stand-in that answers and holds what a test names: what charon's updown hands
// over takes effect on a connection that is up only, a failure to put it in place ends the
// connection, and a stop reaches charon while the attempt still waits there.
class PersonalVPNCharonTest : public ::testing::Test {
protected:
    // Once it listens to charon's events vpnd reads back what charon holds of every connection;
    // a test acts only after that look, whatever this charon lists then. An up of the member's
    // connection before it has one comes after the look in vpnd's loop: once vpnd takes it down,
    // the look is behind. Its clean-up runs before anything else of the member's in charon.
    void SetUp() override {
        ASSERT_TRUE(charon.registered("ike-rekey"));
        charon.emit("child-updown", vici::Message().addValue("up", "yes").addSection(name, vici::Message()));
        ASSERT_TRUE(charon.seen("terminate " + name));
        setUpCommands_ = charon.order().size();
    }
    // Whether vpnd has told charon to terminate a connection since SetUp's probe, within the time.
    bool terminated(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            const auto order = charon.order();
            if (std::find(order.begin() + static_cast<std::ptrdiff_t>(setUpCommands_), order.end(),
                          "terminate") != order.end())
                return true;
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    json ask(json request) { return call(raw, ++id, std::move(request)); }
    void save() {
        ASSERT_EQ(ask({{"op", "personal.save"},
                       {"configuration", personalConfiguration()},
                       {"secret", "cHc="}})["ok"],
                  true);
    }
    void connect() {
        save();
        // Up in charon, as it lists it from then on: a look at it (charon's events listened to
        // again, say) finds it there.
        charon.listSas(name, {listedSa("ESTABLISHED", "1")});
        charon.listConn(name);
        ASSERT_EQ(ask({{"op", "personal.start"}})["ok"], true);
        ASSERT_TRUE(events.reach("personal", 3));
    }
    // charon's updown for the member's connection coming up, as root sends it.
    json up(const json& more = json::object()) {
        json request{{"op", "personal.updown"},
                     {"verb", "up"},
                     {"connection", "vorka-" + std::to_string(::geteuid())},
                     {"interface", "lo"},
                     {"dns", {"10.232.0.1"}}};
        request.update(more);
        return ask(std::move(request));
    }
    std::string dnsRecord() const {
        return bed.stateDir() + "/personal-" + std::to_string(::geteuid()) + ".dns";
    }

    const std::string name = "vorka-" + std::to_string(::geteuid());
    FakeCharon charon;
    // A reauthentication gets as long as a start.
    VpndTestBed bed{{{"--vici-socket", charon.path()},
                     {"--stop-grace-ms", "10000"},
                     {"--ikev2-initiate-timeout-ms", "1000"}}};
    RawClient raw{bed.socketPath()};
    Statuses events{bed.socketPath()};
    int id = 0;
    std::size_t setUpCommands_ = 0;
};

TEST_F(PersonalVPNCharonTest, DnsServersHandedOverForAConnectionBeingStoppedAreNotApplied) {
    connect();
    charon.hold("terminate");
    ASSERT_EQ(ask({{"op", "personal.stop"}})["ok"], true);
    ASSERT_TRUE(terminated());
    EXPECT_EQ(up()["ok"], true);
    charon.release("terminate");
    ASSERT_TRUE(events.reach("personal", 1));
    for (const auto& line : bed.recordedSettings())
        EXPECT_EQ(line.find("10.232.0.1"), std::string::npos) << line;
    EXPECT_FALSE(std::filesystem::exists(dnsRecord()));
}

TEST_F(PersonalVPNCharonTest, DnsServersThatCannotBeAppliedEndTheConnection) {
    connect();
    // Their record cannot be written: they count as not in place.
    ASSERT_TRUE(std::filesystem::create_directory(dnsRecord() + ".tmp"));
    const json reply = up();
    EXPECT_EQ(reply["ok"], false) << reply;
    ASSERT_TRUE(events.reach("personal", 1)) << "still up without its DNS servers";
    EXPECT_TRUE(terminated(0ms));
    const json loaded = ask({{"op", "personal.load"}})["configuration"];
    EXPECT_EQ(loaded["reason"].get<std::string>().rfind("The network settings were not applied: ", 0), 0u)
        << loaded;
}

// The SA charon names goes with the servers into what is applied and recorded for the next vpnd;
// one that is no SA ends the connection rather than hold the filter to the wrong way.
TEST_F(PersonalVPNCharonTest, TheSaCharonNamesGoesWithTheDnsServersAndABadOneEndsTheConnection) {
    connect();
    ASSERT_EQ(up({{"reqid", 4294967295u}})["ok"], true);
    const std::string named = "\"ipsecReqid\":4294967295";
    ASSERT_FALSE(bed.recordedSettings().empty());
    EXPECT_NE(bed.recordedSettings().back().find(named), std::string::npos) << bed.recordedSettings().back();
    std::ifstream in(dnsRecord());
    const std::string record((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(record.find(named), std::string::npos) << record;
    const json reply = up({{"reqid", 4294967296u}});
    EXPECT_EQ(reply["ok"], false) << reply;
    ASSERT_TRUE(events.reach("personal", 1)) << "still up with its filter on the SA before";
    EXPECT_EQ(ask({{"op", "personal.load"}})["configuration"]["reason"],
              "The network settings were not applied: the IPsec reqid is not a number from 1 to 4294967295");
}

// A CHILD_SA going down may be a reauthentication's: lookups stay in the tunnel meanwhile.
TEST_F(PersonalVPNCharonTest, AChildSaGoingDownLeavesTheDnsServersInPlace) {
    connect();
    ASSERT_EQ(up()["ok"], true);
    const auto applied = bed.recordedSettings();
    EXPECT_EQ(
        ask({{"op", "personal.updown"}, {"verb", "down"}, {"connection", name}, {"interface", "lo"}})["ok"],
        true);
    EXPECT_EQ(bed.recordedSettings(), applied);
    EXPECT_TRUE(std::filesystem::exists(dnsRecord()));
    EXPECT_EQ(ask({{"op", "personal.load"}})["configuration"]["status"], 3);
}

// The member's stop is on disk before charon hears of it; a start made while its clean-up still
// runs keeps its own wish once that clean-up ends; nothing is left after the last stop.
TEST_F(PersonalVPNCharonTest, AStopIsKeptBeforeCharonHearsOfItAndAStartSinceKeepsItsOwn) {
    const std::string base = bed.stateDir() + "/personal-" + std::to_string(::geteuid());
    const auto wish = [&] {
        std::ifstream in(base + ".wish");
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        return text.empty() ? std::string() : json::parse(text).value("wish", "");
    };
    connect();
    charon.hold("terminate");
    ASSERT_EQ(ask({{"op", "personal.stop"}})["ok"], true);
    ASSERT_TRUE(terminated());
    EXPECT_EQ(wish(), "down");
    EXPECT_TRUE(std::filesystem::exists(base + ".stop")) << "an older vpnd reads only this one";
    ASSERT_EQ(ask({{"op", "personal.start"}})["ok"], true);
    charon.release("terminate");
    ASSERT_TRUE(events.reach("personal", 3));
    EXPECT_EQ(wish(), "up") << "the stop's clean-up took the start's wish with it";
    EXPECT_FALSE(std::filesystem::exists(base + ".stop"));
    ASSERT_EQ(ask({{"op", "personal.stop"}})["ok"], true);
    ASSERT_TRUE(events.reach("personal", 1));
    EXPECT_FALSE(std::filesystem::exists(base + ".wish"));
    EXPECT_FALSE(std::filesystem::exists(base + ".stop"));
}

TEST_F(PersonalVPNCharonTest, AStopReachesCharonWhileTheAttemptStillWaitsThere) {
    charon.hold("initiate");
    save();
    ASSERT_EQ(ask({{"op", "personal.start"}})["ok"], true);
    ASSERT_TRUE(charon.seen("initiate"));
    ASSERT_EQ(ask({{"op", "personal.stop"}})["ok"], true);
    EXPECT_TRUE(terminated()) << "the stop waits behind the attempt";
    EXPECT_TRUE(events.reach("personal", 1));
    charon.release("initiate");
}

// charon's events for the member's connection as charon sends them in a reauthentication of its
// own, in either of its ways, at a rekey in place, at a real end, and in a reauthentication that
// never completes. An up of a
// connection vpnd does not know (which it takes down) marks where vpnd has come to in the events.
TEST_F(PersonalVPNCharonTest, AReauthenticationIsNoEndButARealEndIs) {
    const auto sa = [&](const char* event, bool up, const char* id, const char* task) {
        vici::Message ike;
        ike.addValue("uniqueid", id).addValue("state", up ? "ESTABLISHED" : "DELETING");
        if (task) ike.addList("tasks-active", {task});
        vici::Message message;
        if (up) message.addValue("up", "yes");
        charon.emit(event, message.addSection(name, std::move(ike)));
    };
    int probes = 0;
    const auto statusOnceSeen = [&] {
        const std::string other = "vorka-" + std::to_string(4242 + ++probes);
        charon.emit("child-updown", vici::Message().addValue("up", "yes").addSection(other, vici::Message()));
        EXPECT_TRUE(charon.seen("terminate " + other)) << "vpnd never came to the probe";
        return ask({{"op", "personal.load"}})["configuration"]["status"].get<int>();
    };
    connect();
    ASSERT_TRUE(charon.registered("ike-updown") && charon.registered("child-updown"));
    EXPECT_TRUE(charon.registered("ike-rekey"));

    // A reauthentication whose new SA never comes up ends once a start would have.
    sa("ike-updown", false, "0", "IKE_REAUTH");
    EXPECT_TRUE(events.reach("personal", 1));
    EXPECT_EQ(ask({{"op", "personal.load"}})["configuration"]["reason"],
              "the server did not complete the reauthentication");
    const json started = ask({{"op", "personal.start"}});
    ASSERT_EQ(started["ok"], true) << started;
    ASSERT_TRUE(events.reach("personal", 3));

    // Broken before the new SA is made: the old one goes while charon reauthenticates it.
    sa("ike-updown", false, "1", "IKE_REAUTH");
    sa("child-updown", false, "1", "IKE_REAUTH");
    sa("ike-updown", true, "2", nullptr);
    sa("child-updown", true, "2", nullptr);
    EXPECT_EQ(statusOnceSeen(), 3);
    // Made before the old one breaks: the new SA is up when the old one goes.
    sa("ike-updown", true, "3", nullptr);
    sa("child-updown", true, "3", nullptr);
    sa("ike-updown", false, "2", "IKE_DELETE");
    sa("child-updown", false, "2", "IKE_DELETE");
    EXPECT_EQ(statusOnceSeen(), 3);
    // Rekeyed in place: the old SA goes without a down, and the new one is the connection.
    vici::Message rekey;
    rekey.addSection("old", vici::Message().addValue("uniqueid", "3"));
    rekey.addSection("new", vici::Message().addValue("uniqueid", "5"));
    charon.emit("ike-rekey", vici::Message().addSection(name, std::move(rekey)));
    // The SA that is up goes: an end.
    sa("ike-updown", false, "5", "IKE_DELETE");
    EXPECT_TRUE(events.reach("personal", 1));
}

// The connection's CHILD_SA goes while its IKE SA stays (the server closed it, as charon tells
// it), and none comes back: an end, with the reason, once a start would have had its CHILD_SA.
TEST_F(PersonalVPNCharonTest, ATunnelClosedUnderAnIkeSaThatStaysEndsTheConnection) {
    const auto sa = [&](bool up, const char* task) {
        vici::Message ike;
        ike.addValue("uniqueid", "1").addValue("state", "ESTABLISHED").addList("tasks-passive", {task});
        vici::Message message;
        if (up) message.addValue("up", "yes");
        charon.emit("child-updown", message.addSection(name, std::move(ike)));
    };
    connect();
    ASSERT_TRUE(charon.registered("child-updown"));
    sa(true, "CHILD_CREATE");
    // charon carries no tunnel for it any more.
    charon.listSas(name, {listedSa("ESTABLISHED")});
    sa(false, "CHILD_DELETE");
    EXPECT_TRUE(events.reach("personal", 1));
    EXPECT_TRUE(terminated());
    EXPECT_EQ(ask({{"op", "personal.load"}})["configuration"]["reason"], "the server closed the tunnel");
}

// A CHILD_SA goes down while its IKE SA stays, and charon still carries the tunnel on another
// (one a rekey made): no end. vpnd says so in its log once it has asked charon.
TEST(PersonalVPNTunnelTest, ACHildSaDownWhileCharonStillCarriesTheTunnelIsNoEnd) {
    const vorka::test::TempFolder temp("vorka-vpnd-log");
    const std::string log = temp.string() + "/vpnd.log";
    const std::string name = "vorka-" + std::to_string(::geteuid());
    FakeCharon charon;
    VpndTestBed bed{{{"--vici-socket", charon.path()}, {"--ikev2-initiate-timeout-ms", "500"}}, log};
    RawClient raw(bed.socketPath());
    Statuses events(bed.socketPath());
    ASSERT_TRUE(
        call(raw, 1,
             {{"op", "personal.save"}, {"configuration", personalConfiguration()}, {"secret", "cHc="}})["ok"]
            .get<bool>());
    // Up in charon once the member has a configuration here (with none, it would not be ours).
    charon.listSas(name, {listedSa("ESTABLISHED", "1")});
    charon.listConn(name);
    ASSERT_TRUE(call(raw, 2, {{"op", "personal.start"}})["ok"].get<bool>());
    ASSERT_TRUE(events.reach("personal", 3));
    ASSERT_TRUE(charon.registered("child-updown"));
    vici::Message ike;
    ike.addValue("uniqueid", "1").addValue("state", "ESTABLISHED");
    charon.emit("child-updown", vici::Message().addSection(name, std::move(ike)));
    bool said = false;
    for (int i = 0; i < 400 && !said; ++i) {
        std::ifstream in(log);
        said = std::string(std::istreambuf_iterator<char>(in), {}).find("charon still carries its tunnel") !=
               std::string::npos;
        if (!said) std::this_thread::sleep_for(25ms);
    }
    EXPECT_TRUE(said);
    EXPECT_EQ(call(raw, 3, {{"op", "personal.load"}})["configuration"]["status"], 3);
    EXPECT_FALSE(charon.seen("terminate", 0ms));
}

// Whether the process has ended (a zombie not yet reaped, or gone).
bool ended(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) return true;
    const auto close = line.rfind(')');
    return close == std::string::npos || line.substr(close + 2, 1) == "Z";
}

// A vpnd that no other follows (the package's removal) ends the connection and stops only once
// charon holds nothing of it: not while its clean-up is still under way.
TEST_F(PersonalVPNCharonTest, AnEndForGoodWaitsForCharonToHoldNothing) {
    connect();
    charon.hold("unload-shared");
    ASSERT_EQ(::kill(bed.pid(), SIGUSR1), 0);
    ASSERT_TRUE(charon.seen("unload-shared"));
    EXPECT_TRUE(ask({{"op", "personal.load"}})["ok"].get<bool>()) << "vpnd stopped before the clean-up ended";
    EXPECT_FALSE(ended(bed.pid()));
    // Meanwhile a new connection of root's (charon's updown, as each tunnel ends) is served, and a
    // member's is closed unanswered.
    RawClient root(bed.socketPath());
    json reply;
    EXPECT_NO_THROW(reply = call(root, 1, {{"op", "personal.load"}}))
        << "root's new connection was not served";
    EXPECT_EQ(reply["ok"], true);
    EXPECT_ANY_THROW(
        VpndTestBed::askAs(bed.socketPath(), 65534, "nogroup", {{"op", "personal.load"}, {"id", 1}}))
        << "a member was served while vpnd ended for good";
    charon.release("unload-shared");
    bool gone = false;
    for (int i = 0; i < 400 && !(gone = ended(bed.pid())); ++i)
        std::this_thread::sleep_for(25ms);
    EXPECT_TRUE(gone);
}

// The same while another member's clean-up still runs (one whose configuration is gone and whose
// stop was left on disk): vpnd stays until charon holds nothing of theirs either.
TEST_F(PersonalVPNCharonTest, AnEndForGoodWaitsForEveryMembersCleanUp) {
    connect();
    std::ofstream(bed.stateDir() + "/personal-4242.stop").close();
    charon.hold("terminate vorka-4242");
    ASSERT_EQ(::kill(bed.pid(), SIGUSR1), 0);
    ASSERT_TRUE(charon.seen("terminate vorka-4242"));
    // The member's own clean-up is over.
    ASSERT_TRUE(events.reach("personal", 1));
    json reply;
    EXPECT_NO_THROW(reply = ask({{"op", "personal.load"}})) << "vpnd stopped before the other clean-up ended";
    EXPECT_EQ(reply["ok"], true);
    charon.release("terminate vorka-4242");
    bool gone = false;
    for (int i = 0; i < 400 && !(gone = ended(bed.pid())); ++i)
        std::this_thread::sleep_for(25ms);
    EXPECT_TRUE(gone);
}

// Context switches of every thread of a process: each one is a wake-up.
long long wakeups(pid_t pid) {
    long long total = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
        std::ifstream in(task.path() / "status");
        for (std::string line; std::getline(in, line);)
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
                line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                total += std::stoll(line.substr(line.find(':') + 1));
    }
    return total;
}

// Without charon vpnd sleeps: none of its threads wakes while nothing happens. Charon's socket
// appearing later (its folder first) is still noticed.
TEST(PersonalVPNIdleTest, SleepsWithoutCharonAndNoticesWhenItsSocketAppears) {
    using namespace std::chrono_literals;
    const vorka::test::TempFolder temp("vorka-charon");
    const std::string top = temp.string();
    const std::string folder = top + "/run";
    const std::string path = folder + "/charon.vici";
    {
        VpndTestBed bed{{{"--vici-socket", path}}};
        // Settled once a whole second passes without a switch.
        long long before = wakeups(bed.pid());
        for (int i = 0; i < 30; ++i) {
            std::this_thread::sleep_for(1s);
            const long long now = wakeups(bed.pid());
            if (now == before) break;
            before = now;
        }
        std::this_thread::sleep_for(5s);
        EXPECT_EQ(wakeups(bed.pid()), before);

        ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
        const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(::listen(listener, 4), 0);
        pollfd p{listener, POLLIN, 0};
        EXPECT_EQ(::poll(&p, 1, 20000), 1) << "vpnd never came to charon's socket";
        ::close(listener);
    }
}

} // namespace
} // namespace vorka::test
