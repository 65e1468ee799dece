#pragma once

#include <optional>
#include <string>

namespace vorka::api {

// Where a process keeps its tokens. Called from worker threads: implementations must be
// thread-safe.
class TokenStorage {
public:
    virtual ~TokenStorage() = default;
    virtual void saveRefreshToken(const std::optional<std::string>& token) = 0;
    virtual void saveAccessToken(const std::optional<std::string>& token) = 0;
    virtual std::optional<std::string> loadRefreshToken() = 0;
    virtual std::optional<std::string> loadAccessToken() = 0;
};

} // namespace vorka::api
