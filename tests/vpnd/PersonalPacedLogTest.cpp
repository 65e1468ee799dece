// What a member can make vpnd's IKEv2 side do as often as it likes (start and stop, start what
// charon cannot make, save and remove while charon is away) reaches the log at the clock's pace: a
// line per member and kind an interval, then the count of the rest, as refusals do.
#include "FakeCharon.h"
#include "VpndTestBed.h"
#include "tests/support/TempFolder.h"
#include "vpnd/ActiveUsers.h"
#include "vpnd/EventLoop.h"
#include "vpnd/Server.h"
#include "vpnd/ikev2/PersonalVPN.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <thread>
#include <unistd.h>

namespace vorka::test {
namespace {

using nlohmann::json;

constexpr gid_t kMembers = 65534; // nogroup, the server's group here
constexpr int kDisconnected = 1, kConnecting = 2;

// Whether `holds` comes true within 10 s.
bool soon(const std::function<bool()>& holds) {
    const auto giveUp = std::chrono::steady_clock::now() + 10s;
    while (!holds())
        if (std::chrono::steady_clock::now() > giveUp)
            return false;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

// The IKEv2 side of vpnd on a loop of its own thread, with the test's clock and log.
class PersonalOnItsLoop {
public:
    explicit PersonalOnItsLoop(const std::string& viciSocket) {
        std::filesystem::create_directories(folder_.string() + "/state");
        // Members reach the socket in it.
        std::filesystem::permissions(folder_.string(), std::filesystem::perms(0755));
        server.listen();
        vpnd::PersonalOptions options;
        options.viciSocket = viciSocket;
        personal_ = std::make_unique<vpnd::PersonalVPN>(loop, server, users_, folder_.string() + "/state",
                                                        options, logger_);
        thread_ = std::jthread([this] { loop.run(); });
    }
    ~PersonalOnItsLoop() {
        poster_.post([this] { loop.quit(); });
        thread_.join();
    }

    std::string socketPath() const { return folder_.string() + "/vpnd.sock"; }
    // Moves the clock on, and lets the loop see it.
    void advance(Clock::Duration by) {
        clock.advance(by);
        poster_.post([] {});
    }
    // The lines logged so far that hold `part`.
    std::vector<std::string> lines(const std::string& part) const {
        std::vector<std::string> out;
        for (const auto& record : sink_->records())
            if (record.message.find(part) != std::string::npos) out.push_back(record.message);
        return out;
    }
    std::string text() const { return sink_->text(); }

private:
    TempFolder folder_{"vorka-paced"};
    std::shared_ptr<log::MemorySink> sink_ = std::make_shared<log::MemorySink>();
    log::Logger logger_{sink_};

public:
    ManualClock clock{ManualClock::Mode::manual};
    vpnd::EventLoop loop{clock};
    vpnd::Server server{loop, {.socketPath = socketPath(), .group = "nogroup"}, logger_};

private:
    vpnd::ActiveUsers users_;
    vpnd::LoopPoster poster_{loop};
    std::unique_ptr<vpnd::PersonalVPN> personal_;
    std::jthread thread_;
};

// A member of its own connection, subscribed to its status events.
class Member {
public:
    Member(const std::string& socketPath, uid_t uid) : uid_(uid), client_(socketPath, uid, kMembers) {
        ask({{"op", "subscribe"}});
    }
    uid_t uid() const { return uid_; }

    json ask(json request) {
        request["id"] = ++id_;
        // Only the events that follow count from here.
        statuses_.clear();
        client_.sendLine(request.dump());
        for (auto message = client_.receive(30s); message; message = client_.receive(30s)) {
            if (message->value("event", "") == "status") statuses_.push_back((*message)["status"].get<int>());
            if (message->value("id", 0) == id_) return *message;
        }
        throw std::runtime_error("no answer to " + request.dump());
    }
    void save() {
        const auto saved =
            ask({{"op", "personal.save"}, {"configuration", personalConfiguration()}, {"secret", "cHc="}});
        if (!saved.value("ok", false)) throw std::runtime_error("not saved: " + saved.dump());
    }
    // Waits for the status event since the last request, skipping others; false when none came in
    // time.
    bool hears(int status) {
        for (;;) {
            if (auto it = std::find(statuses_.begin(), statuses_.end(), status); it != statuses_.end()) {
                statuses_.erase(statuses_.begin(), it + 1);
                return true;
            }
            auto message = client_.receive(30s);
            if (!message) return false;
            if (message->value("event", "") == "status") statuses_.push_back((*message)["status"].get<int>());
        }
    }
    // A start that fails (charon away), heard to its end: whatever the member's worker had to do
    // before it is done.
    void failedStart() {
        ask({{"op", "personal.start"}});
        EXPECT_TRUE(hears(kConnecting));
        EXPECT_TRUE(hears(kDisconnected));
    }

private:
    uid_t uid_;
    RawClient client_;
    int id_ = 0;
    std::vector<int> statuses_;
};

TEST(PersonalPacedLogTest, AMembersLoopWritesALinePerKindAnIntervalThenTheCount) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as other users";
    FakeCharon charon;
    charon.hold("initiate");
    const auto initiations = [&] {
        const auto commands = charon.order();
        return std::count(commands.begin(), commands.end(), "initiate");
    };
    const struct Row {
        const char* name;
        bool charonRuns;
        int members;
        // One cycle of the member's, and what is done once its cycles are: it returns once every
        // line of them is written.
        std::function<void(Member&)> cycle, last;
        std::vector<std::string> kinds;
    } rows[] = {
        {"a start and a stop, over and over",
         true,
         1,
         [&](Member& member) {
             const auto before = initiations();
             member.ask({{"op", "personal.start"}});
             // The stop reaches the attempt while charon makes it.
             EXPECT_TRUE(soon([&] { return initiations() > before; }));
             member.ask({{"op", "personal.stop"}});
             EXPECT_TRUE(member.hears(kDisconnected));
         },
         [](Member&) {},
         {"stopped while connecting"}},
        {"a start charon cannot make, over and over",
         false,
         1,
         [](Member& member) { member.failedStart(); },
         [](Member&) {},
         {"IKEv2 connect failed", "IKEv2 clean-up failed"}},
        {"a save and a removal while charon is away, by two members",
         false,
         2,
         [](Member& member) {
             member.ask({{"op", "personal.remove"}});
             member.save();
         },
         // After the removals' clean-ups on the member's worker.
         [](Member& member) { member.failedStart(); },
         {"IKEv2 clean-up failed"}},
    };
    constexpr int kCycles = 12;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        PersonalOnItsLoop vpnd(row.charonRuns ? charon.path() : "/nonexistent/charon.vici");
        std::vector<std::unique_ptr<Member>> members;
        for (int i = 0; i < row.members; ++i) {
            members.push_back(std::make_unique<Member>(vpnd.socketPath(), 5000 + i));
            members.back()->save();
        }
        // One member after another: a start is refused while another member's clean-up holds charon.
        for (auto& member : members) {
            for (int cycle = 0; cycle < kCycles; ++cycle)
                row.cycle(*member);
            row.last(*member);
        }
        for (const auto& kind : row.kinds)
            EXPECT_EQ(vpnd.lines(kind).size(), members.size()) << kind << ":\n" << vpnd.text();

        // At the interval's end, the count of the rest: one line more for each.
        vpnd.advance(vpnd::RefusalLog::kInterval);
        for (const auto& kind : row.kinds) {
            soon([&] { return vpnd.lines(kind).size() >= 2 * members.size(); });
            const auto lines = vpnd.lines(kind);
            EXPECT_EQ(lines.size(), 2 * members.size()) << kind << ":\n" << vpnd.text();
            EXPECT_NE(lines.back().find(" times in 10 s)"), std::string::npos) << lines.back();
        }
    }
}

} // namespace
} // namespace vorka::test
