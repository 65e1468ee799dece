#pragma once

#include "platform/work/Executor.h"

#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <stop_token>

namespace vorka::app {

// Runs the VPN flows a screen starts (the steps of a press, disconnect, reset) on the work pool,
// beyond the screen's life: once a flow has put a popup up or stopped a VPN it must finish, or the
// popup and the lists would be left as they are. A flow holds what it uses itself. The runner stops
// what still runs and waits for it when it goes (the process's one at exit, a test's at its end).
class FlowRunner {
public:
    // On `pool`, which outlives the runner.
    explicit FlowRunner(work::Executor& pool) : pool_(pool) {}
    ~FlowRunner();
    FlowRunner(const FlowRunner&) = delete;
    FlowRunner& operator=(const FlowRunner&) = delete;

    // What it returns stops the flow.
    std::shared_ptr<work::Job> run(std::function<void(std::stop_token)> flow);
    // Blocks until no flow runs.
    void waitIdle();
    // Whether every flow has ended, without waiting.
    bool idle();

private:
    work::Executor& pool_;
    std::mutex mutex_;
    std::list<std::shared_ptr<work::Job>> flows_;
};

} // namespace vorka::app
