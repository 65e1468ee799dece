#include "vpnd/ikev2/ViciWorker.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace vorka::vpnd {
namespace {

using namespace std::chrono_literals;

// A socket that takes connections and says nothing: a job's client connects, and the job itself
// decides how long it runs.
class SilentSocket {
public:
    SilentSocket() {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path_.copy(address.sun_path, sizeof address.sun_path - 1);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd_, 16) != 0)
            throw std::runtime_error("cannot listen on " + path_);
    }
    ~SilentSocket() { ::close(fd_); }
    const std::string& path() const { return path_; }

private:
    test::TempFolder folder_{"vici-worker"};
    std::string path_ = folder_.string() + "/charon.vici";
    int fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
};

// What the jobs did, written on the worker, read by the test.
struct Journal {
    std::mutex mutex;
    std::condition_variable_any changed;
    std::vector<std::string> ran, stopped;
    bool released = false;

    void note(std::vector<std::string>& list, const std::string& name) {
        std::lock_guard lock(mutex);
        list.push_back(name);
        changed.notify_all();
    }
    bool waitFor(const std::function<bool()>& ready) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 20s, ready);
    }
};

// A stop drops the member's work that waits and stops the attempt under way, but a clean-up
// under way runs to its end (it is what takes the connection out of charon), and so does one that
// waits.
TEST(ViciWorkerTest, ACancelStopsAnAttemptAndDropsWhatWaitsButNeverCutsACleanUpShort) {
    const struct {
        const char* name;
        bool runningCancellable;
        std::vector<std::string> ran, stopped, failed;
    } rows[] = {
        {"an attempt under way", true, {"running", "clean-up"}, {"running"}, {"cancelled"}},
        {"a clean-up under way", false, {"running", "clean-up"}, {}, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        SilentSocket charon;
        EventLoop loop(Clock::system());
        loop.after(30s, [&] { loop.quit(); }); // against a hang only
        LoopPoster poster(loop);
        Journal journal;
        std::vector<std::string> failed, continued;
        // Runs until released or stopped; a stop ends it as a cancelled one.
        const auto job = [&journal](std::string name) {
            return [&journal, name](vici::Client&, std::stop_token stop) -> ViciWorker::Continuation {
                journal.note(journal.ran, name);
                std::unique_lock lock(journal.mutex);
                journal.changed.wait_for(lock, stop, 20s, [&] { return journal.released; });
                if (stop.stop_requested()) {
                    lock.unlock();
                    journal.note(journal.stopped, name);
                    throw Cancelled();
                }
                return nullptr;
            };
        };
        const auto onFailure = [&failed](const std::string& reason) { failed.push_back(reason); };
        {
            ViciWorker worker(charon.path(), poster);
            worker.submit(job("running"), onFailure, row.runningCancellable);
            ASSERT_TRUE(journal.waitFor([&] { return !journal.ran.empty(); }));
            worker.submit(job("attempt"), onFailure, /*cancellable=*/true);
            worker.submit(
                [&](vici::Client& client, std::stop_token stop) -> ViciWorker::Continuation {
                    job("clean-up")(client, stop);
                    return [&] {
                        continued.push_back("clean-up");
                        loop.quit();
                    };
                },
                [&](const std::string& reason) {
                    onFailure(reason);
                    loop.quit();
                },
                /*cancellable=*/false);
            worker.cancel();
            {
                std::lock_guard lock(journal.mutex);
                journal.released = true;
            }
            journal.changed.notify_all();
            loop.run();
        }
        EXPECT_EQ(journal.ran, row.ran);
        EXPECT_EQ(journal.stopped, row.stopped);
        EXPECT_EQ(failed, row.failed);
        EXPECT_EQ(continued, std::vector<std::string>{"clean-up"});
    }
}

} // namespace
} // namespace vorka::vpnd
