#pragma once

#include "tests/support/TestPki.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class SSLServer;
}

namespace vorka::test {

// One request as the server received it.
struct RecordedRequest {
    std::string method;
    std::string path;                                            // without the query, still escaped
    std::string target;                                          // path and query exactly as sent
    std::vector<std::pair<std::string, std::string>> queryItems; // decoded, in the order sent
    std::vector<std::pair<std::string, std::string>> headers;    // names as sent
    std::string body;

    // The value of a header field, names matched exactly.
    std::optional<std::string> header(const std::string& name) const;
    // The value of a header field, names matched without regard to case.
    std::optional<std::string> headerAnyCase(const std::string& name) const;
};

struct ScriptedReply {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers; // sent exactly as spelt
    std::string body;
    std::chrono::milliseconds delay{0}; // before anything is sent
    // When set, the body is never finished: one byte goes out at this interval until the client
    // leaves or the server stops.
    std::chrono::milliseconds trickle{0};

    static ScriptedReply json(std::string body, int status = 200) {
        return ScriptedReply{status, {{"Content-Type", "application/json"}}, std::move(body), {}, {}};
    }
};

// An HTTPS server on 127.0.0.1 with a throwaway CA, whose replies a test scripts and which
// records every request it received.
class HttpsTestServer {
public:
    using Handler = std::function<ScriptedReply(const RecordedRequest&)>;

    // port 0 picks a free port; serverNames are those its certificate is for (TestPki's form).
    explicit HttpsTestServer(Handler handler = {}, int port = 0,
                             const std::string& serverNames = "IP:127.0.0.1,DNS:localhost");
    ~HttpsTestServer();
    HttpsTestServer(const HttpsTestServer&) = delete;
    HttpsTestServer& operator=(const HttpsTestServer&) = delete;

    void setHandler(Handler handler);
    std::string baseURL() const { return "https://127.0.0.1:" + std::to_string(port_); }
    int port() const { return port_; }
    std::string caFile() const { return pki_.caFile(); }
    const TestPki& pki() const { return pki_; }

    std::vector<RecordedRequest> requests() const;
    std::size_t requestCount() const;
    void clearRequests();

    // TLS handshakes completed, one per connection, and how many of them resumed a session.
    // The server closes a connection after 5 requests (httplib's keep-alive limit).
    std::size_t handshakeCount() const { return handshakes_; }
    std::size_t resumedHandshakeCount() const { return resumedHandshakes_; }

private:
    TestPki pki_;
    std::unique_ptr<httplib::SSLServer> server_;
    std::thread thread_;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::condition_variable stopping_;
    bool stopped_ = false;
    Handler handler_;
    std::vector<RecordedRequest> requests_;
    std::atomic<std::size_t> handshakes_{0};
    std::atomic<std::size_t> resumedHandshakes_{0};
};

} // namespace vorka::test
