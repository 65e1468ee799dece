#pragma once

#include "platform/notify/MainQueue.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace vorka::notify {

// What an Observation drops its listener from.
class ListenerRegistry {
public:
    virtual ~ListenerRegistry() = default;
    virtual void remove(std::uint64_t id) = 0;
};

// Keeps a listener registered; dropping it removes the listener. Once reset() or the destructor
// has returned, no call of the listener is running and none will run again.
class Observation {
public:
    Observation() = default;
    Observation(Observation&& other) noexcept
        : registry_(std::move(other.registry_)), id_(std::exchange(other.id_, 0)) {}
    Observation& operator=(Observation&& other) noexcept {
        if (this != &other) {
            reset();
            registry_ = std::move(other.registry_);
            id_ = std::exchange(other.id_, 0);
        }
        return *this;
    }
    Observation(const Observation&) = delete;
    Observation& operator=(const Observation&) = delete;
    ~Observation() { reset(); }
    void reset() {
        if (id_ == 0) return;
        if (auto registry = registry_.lock()) registry->remove(id_);
        id_ = 0;
        registry_.reset();
    }
    explicit operator bool() const { return id_ != 0; }

private:
    template <typename> friend class Listeners;
    Observation(std::weak_ptr<ListenerRegistry> registry, std::uint64_t id)
        : registry_(std::move(registry)), id_(id) {}
    std::weak_ptr<ListenerRegistry> registry_;
    std::uint64_t id_ = 0;
};

// The listeners of one interface, called as typed calls. post() never calls a listener itself: it
// hands the call to the main queue, which makes it on each listener registered at delivery time,
// in registration order. Calls posted from one thread are delivered in posting order.
template <typename Listener> class Listeners {
public:
    using Call = std::function<void(Listener&)>;

    explicit Listeners(std::shared_ptr<MainQueue> queue) : queue_(std::move(queue)) {}
    Listeners(const Listeners&) = delete;
    Listeners& operator=(const Listeners&) = delete;

    // The listener must outlive the observation.
    [[nodiscard]] Observation add(Listener& listener) {
        std::lock_guard lock(registry_->mutex);
        const auto id = registry_->nextId++;
        registry_->entries.push_back({id, &listener});
        return Observation(registry_, id);
    }

    void post(Call call) {
        // The delivery holds the registry, not this object: it may go while calls are queued.
        std::weak_ptr<Registry> registry = registry_;
        queue_->post([registry, call = std::move(call)] {
            if (auto r = registry.lock()) r->deliver(call);
        });
    }

private:
    struct Registry final : ListenerRegistry {
        std::mutex mutex;
        std::vector<std::pair<std::uint64_t, Listener*>> entries;
        std::uint64_t nextId = 1;
        // Held while calls run, so that removal waits for a running one. Recursive: a listener
        // may add or drop observations, its own included.
        std::recursive_mutex delivering;

        void remove(std::uint64_t id) override {
            std::lock_guard running(delivering);
            std::lock_guard lock(mutex);
            std::erase_if(entries, [id](const auto& e) { return e.first == id; });
        }

        void deliver(const Call& call) {
            std::lock_guard running(delivering);
            std::vector<std::pair<std::uint64_t, Listener*>> now;
            {
                std::lock_guard lock(mutex);
                now = entries;
            }
            for (const auto& [id, listener] : now) {
                bool stillThere = false;
                {
                    std::lock_guard lock(mutex);
                    for (const auto& current : entries)
                        stillThere = stillThere || current.first == id;
                }
                if (stillThere) call(*listener);
            }
        }
    };

    std::shared_ptr<Registry> registry_ = std::make_shared<Registry>();
    std::shared_ptr<MainQueue> queue_;
};

} // namespace vorka::notify
