#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <atomic>
#include <exception>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <type_traits>
#include <variant>

namespace vorka::app {

// What a piece of background work ended with: its value, or the error it threw.
template <class T> struct Outcome {
    std::optional<T> value;
    std::exception_ptr error;
    bool ok() const { return !error; }
};

// The one way a view model runs blocking work: each piece on a thread of its own with a stop
// token; its outcome is handed to `done` on the owner's thread (the GUI thread) through Qt's event
// loop, and only while the owner exists. When the owner goes, every running piece is asked to stop
// and waited for, so work may use anything that outlives the view model, never the view model.
class BackgroundTasks {
public:
    explicit BackgroundTasks(QObject* owner) : owner_(owner) {}
    ~BackgroundTasks() { stopAll(); }
    BackgroundTasks(const BackgroundTasks&) = delete;
    BackgroundTasks& operator=(const BackgroundTasks&) = delete;

    // work: R(std::stop_token); done: void(Outcome<R>) (std::monostate for void work).
    template <class Work, class Done> void run(Work work, Done done) {
        using R = std::invoke_result_t<Work&, std::stop_token>;
        using V = std::conditional_t<std::is_void_v<R>, std::monostate, R>;
        QObject* owner = owner_;
        start([owner, work = std::move(work), done = std::move(done)](std::stop_token token) mutable {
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
            // The owner is alive here: it waits for this thread before it goes. Qt drops the call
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

    // Asks every running piece to stop and waits for it; outcomes not yet handed over are dropped.
    void stopAll();

private:
    struct Entry {
        std::shared_ptr<std::atomic<bool>> finished;
        std::jthread thread;
    };
    void start(std::function<void(std::stop_token)> body);

    QObject* owner_;
    std::mutex mutex_;
    std::list<Entry> tasks_;
};

} // namespace vorka::app
