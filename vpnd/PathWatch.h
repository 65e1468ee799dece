#pragma once

#include "platform/loop/StopWait.h"

#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <sys/types.h>

namespace vorka::vpnd {

// Sleeps until a path appears or changes, without waking meanwhile: inotify on the nearest folder
// that exists on the way to it, for the one name that leads there.
class PathWatch {
public:
    explicit PathWatch(std::string path);
    ~PathWatch();
    PathWatch(const PathWatch&) = delete;
    PathWatch& operator=(const PathWatch&) = delete;

    // Returns once the path, or the next missing folder on the way to it, is created, moved in or
    // changed since the previous call (at once the first time, or when it changed in between).
    // Throws Cancelled when `stop` is requested; false at once when inotify is not available.
    bool waitForChange(std::stop_token stop);

private:
    struct Seen {
        std::string folder; // the nearest existing folder
        std::string name;   // the entry in it that leads to the path
        bool exists = false;
        ino_t inode = 0;
        long long changed = 0; // ctime, ns
        bool operator==(const Seen&) const = default;
    };
    Seen look() const;

    std::string path_;
    int inotify_ = -1;
    std::unique_ptr<loop::StopWait> waiter_; // none when no eventfd could be made
    std::optional<Seen> last_;
};

} // namespace vorka::vpnd
