#pragma once

#include "platform/log/Log.h"
#include "vpnd/EventLoop.h"

#include <chrono>
#include <cstddef>
#include <map>
#include <string>
#include <sys/types.h>
#include <utility>

namespace vorka::vpnd {

// What members are refused, or make fail as often as they ask, reaches the journal at the pace of
// the clock, not of their requests: a member looping on a refusal must not decide how much root
// writes (journald would then drop root's own lines). One line per member and kind per interval,
// the first at once; those that follow within the interval are told in one line at its end, with
// their count.
class RefusalLog {
public:
    static constexpr std::chrono::seconds kInterval{10};

    RefusalLog(EventLoop& loop, const log::CategoryLogger& log, Clock::Duration interval = kInterval);
    ~RefusalLog();
    RefusalLog(const RefusalLog&) = delete;
    RefusalLog& operator=(const RefusalLog&) = delete;

    // `who`: the user the refusal is about (-1: none in particular); `kind` tells refusals of one
    // user apart.
    void write(log::Level level, const std::string& kind, uid_t who, std::string message);

private:
    using Key = std::pair<std::string, uid_t>;
    struct Held {
        std::size_t count = 0; // written neither at once nor yet in a count
        log::Level level = log::Level::info;
        std::string message; // the last one held
        EventLoop::TimerId timer = 0;
    };
    void due(const Key& key);

    EventLoop& loop_;
    const log::CategoryLogger& log_;
    Clock::Duration interval_;
    std::map<Key, Held> held_; // the kinds and users written within the last interval
};

} // namespace vorka::vpnd
