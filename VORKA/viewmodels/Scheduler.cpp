#include "VORKA/viewmodels/Scheduler.h"

#include "platform/clock/Trace.h"

#include <QMetaObject>
#include <QTimerEvent>

#include <mutex>
#include <string>

namespace vorka::app {

// Receives the event loop's timers on the thread that made the scheduler.
class Scheduler::Context final : public QObject {
public:
    explicit Context(Scheduler& owner) : owner_(owner) {}
    std::map<int, Id> loopTimers;

protected:
    void timerEvent(QTimerEvent* event) override {
        const auto it = loopTimers.find(event->timerId());
        if (it != loopTimers.end()) owner_.fire(it->second);
    }

private:
    Scheduler& owner_;
};

// What a clock's timer reaches from the thread that moves the clock on: the context, while the
// scheduler lives. The lock keeps the context from going while a call is handed to it.
struct Scheduler::Relay {
    std::mutex mutex;
    Context* context = nullptr;
    Scheduler* scheduler = nullptr;

    void post(Id id) {
        std::lock_guard lock(mutex);
        if (!context) return;
        Scheduler* s = scheduler;
        QMetaObject::invokeMethod(
            context, [s, id] { s->fire(id); }, Qt::QueuedConnection);
    }
};

Scheduler::Scheduler(Clock& clock)
    : clock_(clock), context_(std::make_unique<Context>(*this)), relay_(std::make_shared<Relay>()) {
    relay_->context = context_.get();
    relay_->scheduler = this;
}

Scheduler::~Scheduler() {
    {
        std::lock_guard lock(relay_->mutex);
        relay_->context = nullptr;
    }
    for (auto& [id, entry] : entries_)
        if (entry.clockTimer) clock_.cancelTimer(*entry.clockTimer);
}

Scheduler::Id Scheduler::after(Clock::Duration delay, std::function<void()> callback) {
    const Id id = next_++;
    auto& entry = entries_[id];
    entry.callback = std::move(callback);
    if (delay < Clock::Duration::zero()) delay = Clock::Duration::zero();
    entry.clockTimer = clock_.startTimer(delay, [relay = relay_, id] { relay->post(id); });
    if (!entry.clockTimer) {
        // Rounded up: a timer that fires a little early would find its time not yet come.
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(delay);
        entry.loopTimer = context_->startTimer(ms, Qt::PreciseTimer);
        entry.begin = std::chrono::steady_clock::now();
        entry.delay = ms;
        context_->loopTimers.emplace(entry.loopTimer, id);
    }
    return id;
}

void Scheduler::cancel(Id id) {
    const auto it = entries_.find(id);
    if (it == entries_.end()) return;
    if (it->second.clockTimer) clock_.cancelTimer(*it->second.clockTimer);
    if (it->second.loopTimer) {
        context_->killTimer(it->second.loopTimer);
        context_->loopTimers.erase(it->second.loopTimer);
    }
    entries_.erase(it);
}

void Scheduler::fire(Id id) {
    const auto it = entries_.find(id);
    if (it == entries_.end()) return; // cancelled meanwhile
    auto callback = std::move(it->second.callback);
    // The benchmarks take the fixed waits out of the times they measure, as the clock's sleeps.
    if (Tracer& tracer = Tracer::shared(); tracer.enabled() && it->second.loopTimer)
        tracer.span("sleep", it->second.begin, "ms=" + std::to_string(it->second.delay.count()));
    cancel(id);
    callback();
}

} // namespace vorka::app
