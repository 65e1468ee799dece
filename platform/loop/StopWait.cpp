/*
 * Polls the caller's descriptor together with an eventfd that a stop request writes to, so the
 * stop ends a poll without a timeout. One object serves one wait at a time, since two would read
 * each other's wakes.
 */
#include "platform/loop/StopWait.h"

#include "platform/clock/Cancelled.h"

#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <system_error>
#include <unistd.h>

namespace vorka::loop {

StopWait::StopWait() : wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (wake_ < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
}

StopWait::~StopWait() {
    ::close(wake_);
}

short StopWait::wait(int fd, short events, std::stop_token stop) {
    // Gone (and a running callback finished) before this returns, so it never writes to a
    // descriptor the caller has closed.
    std::stop_callback wake(stop, [this] {
        const std::uint64_t one = 1;
        [[maybe_unused]] auto written = ::write(wake_, &one, sizeof one);
    });
    for (;;) {
        if (stop.stop_requested()) throw Cancelled();
        pollfd fds[2] = {{fd, events, 0}, {wake_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(), "poll");
        }
        // The descriptor wins when both are ready. The unread count then stays, and the next wait
        // wakes once for it, clears it and looks at its own token.
        if (fds[0].revents) return fds[0].revents;
        std::uint64_t count;
        [[maybe_unused]] auto read = ::read(wake_, &count, sizeof count);
    }
}

} // namespace vorka::loop
