#pragma once

#include "api/models/ServiceModel.h"
#include "api/operations/APIManager.h"
#include "platform/clock/Clock.h"
#include "platform/log/Log.h"
#include "tunnel/adapter/OpenVPNAdapter.h"
#include "tunnel/message/OpenVPNMessage.h"
#include "tunnel/provider/OpenVPNConnectStep.h"
#include "tunnel/provider/ProviderConfig.h"
#include "tunnel/provider/ProviderHost.h"
#include "tunnel/store/KeychainStorage.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

namespace vorka::tunnel {

// The packet-tunnel provider: reads its configuration, fetches its connection data from the API
// through its own APIManager and file-backed token storage, runs the connect loop, drives the
// OpenVPN adapter and answers the app's messages. One per process.
class PacketTunnelProvider final : public OpenVPNAdapterDelegate {
public:
    struct Environment {
        ProviderHost& host;
        api::APIManager& apiManager;
        std::shared_ptr<api::URLSession> session;
        std::function<std::unique_ptr<OpenVPNAdapter>()> makeAdapter;
        std::unique_ptr<ReachabilityTracker> reachability;
        std::function<std::optional<std::string>()> macAddress;
        std::string bundleIdentifier; // the provider's own
        Clock& clock = Clock::system();
        log::Logger& logger = log::Logger::shared();
    };

    explicit PacketTunnelProvider(Environment environment);
    ~PacketTunnelProvider() override;
    PacketTunnelProvider(const PacketTunnelProvider&) = delete;
    PacketTunnelProvider& operator=(const PacketTunnelProvider&) = delete;

    // ---- entries of the system ----
    // Blocks until the start has completed; returns the error the start failed with, if any.
    std::optional<std::string> startTunnel(const ProtocolConfiguration& protocol, std::stop_token stop = {});
    // After a start without error: blocks until the session that the connect loop started is up
    // (none: openvpn reported CONNECTED, so its settings are applied) or has failed (its error).
    // Returns at once when the loop started no session.
    std::optional<std::string> waitForSession(std::stop_token stop = {});
    void stopTunnel(int reason, std::function<void()> completion);
    // The encoded answer, or none when the request gets none.
    std::optional<std::string> handleAppMessage(const std::string& bytes);
    void sleep(const std::function<void()>& completion);
    void wake();

    // ---- used by the loop and the adapter bridge ----
    void log(const std::string& message);
    // The provider's settings from vpnd's start; none with `why` set when they cannot be used.
    std::optional<ProviderConfig> loadProviderConfig(const ProtocolConfiguration& protocol, std::string& why);
    void stopCompletely();
    void cancelTask();
    void runConnectLoop();

    // ---- the adapter's callbacks ----
    void applyNetworkSettings(std::optional<TunnelNetworkSettings> settings,
                              SettingsCompletion completion) override;
    void onAdapterEvent(int event, const std::optional<std::string>& message) override;
    void onAdapterError(const OpenVPNAdapterError& error) override;
    void onAdapterLogLine(const std::string& line) override;
    void onReachabilityChange(int status);

    // ---- state, as the app and tests see it ----
    std::optional<OpenVPNMessageResponse> status() const;
    bool reasserting() const;
    std::int64_t reconnectCount() const;
    std::optional<OpenVPNConnectStep::Snapshot> loopStep() const;

private:
    // One run of the connect loop and everything it alone writes.
    struct LoopRun {
        ProviderConfig config;
        OpenVPNConnectStep step;
        std::optional<api::ServiceModel> service;
        std::stop_source stop;
    };

    void runLoop(LoopRun& run);
    void runState(LoopRun& run, OpenVPNConnectState state, std::stop_token stop);
    // `reason`: what vpnd hears as the tunnel's end; none when it has heard already.
    void loopErrorPath(LoopRun& run, const std::string& description, std::optional<std::string> reason);
    void configureAdapter(const api::ConnectModel& connectInfo);
    void connectTunnel(const api::ConnectModel& connectInfo, OpenVPNConnectStep& step);
    OpenVPNAdapter& adapter();
    void endProcess();
    void setStatus(std::optional<OpenVPNMessageResponse> status);
    void setReasserting(bool reasserting);
    // Tells vpnd the flag as it is, unless another thread is telling it already.
    void tellReasserting();
    // The tunnel carries nothing until it reconnects or recovers (the event connected ends it).
    void reassert();
    enum class Session { none, starting, up, failed };
    void setSession(Session session, std::optional<std::string> error = std::nullopt);
    std::optional<std::string> readStatusFile();
    std::shared_ptr<KeychainStorage> keychain() const;

    Environment env_;
    log::CategoryLogger log_{env_.logger, "PacketTunnel.OpenVPN"};
    mutable std::mutex mutex_; // the shared fields below; never held across a blocking call
    std::optional<ProviderConfig> config_;
    std::optional<ProtocolConfiguration> protocol_;
    std::function<void()> stopHandler_;
    std::int64_t reconnectCount_ = 0;
    std::shared_ptr<LoopRun> task_;
    std::shared_ptr<LoopRun> lastRun_;
    // Idle from the first moment: a start slower than the app's first poll is still under way,
    // and no answer would cost the app a try.
    std::optional<OpenVPNMessageResponse> status_ = OpenVPNMessageResponse::idle();
    // What the status was before the session began to reconnect; CONNECTED brings it back.
    std::optional<OpenVPNMessageResponse> statusBeforeReconnecting_;
    std::optional<api::ConnectModel> connectInfo_;
    bool isNeedTerminated_ = false;
    bool reasserting_ = false;
    std::optional<bool> toldReasserting_; // what vpnd heard last
    bool tellingReasserting_ = false;     // a thread is telling it, outside the lock
    Session session_ = Session::none;
    std::optional<std::string> sessionError_;
    std::condition_variable_any sessionChanged_;
    std::shared_ptr<KeychainStorage> keychain_;
    // The settings last handed to vpnd, given again when the network comes back.
    std::optional<TunnelNetworkSettings> appliedSettings_;

    std::mutex adapterMutex_;
    std::unique_ptr<OpenVPNAdapter> adapter_;
};

} // namespace vorka::tunnel
