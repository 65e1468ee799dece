#pragma once

#include <functional>
#include <mutex>
#include <sys/types.h>
#include <utility>

namespace vorka::vpnd {

// Whether a member's tables in nftables are whole, as their watch's thread tells it: the one
// listener hears it until it is silenced, which waits for a telling under way.
class TablesTold {
public:
    using Listener = std::function<void(uid_t owner, bool whole)>;

    void listen(Listener listener) {
        std::lock_guard lock(mutex_);
        listener_ = std::move(listener);
    }
    void tell(uid_t owner, bool whole) {
        std::lock_guard lock(mutex_);
        if (listener_) listener_(owner, whole);
    }

private:
    std::mutex mutex_;
    Listener listener_;
};

} // namespace vorka::vpnd
