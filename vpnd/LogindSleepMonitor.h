#pragma once

#include "platform/log/Log.h"
#include "vpnd/EventLoop.h"
#include "vpnd/SleepMonitor.h"

#include <memory>

struct sd_bus;
struct sd_bus_message;
struct sd_bus_slot;

namespace vorka::vpnd {

// Follows systemd-logind's PrepareForSleep signal on the system bus, on the daemon's loop. While
// awake it holds a delay inhibitor, so the system waits until the providers have been told.
class LogindSleepMonitor final : public SleepMonitor {
public:
    // None, after one log line, when there is no system bus or no logind on it.
    static std::unique_ptr<SleepMonitor> open(EventLoop& loop, Callbacks callbacks, log::Logger& logger);
    ~LogindSleepMonitor() override;

private:
    LogindSleepMonitor(EventLoop& loop, Callbacks callbacks, log::Logger& logger, sd_bus* bus);

    struct Replies; // sd-bus callbacks
    void prepareForSleep(bool sleeping);
    void inhibited(sd_bus_message* reply);
    void takeInhibitor();
    void releaseInhibitor();
    // Lets sd-bus do what is due, then waits for what it needs next.
    void pump();
    void lost(int error);

    EventLoop& loop_;
    Callbacks callbacks_;
    log::Logger& logger_;
    log::CategoryLogger sleepLog_{logger_, "vpnd.sleep"};
    sd_bus* bus_;
    sd_bus_slot* match_ = nullptr;
    bool inhibiting_ = false; // an Inhibit call is on its way
    int fd_ = -1;
    int inhibitor_ = -1;
    EventLoop::TimerId timer_ = 0;
};

} // namespace vorka::vpnd
