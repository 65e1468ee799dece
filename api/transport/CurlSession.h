#pragma once

#include "api/transport/URLSession.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace vorka::api {

// URL loading over libcurl: https only, HTTP/1.1 (the API tells header spellings apart), TLS
// verification always on. Easy handles live as long as the session and are lent to one request at a time, so
// a thread's next request finds its connection still open; TLS sessions and name lookups are
// shared by all of them, so a new connection resumes the last handshake.
class CurlSession final : public URLSession {
public:
    struct Options {
        // A CA bundle to trust instead of the system's (test servers).
        std::optional<std::string> caFile;
        // Replies larger than this fail instead of filling memory. The service's largest replies
        // are a page of lines or notices, a notice's body and a line's connect data with its
        // OpenVPN profile: some kilobytes to tens of them. 4 MiB leaves a hundredfold margin and
        // bounds what one hostile reply costs to read (about 140 MB and a few seconds for 4 MiB of
        // empty objects, the costliest shape; 32 MiB of them took 1.1 GB and 32 s).
        std::size_t maxResponseBytes = 4u * 1024u * 1024u;
        // A request's time-out only bounds the wait for the next byte; the whole exchange must
        // also end within the time-out times this factor, so a server that trickles cannot hold it.
        double deadlineFactor = 4.0;
        // The whole-exchange bound of a request that has no time-out.
        std::chrono::milliseconds deadlineWithoutTimeout{60'000};
        // https only, unless a test's plain server needs http; nothing outside tests sets this.
        bool allowPlainHttpForTests = false;
    };

    CurlSession();
    explicit CurlSession(Options options);
    ~CurlSession() override;
    CurlSession(const CurlSession&) = delete;
    CurlSession& operator=(const CurlSession&) = delete;

    // The process's session, whose kept connections every client of the process shares; its CA file
    // comes from VORKA_CA_FILE when set.
    static std::shared_ptr<CurlSession> shared();

    HTTPResponse load(const HTTPRequest& request, std::stop_token token) override;

private:
    struct Share;
    struct Trust;
    struct Handle;
    class Pool;
    const Trust& trust();

    Options options_;
    std::once_flag trustOnce_;
    std::unique_ptr<Trust> trust_;
    // Declared before the pool: every handle leaves the share before the share goes.
    std::unique_ptr<Share> share_;
    std::unique_ptr<Pool> pool_;
};

} // namespace vorka::api
