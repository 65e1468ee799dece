#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

namespace vorka::app {

// Runs the VPN flows a screen starts (connect, switch, disconnect, reset) on threads that do not
// end with the screen: once a flow has put a popup up or stopped a VPN it must finish, or the
// popup and the lists would be left as they are. A flow holds what it uses itself. The runner
// stops and joins what still runs when it goes (the process's one at exit, a test's at its end).
class FlowRunner {
public:
    FlowRunner() = default;
    ~FlowRunner();
    FlowRunner(const FlowRunner&) = delete;
    FlowRunner& operator=(const FlowRunner&) = delete;

    void run(std::function<void(std::stop_token)> flow);
    // Blocks until no flow runs.
    void waitIdle();
    // Whether every flow has ended, without waiting.
    bool idle();

private:
    struct Entry {
        std::shared_ptr<std::atomic<bool>> finished;
        std::jthread thread;
    };
    void reap();

    std::mutex mutex_;
    std::list<Entry> flows_;
};

} // namespace vorka::app
