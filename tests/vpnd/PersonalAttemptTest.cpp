#include "FakeCharon.h"
#include "VpndTestBed.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <thread>
#include <unistd.h>

namespace vorka::test {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

json ask(const VpndTestBed& bed, json request) {
    RawClient raw(bed.socketPath());
    request["id"] = 1;
    raw.sendLine(request.dump());
    for (auto m = raw.receive(); m; m = raw.receive())
        if (m->value("id", 0) == 1) return *m;
    throw std::runtime_error("no reply");
}

// A member's start that charon fails: everything of it ends, nothing of it that arrives afterwards
// is applied, the member never reads "connected", and the configuration stays, a vpnd restarted
// on what the failure left included. charon's faults: it reports the CHILD_SA up and then drops
// the attempt's connection (it died) and takes no new one or holds the clean-up; it takes the
// initiate and never answers; it holds only the member's EAP secret (a vpnd killed between
// loading the secret and the connection) and no record says anything.
TEST(PersonalAttemptTest, AFailedAttemptEndsEverythingOfIt) {
    enum class Fault { dropped, dnsDuringCleanUp, timedOut, silent, secretAlone, killed };
    const struct Row {
        const char* what;
        Fault fault;
        // charon runs vpnd's updown helper: "connected" waits for its DNS servers.
        bool updown = false;
        // vpnd restarts on what the failure left, and the member starts again.
        bool restart = false;
    } rows[] = {
        {"up, then the attempt's connection closes and charon takes no new one", Fault::dropped},
        {"the same, with charon's updown helper", Fault::dropped, true},
        {"the same, the updown's DNS arriving during the failure's clean-up", Fault::dnsDuringCleanUp},
        {"the same, and vpnd restarted on what it left", Fault::dnsDuringCleanUp, false, true},
        {"up just as charon's time-out runs out: the initiate fails, and the clean-up ends the SA",
         Fault::timedOut},
        {"vpnd killed once the updown's DNS was in, before charon answered the start, and charon "
         "restarted",
         Fault::killed},
        {"charon takes the initiate and never answers", Fault::silent},
        {"only the member's EAP secret in charon, no records", Fault::secretAlone},
    };
    const std::string name = "vorka-" + std::to_string(::geteuid());
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        FakeCharon charon;
        std::map<std::string, std::string> options{{"--vici-socket", charon.path()},
                                                   {"--ikev2-initiate-timeout-ms", "1000"}};
        if (row.updown) options["--ikev2-updown"] = "/bin/true";
        VpndTestBed bed{options};
        const auto path = [&](const char* suffix) {
            return bed.stateDir() + "/personal-" + std::to_string(::geteuid()) + suffix;
        };
        ASSERT_TRUE(charon.registered("child-updown"));
        ASSERT_EQ(ask(bed, {{"op", "personal.save"},
                            {"configuration", personalConfiguration()},
                            {"secret", "cHc="}})["ok"],
                  true);
        auto events = std::make_unique<Statuses>(bed.socketPath());
        if (row.fault == Fault::secretAlone) {
            bed.stop();
            charon.listShared({name, "vorka-4242", "someone@example.org"});
            charon.forget();
            bed.start();
            EXPECT_TRUE(charon.seen("unload-shared " + name)) << "the member's secret stayed";
            EXPECT_TRUE(charon.seen("unload-shared vorka-4242")) << "the secret of a member with no "
                                                                    "configuration here stayed";
            EXPECT_FALSE(charon.seen("unload-shared someone@example.org", 0ms));
            EXPECT_FALSE(charon.seen("clear-creds", 0ms));
            events = std::make_unique<Statuses>(bed.socketPath());
        } else {
            charon.hold("initiate");
            ASSERT_EQ(ask(bed, {{"op", "personal.start"}})["ok"], true);
            ASSERT_TRUE(charon.seen("initiate"));
        }
        if (row.fault == Fault::dropped || row.fault == Fault::dnsDuringCleanUp ||
            row.fault == Fault::timedOut) {
            vici::Message sa;
            sa.addValue("uniqueid", "1").addValue("state", "ESTABLISHED");
            charon.emit("child-updown",
                        vici::Message().addValue("up", "yes").addSection(name, std::move(sa)));
            // vpnd takes down what charon brings up of a member it does not know: once it does, it
            // has read the member's up.
            charon.emit("child-updown",
                        vici::Message().addValue("up", "yes").addSection("vorka-4242", vici::Message()));
            ASSERT_TRUE(charon.seen("terminate vorka-4242"));
            if (row.fault == Fault::dropped)
                charon.refuse(true);
            else
                charon.hold("terminate " + name);
            if (row.fault == Fault::timedOut) {
                charon.failWith("initiate", "timeout");
                charon.release("initiate");
            } else {
                charon.drop("initiate");
            }
        }
        if (row.fault == Fault::timedOut) {
            ASSERT_TRUE(charon.seen("terminate " + name));
            vici::Message sa;
            sa.addValue("uniqueid", "1").addValue("state", "DELETING");
            charon.emit("ike-updown", vici::Message().addSection(name, std::move(sa)));
            charon.release("terminate " + name);
        }
        if (row.fault == Fault::dnsDuringCleanUp) {
            ASSERT_TRUE(charon.seen("terminate " + name));
            ask(bed, {{"op", "personal.updown"},
                      {"verb", "up"},
                      {"connection", name},
                      {"interface", "lo"},
                      {"dns", {"10.232.0.1"}}});
            // Between the failure and the clean-up's end nothing of it is applied, not only at the
            // end: lookups would go to a tunnel that is not there.
            const auto during = bed.recordedSettings();
            EXPECT_FALSE(std::any_of(during.begin(), during.end(), [](const std::string& line) {
                return line.starts_with("apply");
            })) << "the failed attempt's DNS servers were applied during its clean-up";
            EXPECT_FALSE(fs::exists(path(".network"))) << "applied during the clean-up";
            charon.release("terminate " + name);
        }
        if (row.fault == Fault::killed) {
            ASSERT_EQ(ask(bed, {{"op", "personal.updown"},
                                {"verb", "up"},
                                {"connection", name},
                                {"interface", "lo"},
                                {"dns", {"10.232.0.1"}}})["ok"],
                      true);
            ASSERT_TRUE(fs::exists(path(".dns")));
            ::kill(bed.pid(), SIGKILL);
            bed.stop();
            charon.forget();
            bed.start();
            // The next vpnd settles it as it starts: no tunnel, and it was never up.
            int status = -1;
            for (int i = 0; i < 400; ++i) {
                const json configuration = ask(bed, {{"op", "personal.load"}})["configuration"];
                status = configuration.is_object() ? configuration.value("status", -1) : -1;
                if (status != 2) break;
                std::this_thread::sleep_for(25ms);
            }
            EXPECT_EQ(status, 1) << "the configuration went";
            events = std::make_unique<Statuses>(bed.socketPath());
        } else if (row.fault != Fault::secretAlone) {
            ASSERT_TRUE(events->reach("personal", 1, 15s)) << "the failed start never ended";
            const json loaded = ask(bed, {{"op", "personal.load"}})["configuration"];
            EXPECT_FALSE(loaded.value("reason", "").empty()) << loaded;
            if (row.fault == Fault::timedOut) {
                EXPECT_NE(loaded.value("reason", "").find("timeout"), std::string::npos) << loaded;
            }
            if (row.fault == Fault::silent) {
                EXPECT_NE(loaded.value("reason", "").find("charon did not answer within 3 s"),
                          std::string::npos)
                    << loaded;
            }
        }
        // The 2-s wait for the updown's DNS servers is over by then.
        if (row.updown) {
            EXPECT_FALSE(events->reach("personal", 3, 3s)) << "connected after it failed";
        }
        for (const auto& [identifier, status] : events->seen())
            EXPECT_NE(status, 3) << "the member read connected";
        const auto applied = bed.recordedSettings();
        const bool appliedAny = std::any_of(applied.begin(), applied.end(), [](const std::string& line) {
            return line.starts_with("apply");
        });
        // The next vpnd's stand-in for the system's settings knows only what it applied itself;
        // what the killed one left is in its record, looked at below.
        if (row.fault != Fault::killed) {
            EXPECT_TRUE(!appliedAny || applied.back() == "revert") << applied.back();
        }
        for (const char* suffix : {".dns", ".network"})
            EXPECT_FALSE(fs::exists(path(suffix))) << suffix << " left";
        if (row.restart) {
            bed.stop();
            charon.forget();
            bed.start();
            // Connects again, as its configuration is still there to start.
            events = std::make_unique<Statuses>(bed.socketPath());
            charon.release("initiate");
            const json started = ask(bed, {{"op", "personal.start"}});
            EXPECT_EQ(started["ok"], true) << "the configuration went: " << started;
            if (started["ok"] == true) {
                EXPECT_TRUE(events->reach("personal", 3)) << "the configuration went";
                ASSERT_EQ(ask(bed, {{"op", "personal.stop"}})["ok"], true);
                EXPECT_TRUE(events->reach("personal", 1));
            }
        }
        const json kept = ask(bed, {{"op", "personal.load"}})["configuration"];
        EXPECT_EQ(kept.is_object() ? kept.value("status", -1) : -1, 1) << "the configuration went";
    }
}

} // namespace
} // namespace vorka::test
