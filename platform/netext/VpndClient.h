#pragma once

#include "platform/netext/VpndProtocol.h"
#include "platform/netext/VpndReply.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace vorka::netext {

// The app's connection to vorka-vpnd. Requests block until their reply; the connection is made
// on first use and made again after it broke. Status events keep a per-profile cache current
// and are handed to the status handler on the connection's reader thread, which must not call
// back into the client (post to another thread instead). While a handler is set, a connection
// that broke (vpnd restarted) is made again in the background: events resume, and the handler
// hears of every status that changed meanwhile. A connection vpnd closed means its providers' runs
// have ended with it: each tunnel profile that was not down reads disconnected at once, handler
// included, until vpnd says otherwise (the personal IKEv2 configuration, whose tunnel charon keeps,
// waits for vpnd's word).
class VpndClient {
public:
    using Status = VpndStatus;
    using StatusHandler = std::function<void(const std::string& identifier, const Status& status)>;
    // Makes a connection to the socket at the path: a connected descriptor the client then owns;
    // throws std::system_error.
    using Connector = std::function<int(const std::string& path)>;

    explicit VpndClient(std::string socketPath = std::string(kDefaultSocketPath));
    // Connects through `connector` (tests: as another user) rather than as this process.
    VpndClient(std::string socketPath, Connector connector);
    ~VpndClient();
    VpndClient(const VpndClient&) = delete;
    VpndClient& operator=(const VpndClient&) = delete;

    // The shared client's socket: VORKA_VPND_SOCKET when it names an absolute path (a vpnd
    // started by hand, as the demo does), else the installed daemon's.
    static std::string defaultSocketPath();
    // The process's one connection to vpnd, which pushes its status reports down it.
    static std::shared_ptr<VpndClient> shared();

    // Throws VPNError for an error reply, VpndUnreachable when vpnd cannot be reached or the
    // connection breaks before the reply, Cancelled when the token is stopped.
    nlohmann::json request(std::string_view op, nlohmann::json params = nlohmann::json::object(),
                           std::stop_token token = {});

    // This user's token hand-off folder, which vpnd makes or mends on every call; throws as
    // request().
    std::string handoffFolder(std::stop_token token = {});

    // Once it returns, the previous handler is not running and will not run again.
    void setStatusHandler(StatusHandler handler);
    Status status(const std::string& identifier) const;
    void forget(const std::string& identifier);

private:
    struct Connection;
    std::shared_ptr<Connection> connection(std::unique_lock<std::mutex>& lock);
    void readLoop(Connection* connection);
    // vpnd closed the connection: no provider of its runs any more. Marks every tunnel profile that
    // was not down as disconnected and returns those; under the lock.
    std::vector<std::pair<std::string, Status>> lost();
    void received(const std::string& line);
    void noteProfile(const nlohmann::json& view);
    void callHandler(const std::string& identifier, const Status& status);
    // While a handler is set: waits for the connection to break, then makes it again.
    void reconnectLoop(std::stop_token stop);
    void resubscribe(std::stop_token stop);

    std::string socketPath_;
    Connector connector_;
    mutable std::mutex mutex_;
    std::condition_variable_any changed_;
    std::shared_ptr<Connection> connection_;
    long long nextId_ = 1;
    std::map<long long, std::optional<nlohmann::json>> pending_;
    std::map<std::string, Status> statuses_;
    std::mutex handlerMutex_; // held while the handler runs
    std::shared_ptr<StatusHandler> handler_;
    std::jthread reconnector_; // last: stopped and joined first
};

} // namespace vorka::netext
