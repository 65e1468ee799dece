#pragma once

#include "api/models/ConnectModel.h"
#include "platform/clock/Clock.h"
#include "platform/crypto/CryptionManager.h"
#include "platform/log/Log.h"
#include "platform/netext/SystemExtensionRequests.h"
#include "platform/process/ProgramInfo.h"
#include "platform/work/Jobs.h"
#include "tunnel/OpenVPNConfig.h"
#include "tunnel/message/OpenVPNMessage.h"
#include "tunnel/store/KeychainStorage.h"
#include "vpncontrol/VPNServices.h"
#include "vpncontrol/VPNType.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

namespace vorka::vpncontrol {

// The active connection.
struct CurrentVPN {
    std::optional<VPNType> type;
    std::optional<std::string> subID; // the saved profile's name, which is the line's subID
    std::optional<Date> startDate;    // the connection's connected date
};

// The one place of the app that knows which VPN is active: owns the two VPN services, the
// OpenVPN settings given at start-up, the current VPN, the last known status and the flags the
// connect flow and the screens share. State is guarded by one mutex that is never held across
// a service call or a pause; like the rest of the VPN control, calls block and never run on the
// UI thread. Its own background work (the adoption) runs on the executor it is given.
class VPNManager {
public:
    struct Dependencies {
        std::shared_ptr<VPNServiceFactory> services;
        std::shared_ptr<tunnel::KeychainStorage> keychain;
        // Where the adoption runs: the program's pool. Required.
        work::Executor* executor = nullptr;
        Clock* clock = &Clock::system();
        log::Logger* logger = &log::Logger::shared();
        // Activation of the tunnel side; none where a process never asks for it.
        std::shared_ptr<netext::SystemExtensionRequests> systemExtensions;
        // None plays a process without a bundle identifier.
        std::optional<std::string> bundleIdentifier = std::string(process::appBundleIdentifier);
    };

    // Throws std::invalid_argument without an executor or a service factory.
    explicit VPNManager(Dependencies dependencies);
    // Stops the adoption under way (its service calls end with its token) and waits for it.
    ~VPNManager();
    VPNManager(const VPNManager&) = delete;
    VPNManager& operator=(const VPNManager&) = delete;

    // ---- state, configuration and adoption ----
    // Stores the settings and adopts a running VPN in the background; returns at once.
    void configure(bool ikev2AutoConnect, tunnel::OpenVPNConfig openVPNConfig, bool isDebugMode);
    // Blocks until the adoption started by configure() has ended.
    void waitForAdoption();

    std::optional<VPNStatus> status(VPNType type);
    // Why the IKEv2 connection's last start or run failed, while its status is the disconnected
    // one that ended it; none otherwise. (OpenVPN's reason comes with its provider's answers.)
    std::optional<netext::ConnectionFailure> ikev2Failure();
    std::optional<Date> updateConnectDate();
    // Sends a message to the provider when the current VPN is OpenVPN; none otherwise, or when
    // the provider gave no answer or one that does not decode.
    std::optional<tunnel::OpenVPNMessageResponse> openVPNMessage(tunnel::OpenVPNMessageRequest request,
                                                                 std::stop_token token = {});
    bool hasCurrentVPN() const;
    std::optional<VPNType> currentType() const;
    std::optional<std::string> currentSubID() const;

    std::optional<CurrentVPN> current() const;
    void setCurrent(std::optional<CurrentVPN> current);
    // Hears each change of the current VPN, in order, on the thread that made it, while the
    // manager's state is locked: it hands the value on and never calls back into the manager.
    // Once this returns, the previous listener is not called again.
    using CurrentListener = std::function<void(const std::optional<CurrentVPN>&)>;
    void setCurrentListener(CurrentListener listener);
    // The status of the connection adopted at start; invalid when none was. Later changes reach the
    // app from vorka-vpnd, not through here.
    VPNStatus adoptedStatus() const;
    // The "dynamic" mark: ending the current line also reports it to the server as terminated.
    // Written through ChangingLineMark. `line`: the line it was set for, when known; `member`: whose
    // line it is, only whose tokens report it (none: the member signed in now).
    bool isNeedTerminated() const;
    void setNeedTerminated(bool on, std::optional<std::string> line = std::nullopt,
                           std::optional<std::string> member = std::nullopt);
    // The line the mark was set for; none when it is not set or its line is not known.
    std::optional<std::string> needTerminatedLine() const;
    // The member the mark was set for; none when it is not set or was set with nobody signed in.
    std::optional<std::string> needTerminatedMember() const;
    // The member signed in now, whose tokens the API calls carry; none on the sign-in screen. The
    // app says so at each sign-in and sign-out.
    void setSignedInMember(std::optional<std::string> member);
    std::optional<std::string> signedInMember() const;
    // An ended line whose report waits in the background (its mark went to a newer line): told to
    // the mark's listener as `waiting`, and as `reported` once the service took it.
    void endWaits(const std::string& line, const std::optional<std::string>& member);
    void endReported(const std::string& line, const std::optional<std::string>& member);
    // One report of the mark at a time, whoever ends the line: true when the mark is set, is the
    // signed-in member's, and this caller now reports it (waiting while another does); the report ends with
    // endTerminatedReport, which clears the mark when it was `done`: reported, or given up (`taken` false)
    // unreported.
    bool beginTerminatedReport();
    void endTerminatedReport(bool done, bool taken = true);
    // Hears each change of the mark, in order, while the manager's state is locked, as the current
    // VPN's listener does: where the next run finds it. `set`: the line it names now; `reported`:
    // it went with the report of that line; `dropped`: it went unreported (that line, if known);
    // `waiting`: that line's report goes on in the background. `member`: whose line it is.
    enum class MarkChange { set, reported, dropped, waiting };
    using MarkListener = std::function<void(MarkChange change, const std::optional<std::string>& line,
                                            const std::optional<std::string>& member)>;
    void setMarkListener(MarkListener listener);
    bool isDisconnecting() const;
    bool isDebugMode() const;
    bool ikev2AutoConnect() const;
    std::optional<tunnel::OpenVPNConfig> openVPNConfig() const;
    bool hasOpenVPNService() const;
    bool hasIKEv2Service() const;
    tunnel::KeychainStorage& keychain() { return *keychain_; }

    // ---- the tunnel side's activation ----
    void installSystemExtension();
    void uninstallSystemExtension();
    bool isLaunchSysex() const;

    // ---- start, stop and removal ----
    // Saves the VPN profile of a connect; key: the token hand-off key (OpenVPN).
    void prepare(VPNType type, const api::ConnectModel& connectInfo, const std::string& vpnName,
                 const std::optional<crypto::Bytes>& cryptionKey, std::stop_token token = {});
    // Starts the prepared VPN and names it, with its line, the current one before asking for the
    // start; returns 3 s later without waiting for the connection, its start date then known.
    void startVPN(VPNType type, std::stop_token token = {});
    void removeVPN(VPNType type, std::stop_token token = {});
    void disableOnDemand(VPNType type, std::stop_token token = {});
    // Stops and removes both kinds; never throws, is not cancelled, and returns at once while
    // another disconnect runs.
    void disconnect();
    // Removes every VPN profile of both kinds; throws the last error met.
    void resetProfiles(std::stop_token token = {});
    void stopVPN(VPNType type, std::stop_token token = {});
    void stop(VPNType type, std::stop_token token = {});
    void removeProfiles(VPNType type, std::stop_token token = {});

    static constexpr auto kStartPause = std::chrono::seconds(3);
    static constexpr auto kOpenVPNOnDemandPause = std::chrono::seconds(1);
    static constexpr auto kShortPause = std::chrono::milliseconds(200);
    static constexpr auto kResetPause = std::chrono::seconds(1);

private:
    // Both end the tunnel and drop its service; a removal also removes its profiles.
    enum class Ending { remove, stop };
    void end(VPNType type, Ending ending, std::stop_token token);
    void adopt(bool ikev2AutoConnect, tunnel::OpenVPNConfig config, bool isDebugMode, std::stop_token token);
    bool openVPNOnDemand() const; // the stored settings give tunnel profiles an on-demand rule
    std::shared_ptr<OpenVPNControl> openVPNService() const;
    std::shared_ptr<IKEv2Control> ikev2Service() const;
    void dropService(VPNType type);
    void print(const std::string& line);
    // After each change of current_, with mutex_ held.
    void published();

    Dependencies deps_;
    std::shared_ptr<tunnel::KeychainStorage> keychain_;
    Clock& clock_;
    log::Logger& logger_;

    mutable std::mutex mutex_;
    std::optional<CurrentVPN> current_;
    CurrentListener currentListener_;
    MarkListener markListener_;
    std::shared_ptr<OpenVPNControl> openVPN_;
    std::shared_ptr<IKEv2Control> ikev2VPN_;
    VPNStatus adoptedStatus_ = VPNStatus::invalid;
    bool isDisconnecting_ = false;
    bool isNeedTerminated_ = false;
    std::optional<std::string> needTerminatedLine_;
    std::optional<std::string> needTerminatedMember_;
    std::optional<std::string> signedInMember_;
    bool reportingTerminated_ = false;
    // Moves with each setting of the mark: a report clears only the mark it began with.
    std::uint64_t terminatedMarks_ = 0;
    std::uint64_t reportedMark_ = 0;
    std::condition_variable terminatedReported_;
    bool ikev2AutoConnect_ = false;
    std::optional<tunnel::OpenVPNConfig> openVPNConfig_;
    bool isDebugMode_ = false;

    work::Jobs adoptions_; // last: stopped and waited for before the state goes
};

} // namespace vorka::vpncontrol
