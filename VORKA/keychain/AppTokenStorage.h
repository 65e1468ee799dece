#pragma once

#include "api/transport/TokenStorage.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace vorka::app {

class KeyChainManager;

// The app's token storage for the API client: the refresh token in its keyring item, the access
// token in memory only. The API client calls it from its threads, so the access token is guarded.
class AppTokenStorage final : public api::TokenStorage {
public:
    explicit AppTokenStorage(KeyChainManager& keychain) : keychain_(keychain) {}

    // An empty refresh token leaves the item as it is; a refused write fails no caller.
    void saveRefreshToken(const std::optional<std::string>& token) override;
    void saveAccessToken(const std::optional<std::string>& token) override;
    std::optional<std::string> loadRefreshToken() override;
    std::optional<std::string> loadAccessToken() override;

private:
    KeyChainManager& keychain_;
    std::mutex mutex_;
    std::optional<std::string> accessToken_;
};

} // namespace vorka::app
