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
#include <memory>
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
// A client's share of a round: this many requests or this many bytes of them (one at least,
// however long), read with one read at most. Far below what one client may send, so a round
// serving every user in line stays short.
constexpr int kRequestsPerShare = 16;
constexpr std::size_t kBytesPerShare = 64 * 1024;
// A stopping daemon serves what its clients sent for at most this long; what comes later waits
// in the socket for the next one.
constexpr auto kQuietBound = std::chrono::seconds(2);
constexpr auto kQuietCheck = std::chrono::milliseconds(20);
// What of an exception's text a reply or the log repeats: nlohmann's quotes the request's bytes.
constexpr std::size_t kReasonShown = 200;

std::string shortened(std::string text) {
    if (text.size() > kReasonShown) text = text.substr(0, kReasonShown) + "...";
    return text;
}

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

void Request::fail(int code, const std::string& message, std::optional<netext::FailureKind> failure) const {
    auto answer = ipc::failure(id_, code, message);
    if (failure) answer["error"]["failure"] = netext::failureKindName(*failure);
    server_->send(client_, answer);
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
    if (round_) loop_.cancel(round_);
    if (quietCheck_) loop_.cancel(quietCheck_);
    while (!clients_.empty())
        drop(clients_.begin()->first);
    for (auto& listener : listeners_) {
        if (accepting_) loop_.unwatch(listener.socket.fd());
        listener.socket.reset();
        if (listener.bound) ::unlink(listener.path.c_str());
    }
}

void Server::listen(ListeningSockets& passed) {
    if (!groupId_) serverLog_.error("group " + options_.group + " not found: only root is served");
    listenOn({.socket = {}, .path = options_.socketPath}, passed,
             {.mode = options_.socketMode, .group = groupId_, .backlog = 64});
    if (!options_.rootSocketPath.empty())
        listenOn({.socket = {}, .path = options_.rootSocketPath, .rootOnly = true}, passed,
                 {.mode = 0600, .group = std::nullopt, .backlog = 64});
    accepting_ = true;
    for (std::size_t i = 0; i < listeners_.size(); ++i)
        loop_.watch(listeners_[i].socket.fd(), POLLIN, [this, i](short) { accept(i); });
}

void Server::listenOn(Listener listener, ListeningSockets& passed,
                      const ipc::UnixSocket::ListenOptions& options) {
    if (const auto it = passed.find(listener.path); it != passed.end()) {
        // systemd made it with the unit's mode and group, and keeps it while no daemon runs.
        listener.socket = std::move(it->second);
        passed.erase(it);
        const int fd = listener.socket.fd();
        if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK) != 0 ||
            ::fcntl(fd, F_SETFD, FD_CLOEXEC) != 0)
            throw std::system_error(errno, std::generic_category(), "cannot take " + listener.path);
    } else {
        // A socket file left by an earlier run is stale: the unit starts one daemon at a time.
        listener.socket = ipc::UnixSocket::listenOn(listener.path, options);
        listener.bound = true;
    }
    listeners_.push_back(std::move(listener));
}

void Server::serveRootAlone() {
    rootAlone_ = true;
}

void Server::stopAccepting() {
    if (!accepting_) return;
    accepting_ = false;
    if (acceptRetry_) loop_.cancel(acceptRetry_);
    acceptRetry_ = 0;
    for (const auto& listener : listeners_)
        loop_.unwatch(listener.socket.fd());
}

bool Server::quiet() const {
    if (!lines_.empty()) return false;
    for (const auto& [id, client] : clients_) {
        if (client.paused || !client.out.empty()) return false;
        pollfd p{client.fd, POLLIN, 0};
        if (::poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) return false;
    }
    return true;
}

void Server::whenQuiet(std::function<void()> done) {
    checkQuiet(std::make_shared<QuietWait>(QuietWait{std::move(done), loop_.clock().now() + kQuietBound}));
}

void Server::checkQuiet(const std::shared_ptr<QuietWait>& wait) {
    quietCheck_ = 0;
    // Quiet at two looks in a row: a client that connected just before the stop has sent its
    // request by the second.
    const bool now = quiet();
    if ((wait->wasQuiet && now) || loop_.clock().now() >= wait->until) return wait->done();
    wait->wasQuiet = now;
    quietCheck_ = loop_.after(kQuietCheck, [this, wait] { checkQuiet(wait); });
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

void Server::accept(std::size_t listener) {
    for (int i = 0; i < kAcceptBatch; ++i) {
        auto socket = listeners_[listener].socket.accept();
        if (!socket) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return;
            return pauseAccepting(errno);
        }
        const Peer peer = peerOf(socket);
        const bool rootOnly = listeners_[listener].rootOnly;
        if ((rootOnly || rootAlone_) && peer.uid != 0) {
            if (rootOnly && !std::exchange(strangerLogged_, true))
                serverLog_.error("uid " + std::to_string(peer.uid) + " reached root's socket " +
                                 listeners_[listener].path + "; its folder or mode lets others in");
            continue;
        }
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
    refusals_.write(log::Level::error, "connections", peer.uid,
                    "uid " + std::to_string(peer.uid) + " holds " +
                        std::to_string(options_.connectionsPerUser) + " connections; refusing more");
}

void Server::pauseAccepting(int error) {
    // The listening socket stays readable while we cannot take its connections: waking for it at
    // once again would spin. Stop watching it for a moment instead.
    refusals_.write(log::Level::error, "accept", static_cast<uid_t>(-1),
                    std::string("cannot accept connections: ") + std::strerror(error) +
                        "; trying again shortly");
    for (const auto& listener : listeners_)
        loop_.setEvents(listener.socket.fd(), 0);
    if (!acceptRetry_)
        acceptRetry_ = loop_.after(kAcceptRetry, [this] {
            acceptRetry_ = 0;
            resumeAccepting();
        });
}

void Server::resumeAccepting() {
    if (acceptRetry_) loop_.cancel(acceptRetry_);
    acceptRetry_ = 0;
    if (!accepting_) return;
    for (const auto& listener : listeners_)
        loop_.setEvents(listener.socket.fd(), POLLIN);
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
        return wait(id);
    }
    if (revents & (POLLIN | POLLHUP | POLLERR)) wait(id);
}

void Server::wait(std::uint64_t id) {
    auto& client = clients_.at(id);
    if (client.waiting) return;
    client.waiting = true;
    watchFor(client);
    lines_[client.peer.uid].push_back(id);
    scheduleRound();
}

void Server::holdUser(uid_t uid) {
    ++held_[uid];
}

void Server::resumeUser(uid_t uid) {
    const auto it = held_.find(uid);
    if (it == held_.end() || --it->second > 0) return;
    held_.erase(it);
    scheduleRound();
}

void Server::scheduleRound() {
    // A round for held users alone would come round at once, again and again.
    const bool due = std::any_of(lines_.begin(), lines_.end(),
                                 [&](const auto& line) { return !held_.contains(line.first); });
    if (round_ || !due) return;
    round_ = loop_.soon([this] {
        round_ = 0;
        serveRound();
        // Those still in line, a user's other connections among them, are served next round.
        scheduleRound();
    });
}

void Server::serveRound() {
    std::vector<uid_t> users;
    for (const auto& [uid, line] : lines_)
        if (!held_.contains(uid)) users.push_back(uid);
    for (const uid_t uid : users) {
        // A request served earlier in the round may have dropped clients, and with them a line.
        const auto line = lines_.find(uid);
        if (line == lines_.end()) continue;
        const auto id = line->second.front();
        line->second.pop_front();
        if (line->second.empty()) lines_.erase(line);
        clients_.at(id).waiting = false;
        // Back in line at once while it has more; otherwise watched for input again.
        if (serveShare(id))
            wait(id);
        else if (auto it = clients_.find(id); it != clients_.end())
            watchFor(it->second);
    }
}

bool Server::serveShare(std::uint64_t id) {
    std::string line;
    int served = 0;
    std::size_t bytes = 0;
    bool read = false;
    for (;;) {
        auto it = clients_.find(id);
        if (it == clients_.end()) return false;
        auto& client = it->second;
        if (client.queued > kPauseAbove) {
            client.paused = true;
            return false;
        }
        if (served == kRequestsPerShare || bytes >= kBytesPerShare) return true;
        const auto next = client.in.next(line);
        if (next == netext::LineBuffer::Next::none) {
            // One read a share, and only once what was read before is served: what a client has
            // sent and we have not served stays in its socket, not in our memory.
            if (read) return false;
            read = true;
            char buffer[16384];
            ssize_t n;
            do
                n = ::recv(client.fd, buffer, sizeof buffer, 0);
            while (n < 0 && errno == EINTR);
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
            if (n <= 0) {
                drop(id);
                return false;
            }
            client.in.append(std::string_view(buffer, static_cast<size_t>(n)));
            continue;
        }
        ++served;
        if (next == netext::LineBuffer::Next::oversized) {
            send(id,
                 ipc::failure(nullptr, static_cast<int>(Code::configurationInvalid), "message too large"));
            continue;
        }
        bytes += line.size();
        const uid_t uid = client.peer.uid;
        dispatch(id, line);
        // Its answer comes from work off the loop: the rest waits in line for it.
        if (held_.contains(uid)) return clients_.contains(id);
    }
}

void Server::dispatch(std::uint64_t id, const std::string& line) {
    Request request;
    request.server_ = this;
    request.client_ = id;
    request.id_ = nullptr;
    request.peer_ = clients_.at(id).peer;
    const bool member = allowed(request.peer_);
    const auto refuse = [&](Code code, const std::string& message) {
        request.fail(static_cast<int>(member ? code : Code::configurationReadWriteFailed),
                     member ? message : "permission denied");
    };
    // Whatever a request makes throw is answered, under its id once that is read, and the loop
    // serves on: nothing a client sends may end the daemon.
    bool handling = false;
    try {
        auto read = ipc::readRequest(line);
        request.id_ = std::move(read.id);
        if (!member) return refuse(Code::configurationReadWriteFailed, "permission denied");
        if (read.op.empty())
            return refuse(Code::configurationInvalid,
                          read.error.empty() ? "malformed request" : "malformed request: " + read.error);
        auto handler = handlers_.find(read.op);
        if (handler == handlers_.end()) return refuse(Code::configurationInvalid, "unknown operation");
        request.body_ = std::move(read.body);
        handling = true;
        handler->second(request);
    } catch (const json::exception& e) {
        // A handler reads the fields it needs with nlohmann's checks: a missing or mistyped one
        // is the request's fault. The reader itself never throws; if it does, we want to know.
        if (!handling) faulted(request.peer_.uid, std::string("reading a request: ") + e.what());
        refuse(Code::configurationInvalid, "malformed request: " + shortened(e.what()));
    } catch (const std::exception& e) {
        faulted(request.peer_.uid,
                std::string(handling ? "serving a request: " : "reading a request: ") + e.what());
        refuse(Code::configurationReadWriteFailed, "the request could not be served");
    } catch (...) {
        faulted(request.peer_.uid, "an unknown exception");
        refuse(Code::configurationReadWriteFailed, "the request could not be served");
    }
}

void Server::faulted(uid_t uid, const std::string& what) {
    // A member may send such requests as fast as it likes.
    refusals_.write(log::Level::error, "fault", uid,
                    "request of uid " + std::to_string(uid) + " failed, " + shortened(what));
}

void Server::send(std::uint64_t id, const json& message) {
    auto it = clients_.find(id);
    if (it == clients_.end()) return;
    auto& client = it->second;
    const std::size_t inFlight = client.out.empty() ? 0 : client.out.front().size() - client.sent;
    if (client.queued - inFlight > kOutputLimit) {
        refusals_.write(log::Level::error, "unread", client.peer.uid,
                        "a client of uid " + std::to_string(client.peer.uid) +
                            " does not read its replies; dropped");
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
    // One in line is served in its turn, not by its input.
    short events = client.paused ? POLLOUT : client.waiting ? 0 : POLLIN;
    if (!client.out.empty()) events |= POLLOUT;
    loop_.setEvents(client.fd, events);
}

void Server::drop(std::uint64_t id) {
    auto it = clients_.find(id);
    if (it == clients_.end()) return;
    if (it->second.waiting) {
        auto line = lines_.find(it->second.peer.uid);
        std::erase(line->second, id);
        if (line->second.empty()) lines_.erase(line);
    }
    loop_.unwatch(it->second.fd);
    ::close(it->second.fd);
    clients_.erase(it);
    // A descriptor came free: take the connections that have been waiting for one.
    if (acceptRetry_) resumeAccepting();
}

} // namespace vorka::vpnd
