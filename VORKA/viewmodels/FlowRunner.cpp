/*
 * Starts flows on the pool and tracks their jobs in flows_, guarded by mutex_. run adds a job and
 * drops those that have ended. waitIdle and the destructor swap the list out under the lock and
 * wait outside it, since a flow that calls back into the runner would otherwise deadlock.
 */
#include "VORKA/viewmodels/FlowRunner.h"

#include "platform/log/Log.h"
#include "vpncontrol/ErrorDescription.h"

#include <string>

namespace vorka::app {

FlowRunner::~FlowRunner() {
    std::list<std::shared_ptr<work::Job>> flows;
    {
        std::lock_guard lock(mutex_);
        flows.swap(flows_);
    }
    // All flows are asked to stop before any is waited for, so they wind down together.
    for (auto& f : flows)
        f->stop();
    for (auto& f : flows)
        f->wait();
}

std::shared_ptr<work::Job> FlowRunner::run(std::function<void(std::stop_token)> flow) {
    auto job = pool_.start([flow = std::move(flow)](std::stop_token token) {
        try {
            flow(token);
        } catch (...) {
            // A flow handles its own failures; nothing may end the process, and what one missed
            // is written down.
            const auto d = vpncontrol::describeError(std::current_exception());
            log::Logger::shared().write(log::Level::error, "VORKA", "Flow",
                                        "a flow ended on " + d.domain + " " + std::to_string(d.code) + ": " +
                                            d.description);
        }
    });
    std::lock_guard lock(mutex_);
    flows_.remove_if([](const std::shared_ptr<work::Job>& f) { return f->ended(); });
    flows_.push_back(job);
    return job;
}

bool FlowRunner::idle() {
    std::lock_guard lock(mutex_);
    for (const auto& f : flows_)
        if (!f->ended()) return false;
    return true;
}

void FlowRunner::waitIdle() {
    // Looks again after each round, because a flow may have started another during the wait.
    for (;;) {
        std::list<std::shared_ptr<work::Job>> flows;
        {
            std::lock_guard lock(mutex_);
            if (flows_.empty()) return;
            flows.swap(flows_);
        }
        for (auto& f : flows)
            f->wait();
    }
}

} // namespace vorka::app
