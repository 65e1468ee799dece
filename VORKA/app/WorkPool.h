#pragma once

#include "platform/work/Executor.h"
#include "platform/work/Jobs.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <type_traits>
#include <variant>
#include <vector>

namespace vorka::app {

// The one pool all of the app's background work runs on: the screens', the flows', the VPN
// manager's adoption and the service's activation. At most a fixed number of threads, started as
// work first needs them and kept from then on, so that a click reuses them rather than starting its
// own. Not Qt's global pool: Qt's software drawing waits there for its own pieces, and blocking work
// in it would hold the window. Nor a QThreadPool of its own: that one lets its threads go before they
// have ended, and a thread that made HTTPS requests then tears down its TLS state while the process
// exits and OpenSSL tears down its own. These threads are joined: once the pool has gone, none of
// them runs.
class WorkPool final : public work::Executor {
public:
    using Job = work::Job;

    explicit WorkPool(int maxThreads);
    // Shuts down, then waits until all work given to it has ended.
    ~WorkPool() override;
    WorkPool(const WorkPool&) = delete;
    WorkPool& operator=(const WorkPool&) = delete;

    static constexpr int defaultThreads = 4;

    int maxThreads() const { return maxThreads_; }
    std::shared_ptr<Job> start(std::function<void(std::stop_token)> work) override;
    // For quitting: every piece is asked to stop, what has not begun never begins, and this returns
    // once what runs has ended (a blocking call ends with its token) and every thread has ended.
    // Work given later never runs. Never called from the pool's own work.
    void shutdown();

private:
    void serve();

    const int maxThreads_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool shutDown_ = false;
    int idle_ = 0;
    std::deque<std::shared_ptr<Job>> queue_;
    std::vector<std::weak_ptr<Job>> given_; // to stop on shutdown; ended ones are let go as work comes
    std::vector<std::thread> threads_;
};

// What a piece of background work ended with: its value, or the error it threw.
template <class T> struct Outcome {
    std::optional<T> value;
    std::exception_ptr error;
    bool ok() const { return !error; }
};

// A QObject's work on the pool: each piece with a stop token; its outcome is handed to `done` on the
// owner's thread (the GUI thread) through Qt's event loop, and only while the owner exists. When the
// owner goes, every piece is asked to stop, what has not begun never begins, and what runs is waited
// for, so work may use anything that outlives the owner, never the owner.
class BackgroundTasks {
public:
    BackgroundTasks(QObject* owner, work::Executor& pool) : owner_(owner), jobs_(pool) {}
    BackgroundTasks(const BackgroundTasks&) = delete;
    BackgroundTasks& operator=(const BackgroundTasks&) = delete;

    // work: R(std::stop_token); done: void(Outcome<R>) (std::monostate for void work).
    template <class Work, class Done> void run(Work work, Done done) {
        using R = std::invoke_result_t<Work&, std::stop_token>;
        using V = std::conditional_t<std::is_void_v<R>, std::monostate, R>;
        QObject* owner = owner_;
        jobs_.start([owner, work = std::move(work), done = std::move(done)](std::stop_token token) mutable {
            auto outcome = std::make_shared<Outcome<V>>();
            try {
                if constexpr (std::is_void_v<R>) {
                    work(token);
                    outcome->value.emplace();
                } else {
                    outcome->value.emplace(work(token));
                }
            } catch (...) {
                outcome->error = std::current_exception();
            }
            if (token.stop_requested()) return; // the owner is going
            // The owner is alive here: it waits for this piece before it goes. Qt drops the call
            // when the owner is deleted before the event loop gets to it.
            QPointer<QObject> guard(owner);
            QMetaObject::invokeMethod(
                owner,
                [guard, done = std::move(done), outcome]() mutable {
                    if (guard) done(std::move(*outcome));
                },
                Qt::QueuedConnection);
        });
    }

    // Asks every piece to stop and waits for those under way; outcomes not yet handed over are dropped.
    void stopAll() { jobs_.stopAll(); }

private:
    QObject* owner_;
    work::Jobs jobs_; // stops and waits for its pieces when it goes
};

} // namespace vorka::app
