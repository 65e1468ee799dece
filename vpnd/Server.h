#pragma once

#include "platform/ipc/UnixSocket.h"
#include "platform/log/Log.h"
#include "platform/netext/LineBuffer.h"
#include "platform/netext/VpndProtocol.h"
#include "vpnd/EventLoop.h"
#include "vpnd/RefusalLog.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <sys/types.h>
#include <vector>

namespace vorka::vpnd {

struct Peer {
    uid_t uid = static_cast<uid_t>(-1);
    gid_t gid = static_cast<gid_t>(-1);
    std::vector<gid_t> groups;
    pid_t pid = 0;
};

class Server;

// One request being answered. Handlers may answer at once or keep the request and answer
// later from the loop; a request whose client has gone is answered into the void.
class Request {
public:
    const Peer& peer() const { return peer_; }
    const nlohmann::json& body() const { return body_; }

    void reply(nlohmann::json result = nlohmann::json::object()) const;
    void fail(int code, const std::string& message) const;
    // With the kind of failure, where vpnd knows it ("failure" in the error).
    void fail(int code, const std::string& message, std::optional<netext::FailureKind> failure) const;

private:
    friend class Server;
    Server* server_ = nullptr;
    std::uint64_t client_ = 0;
    nlohmann::json id_;
    Peer peer_;
    nlohmann::json body_;
};

struct ServerOptions {
    std::string socketPath;
    std::string group; // members of this group (and root) may talk to the daemon
    unsigned socketMode = 0660;
    std::size_t messageLimit = 256 * 1024;
    // Connections one user id may hold at once; more are answered with an error and closed, so
    // one member cannot use up the daemon's descriptors.
    std::size_t connectionsPerUser = 64;
    // Root's own helpers' channel (the resolver writer): root alone may connect, so no member can
    // crowd it. Empty: none.
    std::string rootSocketPath{};
};

// Listening sockets by the path each is bound to: those systemd passed (ListeningSockets.h).
using ListeningSockets = std::map<std::string, ipc::UnixSocket, std::less<>>;

// The app-facing socket: framing, peer checks, the table of operations and status events.
class Server {
public:
    using Handler = std::function<void(const Request&)>;

    Server(EventLoop& loop, ServerOptions options, log::Logger& logger);
    ~Server();

    // Listens on the sockets of `passed` bound to its paths, taking them out of it, and binds the
    // others itself; throws std::system_error.
    void listen(ListeningSockets& passed);
    void listen() {
        ListeningSockets none;
        listen(none);
    }
    // From now on connections wait in the socket: for the next daemon, where systemd holds it.
    void stopAccepting();
    // For a daemon that no other follows, ending its tunnels: root's helpers are still served, on
    // either socket (charon's updown, which waits for its answer as each tunnel ends, asks on the
    // one named when the tunnel was made), and others' new connections are closed unanswered,
    // until stopAccepting().
    void serveRootAlone();
    // `done` once the connections taken have nothing unread left to serve, or after a short while.
    void whenQuiet(std::function<void()> done);
    // Operations are looked up by their "op" text; modules register theirs here.
    void handle(std::string op, Handler handler);
    // Sends an event to every subscribed client of that user.
    void publish(uid_t owner, const nlohmann::json& event);
    // Holds back the user's further requests, on every connection, until as many resumes: for a
    // request answered from work done off the loop, so that the member's next request is served
    // after that answer, as if the work had been done in place. Other users are served meanwhile.
    void holdUser(uid_t uid);
    void resumeUser(uid_t uid);

private:
    friend class Request;
    struct Client {
        int fd = -1;
        Peer peer;
        netext::LineBuffer in;
        std::deque<std::string> out; // whole messages; the first one is sent from `sent` on
        std::size_t sent = 0;
        std::size_t queued = 0; // bytes of `out` not yet sent
        bool paused = false;    // its requests wait until it has read enough of the replies
        bool waiting = false;   // in its user's line for a turn: not watched for input meanwhile
        bool subscribed = false;
        explicit Client(std::size_t limit) : in(limit) {}
    };

    struct Listener {
        ipc::UnixSocket socket;
        std::string path;
        bool rootOnly = false;
        bool bound = false; // made here, so removed here; a passed one stays systemd's
    };
    void listenOn(Listener listener, ListeningSockets& passed, const ipc::UnixSocket::ListenOptions& options);
    void accept(std::size_t listener);
    bool quiet() const;
    struct QuietWait {
        std::function<void()> done;
        Clock::TimePoint until;
        bool wasQuiet = false;
    };
    void checkQuiet(const std::shared_ptr<QuietWait>& wait);
    void refuse(int fd, const Peer& peer);
    void pauseAccepting(int error);
    void resumeAccepting();
    void ready(std::uint64_t id, short revents);
    // Puts a client with input in its user's line; each round serves every user's first.
    void wait(std::uint64_t id);
    void scheduleRound();
    void serveRound();
    // One client's share of a round; true when it has more to be served.
    bool serveShare(std::uint64_t id);
    void dispatch(std::uint64_t id, const std::string& line);
    void faulted(uid_t uid, const std::string& what);
    bool allowed(const Peer& peer) const;
    void send(std::uint64_t id, const nlohmann::json& message);
    void flush(std::uint64_t id);
    void watchFor(const Client& client);
    void drop(std::uint64_t id);

    EventLoop& loop_;
    ServerOptions options_;
    log::Logger& logger_;
    log::CategoryLogger serverLog_{logger_, "vpnd.server"};
    std::optional<gid_t> groupId_;
    std::vector<Listener> listeners_;
    bool accepting_ = false;
    bool strangerLogged_ = false; // someone other than root reached root's socket
    bool rootAlone_ = false;
    EventLoop::TimerId acceptRetry_ = 0;
    RefusalLog refusals_{loop_, serverLog_};
    std::uint64_t nextClient_ = 1;
    std::map<std::uint64_t, Client> clients_;
    // Clients with input to serve, in line by user: a user gets one share a round however many
    // connections they hold, so one member's flood costs that member's own answers alone.
    std::map<uid_t, std::deque<std::uint64_t>> lines_;
    std::map<uid_t, int> held_; // users whose lines wait (holdUser)
    EventLoop::TimerId round_ = 0;
    EventLoop::TimerId quietCheck_ = 0;
    std::map<std::string, Handler, std::less<>> handlers_;
};

} // namespace vorka::vpnd
