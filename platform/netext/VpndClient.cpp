#include "platform/netext/VpndClient.h"

#include "platform/clock/Cancelled.h"
#include "platform/ipc/JsonLine.h"
#include "platform/ipc/UnixSocket.h"
#include "platform/netext/LineBuffer.h"
#include "platform/netext/VPNError.h"
#include "platform/netext/VpndReply.h"
#include "platform/text/JsonReader.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace vorka::netext {

using nlohmann::json;

struct VpndClient::Connection {
    int fd = -1;
    bool open = true;
    // Closed by this side (the client going, a reply it cannot take): vpnd may still hold its
    // tunnels.
    std::atomic<bool> closedHere = false;
    bool told = false; // the reader has ended and told what the close took
    std::mutex writeMutex;
    std::thread reader;

    ~Connection() {
        closedHere = true;
        ::shutdown(fd, SHUT_RDWR);
        if (reader.joinable()) reader.join();
        ::close(fd);
    }
};

VpndClient::VpndClient(std::string socketPath) : socketPath_(std::move(socketPath)) {}

VpndClient::VpndClient(std::string socketPath, Connector connector)
    : socketPath_(std::move(socketPath)), connector_(std::move(connector)) {}

VpndClient::~VpndClient() {
    if (reconnector_.joinable()) {
        reconnector_.request_stop();
        reconnector_.join();
    }
    std::shared_ptr<Connection> connection;
    {
        std::lock_guard lock(mutex_);
        connection = std::move(connection_);
    }
}

std::string VpndClient::defaultSocketPath() {
    if (const char* path = std::getenv("VORKA_VPND_SOCKET"); path && path[0] == '/') return path;
    return std::string(kDefaultSocketPath);
}

std::shared_ptr<VpndClient> VpndClient::shared() {
    static auto client = std::make_shared<VpndClient>(defaultSocketPath());
    return client;
}

std::shared_ptr<VpndClient::Connection> VpndClient::connection(std::unique_lock<std::mutex>& lock) {
    if (connection_ && connection_->open) return connection_;
    // The broken one is let go outside the lock: its reader may be waiting for it.
    auto broken = std::move(connection_);
    lock.unlock();
    broken.reset();
    int fd = -1;
    try {
        fd = connector_ ? connector_(socketPath_) : ipc::UnixSocket::connectTo(socketPath_).release();
    } catch (const std::system_error& e) {
        throw VpndUnreachable("cannot reach vpnd at " + socketPath_ + ": " + e.code().message(),
                              e.code().value());
    }
    // Status events from here on; the daemon answers requests in order, so every later reply
    // comes after the subscription took effect.
    const std::string subscribe = ipc::line(ipc::request(0, op::subscribe));
    if (!writeAll(fd, subscribe)) {
        ::close(fd);
        throw VpndUnreachable("vpnd closed the connection");
    }
    auto fresh = std::make_shared<Connection>();
    fresh->fd = fd;
    lock.lock();
    if (connection_ && connection_->open) {
        // Another caller connected meanwhile; use theirs.
        lock.unlock();
        fresh.reset();
        lock.lock();
        return connection_;
    }
    connection_ = fresh;
    // The reader holds no reference: the connection joins it before it goes.
    fresh->reader = std::thread([this, raw = fresh.get()] { readLoop(raw); });
    return fresh;
}

void VpndClient::readLoop(Connection* connection) {
    LineBuffer in(kMaxAnswerSize);
    char buffer[65536];
    for (bool reading = true; reading;) {
        const ssize_t n = ::recv(connection->fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        in.append(std::string_view(buffer, static_cast<size_t>(n)));
        std::string line;
        LineBuffer::Next next;
        while (reading && (next = in.next(line)) != LineBuffer::Next::none) {
            if (next == LineBuffer::Next::line) {
                received(line);
            } else {
                // A reply we cannot take has no id we could fail: end the connection so that no
                // caller waits for it.
                connection->closedHere = true;
                ::shutdown(connection->fd, SHUT_RDWR);
                reading = false;
            }
        }
    }
    std::vector<std::pair<std::string, Status>> ended;
    {
        std::lock_guard lock(mutex_);
        // Marked before the reconnect can look: what vpnd says once back is compared with this.
        if (!connection->closedHere) ended = lost();
        connection->open = false;
        changed_.notify_all();
    }
    // Told here, on the close itself, not when the reconnect finds vpnd back; the reconnect waits
    // for these, so that its own reports come after them.
    for (const auto& [identifier, status] : ended)
        callHandler(identifier, status);
    std::lock_guard lock(mutex_);
    connection->told = true;
    changed_.notify_all();
}

std::vector<std::pair<std::string, VpndClient::Status>> VpndClient::lost() {
    std::vector<std::pair<std::string, Status>> ended;
    for (auto& [identifier, status] : statuses_) {
        // charon's IKEv2 tunnel outlives vpnd, which takes it over again once back; a provider's
        // run ends with vpnd.
        if (identifier == kPersonalIdentifier || !isActive(status.status)) continue;
        status = Status{VPNStatus::disconnected, std::nullopt, std::nullopt, FailureKind::other};
        ended.emplace_back(identifier, status);
    }
    return ended;
}

void VpndClient::noteProfile(const json& view) {
    if (auto read = profileStatusOf(view)) statuses_[read->first] = std::move(read->second);
}

void VpndClient::received(const std::string& line) {
    const json message = text::readJson(line).value;
    if (!message.is_object()) return;
    if (message.contains("event")) {
        std::shared_ptr<StatusHandler> handler;
        Status status;
        std::string identifier;
        {
            std::lock_guard lock(mutex_);
            const auto named = message.find("identifier");
            if (named == message.end() || !named->is_string()) return;
            noteProfile(message);
            identifier = named->get<std::string>();
            status = statuses_[identifier];
            handler = handler_;
        }
        callHandler(identifier, status);
        return;
    }
    if (!message.contains("id") || !message["id"].is_number_integer()) return;
    std::lock_guard lock(mutex_);
    auto it = pending_.find(message["id"].get<long long>());
    if (it == pending_.end()) return;
    if (tookRequest(message)) {
        if (auto p = message.find("profile"); p != message.end()) noteProfile(*p);
        if (auto p = message.find("configuration"); p != message.end()) noteProfile(*p);
        if (auto p = message.find("profiles"); p != message.end() && p->is_array())
            for (const auto& view : *p)
                noteProfile(view);
    }
    it->second = message;
    changed_.notify_all();
}

json VpndClient::request(std::string_view name, json params, std::stop_token token) {
    if (token.stop_requested()) throw Cancelled();
    std::unique_lock lock(mutex_);
    auto connection = this->connection(lock);
    const long long id = nextId_++;
    pending_[id];
    lock.unlock();
    const std::string line = ipc::line(ipc::request(id, name, std::move(params)));
    if (line.size() > kDefaultMessageLimit) {
        // vpnd would answer it without its id, and the caller would wait for ever.
        lock.lock();
        pending_.erase(id);
        throw VPNError(VPNError::Code::configurationInvalid, "request too large for vpnd");
    }
    bool sent;
    {
        std::lock_guard write(connection->writeMutex);
        sent = writeAll(connection->fd, line);
    }
    lock.lock();
    if (sent) changed_.wait(lock, token, [&] { return pending_[id].has_value() || !connection->open; });
    auto reply = std::move(pending_[id]);
    pending_.erase(id);
    lock.unlock();
    if (!reply) {
        if (token.stop_requested()) throw Cancelled();
        throw VpndUnreachable("connection to vpnd lost");
    }
    if (!tookRequest(*reply)) throw refusalOf(*reply);
    return *reply;
}

std::string VpndClient::handoffFolder(std::stop_token token) {
    const json reply = request(op::handoffFolder, json::object(), token);
    const auto it = reply.find("path");
    if (it == reply.end() || !it->is_string() || !it->get_ref<const std::string&>().starts_with("/"))
        throw VPNError(VPNError::Code::configurationInvalid, "vpnd named no hand-off folder");
    return it->get<std::string>();
}

void VpndClient::callHandler(const std::string& identifier, const Status& status) {
    std::shared_ptr<StatusHandler> handler;
    {
        std::lock_guard lock(mutex_);
        handler = handler_;
    }
    std::lock_guard calling(handlerMutex_);
    if (handler && *handler && handler == handler_) (*handler)(identifier, status);
}

void VpndClient::setStatusHandler(StatusHandler handler) {
    const bool wanted = static_cast<bool>(handler);
    {
        // Waits for a call of the old handler that is under way, so its owner may go after this.
        std::lock_guard calling(handlerMutex_);
        std::lock_guard lock(mutex_);
        handler_ = std::make_shared<StatusHandler>(std::move(handler));
    }
    if (wanted && !reconnector_.joinable())
        reconnector_ = std::jthread([this](std::stop_token stop) { reconnectLoop(stop); });
}

void VpndClient::reconnectLoop(std::stop_token stop) {
    using namespace std::chrono_literals;
    std::unique_lock lock(mutex_);
    while (!stop.stop_requested()) {
        // A connection that never was is made by the first request; one that broke, here.
        if (!changed_.wait(lock, stop,
                           [&] { return connection_ && !connection_->open && connection_->told; }))
            return;
        lock.unlock();
        for (;;) {
            try {
                resubscribe(stop);
                break;
            } catch (const std::exception&) {
                // vpnd is not back yet (or went again at once): look again in a while.
                std::unique_lock pause(mutex_);
                if (changed_.wait_for(pause, stop, 250ms, [] { return false; }) || stop.stop_requested())
                    return;
            }
        }
        lock.lock();
    }
}

void VpndClient::resubscribe(std::stop_token stop) {
    std::map<std::string, Status> before;
    {
        std::lock_guard lock(mutex_);
        before = statuses_;
    }
    // A new connection subscribes before anything else; the loads bring the cache up to date.
    request(op::loadAll, json::object(), stop);
    try {
        request(op::personalLoad, json::object(), stop);
    } catch (const VpndUnreachable&) {
        throw;
    } catch (const VPNError&) {
        // A daemon without the personal configuration still serves the profiles.
    }
    std::map<std::string, Status> after;
    {
        std::lock_guard lock(mutex_);
        after = statuses_;
    }
    for (const auto& [identifier, status] : after) {
        const auto it = before.find(identifier);
        if (it == before.end() || it->second.status != status.status ||
            it->second.connectedDate != status.connectedDate)
            callHandler(identifier, status);
    }
}

VpndClient::Status VpndClient::status(const std::string& identifier) const {
    std::lock_guard lock(mutex_);
    auto it = statuses_.find(identifier);
    return it == statuses_.end() ? Status{} : it->second;
}

void VpndClient::forget(const std::string& identifier) {
    std::lock_guard lock(mutex_);
    statuses_.erase(identifier);
}

} // namespace vorka::netext
