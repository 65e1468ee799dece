/*
 * Two threads keep blocking talk with charon off the event loop, which gets their results through
 * LoopPoster. In ViciWorker, submit queues a job and run pops it, opens a client for it and posts
 * its continuation or its failure; mutex_ guards the queue and the running job's stop source,
 * through which cancel and the destructor reach it. ViciEvents holds one long connection and goes
 * round connecting, registering, reading and, after a failure, waiting.
 */
#include "vpnd/ikev2/ViciWorker.h"

#include "platform/clock/Cancelled.h"
#include "platform/netext/VpndProtocol.h"
#include "vpnd/PathWatch.h"

#include <chrono>

namespace vorka::vpnd {

// The thread may run before the constructor returns; thread_ is declared last, so the members it
// uses are built by then.
ViciWorker::ViciWorker(std::string socketPath, LoopPoster& poster)
    : socketPath_(std::move(socketPath)), poster_(poster),
      thread_([this](std::stop_token stop) { run(stop); }) {}

ViciWorker::~ViciWorker() {
    {
        std::lock_guard lock(mutex_);
        // Emptied before the stop is requested: a stopped wait still returns true while something
        // is queued, and run would take it.
        queue_.clear();
        if (running_) running_->request_stop();
    }
    thread_.request_stop();
    changed_.notify_all();
}

void ViciWorker::submit(Job job, std::function<void(const std::string&)> failed, bool cancellable) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back({std::move(job), std::move(failed), cancellable});
    }
    changed_.notify_all();
}

void ViciWorker::cancel() {
    std::lock_guard lock(mutex_);
    // request_stop runs the job's stop callbacks on this thread with mutex_ held, so they must not
    // call submit or cancel.
    if (running_ && runningCancellable_) running_->request_stop();
    std::erase_if(queue_, [](const Item& item) { return item.cancellable; });
}

void ViciWorker::run(std::stop_token stop) {
    for (;;) {
        Item item;
        std::stop_source source;
        {
            std::unique_lock lock(mutex_);
            if (!changed_.wait(lock, stop, [&] { return !queue_.empty(); })) return;
            item = std::move(queue_.front());
            queue_.pop_front();
            // The copy shares its stop state with source. It is set under the lock that popped the
            // item, so cancel finds a job either queued or running, never in between.
            running_ = source;
            runningCancellable_ = item.cancellable;
        }
        // The job ends when it is cancelled or when the worker is being torn down.
        std::stop_callback forward(stop, [&source] { source.request_stop(); });
        Continuation done;
        std::string reason;
        try {
            vici::Client client(socketPath_);
            done = item.job(client, source.get_token());
        } catch (const Cancelled&) {
            reason = "cancelled";
        } catch (const vici::ViciError& e) {
            reason = e.what();
            if (e.code() == vici::ViciError::Code::connectFailed)
                reason = std::string(netext::kCharonNotRunning) + " (" + reason + ")";
        } catch (const std::exception& e) {
            reason = e.what();
            // An empty reason means success further down, so a failure without a message needs a
            // word.
            if (reason.empty()) reason = "failed";
        }
        {
            std::lock_guard lock(mutex_);
            running_.reset();
        }
        // This asks about the worker's own stop, not the job's: a job that ended by cancel still
        // reports "cancelled" to its failed.
        if (stop.stop_requested()) return;
        if (!reason.empty())
            poster_.post([failed = std::move(item.failed), reason] {
                if (failed) failed(reason);
            });
        else if (done)
            poster_.post(std::move(done));
    }
}

ViciEvents::ViciEvents(std::string socketPath, std::vector<std::string> names, LoopPoster& poster,
                       Clock& clock, std::function<void(const vici::Event&)> onEvent,
                       std::function<void()> onListening, std::function<void(const std::string&)> onLost)
    : socketPath_(std::move(socketPath)), names_(std::move(names)), poster_(poster), clock_(clock),
      onEvent_(std::move(onEvent)), onListening_(std::move(onListening)), onLost_(std::move(onLost)),
      thread_([this](std::stop_token stop) { run(stop); }) {}

ViciEvents::~ViciEvents() {
    thread_.request_stop();
}

void ViciEvents::run(std::stop_token stop) {
    PathWatch watch(socketPath_);
    // Right after charon's socket appears, charon may not listen on it yet: a few quick tries,
    // then sleep until the socket changes again.
    constexpr int kQuickTries = 4;
    // Starting at the limit sends a first failure straight to the watch. The quick tries, after
    // 50, 100, 200 and 400 ms, come once the socket has changed or a listening connection broke.
    int tries = kQuickTries;
    bool listening = false;
    std::string lost; // why the last listening connection ended, until charon is back or known gone
    while (!stop.stop_requested()) {
        try {
            vici::Client client(socketPath_);
            for (const auto& name : names_)
                client.registerEvent(name, stop);
            // Posted after the last registration, so state read back on it cannot miss a later
            // change. Events that came while registering wait in the client and are posted after
            // this.
            poster_.post(onListening_);
            listening = true;
            lost.clear();
            tries = 0;
            for (;;) {
                auto event = client.nextEvent(stop);
                poster_.post([this, event = std::move(event)] { onEvent_(event); });
            }
        } catch (const Cancelled&) {
            return;
        } catch (const std::exception& e) {
            // charon is not there (yet, or any more). Only this connection may have broken:
            // charon counts as gone once the next try finds nobody either.
            if (listening) {
                listening = false;
                lost = e.what();
            } else if (!lost.empty()) {
                if (onLost_) poster_.post([this, reason = lost] { onLost_(reason); });
                // Cleared so that one loss is told once, however many tries fail after it.
                lost.clear();
            }
        }
        try {
            if (tries < kQuickTries) {
                clock_.sleepFor(stop, std::chrono::milliseconds(50) * (1 << tries));
                ++tries;
            } else {
                // No inotify: look now and then instead.
                if (!watch.waitForChange(stop)) clock_.sleepFor(stop, std::chrono::seconds(30));
                tries = 0;
            }
        } catch (const Cancelled&) {
            return;
        }
    }
}

} // namespace vorka::vpnd
