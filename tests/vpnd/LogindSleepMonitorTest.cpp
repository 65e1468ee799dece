#include "vpnd/LogindSleepMonitor.h"
#include "tests/support/TempFolder.h"
#include "vpnd/EventLoop.h"

#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <deque>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <poll.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace vorka::vpnd {
namespace {

using namespace std::chrono_literals;

// A bus of the test's own, standing in for the system bus.
class PrivateBus {
public:
    PrivateBus() {
        const std::string listen = "--address=unix:path=" + dir_ + "/bus";
        // The daemon prints its address once it listens.
        int ready[2];
        // Both ends close on exec; the copy that dup2 puts at descriptor 3 does not carry that
        // flag, so the daemon keeps it.
        if (::pipe2(ready, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(ready[1], 3);
            ::execlp("dbus-daemon", "dbus-daemon", "--config-file=/usr/share/dbus-1/session.conf", "--nofork",
                     "--nopidfile", "--print-address=3", listen.c_str(), nullptr);
            ::_exit(127);
        }
        ::close(ready[1]);
        char c;
        // Ends at the newline, or at end of file when the daemon could not be run: its exit closes
        // the last write end, since the parent closed its own just above. Without that close a
        // failed start would block here for good.
        while (::read(ready[0], &c, 1) == 1 && c != '\n')
            address_ += c;
        ::close(ready[0]);
        if (address_.empty()) throw std::runtime_error("dbus-daemon did not start");
    }
    // The body runs before temp_ is destroyed, so the daemon has been reaped by the time the
    // folder of its socket goes.
    ~PrivateBus() {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    const std::string& address() const { return address_; }

private:
    vorka::test::TempFolder temp_{"vorka-bus"};
    std::string dir_ = temp_.string();
    std::string address_;
    pid_t pid_ = -1;
};

// Plays logind on a bus: hands out delay inhibitors (pipes whose far end it keeps) and
// announces sleep and wake when asked.
class FakeLogind {
public:
    explicit FakeLogind(const std::string& address) {
        sd_bus_new(&bus_);
        sd_bus_set_address(bus_, address.c_str());
        // Makes sd_bus_start say Hello to the bus daemon, without which no name can be requested.
        sd_bus_set_bus_client(bus_, 1);
        if (sd_bus_start(bus_) < 0 ||
            sd_bus_add_object(bus_, nullptr, "/org/freedesktop/login1", &FakeLogind::call, this) < 0 ||
            sd_bus_request_name(bus_, "org.freedesktop.login1", 0) < 0)
            throw std::runtime_error("fake logind cannot start");
        // From here on bus_ belongs to this thread, as one sd-bus connection must not be used by
        // two threads at once. Each round handles all pending messages, then sends at most one
        // announcement. With none queued it waits up to 20 ms, which bounds how late a new
        // announcement or a stop request is noticed, as neither wakes the wait.
        thread_ = std::jthread([this](std::stop_token stop) {
            while (!stop.stop_requested()) {
                while (sd_bus_process(bus_, nullptr) > 0) {
                }
                std::optional<bool> announce;
                {
                    std::lock_guard lock(mutex_);
                    if (!announcements_.empty()) {
                        announce = announcements_.front();
                        announcements_.pop_front();
                    }
                }
                if (announce)
                    sd_bus_emit_signal(bus_, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                       "PrepareForSleep", "b", int(*announce));
                else
                    sd_bus_wait(bus_, 20'000);
            }
        });
    }
    ~FakeLogind() {
        // Assigning an empty jthread requests the stop and joins, so the descriptors and the bus
        // are closed with no thread left using them.
        thread_ = {};
        for (int fd : inhibitors_)
            ::close(fd);
        sd_bus_flush_close_unref(bus_);
    }
    void announce(bool sleeping) {
        std::lock_guard lock(mutex_);
        announcements_.push_back(sleeping);
    }
    // Waits until the inhibitors handed out (how many, whether any is still held) are as
    // expected, and returns what they last were.
    std::pair<int, bool> inhibitorsBecome(std::pair<int, bool> expected) {
        auto seen = inhibitors();
        // Up to 1000 rounds of 10 ms. On a time-out the last state is returned, so the failed
        // comparison shows what was there.
        for (int i = 0; i < 1000 && seen != expected; ++i) {
            std::this_thread::sleep_for(10ms);
            seen = inhibitors();
        }
        return seen;
    }

private:
    std::pair<int, bool> inhibitors() {
        std::lock_guard lock(mutex_);
        bool held = false;
        for (int fd : inhibitors_) {
            pollfd p{fd, POLLIN, 0};
            // Nothing is ever written to the pipe, so poll returns 0 while a write end is open
            // somewhere and 1 (hang-up) once the last copy is closed. Released inhibitors stay in
            // the list, so the count tells a new one from one still held.
            held = held || ::poll(&p, 1, 0) == 0;
        }
        return {static_cast<int>(inhibitors_.size()), held};
    }

    // Runs inside sd_bus_process on the fake's thread. Returning 0 leaves the message unhandled, 1
    // means it was answered, and a negative errno becomes an error reply.
    static int call(sd_bus_message* message, void* data, sd_bus_error*) {
        auto* self = static_cast<FakeLogind*>(data);
        if (!sd_bus_message_is_method_call(message, "org.freedesktop.login1.Manager", "Inhibit")) return 0;
        const char *what, *who, *why, *mode;
        if (sd_bus_message_read(message, "ssss", &what, &who, &why, &mode) < 0) return 0;
        if (std::string(what) != "sleep" || std::string(mode) != "delay") return 0;
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return -errno;
        {
            // Counted before the caller can have its answer.
            std::lock_guard lock(self->mutex_);
            self->inhibitors_.push_back(fds[0]);
        }
        // Appending an "h" duplicates the descriptor, so this side's own copy must be closed as
        // well, or the pipe would not hang up when the monitor lets go.
        sd_bus_reply_method_return(message, "h", fds[1]);
        ::close(fds[1]);
        return 1;
    }

    sd_bus* bus_ = nullptr;
    std::mutex mutex_;
    std::deque<bool> announcements_;
    std::vector<int> inhibitors_;
    std::jthread thread_;
};

// The monitor on a loop of its own, noting what it reports.
class Watched {
public:
    explicit Watched(log::Logger& logger) {
        monitor_ =
            LogindSleepMonitor::open(loop_, {[this] { note("sleep"); }, [this] { note("wake"); }}, logger);
        // Without a monitor no loop runs, and the destructor has nothing to stop.
        if (monitor_) thread_ = std::thread([this] { loop_.run(); });
    }
    ~Watched() {
        if (thread_.joinable()) {
            // Posted so that quit runs on the loop's own thread. The join must come before the
            // members go: the callbacks use mutex_ and seen_, which are destroyed ahead of
            // monitor_.
            poster_.post([this] { loop_.quit(); });
            thread_.join();
        }
    }
    bool following() const { return monitor_ != nullptr; }
    bool waitFor(const std::vector<std::string>& expected) {
        for (int i = 0; i < 1000; ++i) {
            {
                std::lock_guard lock(mutex_);
                // The whole list must match, so an extra or repeated report fails as surely as a
                // missing one.
                if (seen_ == expected) return true;
            }
            std::this_thread::sleep_for(10ms);
        }
        std::lock_guard lock(mutex_);
        return seen_ == expected;
    }

private:
    void note(const std::string& what) {
        std::lock_guard lock(mutex_);
        seen_.push_back(what);
    }

    EventLoop loop_{Clock::system()};
    LoopPoster poster_{loop_};
    std::unique_ptr<SleepMonitor> monitor_;
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::string> seen_;
};

class LogindSleepMonitorTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* old = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
        // Copied, because a later setenv may invalidate what getenv returned. Left empty when the
        // variable was unset, so that TearDown unsets it again.
        if (old) saved_ = old;
    }
    void TearDown() override {
        if (saved_)
            ::setenv("DBUS_SYSTEM_BUS_ADDRESS", saved_->c_str(), 1);
        else
            ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    }

    std::shared_ptr<log::MemorySink> sink_ = std::make_shared<log::MemorySink>();
    log::Logger logger_{sink_};
    std::optional<std::string> saved_;
};

TEST_F(LogindSleepMonitorTest, WithoutABusOrWithoutLogindTheDaemonSaysSoOnceAndGoesOn) {
    PrivateBus bus;
    const struct {
        const char* name;
        std::string address;
    } cases[] = {
        {"no system bus", "unix:path=/nonexistent/vorka/system_bus_socket"},
        {"a bus without logind", bus.address()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sink_->clear();
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", c.address.c_str(), 1);
        Watched watched(logger_);
        EXPECT_FALSE(watched.following());
        ASSERT_EQ(sink_->records().size(), 1u) << sink_->text();
        EXPECT_NE(sink_->text().find("sleep and wake are not followed"), std::string::npos) << sink_->text();
    }
}

TEST_F(LogindSleepMonitorTest, RelaysSleepAndWakeAndHoldsTheSystemOnlyWhileAwake) {
    PrivateBus bus;
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", bus.address().c_str(), 1);
    FakeLogind logind(bus.address());
    Watched watched(logger_);
    ASSERT_TRUE(watched.following()) << sink_->text();
    EXPECT_EQ(logind.inhibitorsBecome({1, true}), std::make_pair(1, true));

    logind.announce(true);
    ASSERT_TRUE(watched.waitFor({"sleep"}));
    // The delay lock goes once sleep has been relayed and comes back after the wake.
    EXPECT_EQ(logind.inhibitorsBecome({1, false}), std::make_pair(1, false));

    logind.announce(false);
    ASSERT_TRUE(watched.waitFor({"sleep", "wake"}));
    // The count of 2 shows that a fresh inhibitor was taken after the wake.
    EXPECT_EQ(logind.inhibitorsBecome({2, true}), std::make_pair(2, true));

    // Queued back to back: both must be relayed, in order, even when the wake follows at once.
    logind.announce(true);
    logind.announce(false);
    EXPECT_TRUE(watched.waitFor({"sleep", "wake", "sleep", "wake"}));
}

} // namespace
} // namespace vorka::vpnd
