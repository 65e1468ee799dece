#include "vpnd/Server.h"

#include "platform/ipc/JsonLine.h"
#include "platform/ipc/UnixSocket.h"
#include "platform/netext/VPNError.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/socket.h>
#include <system_error>
#include <unistd.h>

namespace vorka::vpnd {

using nlohmann::json;
using Code = netext::VPNError::Code;

namespace {
// A client's requests wait while more than this is queued for it, so that asking without
// reading cannot pile up answers in the daemon.
constexpr std::size_t kPauseAbove = 64 * 1024;
// What a client may leave unread behind the message it is being sent (events, late answers).
// A client that reads is never dropped however long its answers are; past this, it has stopped
// reading, and the daemon holds no more for it.
constexpr std::size_t kOutputLimit = 1024 * 1024;
// Once the system refuses a connection (no descriptors left), we try again after this, or as
// soon as a client goes.
constexpr auto kAcceptRetry = std::chrono::milliseconds(200);
// Connections taken per wake-up, so a stream of them cannot keep the loop from its clients.
constexpr int kAcceptBatch = 64;

Peer peerOf(const ipc::UnixSocket& socket) {
    Peer peer;
    if (const auto cred = socket.peer()) {
        peer.uid = cred->uid;
        peer.gid = cred->gid;
        peer.pid = cred->pid;
    }
    const int fd = socket.fd();
    std::vector<gid_t> groups(64);
    auto len = static_cast<socklen_t>(groups.size() * sizeof(gid_t));
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERGROUPS, groups.data(), &len) != 0) {
        // Groups that cannot be read count as none, never as a buffer of zeros (root's group).
        const bool larger = errno == ERANGE;
        if (larger) groups.resize(len / sizeof(gid_t));
        if (!larger || ::getsockopt(fd, SOL_SOCKET, SO_PEERGROUPS, groups.data(), &len) != 0) len = 0;
    }
    groups.resize(len / sizeof(gid_t));
    peer.groups = std::move(groups);
    return peer;
}

std::optional<gid_t> groupNamed(const std::string& name) {
    if (name.empty()) return std::nullopt;
    std::vector<char> buffer(16384);
    group g{};
    group* result = nullptr;
    if (::getgrnam_r(name.c_str(), &g, buffer.data(), buffer.size(), &result) != 0 || !result)
        return std::nullopt;
    return result->gr_gid;
}
} // namespace

void Request::reply(json result) const {
    server_->send(client_, ipc::reply(id_, std::move(result)));
}

void Request::fail(int code, const std::string& message) const {
    server_->send(client_, ipc::failure(id_, code, message));
}

Server::Server(EventLoop& loop, ServerOptions options, log::Logger& logger)
    : loop_(loop), options_(std::move(options)), logger_(logger) {
    groupId_ = groupNamed(options_.group);
    handle("subscribe", [this](const Request& request) {
        if (auto it = clients_.find(request.client_); it != clients_.end()) it->second.subscribed = true;
        request.reply();
    });
}

Server::~Server() {
    if (acceptRetry_) loop_.cancel(acceptRetry_);
    acceptRetry_ = 0;
    while (!clients_.empty())
        drop(clients_.begin()->first);
    if (listen_) {
        loop_.unwatch(listen_.fd());
        listen_.reset();
        ::unlink(options_.socketPath.c_str());
    }
}

void Server::listen() {
    if (!groupId_) serverLog_.error("group " + options_.group + " not found: only root is served");
    // A socket file left by an earlier run is stale: the unit starts one daemon at a time.
    listen_ = ipc::UnixSocket::listenOn(options_.socketPath, {.mode = options_.socketMode,
                                                              .group = groupId_,
                                                              .backlog = 64,
                                                              .blocking = ipc::UnixSocket::Blocking::no});
    loop_.watch(listen_.fd(), POLLIN, [this](short) { accept(); });
}

void Server::handle(std::string op, Handler handler) {
    handlers_[std::move(op)] = std::move(handler);
}

void Server::publish(uid_t owner, const json& event) {
    std::vector<std::uint64_t> targets;
    for (const auto& [id, client] : clients_)
        if (client.subscribed && client.peer.uid == owner && allowed(client.peer)) targets.push_back(id);
    for (auto id : targets)
        send(id, event);
}

void Server::accept() {
    for (int i = 0; i < kAcceptBatch; ++i) {
        auto socket = listen_.accept();
        if (!socket) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return;
            return pauseAccepting(errno);
        }
        acceptFailing_ = false;
        const Peer peer = peerOf(socket);
        const int fd = socket.release();
        const auto held = std::count_if(clients_.begin(), clients_.end(),
                                        [&](const auto& c) { return c.second.peer.uid == peer.uid; });
        if (static_cast<std::size_t>(held) >= options_.connectionsPerUser) {
            refuse(fd, peer);
            continue;
        }
        const auto id = nextClient_++;
        auto [it, _] = clients_.try_emplace(id, options_.messageLimit);
        it->second.fd = fd;
        it->second.peer = peer;
        loop_.watch(fd, POLLIN, [this, id](short revents) { ready(id, revents); });
    }
}

void Server::refuse(int fd, const Peer& peer) {
    const std::string line = json{{"id", nullptr},
                                  {"ok", false},
                                  {"error",
                                   {{"code", static_cast<int>(Code::configurationReadWriteFailed)},
                                    {"message", "too many connections"}}}}
                                 .dump() +
                             "\n";
    (void)::send(fd, line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    ::close(fd);
    if (refusedUsers_.insert(peer.uid).second)
        serverLog_.error("uid " + std::to_string(peer.uid) + " holds " +
                         std::to_string(options_.connectionsPerUser) + " connections; refusing more");
}

void Server::pauseAccepting(int error) {
    // The listening socket stays readable while we cannot take its connections: waking for it at
    // once again would spin. Stop watching it for a moment instead.
    if (!acceptFailing_)
        serverLog_.error(std::string("cannot accept connections: ") + std::strerror(error) +
                         "; trying again shortly");
    acceptFailing_ = true;
    loop_.setEvents(listen_.fd(), 0);
    if (!acceptRetry_)
        acceptRetry_ = loop_.after(kAcceptRetry, [this] {
            acceptRetry_ = 0;
            resumeAccepting();
        });
}

void Server::resumeAccepting() {
    if (acceptRetry_) loop_.cancel(acceptRetry_);
    acceptRetry_ = 0;
    loop_.setEvents(listen_.fd(), POLLIN);
}

bool Server::allowed(const Peer& peer) const {
    if (peer.uid == 0) return true;
    if (!groupId_) return false;
    return peer.gid == *groupId_ ||
           std::find(peer.groups.begin(), peer.groups.end(), *groupId_) != peer.groups.end();
}

void Server::ready(std::uint64_t id, short revents) {
    if (revents & POLLOUT) flush(id);
    auto it = clients_.find(id);
    if (it == clients_.end()) return;
    auto& client = it->second;
    if (client.paused) {
        // Not watched for input now: a hang-up would be reported again and again.
        if (revents & (POLLHUP | POLLERR)) return drop(id);
        if (client.queued > kPauseAbove) return;
        client.paused = false;
        watchFor(client);
        return readFrom(id);
    }
    if (revents & (POLLIN | POLLHUP | POLLERR)) readFrom(id);
}

void Server::readFrom(std::uint64_t id) {
    char buffer[16384];
    for (;;) {
        if (!dispatchBuffered(id)) return;
        auto it = clients_.find(id);
        if (it == clients_.end()) return;
        const ssize_t n = ::recv(it->second.fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        if (n <= 0) return drop(id);
        it->second.in.append(std::string_view(buffer, static_cast<size_t>(n)));
    }
}

bool Server::dispatchBuffered(std::uint64_t id) {
    std::string line;
    for (;;) {
        auto it = clients_.find(id);
        if (it == clients_.end()) return false;
        auto& client = it->second;
        if (client.queued > kPauseAbove) {
            client.paused = true;
            watchFor(client);
            return false;
        }
        const auto next = client.in.next(line);
        if (next == netext::LineBuffer::Next::none) return true;
        if (next == netext::LineBuffer::Next::oversized) {
            send(id,
                 ipc::failure(nullptr, static_cast<int>(Code::configurationInvalid), "message too large"));
            continue;
        }
        dispatch(id, line);
    }
}

void Server::dispatch(std::uint64_t id, const std::string& line) {
    Request request;
    request.server_ = this;
    request.client_ = id;
    request.id_ = nullptr;
    request.peer_ = clients_.at(id).peer;
    auto read = ipc::readRequest(line);
    request.id_ = std::move(read.id);
    if (!allowed(request.peer_)) {
        request.fail(static_cast<int>(Code::configurationReadWriteFailed), "permission denied");
        return;
    }
    if (read.op.empty()) {
        request.fail(static_cast<int>(Code::configurationInvalid),
                     read.error.empty() ? "malformed request" : "malformed request: " + read.error);
        return;
    }
    auto handler = handlers_.find(read.op);
    if (handler == handlers_.end()) {
        request.fail(static_cast<int>(Code::configurationInvalid), "unknown operation");
        return;
    }
    request.body_ = std::move(read.body);
    try {
        handler->second(request);
    } catch (const json::exception& e) {
        request.fail(static_cast<int>(Code::configurationInvalid),
                     std::string("malformed request: ") + e.what());
    }
}

void Server::send(std::uint64_t id, const json& message) {
    auto it = clients_.find(id);
    if (it == clients_.end()) return;
    auto& client = it->second;
    const std::size_t inFlight = client.out.empty() ? 0 : client.out.front().size() - client.sent;
    if (client.queued - inFlight > kOutputLimit) {
        serverLog_.error("client does not read its replies; dropped");
        return drop(id);
    }
    std::string text = ipc::line(message);
    client.queued += text.size();
    client.out.push_back(std::move(text));
    flush(id);
}

void Server::flush(std::uint64_t id) {
    auto it = clients_.find(id);
    if (it == clients_.end()) return;
    auto& client = it->second;
    while (!client.out.empty()) {
        const std::string& front = client.out.front();
        const ssize_t n =
            ::send(client.fd, front.data() + client.sent, front.size() - client.sent, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) break;
            return drop(id);
        }
        client.sent += static_cast<size_t>(n);
        client.queued -= static_cast<size_t>(n);
        if (client.sent == front.size()) {
            client.out.pop_front();
            client.sent = 0;
        }
    }
    watchFor(client);
}

void Server::watchFor(const Client& client) {
    // A paused client is woken by room to write; its requests are read once it has caught up.
    short events = client.paused ? POLLOUT : POLLIN;
    if (!client.out.empty()) events |= POLLOUT;
    loop_.setEvents(client.fd, events);
}

void Server::drop(std::uint64_t id) {
    auto it = clients_.find(id);
    if (it == clients_.end()) return;
    loop_.unwatch(it->second.fd);
    ::close(it->second.fd);
    refusedUsers_.erase(it->second.peer.uid);
    clients_.erase(it);
    // A descriptor came free: take the connections that have been waiting for one.
    if (acceptRetry_) resumeAccepting();
}

} // namespace vorka::vpnd
