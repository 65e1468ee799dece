/*
 * Thins out repeated log lines with one timer for each pair of kind and user. The first message is
 * written at once and opens an entry in held_; while that entry exists, write() just counts and
 * keeps the latest text. When the timer fires, due() writes a summary and starts another interval,
 * or removes the entry if nothing came.
 */
#include "vpnd/RefusalLog.h"

namespace vorka::vpnd {

namespace {
void writeAt(const log::CategoryLogger& log, log::Level level, std::string message) {
    switch (level) {
    case log::Level::debug:
        return log.debug(std::move(message));
    case log::Level::info:
        return log.info(std::move(message));
    case log::Level::warning:
        return log.warning(std::move(message));
    case log::Level::error:
        return log.error(std::move(message));
    }
}

std::string spanOf(Clock::Duration interval) {
    // 10000 ms reads "10 s", 1500 ms stays "1500 ms".
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(interval).count();
    return ms % 1000 ? std::to_string(ms) + " ms" : std::to_string(ms / 1000) + " s";
}
} // namespace

RefusalLog::RefusalLog(EventLoop& loop, const log::CategoryLogger& log, Clock::Duration interval)
    : loop_(loop), log_(log), interval_(interval) {}

RefusalLog::~RefusalLog() {
    // The timer callbacks capture this, so none may outlive the object.
    for (const auto& [key, held] : held_)
        loop_.cancel(held.timer);
}

void RefusalLog::write(log::Level level, const std::string& kind, uid_t who, std::string message) {
    Key key{kind, who};
    if (auto it = held_.find(key); it != held_.end()) {
        ++it->second.count;
        it->second.level = level;
        it->second.message = std::move(message);
        return;
    }
    writeAt(log_, level, std::move(message));
    held_[key].timer = loop_.after(interval_, [this, key] { due(key); });
}

void RefusalLog::due(const Key& key) {
    auto it = held_.find(key);
    if (it == held_.end()) return;
    auto& held = it->second;
    if (held.count == 0) {
        // A quiet interval: the next one is written at once.
        held_.erase(it);
        return;
    }
    // Of five messages in one interval, the first is already out, so this says "4 times".
    writeAt(log_, held.level,
            held.message + " (" + std::to_string(held.count) + (held.count == 1 ? " time" : " times") +
                " in " + spanOf(interval_) + ")");
    held.count = 0;
    held.message.clear();
    held.timer = loop_.after(interval_, [this, key] { due(key); });
}

} // namespace vorka::vpnd
