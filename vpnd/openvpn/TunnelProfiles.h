#pragma once

#include "platform/log/Log.h"
#include "platform/netext/VpndProtocol.h"
#include "vpnd/ActiveUsers.h"
#include "vpnd/ConnectionState.h"
#include "vpnd/DiskWorker.h"
#include "vpnd/EventLoop.h"
#include "vpnd/NetworkConfigurators.h"
#include "vpnd/NetworkOwner.h"
#include "vpnd/ProfileStore.h"
#include "vpnd/RefusalLog.h"
#include "vpnd/Server.h"
#include "vpnd/SystemConfiguration.h"
#include "vpnd/openvpn/ProviderSession.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vorka::vpnd {

struct TunnelOptions {
    std::string providerPath;
    std::size_t messageLimit = 256 * 1024;
    Clock::Duration stopGrace = std::chrono::seconds(5);
    Clock::Duration messageTimeout = std::chrono::seconds(30);
    // The app's questions to one profile that wait for its provider (to begin, or to answer):
    // past either bound a question is refused at once.
    std::size_t queuedMessages = 32;
    std::size_t queuedBytes = 1024 * 1024;
    Clock::Duration onDemandFirstDelay = std::chrono::seconds(2);
    Clock::Duration onDemandMaxDelay = std::chrono::seconds(60);
    // What the providers get from the system rather than from the profile.
    SystemConfiguration system = SystemConfiguration::builtIn();
};

// The tunnel-provider profiles: their operations on the server, their connection status, and
// the provider runs that carry them. A user's run counts among the active users until its
// provider has gone and its settings are out.
class TunnelProfiles {
public:
    TunnelProfiles(EventLoop& loop, Server& server, ActiveUsers& users, ProfileStore& store,
                   TunnelOptions options, NetworkConfiguratorFactory networkFactory, log::Logger& logger);
    ~TunnelProfiles();

    // Stops every provider; calls done once none is left.
    void shutdown(std::function<void()> done);

    // Relayed to every running provider.
    void aboutToSleep();
    void wokeUp();

private:
    struct Run {
        std::string identifier;
        uid_t owner = 0; // told of the run's end even when its profile has gone
        std::unique_ptr<net::NetworkConfigurator> network;
        std::unique_ptr<ProviderSession> session;
        bool reasserting = false; // the provider's word
        bool broken = false;      // its routing held, and something of it could not be put back
    };
    struct Entry : ConnectionState {
        StoredProfile stored;
        Run* run = nullptr;
        EventLoop::TimerId onDemandTimer = 0;
        // Why the provider refused this configuration on its last run, until the next start.
        std::optional<std::string> refusal;
        // Why the provider gave up on its last run (a server that does not answer), likewise.
        std::optional<std::string> cancelError;
        // What kind of failure that was, where the provider or vpnd's own settings knew it.
        std::optional<netext::FailureKind> cancelKind;
        // Started while another tunnel held the network (see NetworkOwner): begins with these
        // once that one has gone. The app's questions meanwhile wait for the provider, as many
        // and as large as the bounds below allow.
        nlohmann::json waitingOptions;
        std::vector<std::pair<std::string, Request>> waitingMessages;
        std::size_t waitingBytes = 0;
    };

    void loadAll(const Request& request);
    void load(const Request& request);
    void save(const Request& request);
    // The rest of a save, once the profile is on disk.
    void saved(const Request& request, StoredProfile stored);
    void remove(const Request& request);
    void start(const Request& request);
    void stop(const Request& request);
    void sendMessage(const Request& request);

    // The caller's own profile named by the request, or none after an error reply.
    Entry* owned(const Request& request);
    nlohmann::json view(const Entry& entry) const;
    void setStatus(Entry& entry, netext::VPNStatus status);
    // Connected, or reasserting while the provider reasserts or its routing is not whole.
    void showUp(Entry& entry, const Run& run);
    // Throws std::system_error when the provider cannot be started.
    // onDemand: for the on-demand rule, not the owner's request.
    void startRun(Entry& entry, const nlohmann::json& options, bool onDemand = false);
    void stopRun(Entry& entry, netext::provider::StopReason reason);
    Entry* entryOf(const Run* run);
    void runEnded(Run* run);
    // Logs what fails; a failed revert leaves its record for the next start.
    void revertNetwork(Run& run);
    void considerOnDemand(Entry& entry);
    void cancelOnDemand(Entry& entry);
    // The network is taken by one run at a time (see NetworkOwner).
    static std::string keyOf(const std::string& identifier);
    Entry* entryOfKey(const std::string& key);
    bool waiting(const Entry& entry) const;
    std::vector<ActiveUsers::Holder> holders() const;
    void end(const std::string& key, const std::string& reason);
    // A start's turn (at once, or once the network is free): its provider begins and gets the
    // questions that waited; throws as startRun.
    void beginWaiting(const std::string& key);
    // Back to disconnected; the questions that waited fail with `reason`.
    void dropWaiting(Entry& entry, const std::string& reason = "the tunnel is not running");
    void flushWaiting(Entry& entry);

    EventLoop& loop_;
    Server& server_;
    ActiveUsers& users_;
    ProfileStore& store_;
    TunnelOptions options_;
    NetworkConfiguratorFactory networkFactory_;
    log::Logger& logger_;
    log::CategoryLogger networkLog_{logger_, "vpnd.network"};
    log::CategoryLogger providerLog_{logger_, "vpnd.provider"};
    RefusalLog refusals_{loop_, providerLog_};
    log::CategoryLogger storeLog_{logger_, "vpnd.store"};
    std::map<std::string, Entry> entries_;
    std::map<Run*, std::unique_ptr<Run>> runs_;
    NetworkOwner network_;
    bool shuttingDown_ = false;
    std::function<void()> shutdownDone_;
    LoopPoster poster_{loop_};
    DiskWorker disk_{poster_}; // last: its thread goes first
};

} // namespace vorka::vpnd
