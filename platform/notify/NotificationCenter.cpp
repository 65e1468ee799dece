#include "platform/notify/NotificationCenter.h"

namespace vorka::notify {

struct ObserverRegistry {
    struct Entry {
        std::uint64_t id;
        std::string name;
        std::shared_ptr<NotificationCenter::Handler> handler;
    };

    std::mutex mutex;
    std::vector<Entry> entries;
    std::uint64_t nextId = 1;
    // Held while handlers run, so that removal can wait for a running handler. Recursive:
    // a handler may add or drop observations, its own included.
    std::recursive_mutex delivering;

    void remove(std::uint64_t id) {
        std::lock_guard running(delivering);
        std::lock_guard lock(mutex);
        std::erase_if(entries, [id](const Entry& e) { return e.id == id; });
    }

    void deliver(const Notification& notification) {
        std::lock_guard running(delivering);
        std::vector<Entry> matching;
        {
            std::lock_guard lock(mutex);
            for (const auto& e : entries)
                if (e.name == notification.name) matching.push_back(e);
        }
        for (const auto& e : matching) {
            bool stillThere = false;
            {
                std::lock_guard lock(mutex);
                for (const auto& current : entries)
                    if (current.id == e.id) stillThere = true;
            }
            if (stillThere) (*e.handler)(notification);
        }
    }
};

Observation::Observation(Observation&& other) noexcept
    : registry_(std::move(other.registry_)), id_(other.id_) {
    other.id_ = 0;
}

Observation& Observation::operator=(Observation&& other) noexcept {
    if (this != &other) {
        reset();
        registry_ = std::move(other.registry_);
        id_ = other.id_;
        other.id_ = 0;
    }
    return *this;
}

void Observation::reset() {
    if (id_ == 0) return;
    if (auto registry = registry_.lock()) registry->remove(id_);
    id_ = 0;
    registry_.reset();
}

NotificationCenter::NotificationCenter(std::shared_ptr<MainQueue> queue)
    : registry_(std::make_shared<ObserverRegistry>()), queue_(std::move(queue)) {}

NotificationCenter::~NotificationCenter() = default;

void NotificationCenter::setMainQueue(std::shared_ptr<MainQueue> queue) {
    std::lock_guard lock(mutex_);
    queue_ = std::move(queue);
}

std::shared_ptr<MainQueue> NotificationCenter::mainQueue() const {
    std::lock_guard lock(mutex_);
    return queue_;
}

Observation NotificationCenter::addObserver(std::string name, Handler handler) {
    std::lock_guard lock(registry_->mutex);
    const auto id = registry_->nextId++;
    registry_->entries.push_back({id, std::move(name), std::make_shared<Handler>(std::move(handler))});
    return Observation(registry_, id);
}

void NotificationCenter::post(std::string name, std::any object, UserInfo userInfo) {
    auto notification =
        std::make_shared<Notification>(Notification{std::move(name), std::move(object), std::move(userInfo)});
    // The delivery holds the registry, not the centre: a centre may go while work is queued.
    std::weak_ptr<ObserverRegistry> registry = registry_;
    mainQueue()->post([registry, notification] {
        if (auto r = registry.lock()) r->deliver(*notification);
    });
}

} // namespace vorka::notify
