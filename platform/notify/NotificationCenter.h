#pragma once

#include "platform/notify/MainQueue.h"

#include <memory>
#include <mutex>

namespace vorka::notify {

// Where the app's notices and popups are delivered: the process's main queue, which the app
// replaces with its event loop's at start-up. Typed notices go through notify::Listeners.
class NotificationCenter {
public:
    explicit NotificationCenter(std::shared_ptr<MainQueue> queue) : queue_(std::move(queue)) {}
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    void setMainQueue(std::shared_ptr<MainQueue> queue);
    std::shared_ptr<MainQueue> mainQueue() const;

private:
    mutable std::mutex mutex_;
    std::shared_ptr<MainQueue> queue_;
};

} // namespace vorka::notify
