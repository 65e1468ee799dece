#include "VORKA/app/WorkPool.h"

#include "platform/clock/Clock.h"
#include "platform/log/Log.h"
#include "platform/netext/SystemExtensionRequests.h"
#include "platform/netext/VpndClient.h"
#include "tests/support/QtWait.h"
#include "tests/support/TempFolder.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace vorka;
using namespace vorka::app;

namespace {

void ensureApplication() {
    static int argc = 1;
    static char name[] = "vorka_app_tests";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
}

// A screen goes while one piece of its work runs and another waits for the pool's one thread: the
// running piece is stopped and its outcome never reaches the screen; the waiting one never runs.
TEST(BackgroundTasksTest, AStoppedPieceHandsNothingBackAndOneNotBegunNeverRuns) {
    ensureApplication();
    WorkPool pool(1);
    QObject owner;
    bool handedBack = false;
    std::atomic<bool> running{false}, queuedRan{false};
    {
        BackgroundTasks tasks(&owner, pool);
        tasks.run(
            [&](std::stop_token token) {
                running = true;
                std::mutex mutex;
                std::condition_variable_any stopped;
                std::unique_lock lock(mutex);
                stopped.wait(lock, token, [] { return false; });
                return 1;
            },
            [&](Outcome<int>) { handedBack = true; });
        tasks.run([&](std::stop_token) { queuedRan = true; },
                  [&](Outcome<std::monostate>) { handedBack = true; });
        ASSERT_TRUE(test::waitUntil([&] { return running.load(); }));
    } // the screen goes

    // The pool's one thread takes work in order: once this has run, the waiting piece had its turn.
    auto after = pool.start([](std::stop_token) {});
    after->wait();
    QCoreApplication::processEvents();
    EXPECT_FALSE(queuedRan);
    EXPECT_FALSE(handedBack);
}

// More work than threads: never more at once than the bound, and the same threads take the rest.
TEST(WorkPoolTest, RunsNoMoreThanItsBoundAndReusesItsThreads) {
    WorkPool pool(2);
    std::mutex mutex;
    std::condition_variable changed;
    int active = 0, peak = 0;
    bool open = false;
    std::set<std::thread::id> threads;
    std::vector<std::shared_ptr<WorkPool::Job>> jobs;
    for (int i = 0; i < 8; ++i)
        jobs.push_back(pool.start([&](std::stop_token) {
            std::unique_lock lock(mutex);
            threads.insert(std::this_thread::get_id());
            peak = std::max(peak, ++active);
            // The first pieces hold until the bound is reached, so that an unbounded pool would show.
            if (active == 2) open = true;
            changed.notify_all();
            changed.wait(lock, [&] { return open; });
            --active;
        }));
    for (auto& job : jobs)
        job->wait();
    EXPECT_EQ(peak, 2);
    EXPECT_LE(threads.size(), 2U);
    EXPECT_EQ(pool.maxThreads(), 2);
}

// Once the pool has gone, none of its threads runs: each one has ended, what it tears down at its
// end included (its thread-local state, as OpenSSL's is), so the process may exit at once.
TEST(WorkPoolTest, WhenThePoolHasGoneNoneOfItsThreadsRuns) {
    static std::atomic<int> ended{0};
    struct SlowEnd {
        ~SlowEnd() {
            // Long enough that a thread still ending when the pool has gone would show.
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
            while (std::chrono::steady_clock::now() < until)
                std::this_thread::yield();
            ++ended;
        }
    };
    std::set<std::thread::id> threads;
    {
        WorkPool pool(3);
        std::mutex mutex;
        std::vector<std::shared_ptr<WorkPool::Job>> jobs;
        for (int i = 0; i < 6; ++i)
            jobs.push_back(pool.start([&](std::stop_token) {
                thread_local SlowEnd slowEnd;
                std::lock_guard lock(mutex);
                threads.insert(std::this_thread::get_id());
            }));
        for (auto& job : jobs)
            job->wait();
    }
    EXPECT_EQ(ended.load(), static_cast<int>(threads.size()));
}

// A vpnd that takes connections and never answers: every call to it blocks until its token stops.
class SilentVpnd {
public:
    explicit SilentVpnd(std::string path) : path_(std::move(path)) {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        path_.copy(addr.sun_path, sizeof addr.sun_path - 1);
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(fd_, 4) != 0)
            throw std::runtime_error("cannot listen on " + path_);
    }
    ~SilentVpnd() {
        if (peer_ >= 0) ::close(peer_);
        ::close(fd_);
    }
    const std::string& path() const { return path_; }
    // Whether a caller has connected and sent a request with this op.
    bool asked(const std::string& op) {
        if (peer_ < 0) peer_ = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        char buffer[4096];
        for (ssize_t n; peer_ >= 0 && (n = ::recv(peer_, buffer, sizeof buffer, 0)) > 0;)
            read_.append(buffer, static_cast<size_t>(n));
        return read_.find("\"" + op + "\"") != std::string::npos;
    }

private:
    std::string path_;
    int fd_ = -1, peer_ = -1;
    std::string read_;
};

struct NoUnit final : netext::ServiceControl {
    bool startService() override { return false; }
    bool stopService() override { return false; }
    bool restartService() override { return false; }
};

// Quitting while a vpnd call hangs on the pool and more work waits behind it: the call ends with its
// token, the waiting work never runs, and the pool's shutdown returns; work given after it never runs.
TEST(WorkPoolTest, ShutdownEndsABlockedVpndCallAndDropsWhatWaits) {
    ensureApplication();
    test::TempFolder folder;
    SilentVpnd vpnd((folder.path() / "vpnd.sock").string());
    const auto sink = std::make_shared<log::MemorySink>();
    log::Logger logger(sink);
    ManualClock clock;
    NoUnit unit;
    WorkPool pool(1);
    netext::SystemExtensionRequests requests({vpnd.path(), std::make_shared<netext::VpndClient>(vpnd.path())},
                                             unit, logger, clock, pool);

    requests.installSystemExtension("app.vorka.client");
    ASSERT_TRUE(test::waitUntil([&] { return vpnd.asked("version"); }));
    std::atomic<bool> waitingRan{false}, laterRan{false};
    const auto waiting = pool.start([&](std::stop_token) { waitingRan = true; });

    pool.shutdown();
    EXPECT_TRUE(waiting->ended());
    EXPECT_FALSE(waitingRan);
    // The stopped activation neither finished nor asked the member.
    EXPECT_EQ(sink->text(), "[Systemextension] Install app.vorka.client.systemextension\n");
    EXPECT_FALSE(requests.isLaunchSysex());

    const auto later = pool.start([&](std::stop_token) { laterRan = true; });
    later->wait();
    EXPECT_FALSE(laterRan);
}

} // namespace
