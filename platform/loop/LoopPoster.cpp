/*
 * Passes work between threads through a locked queue and an eventfd that wakes the loop. The
 * loop's watches have no lock, so a poster is made and destroyed on the loop's thread or while the
 * loop is not running.
 */
#include "platform/loop/LoopPoster.h"

#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <system_error>
#include <unistd.h>

namespace vorka::loop {

LoopPoster::LoopPoster(EventLoop& loop) : loop_(loop) {
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_ < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
    loop_.watch(wake_, POLLIN, [this](short) { drain(); });
}

LoopPoster::~LoopPoster() {
    loop_.unwatch(wake_);
    ::close(wake_);
}

void LoopPoster::post(std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(work));
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(wake_, &one, sizeof one);
}

void LoopPoster::drain() {
    std::uint64_t count;
    // Read before the queue is taken: a post that comes in between writes again and causes
    // another, perhaps empty, drain. The other way round its wake could be lost.
    [[maybe_unused]] auto read = ::read(wake_, &count, sizeof count);
    std::deque<std::function<void()>> work;
    {
        std::lock_guard lock(mutex_);
        work.swap(queue_);
    }
    for (auto& w : work)
        w();
}

} // namespace vorka::loop
