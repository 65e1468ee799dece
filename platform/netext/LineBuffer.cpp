#include "platform/netext/LineBuffer.h"

#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

namespace vorka::netext {

LineBuffer::Next LineBuffer::next(std::string& line) {
    const auto newline = data_.find('\n');
    if (skipping_) {
        if (newline == std::string::npos) {
            data_.clear();
            return Next::none;
        }
        data_.erase(0, newline + 1);
        skipping_ = false;
        return next(line);
    }
    if (newline == std::string::npos) {
        if (data_.size() > limit_) {
            data_.clear();
            skipping_ = true;
            return Next::oversized;
        }
        return Next::none;
    }
    if (newline > limit_) {
        data_.erase(0, newline + 1);
        return Next::oversized;
    }
    line.assign(data_, 0, newline);
    data_.erase(0, newline + 1);
    return Next::line;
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
