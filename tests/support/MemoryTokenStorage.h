#pragma once

#include "api/transport/TokenStorage.h"

#include <mutex>

namespace vorka::test {

// Tokens in memory, with a count of the saves, for tests of the token bookkeeping.
class MemoryTokenStorage final : public api::TokenStorage {
public:
    MemoryTokenStorage(std::optional<std::string> access = {}, std::optional<std::string> refresh = {})
        : access_(std::move(access)), refresh_(std::move(refresh)) {}

    void saveRefreshToken(const std::optional<std::string>& token) override {
        std::lock_guard lock(mutex_);
        refresh_ = token;
        ++refreshSaves_;
    }
    void saveAccessToken(const std::optional<std::string>& token) override {
        std::lock_guard lock(mutex_);
        access_ = token;
        ++accessSaves_;
    }
    std::optional<std::string> loadRefreshToken() override {
        std::lock_guard lock(mutex_);
        return refresh_;
    }
    std::optional<std::string> loadAccessToken() override {
        std::lock_guard lock(mutex_);
        return access_;
    }
    int refreshSaves() const {
        std::lock_guard lock(mutex_);
        return refreshSaves_;
    }
    int accessSaves() const {
        std::lock_guard lock(mutex_);
        return accessSaves_;
    }

private:
    mutable std::mutex mutex_;
    std::optional<std::string> access_;
    std::optional<std::string> refresh_;
    int refreshSaves_ = 0;
    int accessSaves_ = 0;
};

} // namespace vorka::test
