#include "platform/netext/LineBuffer.h"

#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

namespace vorka::netext {

void LineBuffer::consumeThrough(std::size_t newline) {
    start_ = newline + 1;
    scanned_ = 0;
}

void LineBuffer::drop() {
    data_.clear();
    start_ = 0;
    scanned_ = 0;
}

LineBuffer::Next LineBuffer::next(std::string& line) {
    for (;;) {
        const auto newline = data_.find('\n', start_ + scanned_);
        if (skipping_) {
            if (newline == std::string::npos) {
                drop();
                return Next::none;
            }
            consumeThrough(newline);
            skipping_ = false;
            continue;
        }
        if (newline == std::string::npos) {
            const auto pending = data_.size() - start_;
            if (pending > limit_) {
                drop();
                skipping_ = true;
                return Next::oversized;
            }
            // The unfinished message moves to the front once, while it waits for the rest: the buffer
            // holds no more than the limit and a read, and a long message is not moved again.
            data_.erase(0, start_);
            start_ = 0;
            scanned_ = pending;
            return Next::none;
        }
        const auto length = newline - start_;
        if (length > limit_) {
            consumeThrough(newline);
            return Next::oversized;
        }
        line.assign(data_, start_, length);
        consumeThrough(newline);
        return Next::line;
    }
}

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

} // namespace vorka::netext
