#include "VORKA/app/WorkPool.h"
#include "VORKA/app/BackgroundTasks.h"

#include "tests/support/QtWait.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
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

} // namespace
