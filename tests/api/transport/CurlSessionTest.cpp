/*
 * Runs the session and the client against test servers and judges them by what those servers
 * counted or by the error that was thrown. The connection tests compare server-side handshake
 * totals, so a total has to be read before the next phase adds to it. In the refusal tests load
 * must throw a TransportError with a given code, and merely getting past the call is the failure.
 * Servers are declared before the sessions that use them and so are destroyed after them.
 */
#include "api/transport/CurlSession.h"
#include "api/transport/APIClient.h"
#include "tests/support/HttpsTestServer.h"
#include "tests/support/MemoryTokenStorage.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <latch>
#include <thread>
#include <vector>

using namespace vorka;
using namespace vorka::api;
using test::HttpsTestServer;
using test::RecordedRequest;
using test::ScriptedReply;

namespace {

// Has the shape that BodyModel<CodeMessageModel> decodes, so the first test can check data.code on
// every reply; tests that call load directly look only at the status.
constexpr const char* kService = R"({"status": true, "data": {"code": "OK", "message": "fine"}})";

// libcurl treats a return value other than the number of bytes offered as a write error and fails
// the transfer, so the full size is reported although nothing is kept. With no write callback, the
// bodies would go to stdout.
std::size_t discard(char*, std::size_t size, std::size_t count, void*) {
    return size * count;
}

// What a plain libcurl program does: each thread keeps one easy handle and reuses it.
void plainLibcurl(const HttpsTestServer& server, int threads, int requestsPerThread) {
    // Releases the workers only when all have arrived, so their first connections compete instead
    // of following one another.
    std::latch start(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&] {
            start.arrive_and_wait();
            // The handle is made inside the thread because an easy handle must not be used by two
            // threads at once. It also holds the connection that the following transfers reuse.
            CURL* easy = curl_easy_init();
            const std::string url = server.baseURL() + "/api/v1/probe";
            curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
            curl_easy_setopt(easy, CURLOPT_CAINFO, server.caFile().c_str());
            curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &discard);
            for (int i = 0; i < requestsPerThread; ++i)
                EXPECT_EQ(curl_easy_perform(easy), CURLE_OK);
            curl_easy_cleanup(easy);
        });
    for (auto& w : workers)
        w.join();
}

} // namespace

TEST(CurlSessionTest, ThreadsSharingOneClientOpenNoMoreConnectionsThanPlainLibcurlAndResumeTls) {
    HttpsTestServer server([](const RecordedRequest&) { return ScriptedReply::json(kService); });
    auto session = std::make_shared<CurlSession>(CurlSession::Options{server.caFile()});
    constexpr int kThreads = 8;
    constexpr int kRequests = 1000;

    // Each thread sends 1000 / 8 = 125 requests with no remainder, which keeps the request total
    // checked below exact. At 5 requests per connection that takes at least 25 connections per
    // thread, 200 in all.
    plainLibcurl(server, kThreads, kRequests / kThreads);
    // The server's counters keep running through both phases, so these two snapshots must be taken
    // before the client sends anything.
    const std::size_t plain = server.handshakeCount();
    const std::size_t plainResumed = server.resumedHandshakeCount();
    // The server ends a connection after 5 requests, so neither side can do with a few.
    EXPECT_GE(plain, std::size_t{kRequests / 5});

    APIClient client(session, std::make_shared<test::MemoryTokenStorage>(), false);
    Endpoint endpoint;
    endpoint.baseURL = server.baseURL();
    endpoint.path = "/api/v1/probe";
    // All threads start together, as in the plain program.
    std::latch start(kThreads);
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t)
        workers.emplace_back([&] {
            start.arrive_and_wait();
            for (int i = 0; i < kRequests / kThreads; ++i)
                EXPECT_EQ(client.request<BodyModel<CodeMessageModel>>(endpoint).value.data.code, "OK");
        });
    for (auto& w : workers)
        w.join();

    // Both phases together make exactly 2000 requests; one that was lost or sent twice would show
    // here.
    EXPECT_EQ(server.requestCount(), std::size_t{2 * kRequests});
    const std::size_t ours = server.handshakeCount() - plain;
    EXPECT_LE(ours, plain);
    // New connections resume the TLS session; the threads' first connections start together
    // and may all find none yet.
    const std::size_t resumed = server.resumedHandshakeCount() - plainResumed;
    // The difference is the number of full handshakes. With 200 new connections of which 195
    // resumed, it is 5 and passes; 9 would mean that some connection after a thread's first did
    // not resume.
    EXPECT_LE(ours - resumed, std::size_t{kThreads});
}

TEST(CurlSessionTest, ConnectionsOfManyThreadsAllResumeTheFirstSession) {
    HttpsTestServer server([](const RecordedRequest&) { return ScriptedReply::json(kService); });
    // One session object is called from all the threads below without a lock, so load has to bear
    // concurrent calls.
    CurlSession session(CurlSession::Options{server.caFile()});
    HTTPRequest request;
    request.url = server.baseURL() + "/api/v1/probe";
    request.method = "GET";
    request.timeout = 30;
    // One full handshake, whose session every later connection can resume.
    EXPECT_EQ(session.load(request, {}).status, 200);
    // An ASSERT, because the last check relies on exactly one full handshake having been made
    // before the threads start.
    ASSERT_EQ(server.handshakeCount(), 1u);

    // The server ends a connection after 5 requests: every thread opens new ones, many at once.
    constexpr int kThreads = 8;
    constexpr int kRequests = 60;
    std::latch start(kThreads);
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t)
        workers.emplace_back([&] {
            start.arrive_and_wait();
            for (int i = 0; i < kRequests; ++i)
                EXPECT_EQ(session.load(request, {}).status, 200);
        });
    for (auto& w : workers)
        w.join();

    // 8 * 60 = 480 requests at 5 per connection need at least 96 connections. This lower bound
    // shows that there were many chances to resume, so the next check is not met just because few
    // connections were opened.
    EXPECT_GE(server.handshakeCount(), std::size_t{kThreads * kRequests / 5});
    EXPECT_EQ(server.handshakeCount() - server.resumedHandshakeCount(), 1u)
        << server.resumedHandshakeCount() << " of " << server.handshakeCount() << " resumed";
}

TEST(CurlSessionTest, TricklingServerIsCutOffAtTheDeadline) {
    HttpsTestServer server([](const RecordedRequest&) {
        ScriptedReply reply;
        reply.trickle = std::chrono::milliseconds(50);
        return reply;
    });
    // A byte every 50 ms never lets the 0.5 s idle time-out fire; the deadline is twice that.
    CurlSession session(CurlSession::Options{server.caFile(), 1024 * 1024, 2.0});
    // A time-out of 0.5 s and the factor 2.0 given above put the deadline at 1 s. About 20 bytes
    // arrive by then, each gap being only a tenth of the idle limit, so only the deadline can end
    // the transfer.
    HTTPRequest request{server.baseURL() + "/api/v1/slow", "GET", {}, std::nullopt, 0.5};
    try {
        session.load(request, {});
        FAIL() << "a reply that never ends was accepted";
    } catch (const TransportError& e) {
        EXPECT_EQ(e.code(), TransportError::Code::timedOut) << e.what();
    }
}

// A plain-http server on the loopback that answers every request with an empty JSON object and
// counts the connections it accepted.
class PlainHttpServer {
public:
    PlainHttpServer() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        // Zeroing the address leaves the port at 0, so the kernel picks a free one. getsockname
        // then writes the chosen port back into the same struct, from which port_ is read.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(fd_, 8) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            throw std::runtime_error("plain server");
        port_ = ntohs(address.sin_port);
        // Started last, since serve needs the listening socket, and a failed setup then throws
        // with no thread running.
        thread_ = std::thread([this] { serve(); });
    }
    // The order matters: serve polls and accepts on fd_, so the thread must be told to stop and
    // joined before the descriptor is closed.
    ~PlainHttpServer() {
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/api/v1/probe"; }
    int connections() const { return connections_; }

private:
    void serve() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            // The 50 ms limit lets an idle server notice stop_ soon. A time-out and a poll error
            // both lead back to the loop condition.
            if (::poll(&p, 1, 50) <= 0) continue;
            const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            // Counted at accept, before anything is read, so a client that connects and then gives
            // up is counted too.
            ++connections_;
            std::string request;
            char buffer[4096];
            // A request can arrive in pieces, so all the text so far is searched for the blank
            // line that ends the headers. If the client closes early or recv fails, the loop ends
            // and the reply is still attempted.
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
                if (n <= 0) break;
                request.append(buffer, static_cast<size_t>(n));
            }
            // The length 2 matches the body {}. Closing after each reply means that every request
            // needs its own connection.
            const std::string reply =
                "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\n"
                "Connection: close\r\n\r\n{}";
            (void)::send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
            ::close(client);
        }
    }

    int fd_;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    std::thread thread_;
};

TEST(CurlSessionTest, SpeaksHttpsOnlyUnlessATestAllowsPlainHttp) {
    PlainHttpServer plain;
    const HTTPRequest request{plain.url(), "GET", {}, std::nullopt, 3.0};
    for (CurlSession::Options options :
         {CurlSession::Options{}, CurlSession::Options{std::string("/nonexistent")}}) {
        CurlSession session(options);
        try {
            session.load(request, {});
            ADD_FAILURE() << "a plain http request was made";
        } catch (const TransportError& e) {
            EXPECT_EQ(e.code(), TransportError::Code::secureConnectionFailed) << e.what();
        }
    }
    // The refusal has to come before a connection is opened; rejecting the reply afterwards would
    // leave a count above 0.
    EXPECT_EQ(plain.connections(), 0);

    CurlSession::Options forTests;
    forTests.allowPlainHttpForTests = true;
    CurlSession session(forTests);
    EXPECT_EQ(session.load(request, {}).status, 200);
    // Also shows that the counter works, which gives the 0 above its meaning.
    EXPECT_EQ(plain.connections(), 1);
}

TEST(CurlSessionTest, TrustComesOnlyFromTheGivenCaFile) {
    HttpsTestServer server([](const RecordedRequest&) { return ScriptedReply::json(kService); });
    HttpsTestServer stranger([](const RecordedRequest&) { return ScriptedReply::json(kService); });
    // Signed by a trusted CA, but for another host than the one asked.
    HttpsTestServer elsewhere([](const RecordedRequest&) { return ScriptedReply::json(kService); }, 0,
                              "DNS:api.vorka.invalid");
    auto get = [](CurlSession& session, const HttpsTestServer& to) {
        return session.load(HTTPRequest{to.baseURL() + "/api/v1/probe", "GET", {}, std::nullopt, 3.0}, {});
    };
    CurlSession session(CurlSession::Options{server.caFile()});
    // This server is refused in the last row of the table below, so its success here shows that
    // the refusal there is due to the CA file.
    EXPECT_EQ(get(session, server).status, 200);
    // Another CA's server is refused, so is a certificate for another host, and so is every server
    // when the file cannot be read.
    struct Case {
        const char* name;
        std::optional<std::string> caFile;
        const HttpsTestServer* to;
    };
    // The second row pairs the server with its own CA file, so the signature checks out and only
    // the host name can be the cause of the refusal.
    const std::vector<Case> refused = {
        {"anotherCa", server.caFile(), &stranger},
        {"anotherHost", elsewhere.caFile(), &elsewhere},
        {"missingCaFile", std::string("/nonexistent/ca.pem"), &server},
    };
    for (const auto& tc : refused) {
        // A new session for each row, since the CA file is given at construction and no connection
        // from an earlier row should be reused.
        CurlSession s(CurlSession::Options{tc.caFile});
        try {
            get(s, *tc.to);
            ADD_FAILURE() << tc.name;
        } catch (const TransportError& e) {
            EXPECT_EQ(e.code(), TransportError::Code::secureConnectionFailed) << tc.name << ": " << e.what();
        }
    }
}
