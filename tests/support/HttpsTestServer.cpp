/*
 * Runs an httplib TLS server on a thread of its own and turns each request into a RecordedRequest,
 * which is stored and then passed to the test's handler for a ScriptedReply. One mutex guards the
 * handler, the recorded requests and the stop flag, since httplib's threads and the test's thread
 * both use them. Handshakes are counted apart from that, in atomics raised by an OpenSSL callback.
 * Delays and endless bodies wait on a condition variable, which the destructor signals before it
 * stops the server.
 */
#include "tests/support/HttpsTestServer.h"

#include <httplib.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <stdexcept>
#include <strings.h>

namespace vorka::test {

namespace {

std::vector<std::pair<std::string, std::string>> parseQuery(const std::string& target) {
    std::vector<std::pair<std::string, std::string>> items;
    const auto mark = target.find('?');
    if (mark == std::string::npos) return items;
    const std::string query = target.substr(mark + 1);
    std::size_t start = 0;
    // An end at the query's size puts start one past it, which ends the loop. "/x?a=1&&b" gives
    // (a, 1) and (b, ""): the empty part is skipped and a name without "=" gets an empty value.
    while (start <= query.size()) {
        auto end = query.find('&', start);
        if (end == std::string::npos) end = query.size();
        const std::string part = query.substr(start, end - start);
        if (!part.empty()) {
            const auto eq = part.find('=');
            std::string name = httplib::detail::decode_url(part.substr(0, eq), false);
            std::string value =
                eq == std::string::npos ? "" : httplib::detail::decode_url(part.substr(eq + 1), false);
            items.emplace_back(std::move(name), std::move(value));
        }
        start = end + 1;
    }
    return items;
}

// Ex-data slots: on the context the server it belongs to, on a connection a mark that its
// first handshake has been counted (later handshake callbacks of one connection count nothing).
int serverSlot() {
    // An index is taken once for the whole process and shared by all servers; a static local is
    // initialised by one thread even if several arrive together.
    static const int slot = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return slot;
}
int countedSlot() {
    static const int slot = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return slot;
}

} // namespace

std::optional<std::string> RecordedRequest::header(const std::string& name) const {
    for (const auto& [n, v] : headers)
        if (n == name) return v;
    return std::nullopt;
}

std::optional<std::string> RecordedRequest::headerAnyCase(const std::string& name) const {
    for (const auto& [n, v] : headers)
        if (strcasecmp(n.c_str(), name.c_str()) == 0) return v;
    return std::nullopt;
}

HttpsTestServer::HttpsTestServer(Handler handler, int port, const std::string& serverNames)
    : pki_(serverNames), handler_(std::move(handler)) {
    server_ = std::make_unique<httplib::SSLServer>(pki_.certFile().c_str(), pki_.keyFile().c_str());
    if (!server_->is_valid()) throw std::runtime_error("test HTTPS server: invalid certificate setup");
    // Without it small replies wait on delayed acknowledgements.
    server_->set_tcp_nodelay(true);

    SSL_CTX* context = server_->ssl_context();
    // The callback below is a plain function pointer and can capture nothing, so it finds the
    // server through this slot.
    SSL_CTX_set_ex_data(context, serverSlot(), this);
    SSL_CTX_set_info_callback(context, [](const SSL* ssl, int where, int) {
        if (!(where & SSL_CB_HANDSHAKE_DONE)) return;
        auto* connection = const_cast<SSL*>(ssl);
        if (SSL_get_ex_data(connection, countedSlot())) return;
        // Any non-null pointer serves as the mark; the connection's own address is at hand and
        // needs no freeing.
        SSL_set_ex_data(connection, countedSlot(), connection);
        auto* self = static_cast<HttpsTestServer*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), serverSlot()));
        ++self->handshakes_;
        if (SSL_session_reused(connection)) ++self->resumedHandshakes_;
    });

    auto serve = [this](const httplib::Request& req, httplib::Response& res) {
        RecordedRequest recorded;
        recorded.method = req.method;
        recorded.target = req.target;
        recorded.path = req.target.substr(0, req.target.find('?'));
        recorded.queryItems = parseQuery(req.target);
        for (const auto& [name, value] : req.headers)
            recorded.headers.emplace_back(name, value);
        recorded.body = req.body;

        Handler handler;
        {
            // The handler is copied under the lock but called outside it, so it may itself call
            // requests() or setHandler(), and a slow one does not block other requests.
            std::lock_guard lock(mutex_);
            requests_.push_back(recorded);
            handler = handler_;
        }
        ScriptedReply reply = handler ? handler(recorded) : ScriptedReply{404, {}, "", {}};
        if (reply.delay.count() > 0) {
            std::unique_lock lock(mutex_);
            // A wait rather than a sleep, so that stopping the server cuts a long delay short.
            stopping_.wait_for(lock, reply.delay, [this] { return stopped_; });
        }
        res.status = reply.status;
        for (const auto& [name, value] : reply.headers)
            res.headers.emplace(name, value);
        if (reply.trickle.count() > 0) {
            // httplib calls the provider again after each byte; returning false ends the response.
            // The reply's own body is not sent in this case.
            res.set_chunked_content_provider(
                "application/json", [this, every = reply.trickle](std::size_t, httplib::DataSink& sink) {
                    {
                        std::unique_lock lock(mutex_);
                        if (stopping_.wait_for(lock, every, [this] { return stopped_; })) return false;
                    }
                    return sink.write(" ", 1);
                });
            return;
        }
        res.body = reply.body;
    };
    for (auto* route : {"/.*"}) {
        server_->Get(route, serve);
        server_->Post(route, serve);
        server_->Put(route, serve);
        server_->Delete(route, serve);
        server_->Patch(route, serve);
    }
    if (port > 0)
        port_ = server_->bind_to_port("127.0.0.1", port) ? port : -1;
    else
        port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("test HTTPS server: cannot bind");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // The constructor returns only once the server is running, so a test can connect at once.
    while (!server_->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

HttpsTestServer::~HttpsTestServer() {
    {
        // The flag is set under the mutex so that a thread about to wait cannot miss it. Without
        // this step the join below would sit out running delays, and a trickle would go on.
        std::lock_guard lock(mutex_);
        stopped_ = true;
    }
    stopping_.notify_all();
    server_->stop();
    if (thread_.joinable()) thread_.join();
}

// Applies to requests that come later; one already past its copy finishes with the old handler.
void HttpsTestServer::setHandler(Handler handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

std::vector<RecordedRequest> HttpsTestServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::size_t HttpsTestServer::requestCount() const {
    std::lock_guard lock(mutex_);
    return requests_.size();
}

void HttpsTestServer::clearRequests() {
    std::lock_guard lock(mutex_);
    requests_.clear();
}

} // namespace vorka::test
