#pragma once

#include <stop_token>

namespace vorka::loop {

// A blocking wait on one descriptor that a stop_token ends: for the blocking callers (a client
// that waits for its reply, a watch that sleeps until a path appears) beside the threads that run
// an EventLoop.
class StopWait {
public:
    StopWait(); // throws std::system_error
    ~StopWait();
    StopWait(const StopWait&) = delete;
    StopWait& operator=(const StopWait&) = delete;

    // The events that came (`events`, or an error or hang-up); throws Cancelled once `stop` is
    // requested, before or during the wait, and std::system_error when poll fails.
    short wait(int fd, short events, std::stop_token stop);

private:
    int wake_ = -1;
};

} // namespace vorka::loop
