#pragma once

#include "VORKA/app/WorkPool.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <exception>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <type_traits>
#include <variant>

namespace vorka::app {

// What a piece of background work ended with: its value, or the error it threw.
template <class T> struct Outcome {
    std::optional<T> value;
    std::exception_ptr error;
    bool ok() const { return !error; }
};

// The one way a view model runs blocking work: each piece on the shared work pool with a stop
// token; its outcome is handed to `done` on the owner's thread (the GUI thread) through Qt's event
// loop, and only while the owner exists. When the owner goes, every piece is asked to stop, what has
// not begun never begins, and what runs is waited for, so work may use anything that outlives the
// view model, never the view model.
class BackgroundTasks {
public:
    explicit BackgroundTasks(QObject* owner, WorkPool& pool = WorkPool::shared())
        : owner_(owner), pool_(pool) {}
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
    void stopAll();

private:
    void start(std::function<void(std::stop_token)> body);

    QObject* owner_;
    WorkPool& pool_;
    std::mutex mutex_;
    std::list<std::shared_ptr<WorkPool::Job>> tasks_;
};

} // namespace vorka::app
