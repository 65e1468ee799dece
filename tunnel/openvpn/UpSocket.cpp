/*
 * Collects one request line per connection and holds the connection open until its answer is
 * given. The driving loop watches listenFd() for accept() and the descriptors of reading() for
 * read(); an environment that read() returns has to be followed by answer() on the same
 * descriptor. connections_ owns the accepted descriptors, and its answered flag takes a connection
 * out of reading() once its line is whole.
 */
#include "tunnel/openvpn/UpSocket.h"

#include "tunnel/openvpn/UpSettings.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <sys/socket.h>
#include <system_error>
#include <unistd.h>

namespace vorka::tunnel {

namespace {
// Far above what a large push makes (1200 routes are some 150 KiB of environment).
constexpr size_t kMaxRequest = 4 * 1024 * 1024;
} // namespace

UpSocket::UpSocket(const std::string& path) {
    try {
        // The session folder gives it its mode and group once made.
        listen_ = ipc::UnixSocket::listenOn(path, {.mode = std::nullopt,
                                                   .group = std::nullopt,
                                                   .backlog = 4,
                                                   .blocking = ipc::UnixSocket::Blocking::no});
    } catch (const std::system_error& e) {
        throw std::runtime_error("cannot listen on the up socket: " + e.code().message());
    }
}

UpSocket::~UpSocket() {
    for (auto& [fd, connection] : connections_)
        ::close(fd);
}

std::vector<int> UpSocket::reading() const {
    std::vector<int> out;
    for (const auto& [fd, connection] : connections_)
        if (!connection.answered) out.push_back(fd);
    return out;
}

bool UpSocket::isReading(int fd) const {
    const auto it = connections_.find(fd);
    return it != connections_.end() && !it->second.answered;
}

void UpSocket::accept() {
    auto socket = listen_.accept();
    const auto peer = socket ? socket.peer() : std::nullopt;
    // An unset alsoHeard_ equals no uid, so until hear() is called only the process's own
    // effective user gets through.
    if (!peer || (peer->uid != ::geteuid() && peer->uid != alsoHeard_)) return;
    connections_[socket.release()] = {};
}

std::optional<UpSocket::Environment> UpSocket::read(int fd) {
    auto it = connections_.find(fd);
    if (it == connections_.end() || it->second.answered) return std::nullopt;
    auto& connection = it->second;
    char chunk[65536];
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return std::nullopt;
    // Zero is the peer's end, a negative value a real error. Either way a half-sent request is
    // dropped without an answer.
    if (n <= 0) {
        ::close(fd);
        connections_.erase(it);
        return std::nullopt;
    }
    // Too much is read to its end and refused with its reason, which the helper passes on.
    const std::string_view got(chunk, static_cast<size_t>(n));
    // The flag has to be tested as well: clearing the buffer brings its size back to zero, and
    // later chunks would otherwise be collected as a new request.
    if (connection.tooLarge || connection.buffer.size() + got.size() > kMaxRequest) {
        connection.tooLarge = true;
        connection.buffer.clear();
        if (got.find('\n') == std::string_view::npos) return std::nullopt;
        refusal_ =
            "the pushed settings are larger than " + std::to_string(kMaxRequest / 1024 / 1024) + " MiB";
        // answer() erases the connection, so `connection` and `it` must not be used after it.
        answer(fd, refusal_);
        return std::nullopt;
    }
    connection.buffer.append(got);
    const auto end = connection.buffer.find('\n');
    if (end == std::string::npos) return std::nullopt;
    connection.answered = true;
    try {
        return readUpRequest(std::string_view(connection.buffer).substr(0, end));
    } catch (const std::invalid_argument& e) {
        refusal_ = std::string("unreadable network settings: ") + e.what();
        answer(fd, refusal_);
        return std::nullopt;
    }
}

void UpSocket::answer(int fd, const std::optional<std::string>& error) {
    auto it = connections_.find(fd);
    if (it == connections_.end()) return;
    nlohmann::json reply{{"ok", !error}};
    if (error) reply["error"] = *error;
    // Error text can quote bytes that are not valid UTF-8. dump would throw on them by default,
    // before the connection is closed; replace substitutes them.
    const std::string text = reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    // If the helper has gone, MSG_NOSIGNAL turns the SIGPIPE that would end this process into a
    // failed send.
    [[maybe_unused]] auto n = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    ::close(fd);
    connections_.erase(it);
}

} // namespace vorka::tunnel
