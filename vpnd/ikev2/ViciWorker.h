#pragma once

#include "platform/clock/Clock.h"
#include "vpnd/EventLoop.h"
#include "vpnd/ikev2/vici/Client.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace vorka::vpnd {

// Runs blocking VICI conversations off the loop, one at a time and in the order submitted, each
// on a fresh connection (so a charon restart costs one failed job, not a stuck client). What a
// job returns runs on the loop; so does `failed` with the reason when it throws.
class ViciWorker {
public:
    using Continuation = std::function<void()>;
    using Job = std::function<Continuation(vici::Client&, std::stop_token)>;

    ViciWorker(std::string socketPath, LoopPoster& poster);
    ~ViciWorker(); // cancels the job under way, drops queued ones, joins

    // With `cancellable` false, cancel leaves the job to its end (a clean-up that the next one
    // would only repeat).
    void submit(Job job, std::function<void(const std::string& reason)> failed, bool cancellable = true);
    // Stops the job under way and drops the queued ones, those that are cancellable (a connection
    // attempt that may block for long): nothing submitted before runs afterwards. The `failed` of
    // the one under way runs; those that never began are forgotten.
    void cancel();

private:
    struct Item {
        Job job;
        std::function<void(const std::string&)> failed;
        bool cancellable = true;
    };
    void run(std::stop_token stop);

    std::string socketPath_;
    LoopPoster& poster_;
    std::mutex mutex_;
    std::condition_variable_any changed_;
    std::deque<Item> queue_;
    std::optional<std::stop_source> running_;
    bool runningCancellable_ = true;
    std::jthread thread_; // last: joined before the rest goes
};

// Listens for charon's events on a connection of its own and hands them to the loop. While
// charon is away it sleeps until charon's socket appears (never polling for it), and tells the
// loop each time it is listening again, so that state missed meanwhile can be read back, and
// when charon is gone (the connection ended and charon's socket takes no new one), with why.
class ViciEvents {
public:
    ViciEvents(std::string socketPath, std::vector<std::string> names, LoopPoster& poster, Clock& clock,
               std::function<void(const vici::Event&)> onEvent, std::function<void()> onListening,
               std::function<void(const std::string& reason)> onLost = nullptr);
    ~ViciEvents();

private:
    void run(std::stop_token stop);

    std::string socketPath_;
    std::vector<std::string> names_;
    LoopPoster& poster_;
    Clock& clock_;
    std::function<void(const vici::Event&)> onEvent_;
    std::function<void()> onListening_;
    std::function<void(const std::string&)> onLost_;
    std::jthread thread_;
};

} // namespace vorka::vpnd
