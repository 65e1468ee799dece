#include "tunnel/provider/PacketTunnelProvider.h"

#include "api/transport/URLSession.h"
#include "platform/netext/ProviderProtocol.h"
#include "platform/netext/TunnelProfile.h"
#include "tunnel/OpenVPNConfig.h"

#include <stdexcept>
#include <utility>

namespace vorka::tunnel {

using namespace std::chrono_literals;
using api::APIVersion;
using S = OpenVPNConnectState;

namespace {

constexpr auto versionWait = 3s;
constexpr auto resetWait = 5s;
constexpr auto reconnectDelay = 3000ms;

// The engine refused the server's profile itself (not the credentials).
struct ProfileRefused : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::string serviceCallFailed(const std::string& description) {
    return std::string(netext::provider::reason::serviceCallFailed) + description;
}

std::optional<std::string> textEntry(const nlohmann::json& config, const char* key) {
    const auto it = config.find(key);
    if (it == config.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

} // namespace

PacketTunnelProvider::PacketTunnelProvider(Environment environment) : env_(std::move(environment)) {}

PacketTunnelProvider::~PacketTunnelProvider() {
    // A provider never goes quietly: its own stop (reason 16, "provider disabled") ends the session
    // and the process.
    stopTunnel(16, {});
}

// ---- log and configuration ----

void PacketTunnelProvider::log(const std::string& message) {
    {
        std::lock_guard lock(mutex_);
        if (!config_ || !config_->isDebugMode) return;
    }
    log_.debug("[Log] " + message);
}

std::optional<ProviderConfig> PacketTunnelProvider::loadProviderConfig(const ProtocolConfiguration& protocol,
                                                                       std::string& why) {
    if (!protocol.providerConfiguration || !protocol.providerConfiguration->is_object()) {
        log("!!!!PacketTunnelProvider - startTunnel - config Need");
        why = "the profile has no provider configuration";
        return std::nullopt;
    }
    const nlohmann::json& c = *protocol.providerConfiguration;
    ProviderConfig config;
    if (auto it = c.find("isDebugMode"); it != c.end() && it->is_boolean())
        config.isDebugMode = it->get<bool>();
    if (auto it = c.find("isSystemextension"); it != c.end() && it->is_boolean())
        config.isSystemextension = it->get<bool>();
    if (auto it = c.find("secAutoConnect"); it != c.end() && it->is_number_integer()) {
        config.secAutoConnect = it->get<std::int64_t>();
        log("!!!! IS AUTO CONNECT Seconde: " + std::to_string(config.secAutoConnect));
    }
    if (auto it = c.find(kCryptionKeyEntry); it != c.end()) {
        if (auto bytes = netext::dataOf(*it))
            config.cryptionKey = crypto::Bytes(bytes->begin(), bytes->end());
    }
    const auto subID = textEntry(c, "subID");
    const auto appName = textEntry(c, "appName");
    const auto os = textEntry(c, "os");
    const auto platform = os ? api::fromRawValue<api::OSPlatform>(*os) : std::nullopt;
    // The API and the hand-off folder come from vpnd, whatever the profile says: its "baseURL"
    // entry would let a member send root to a server of their choosing.
    const bool systemSettings =
        netext::provider::isHttpsBaseURL(protocol.apiBaseURL) && !protocol.handoffFolder.empty();
    if (!systemSettings) log_.error("refused: vpnd gave no https API base URL or no hand-off folder");
    if (!protocol.serverAddress || !subID || !appName || !platform || !systemSettings) {
        log("!!!!PacketTunnelProvider - startTunnel - Need Setting");
        // Names only: the values are the member's.
        std::string missing;
        const auto lacks = [&](bool absent, const char* what) {
            if (absent) missing += (missing.empty() ? "" : ", ") + std::string(what);
        };
        lacks(!protocol.serverAddress, "the server address");
        lacks(!subID, "\"subID\"");
        lacks(!appName, "\"appName\"");
        lacks(!platform, "a known \"os\"");
        why = missing.empty() ? "vpnd gave no https API base URL or no hand-off folder"
                              : "the profile lacks " + missing;
        return std::nullopt;
    }
    config.serverAddress = *protocol.serverAddress;
    config.subID = *subID;
    config.appName = *appName;
    config.baseURL = protocol.apiBaseURL;
    config.os = *platform;
    return config;
}

// ---- start, stop, sleep, wake ----

std::optional<std::string> PacketTunnelProvider::startTunnel(const ProtocolConfiguration& protocol,
                                                             std::stop_token stop) {
    std::string unreadable;
    const auto config = loadProviderConfig(protocol, unreadable);
    {
        std::lock_guard lock(mutex_);
        config_ = config;
        protocol_ = protocol;
        if (!keychain_)
            keychain_ =
                std::make_shared<KeychainStorage>(protocol.handoffFolder, protocol.profileOwner, env_.logger);
    }
    if (!config) {
        // The same profile reads the same way on every start: vpnd must not start it again on
        // demand, and the member learns why.
        const std::string reason =
            std::string(netext::provider::reason::configurationUnreadable) + unreadable;
        log_.warning(reason);
        env_.host.refuseConfiguration(reason);
        return std::nullopt;
    }

    const auto store = keychain();
    store->configure(config->appName, "group." + parentBundleIdentifier(env_.bundleIdentifier),
                     config->cryptionKey, config->isDebugMode);
    const std::string refreshToken = store->loadRefreshToken().value_or("");
    env_.apiManager.configure(config->baseURL, std::nullopt, refreshToken, env_.session, config->os,
                              config->isDebugMode, store);

    const auto previous = store->readStatus();
    log("OpenVPN Prev Connect Loop Status: " + previous.value_or(""));
    // An earlier run that gave up for good holds off the on-demand rule until the owner connects
    // again; the owner's own start begins afresh.
    if (previous && api::fromRawValue<OpenVPNConnectStatus>(*previous) == OpenVPNConnectStatus::stop) {
        if (protocol.onDemand) {
            setStatus(OpenVPNMessageResponse::stop());
            env_.host.cancelTunnelWithError(std::nullopt);
            return std::nullopt;
        }
        log_.info("the stop an earlier run left is cleared: the owner asked for this start");
    }

    store->writeStatus(std::string(api::rawValue(OpenVPNConnectStatus::idle)));
    setReasserting(true);
    setStatus(OpenVPNMessageResponse::idle());

    try {
        env_.apiManager.fetchAppVersion(APIVersion::v1, stop);
    } catch (const std::exception& e) {
        return serviceCallFailed(e.what());
    }
    try {
        env_.clock.sleepFor(stop, versionWait);
    } catch (const Cancelled&) {
        // The loop still runs: it fetches everything the session needs itself.
    }

    runConnectLoop();
    setReasserting(false);
    return std::nullopt;
}

std::optional<std::string> PacketTunnelProvider::waitForSession(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    sessionChanged_.wait(lock, stop, [this] { return session_ != Session::starting; });
    if (session_ == Session::failed) return sessionError_.value_or("the session ended before it was up");
    return std::nullopt;
}

void PacketTunnelProvider::setSession(Session session, std::optional<std::string> error) {
    {
        std::lock_guard lock(mutex_);
        // Only a session on its way up is waited for; later events change nothing here.
        if (session != Session::starting && session_ != Session::starting) return;
        session_ = session;
        sessionError_ = std::move(error);
    }
    sessionChanged_.notify_all();
}

void PacketTunnelProvider::stopTunnel(int reason, std::function<void()> completion) {
    log("🛑 stopTunnel = " + std::to_string(reason));
    setStatus(OpenVPNMessageResponse::disconnected());
    {
        std::lock_guard lock(mutex_);
        stopHandler_ = std::move(completion);
    }
    if (env_.reachability && env_.reachability->isTracking()) env_.reachability->stopTracking();
    adapter().disconnect();
    env_.host.setTunnelNetworkSettings(std::nullopt, {});
    endProcess();
}

void PacketTunnelProvider::sleep(const std::function<void()>& completion) {
    log("sleep");
    if (completion) completion();
}

void PacketTunnelProvider::wake() {
    log("wake");
    const auto text = readStatusFile();
    log("OpenVPN Connect Loop Status: " + text.value_or(""));
    if (text && api::fromRawValue<OpenVPNConnectStatus>(*text) == OpenVPNConnectStatus::stop)
        env_.host.cancelTunnelWithError(std::nullopt);
}

void PacketTunnelProvider::stopCompletely() {
    log("🛑 완전 중지, 재시작 X 🛑");
    setStatus(OpenVPNMessageResponse::stop());
    if (const auto store = keychain())
        store->writeStatus(std::string(api::rawValue(OpenVPNConnectStatus::stop)));
    env_.host.cancelTunnelWithError(std::nullopt);
}

void PacketTunnelProvider::cancelTask() {
    log("🛑 Cancel Task");
    std::lock_guard lock(mutex_);
    if (task_) task_->stop.request_stop();
    task_.reset();
}

void PacketTunnelProvider::endProcess() {
    setSession(Session::failed, "the provider is ending");
    // The engine's process must not outlive ours.
    {
        std::lock_guard lock(adapterMutex_);
        if (adapter_) adapter_->disconnect();
    }
    env_.host.exitProcess(0);
}

// ---- app messages ----

std::optional<std::string> PacketTunnelProvider::handleAppMessage(const std::string& bytes) {
    OpenVPNMessageRequest request;
    try {
        request = decodeRequest(bytes);
    } catch (const std::exception&) {
        log("handleAppMessage parsing error");
        return std::nullopt;
    }
    log("handleAppMessage: " + std::string(api::rawValue(request)));
    switch (request) {
    case OpenVPNMessageRequest::status: {
        const auto current = status();
        if (!current) return std::nullopt;
        return encodeResponse(*current);
    }
    case OpenVPNMessageRequest::resume:
        adapter().resume();
        return std::nullopt;
    case OpenVPNMessageRequest::pause:
        adapter().pause("App Request to Pause");
        return std::nullopt;
    case OpenVPNMessageRequest::connectInfo: {
        std::optional<api::ConnectModel> info;
        {
            std::lock_guard lock(mutex_);
            info = connectInfo_;
        }
        if (!info) return std::nullopt;
        return encodeResponse(OpenVPNMessageResponse::connectInfo(*info));
    }
    case OpenVPNMessageRequest::kill:
        adapter().disconnect();
        endProcess();
        return std::nullopt;
    }
    return std::nullopt;
}

// ---- the connect loop ----

void PacketTunnelProvider::runConnectLoop() {
    std::optional<ProviderConfig> config;
    std::optional<ProtocolConfiguration> protocol;
    {
        std::lock_guard lock(mutex_);
        if (task_) return;
        config = config_;
        protocol = protocol_;
    }
    std::string unreadable; // a start without settings has said why already
    if (!config) config = loadProviderConfig(protocol.value_or(ProtocolConfiguration{}), unreadable);
    if (!config) {
        stopCompletely();
        endProcess();
        return;
    }
    auto run = std::make_shared<LoopRun>();
    run->config = *config;
    {
        std::lock_guard lock(mutex_);
        if (task_) return;
        task_ = run;
        lastRun_ = run;
    }
    runLoop(*run);
}

void PacketTunnelProvider::runLoop(LoopRun& run) {
    const std::stop_token stop = run.stop.get_token();
    run.step.startRun();
    try {
        for (;;) {
            const auto step = run.step.snapshot();
            if (step.current == S::done) {
                setStatus(OpenVPNMessageResponse::connecting(S::done, step.countReset));
                return;
            }
            if (stop.stop_requested()) {
                cancelTask();
                endProcess();
                return;
            }
            setStatus(OpenVPNMessageResponse::connecting(step.current, step.countReset));
            if (step.current == S::fail) {
                runState(run, S::fail, stop);
                return;
            }
            runState(run, step.current, stop);
        }
    } catch (const api::APIClientError& e) {
        if (e.is(api::APIClientError::Case::unauthorized)) {
            // The member's token is gone: nothing to report, nothing to retry.
            stopCompletely();
            cancelTask();
            return;
        }
        loopErrorPath(run, e.what(), serviceCallFailed(e.what()));
    } catch (const api::TransportError& e) {
        loopErrorPath(run, e.what(), serviceCallFailed(e.what()));
    } catch (const ProfileRefused& e) {
        loopErrorPath(run, e.what(), std::nullopt); // vpnd has the refusal
    } catch (const std::exception& e) {
        loopErrorPath(run, e.what(), e.what());
    }
}

void PacketTunnelProvider::runState(LoopRun& run, OpenVPNConnectState state, std::stop_token stop) {
    const std::string& subID = run.config.subID;
    api::APIManager& api = env_.apiManager;
    switch (state) {
    case S::restart: {
        log("🟣 restart");
        const auto deviceID = env_.macAddress();
        if (!deviceID) return run.step.next(false);
        return run.step.next(api.restartService(subID, *deviceID, APIVersion::v1, stop));
    }
    case S::service: {
        log("🟣 service");
        api::ServiceModel service = api.fetchVPNDetail(subID, APIVersion::v2, stop);
        log("🟣 public IP: " + service.publicIP);
        const bool dynamic = service.serviceType == api::VPNServiceType::dynamicVPN;
        const bool ended = service.isEndService;
        run.service = std::move(service);
        {
            std::lock_guard lock(mutex_);
            isNeedTerminated_ = dynamic;
        }
        return run.step.next(!ended);
    }
    case S::terminate: {
        const auto deviceID = env_.macAddress();
        if (!deviceID) return run.step.next(false);
        log("🟣 terminate " + std::to_string(run.step.snapshot().countReset));
        log("🟣 deviceID: " + *deviceID);
        const auto reply = api.terminateService(subID, deviceID, APIVersion::v2, stop);
        if (!reply.status) run.step.setFailurMessage(reply.data.code + reply.data.message);
        return run.step.next(reply.status);
    }
    case S::info: {
        log("🟣 info");
        const auto reply = api.connectService("ovpn", subID, std::nullopt, APIVersion::v2, stop);
        // The access password stays out of the log.
        log("🟣 info: accessID " + reply.data.accessID);
        {
            std::lock_guard lock(mutex_);
            connectInfo_ = reply.data;
            if (config_) config_->serverAddress = reply.data.publicIP;
        }
        return run.step.next(reply.status);
    }
    case S::reset: {
        log("🟣 reset");
        bool report = false;
        {
            std::lock_guard lock(mutex_);
            report = isNeedTerminated_;
        }
        if (report) {
            api.notifyTerminated(subID, APIVersion::v2, stop);
            std::lock_guard lock(mutex_);
            isNeedTerminated_ = false;
        }
        env_.clock.sleepFor(stop, resetWait);
        return run.step.next(true);
    }
    case S::connect: {
        log("🟣 connect");
        std::optional<api::ConnectModel> info;
        {
            std::lock_guard lock(mutex_);
            info = connectInfo_;
        }
        if (!info) throw OpenVPNConnectError(OpenVPNConnectError::Case::notFoundConnectInfo);
        return connectTunnel(*info, run.step);
    }
    case S::fail: {
        log("🟣 fail");
        bool report = false;
        {
            std::lock_guard lock(mutex_);
            report = std::exchange(isNeedTerminated_, false);
        }
        if (report) {
            try {
                api.notifyTerminated(subID, APIVersion::v2);
            } catch (const std::exception&) {
            }
        }
        stopCompletely();
        cancelTask();
        return;
    }
    case S::done:
        return;
    }
}

void PacketTunnelProvider::loopErrorPath(LoopRun& run, const std::string& description,
                                         std::optional<std::string> reason) {
    log("🟣" + description + "🟣");
    bool report = false;
    {
        std::lock_guard lock(mutex_);
        report = run.service && std::exchange(isNeedTerminated_, false);
    }
    if (report) {
        // Sent even when the loop was cancelled: the line must not stay assigned.
        try {
            env_.apiManager.notifyTerminated(run.service->subID, APIVersion::v2);
        } catch (const std::exception&) {
        }
    }
    run.step.finish();
    // Told after the report above, which vpnd's stop would cut short; without it the app would
    // hear only that the tunnel is not running. A cancelled loop's end is its canceller's.
    if (reason && !run.stop.stop_requested()) env_.host.cancelTunnelWithError(std::move(reason));
    endProcess();
}

// ---- the OpenVPN session ----

OpenVPNAdapter& PacketTunnelProvider::adapter() {
    std::lock_guard lock(adapterMutex_);
    if (!adapter_) {
        adapter_ = env_.makeAdapter();
        adapter_->setDelegate(this);
    }
    return *adapter_;
}

void PacketTunnelProvider::configureAdapter(const api::ConnectModel& connectInfo) {
    std::optional<ProviderConfig> config;
    {
        std::lock_guard lock(mutex_);
        config = config_;
    }
    if (!config) return;
    OpenVPNConfiguration configuration;
    configuration.fileContent = connectInfo.cert;
    configuration.privateKeyPassword = connectInfo.accessPassword;
    configuration.connectionTimeout = std::chrono::seconds(config->secAutoConnect);
    OpenVPNConfigurationEvaluation evaluation;
    try {
        evaluation = adapter().apply(configuration);
    } catch (const OpenVPNAdapterError& e) {
        log("!!!!PacketTunnelProvider - startTunnel - evaluation is error");
        log(e.what());
        throw ProfileRefused(e.what());
    }
    log("!!!!PacketTunnelProvider - startTunnel - evaluation is success");
    if (evaluation.autologin) return;
    try {
        adapter().provide(OpenVPNCredentials{connectInfo.accessID, connectInfo.accessPassword});
    } catch (const OpenVPNAdapterError&) {
        log("!!!!PacketTunnelProvider - startTunnel - provide error");
        throw;
    }
    log("!!!!PacketTunnelProvider - startTunnel - provide try");
}

void PacketTunnelProvider::connectTunnel(const api::ConnectModel& connectInfo, OpenVPNConnectStep& step) {
    log("🔄 연결 시도");
    try {
        configureAdapter(connectInfo);
    } catch (const ProfileRefused& e) {
        // The same profile is refused the same way every time: the attempt ends here, through
        // the error path, and the reason goes to vpnd and its clients.
        adapter().disconnect();
        const std::string reason = std::string(netext::provider::reason::profileRefused) + e.what();
        log_.warning(reason);
        env_.host.refuseConfiguration(reason);
        throw;
    } catch (const std::exception&) {
        adapter().disconnect();
        step.next(false);
        return;
    }
    if (env_.reachability) {
        // The profile's server until openvpn names the one it reached.
        if (std::lock_guard lock(mutex_); config_) env_.reachability->setServer(config_->serverAddress);
        env_.reachability->startTracking([this](int status) { onReachabilityChange(status); });
    }
    setSession(Session::starting);
    adapter().connect();
    log("🔄 연결 완료");
    step.next(true);
}

void PacketTunnelProvider::onReachabilityChange(int status) {
    // Without a way out there is nothing to reconnect over: the restart waits for the network's
    // return, so that one flap makes one restart. The tunnel carries nothing meanwhile, and the
    // member hears so now, not at openvpn's own keep-alive minutes later: the tunnel's return, or
    // its restart's, ends it.
    if (status == 0) {
        log("🔄 no network: the reconnect waits for one");
        bool up = false;
        {
            std::lock_guard lock(mutex_);
            up = session_ == Session::up;
        }
        if (up) reassert();
        return;
    }
    // The kernel took the host route to the server with the link. While openvpn keeps its device
    // (persist-tun) nothing would add it back, and the restart would reach for the server through
    // the tunnel: vpnd applies the settings again, the route by the network that is there now.
    std::optional<TunnelNetworkSettings> settings;
    {
        std::lock_guard lock(mutex_);
        settings = appliedSettings_;
    }
    if (settings) env_.host.setTunnelNetworkSettings(std::move(settings), {});
    adapter().reconnect(reconnectDelay);
    log("🔄 재연결 - " + std::to_string(status));
}

void PacketTunnelProvider::applyNetworkSettings(std::optional<TunnelNetworkSettings> settings,
                                                SettingsCompletion completion) {
    log("!!!!Set - " + (settings ? settings->description() : std::string("nil")));
    if (settings) {
        // Everything goes through the tunnel, and its DNS answers every domain.
        if (settings->ipv4) settings->ipv4->includedRoutes = {IPv4Route::defaultRoute()};
        if (settings->dns) settings->dns->matchDomains = std::vector<std::string>{""};
    }
    {
        std::lock_guard lock(mutex_);
        appliedSettings_ = settings;
    }
    // The server openvpn reached: the way out is the way to it, before vpnd routes around it.
    if (settings && !settings->tunnelRemoteAddress.empty() && env_.reachability)
        env_.reachability->setServer(settings->tunnelRemoteAddress);
    env_.host.setTunnelNetworkSettings(std::move(settings), std::move(completion));
}

void PacketTunnelProvider::onAdapterEvent(int event, const std::optional<std::string>& message) {
    log("---------------------- handleEvent: " + message.value_or("") + " ---------------------- ");
    switch (event) {
    case adapter_event::disconnected: {
        std::function<void()> handler;
        {
            std::lock_guard lock(mutex_);
            reconnectCount_ = 0;
            handler = std::move(stopHandler_);
            stopHandler_ = nullptr;
        }
        if (handler) {
            if (env_.reachability && env_.reachability->isTracking()) env_.reachability->stopTracking();
            handler();
            log("---------------------- disconnected---------------------- ");
        }
        setSession(Session::failed, "openvpn ended before it connected");
        break;
    }
    case adapter_event::connected: {
        {
            std::lock_guard lock(mutex_);
            reconnectCount_ = 0;
            // Up again: the app polling its start must not go on reading a reconnect that is over.
            if (status_ && status_->kind() == OpenVPNMessageResponse::Case::reassarting)
                status_ = std::exchange(statusBeforeReconnecting_, std::nullopt);
            reasserting_ = false;
        }
        tellReasserting();
        cancelTask();
        setSession(Session::up);
        break;
    }
    case adapter_event::reconnecting: {
        std::int64_t count = 0;
        {
            std::lock_guard lock(mutex_);
            count = reconnectCount_;
        }
        log("---------------------- reconnecting " + std::to_string(count) + " ---------------------- ");
        reassert();
        break;
    }
    default:
        log("---------------------- HandleEvent: " + std::to_string(event) + " ---------------------- ");
    }
}

void PacketTunnelProvider::reassert() {
    {
        // The flag and the status change together: a connect on another thread comes before
        // both or after both.
        std::lock_guard lock(mutex_);
        const std::int64_t count = ++reconnectCount_;
        if (!status_ || status_->kind() != OpenVPNMessageResponse::Case::reassarting)
            statusBeforeReconnecting_ = status_;
        status_ = OpenVPNMessageResponse::reassarting(count);
        reasserting_ = true;
    }
    tellReasserting();
}

void PacketTunnelProvider::onAdapterError(const OpenVPNAdapterError& error) {
    log("🛑" + std::string(error.what()));
    if (!error.fatal()) return;
    setStatus(OpenVPNMessageResponse::error(OpenVPNConnectError::moduleError(error.message().value_or(""))));
    std::string info;
    for (const auto& [key, value] : error.userInfo())
        info += (info.empty() ? "" : ", ") + key + " = " + value;
    log("!!!!🛑{" + info + "}");
    // Settings the server pushes and openvpn refuses fail alike on every try.
    if (error.message() == "PUSH_REFUSED") {
        log_.warning(error.what());
        env_.host.refuseConfiguration(error.what());
    } else if (error.message() == "CONNECTION_TIMEOUT") {
        env_.host.cancelTunnelWithFailure({error.what(), netext::FailureKind::peerNotResponding});
    } else if (error.message() == kSettingsUnusable) {
        env_.host.cancelTunnelWithFailure({error.what(), netext::FailureKind::settingsUnusable});
    } else if (error.message() == kSettingsNotApplied) {
        env_.host.cancelTunnelWithFailure({error.what(), netext::FailureKind::settingsNotApplied});
    } else {
        env_.host.cancelTunnelWithError(std::string(error.what()));
    }
    setSession(Session::failed, std::string(error.what()));
}

void PacketTunnelProvider::onAdapterLogLine(const std::string& line) {
    log(line);
    if (line == "AUTH_FAILED") log("🛑 계정정보 불일치");
}

// ---- shared state ----

void PacketTunnelProvider::setStatus(std::optional<OpenVPNMessageResponse> status) {
    std::lock_guard lock(mutex_);
    status_ = std::move(status);
}

std::optional<OpenVPNMessageResponse> PacketTunnelProvider::status() const {
    std::lock_guard lock(mutex_);
    return status_;
}

void PacketTunnelProvider::setReasserting(bool reasserting) {
    {
        std::lock_guard lock(mutex_);
        reasserting_ = reasserting;
    }
    tellReasserting();
}

void PacketTunnelProvider::tellReasserting() {
    // The reachability thread, the adapter's and the start's each change the flag; one of them at
    // a time tells vpnd, outside the lock, and goes on telling until vpnd has heard the flag as it
    // is now. The others leave their change to it: the last word vpnd hears is the last change.
    std::unique_lock lock(mutex_);
    if (tellingReasserting_) return;
    while (toldReasserting_ != reasserting_) {
        const bool value = reasserting_;
        tellingReasserting_ = true;
        lock.unlock();
        try {
            env_.host.setReasserting(value);
        } catch (...) {
            lock.lock();
            tellingReasserting_ = false;
            throw;
        }
        lock.lock();
        tellingReasserting_ = false;
        toldReasserting_ = value;
    }
}

bool PacketTunnelProvider::reasserting() const {
    std::lock_guard lock(mutex_);
    return reasserting_;
}

std::int64_t PacketTunnelProvider::reconnectCount() const {
    std::lock_guard lock(mutex_);
    return reconnectCount_;
}

std::optional<OpenVPNConnectStep::Snapshot> PacketTunnelProvider::loopStep() const {
    std::lock_guard lock(mutex_);
    if (!lastRun_) return std::nullopt;
    return lastRun_->step.snapshot();
}

std::shared_ptr<KeychainStorage> PacketTunnelProvider::keychain() const {
    std::lock_guard lock(mutex_);
    return keychain_;
}

std::optional<std::string> PacketTunnelProvider::readStatusFile() {
    const auto store = keychain();
    if (!store) return std::nullopt;
    return store->readStatus();
}

} // namespace vorka::tunnel
