// What members are refused reaches the journal at the pace of the clock, however fast they ask: one
// line per member and kind of refusal per interval, and the count of the rest at its end.
#include "VpndTestBed.h"

#include "platform/log/Log.h"
#include "platform/netext/VPNError.h"
#include "tests/support/TempFolder.h"
#include "vpnd/EventLoop.h"
#include "vpnd/RefusalLog.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <grp.h>
#include <mutex>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vorka::test {
namespace {

using nlohmann::json;

// Runs what is due on the loop now, and returns.
void settle(vpnd::EventLoop& loop) {
    loop.after(Clock::Duration::zero(), [&] { loop.quit(); });
    loop.run();
}

TEST(RefusalLogTest, OneLineAnIntervalForEachUserAndKindThenTheCountOfTheRest) {
    ManualClock clock(ManualClock::Mode::manual);
    vpnd::EventLoop loop(clock);
    auto sink = std::make_shared<log::MemorySink>();
    log::Logger logger(sink);
    const log::CategoryLogger category(logger, "vpnd.test");
    vpnd::RefusalLog refusals(loop, category, std::chrono::seconds(10));
    const auto lines = [&] {
        std::vector<std::string> out;
        for (const auto& record : sink->records())
            out.push_back(record.message);
        sink->clear();
        return out;
    };

    for (int i = 0; i < 100; ++i)
        refusals.write(log::Level::info, "start", 1000, "start " + std::to_string(i));
    for (int i = 0; i < 3; ++i)
        refusals.write(log::Level::error, "connections", 1000, "connection " + std::to_string(i));
    refusals.write(log::Level::info, "start", 1001, "another's start");
    settle(loop);
    EXPECT_EQ(lines(), (std::vector<std::string>{"start 0", "connection 0", "another's start"}));

    clock.advance(std::chrono::seconds(9));
    settle(loop);
    EXPECT_EQ(lines(), std::vector<std::string>{}) << "counted before the interval ended";
    clock.advance(std::chrono::seconds(1));
    settle(loop);
    const auto records = sink->records();
    EXPECT_EQ(lines(),
              (std::vector<std::string>{"start 99 (99 times in 10 s)", "connection 2 (2 times in 10 s)"}));
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].level, log::Level::error);

    // Counted after a count, too; written at once again only after a quiet interval.
    refusals.write(log::Level::info, "start", 1000, "start 100");
    refusals.write(log::Level::info, "start", 1001, "another's second start");
    EXPECT_EQ(lines(), std::vector<std::string>{"another's second start"});
    clock.advance(std::chrono::seconds(10));
    settle(loop);
    EXPECT_EQ(lines(), std::vector<std::string>{"start 100 (1 time in 10 s)"});
    clock.advance(std::chrono::seconds(10));
    settle(loop);
    refusals.write(log::Level::info, "start", 1000, "start 101");
    EXPECT_EQ(lines(), std::vector<std::string>{"start 101"});
}

// The entries vpnd sends its journal (VpndTestBed::journalTo), their messages.
class JournalMessages {
public:
    explicit JournalMessages(const std::string& folder) : path_(folder + "/socket") {
        fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error("cannot bind " + path_);
        thread_ = std::jthread([this](const std::stop_token& stop) { read(stop); });
    }
    ~JournalMessages() {
        thread_ = {};
        ::close(fd_);
    }
    std::vector<std::string> messages() const {
        std::lock_guard lock(mutex_);
        return messages_;
    }
    bool contains(const std::string& part) const {
        for (const auto& message : messages())
            if (message.find(part) != std::string::npos) return true;
        return false;
    }

private:
    void read(const std::stop_token& stop) {
        std::vector<char> buffer(1 << 17);
        while (!stop.stop_requested()) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            const ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), 0);
            if (n <= 0) continue;
            // vpnd's messages are one line each: "MESSAGE=..." among the entry's fields.
            const std::string entry(buffer.data(), static_cast<size_t>(n));
            const auto at = entry.rfind("MESSAGE=", 0) == 0 ? 0 : entry.find("\nMESSAGE=");
            if (at == std::string::npos) continue;
            const auto begin = at == 0 ? 8 : at + 9;
            std::lock_guard lock(mutex_);
            messages_.push_back(entry.substr(begin, entry.find('\n', begin) - begin));
        }
    }

    std::string path_;
    int fd_ = -1;
    mutable std::mutex mutex_;
    std::vector<std::string> messages_;
    std::jthread thread_;
};

// A member's processes that connect, hold a few connections and close them, over and over: the
// daemon reaches its limit for the member again and again, and the member's connections come free.
class Knockers {
public:
    Knockers(const std::string& socketPath, uid_t uid, gid_t gid, int processes) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
        for (int i = 0; i < processes; ++i) {
            const pid_t child = ::fork();
            if (child < 0) throw std::runtime_error("fork");
            if (child > 0) {
                children_.push_back(child);
                continue;
            }
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) ::_exit(1);
            for (;;) {
                int held[17];
                int count = 0;
                for (int& fd : held) {
                    fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
                    if (fd < 0) continue;
                    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
                        held[count++] = fd;
                        continue;
                    }
                    ::close(fd);
                }
                for (int j = 0; j < count; ++j)
                    ::close(held[j]);
            }
        }
    }
    ~Knockers() {
        for (const pid_t child : children_) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
        }
    }

private:
    std::vector<pid_t> children_;
};

constexpr uid_t kMember = 65534; // nobody, in the bed's group
constexpr gid_t kMembers = 65534;
constexpr uid_t kKnocker = 4242; // another member

json ask(RawClient& raw, json request) {
    static int id = 0;
    request["id"] = ++id;
    raw.sendLine(request.dump());
    for (auto m = raw.receive(30s); m; m = raw.receive(30s))
        if (m->value("id", 0) == id) return *m;
    throw std::runtime_error("no answer to " + request.dump());
}

// A member looping on connect and close from four processes, and another asking to start while
// root's tunnel holds the network: vpnd writes a line or so a second to its journal, and a refused
// start writes nothing to disk.
TEST(RefusalLogTest, MembersRefusedInALoopCostTheJournalAFewLines) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as other users";
    VpndTestBed bed{{{"--vici-socket", "/nonexistent/charon.vici"}, {"--stop-grace-ms", "10000"}}};
    const TempFolder folder("vorka-journal");
    JournalMessages journal(folder.string());
    bed.stop();
    bed.journalTo(folder.string());
    bed.start();

    RawClient root(bed.socketPath());
    const auto saved = ask(root, {{"op", "save"}, {"profile", memberTunnelProfile("root's line")}});
    ASSERT_EQ(saved["ok"], true) << saved;
    ASSERT_EQ(ask(root, {{"op", "start"}, {"identifier", saved["profile"]["identifier"]}})["ok"], true);
    auto provider = bed.nextProvider(60s);
    ASSERT_TRUE(provider);
    provider->expect("start", 60s);
    RawClient member(bed.socketPath(), kMember, kMembers);
    ASSERT_EQ(
        ask(member,
            {{"op", "personal.save"}, {"configuration", personalConfiguration()}, {"secret", "cHc="}})["ok"],
        true);
    const auto line = ask(member, {{"op", "save"}, {"profile", memberTunnelProfile("member's line")}});
    ASSERT_EQ(line["ok"], true) << line;

    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, bed.stateDir().c_str(),
                                  IN_CREATE | IN_CLOSE_WRITE | IN_MOVED_TO | IN_DELETE | IN_ATTRIB),
              0);
    const auto before = journal.messages().size();
    const auto began = std::chrono::steady_clock::now();
    const auto elapsed = [&] { return std::chrono::steady_clock::now() - began; };
    int refused = 0;
    {
        Knockers knockers(bed.socketPath(), kKnocker, kMembers, 4);
        const auto refusal = [](const json& reply) {
            return reply["ok"] == false &&
                   reply["error"]["code"] == static_cast<int>(netext::VPNError::Code::anotherUserConnected);
        };
        while ((elapsed() < 3s || refused < 300) && elapsed() < 60s) {
            const auto reply =
                refused % 2 ? ask(member, {{"op", "personal.start"}})
                            : ask(member, {{"op", "start"}, {"identifier", line["profile"]["identifier"]}});
            ASSERT_TRUE(refusal(reply)) << reply;
            ++refused;
        }
        // The knockers reached the limit (before a reader refuses the test its point).
        for (int i = 0; i < 6000 && !journal.contains("connections; refusing more"); ++i)
            std::this_thread::sleep_for(10ms);
    }
    const double seconds = std::chrono::duration<double>(elapsed()).count();
    const auto messages = journal.messages();
    std::string written;
    int connections = 0;
    for (auto i = before; i < messages.size(); ++i) {
        written += messages[i] + "\n";
        connections += messages[i].find("connections; refusing more") != std::string::npos;
    }
    EXPECT_TRUE(journal.contains("connections; refusing more")) << written;
    EXPECT_TRUE(journal.contains("start of uid 65534 refused")) << written;
    EXPECT_LE(static_cast<double>(messages.size() - before), 5 + 2 * seconds)
        << refused << " refused starts and a connection loop in " << seconds << " s wrote " << connections
        << " lines on connections refused, and:\n"
        << written.substr(0, 4000);

    // Names of what changed there, the first few.
    int changes = 0;
    std::string changed;
    alignas(inotify_event) char buffer[4096];
    for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;)
        for (ssize_t at = 0; at < n; ++changes) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if (changes < 4) changed += std::string(event->len ? event->name : "") + " ";
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    ::close(watch);
    EXPECT_EQ(changes, 0) << "a refused start wrote to vpnd's state folder: " << changed;
    provider->exit();
}

} // namespace
} // namespace vorka::test
