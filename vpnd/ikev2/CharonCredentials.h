#pragma once

#include <mutex>

namespace vorka::vpnd {

// Held by a worker while it takes other users' leftovers out of charon and loads a user's
// credentials: two users' starts never take out each other's fresh credentials.
class CharonCredentials {
public:
    // BasicLockable.
    void lock() { mutex_.lock(); }
    void unlock() { mutex_.unlock(); }

private:
    std::mutex mutex_;
};

} // namespace vorka::vpnd
