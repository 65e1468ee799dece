/*
 * Passes the refresh token to the keychain manager and holds the access token in memory under a
 * lock, so that only the refresh token outlives the process.
 */
#include "VORKA/keychain/AppTokenStorage.h"

#include "VORKA/keychain/KeyChainManager.h"

namespace vorka::app {

void AppTokenStorage::saveRefreshToken(const std::optional<std::string>& token) {
    if (!token) return;
    keychain_.keepToken(*token);
}

void AppTokenStorage::saveAccessToken(const std::optional<std::string>& token) {
    std::lock_guard lock(mutex_);
    // Unlike above, none is stored as well and so clears the token.
    accessToken_ = token;
}

std::optional<std::string> AppTokenStorage::loadRefreshToken() {
    return keychain_.getToken();
}

std::optional<std::string> AppTokenStorage::loadAccessToken() {
    std::lock_guard lock(mutex_);
    return accessToken_;
}

} // namespace vorka::app
