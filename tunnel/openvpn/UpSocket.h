#pragma once

#include "platform/ipc/UnixSocket.h"

#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace vorka::tunnel {

// The socket the up helper calls back on: one connection per run of the helper, sending one JSON
// line {"environment": {...}} and waiting for {"ok": bool, "error": text} before openvpn goes on.
// Only this user's processes are heard; of the environment, only the keys the up command passes on.
// Not thread-safe: one loop drives it.
class UpSocket {
public:
    using Environment = std::map<std::string, std::string>;

    // Listens at `path` (a file left there is replaced); throws std::runtime_error.
    explicit UpSocket(const std::string& path);
    ~UpSocket(); // closes every connection, answered or not
    UpSocket(const UpSocket&) = delete;
    UpSocket& operator=(const UpSocket&) = delete;

    int listenFd() const { return listen_.fd(); }
    // The connections whose request has not been read whole yet.
    std::vector<int> reading() const;
    bool isReading(int fd) const;

    // Hears `user` too: the one openvpn becomes after its start.
    void hear(uid_t user) { alsoHeard_ = user; }
    // Takes one waiting connection, when it comes from this user (or the one heard too).
    void accept();
    // Reads what a connection sent; its environment once the request line is whole (then the
    // connection waits for its answer). A connection that ends is closed; one that sends too much,
    // or a line that is no request, is answered with the reason, which refusal() keeps.
    std::optional<Environment> read(int fd);
    const std::optional<std::string>& refusal() const { return refusal_; }
    // Answers a waiting connection and closes it; nothing when there is no such connection.
    void answer(int fd, const std::optional<std::string>& error);

private:
    struct Connection {
        std::string buffer;
        bool answered = false; // the request is read: it waits for the answer
        bool tooLarge = false;
    };
    ipc::UnixSocket listen_;
    std::map<int, Connection> connections_;
    std::optional<std::string> refusal_;
    std::optional<uid_t> alsoHeard_;
};

} // namespace vorka::tunnel
