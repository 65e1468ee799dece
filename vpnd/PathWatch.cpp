/*
 * Blocks a thread until something happens on the way to a path. look() finds the nearest existing
 * folder and the entry that matters in it; waitForChange() watches that folder, compares with the
 * state kept in last_ and sleeps if nothing differs. A caller waiting for a deep path calls again
 * after each return, as every call may get one folder further.
 */
#include "vpnd/PathWatch.h"

#include "platform/clock/Cancelled.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace vorka::vpnd {

PathWatch::PathWatch(std::string path)
    : path_(std::move(path)), inotify_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    try {
        waiter_ = std::make_unique<loop::StopWait>();
    } catch (const std::system_error&) {
    }
}

PathWatch::~PathWatch() {
    if (inotify_ >= 0) ::close(inotify_);
}

PathWatch::Seen PathWatch::look() const {
    Seen seen;
    std::filesystem::path folder = path_;
    std::string name;
    struct stat info {};
    // Up from the path until something exists; `name` is the entry below it on the way down.
    while (::stat(folder.c_str(), &info) != 0 && folder.has_relative_path()) {
        // For /run/a/b with only /run present, `name` becomes "b", then "a", and the climb stops
        // at /run.
        name = folder.filename().string();
        folder = folder.parent_path();
    }
    if (name.empty()) {
        // The path itself exists: watch its folder for it being replaced or changed.
        seen.exists = true;
        seen.inode = info.st_ino;
        seen.changed = static_cast<long long>(info.st_ctim.tv_sec) * 1'000'000'000 + info.st_ctim.tv_nsec;
        seen.folder = folder.parent_path().string();
        seen.name = folder.filename().string();
    } else {
        seen.folder = folder.string();
        seen.name = name;
    }
    return seen;
}

bool PathWatch::waitForChange(std::stop_token stop) {
    if (stop.stop_requested()) throw Cancelled();
    if (inotify_ < 0 || !waiter_ || path_.empty() || path_[0] != '/') return false;
    Seen seen = look();
    const int watch =
        ::inotify_add_watch(inotify_, seen.folder.c_str(),
                            IN_CREATE | IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR);
    if (watch < 0) return false;
    struct Unwatch {
        int fd, wd;
        ~Unwatch() { ::inotify_rm_watch(fd, wd); }
    } unwatch{inotify_, watch};
    // Looked at again once watched: a change in between is not lost.
    seen = look();
    // last_ is empty before the first call and so differs from any state, which makes that call
    // return at once.
    if (seen != last_) {
        last_ = seen;
        return true;
    }
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        try {
            waiter_->wait(inotify_, POLLIN, stop);
        } catch (const std::system_error&) {
            return false;
        }
        bool relevant = false;
        // The descriptor does not block, so this empties the queue; events left in it would wake
        // the next wait at once.
        for (ssize_t n; (n = ::read(inotify_, buffer, sizeof buffer)) > 0;) {
            for (char* p = buffer; p < buffer + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(p);
                // Events of a watch from an earlier call carry another wd and are skipped. Those
                // about the folder itself have no name, so they count by their mask.
                if (event->wd == watch && ((event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) ||
                                           (event->len > 0 && seen.name == event->name)))
                    relevant = true;
                p += sizeof(inotify_event) + event->len;
            }
        }
        if (relevant) {
            // Stored as it is now, so the next call does not return for the same change again.
            last_ = look();
            return true;
        }
    }
}

} // namespace vorka::vpnd
