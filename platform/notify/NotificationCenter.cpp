/*
 * Copies the shared pointer under the mutex, so a replaced queue stays alive for callers still
 * holding it.
 */
#include "platform/notify/NotificationCenter.h"

namespace vorka::notify {

void NotificationCenter::setMainQueue(std::shared_ptr<MainQueue> queue) {
    std::lock_guard lock(mutex_);
    queue_ = std::move(queue);
}

std::shared_ptr<MainQueue> NotificationCenter::mainQueue() const {
    std::lock_guard lock(mutex_);
    return queue_;
}

} // namespace vorka::notify
