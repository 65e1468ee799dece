#pragma once

#include "api/transport/URLSession.h"

#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace vorka::api {

// URL loading over libcurl: HTTP/1.1 (the API tells header spellings apart), TLS verification
// always on, one connection cache shared by every request of the session.
class CurlSession final : public URLSession {
public:
    struct Options {
        // A CA bundle to trust instead of the system's (test servers).
        std::optional<std::string> caFile;
        // Replies larger than this fail instead of filling memory.
        std::size_t maxResponseBytes = 32u * 1024u * 1024u;
    };

    CurlSession();
    explicit CurlSession(Options options);
    ~CurlSession() override;
    CurlSession(const CurlSession&) = delete;
    CurlSession& operator=(const CurlSession&) = delete;

    // The process's session; its CA file comes from VORKA_CA_FILE when set.
    static std::shared_ptr<CurlSession> shared();

    HTTPResponse load(const HTTPRequest& request, std::stop_token token) override;

private:
    struct Share;
    Options options_;
    std::unique_ptr<Share> share_;
};

} // namespace vorka::api
