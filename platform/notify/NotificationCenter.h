#pragma once

#include "platform/notify/MainQueue.h"

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vorka::notify {

using UserInfo = std::map<std::string, std::any>;

struct Notification {
    std::string name;
    std::any object;   // empty when the poster gave none
    UserInfo userInfo; // empty when the poster gave none
};

class NotificationCenter;
struct ObserverRegistry;

// Keeps an observation alive; dropping it removes the observer. Once reset() or the destructor
// has returned, the observer's handler is not running and will not run again.
class Observation {
public:
    Observation() = default;
    Observation(Observation&& other) noexcept;
    Observation& operator=(Observation&& other) noexcept;
    Observation(const Observation&) = delete;
    Observation& operator=(const Observation&) = delete;
    ~Observation() { reset(); }
    void reset();
    explicit operator bool() const { return id_ != 0; }

private:
    friend class NotificationCenter;
    Observation(std::weak_ptr<ObserverRegistry> registry, std::uint64_t id)
        : registry_(std::move(registry)), id_(id) {}
    std::weak_ptr<ObserverRegistry> registry_;
    std::uint64_t id_ = 0;
};

// The process's one notification centre. post() never calls an observer itself: it hands the
// delivery to the main queue, which calls the observers of that name registered at delivery
// time, in registration order. Posts from one thread are delivered in posting order.
class NotificationCenter {
public:
    using Handler = std::function<void(const Notification&)>;

    explicit NotificationCenter(std::shared_ptr<MainQueue> queue);
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    void setMainQueue(std::shared_ptr<MainQueue> queue);
    std::shared_ptr<MainQueue> mainQueue() const;

    [[nodiscard]] Observation addObserver(std::string name, Handler handler);
    void post(std::string name, std::any object = {}, UserInfo userInfo = {});

private:
    std::shared_ptr<ObserverRegistry> registry_;
    mutable std::mutex mutex_;
    std::shared_ptr<MainQueue> queue_;
};

} // namespace vorka::notify
