#include "VORKA/viewmodels/FlowRunner.h"

#include "platform/log/Log.h"
#include "vpncontrol/ErrorDescription.h"

#include <string>
#include <vector>

namespace vorka::app {

FlowRunner::~FlowRunner() {
    std::list<Entry> flows;
    {
        std::lock_guard lock(mutex_);
        flows.swap(flows_);
    }
    for (auto& f : flows)
        f.thread.request_stop();
    // The jthreads join here.
}

void FlowRunner::reap() {
    std::list<Entry> done;
    {
        std::lock_guard lock(mutex_);
        for (auto it = flows_.begin(); it != flows_.end();) {
            auto next = std::next(it);
            if (it->finished->load()) done.splice(done.end(), flows_, it);
            it = next;
        }
    }
    // Joined outside the lock: each has returned already, so this is quick.
}

void FlowRunner::run(std::function<void(std::stop_token)> flow) {
    reap();
    auto finished = std::make_shared<std::atomic<bool>>(false);
    std::lock_guard lock(mutex_);
    flows_.push_back(Entry{finished, std::jthread([finished, flow = std::move(flow)](std::stop_token token) {
                               try {
                                   flow(token);
                               } catch (...) {
                                   // A flow handles its own failures; nothing may end the process, and
                                   // what one missed is written down.
                                   const auto d = vpncontrol::describeError(std::current_exception());
                                   log::Logger::shared().write(log::Level::error, "VORKA", "Flow",
                                                               "a flow ended on " + d.domain + " " +
                                                                   std::to_string(d.code) + ": " +
                                                                   d.description);
                               }
                               finished->store(true);
                           })});
}

bool FlowRunner::idle() {
    std::lock_guard lock(mutex_);
    for (const auto& f : flows_)
        if (!*f.finished) return false;
    return true;
}

void FlowRunner::waitIdle() {
    for (;;) {
        std::list<Entry> flows;
        {
            std::lock_guard lock(mutex_);
            if (flows_.empty()) return;
            flows.swap(flows_);
        }
        for (auto& f : flows)
            if (f.thread.joinable()) f.thread.join();
    }
}

} // namespace vorka::app
