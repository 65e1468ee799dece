#pragma once

#include "platform/clock/Clock.h"
#include "platform/netext/PersonalVPNManager.h"
#include "vpncontrol/ikev2/AccessPersonalProfile.h"
#include "vpncontrol/ikev2/Certificate.h"
#include "vpncontrol/ikev2/IKEv2Config.h"
#include "vpncontrol/ikev2/IKEv2Error.h"

#include <chrono>
#include <iosfwd>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

namespace vorka::vpncontrol {

// Installs one line's IKEv2 configuration (keyring items and the personal VPN configuration),
// starts and stops the connection, removes the configuration and answers its status, connected
// date and name. Blocking calls, never on the UI thread; they throw IKEv2Error, the platform's
// netext::VPNError unchanged, or Cancelled from a pause.
class IKEv2VPNService {
public:
    using Status = netext::VPNStatus;

    // With a configuration, its keyring items are installed at once; a failure there is
    // dropped (setup reports it). executor: where the removal of stopAndRemove runs.
    IKEv2VPNService(std::optional<IKEv2Config> config, bool isAutoConnect, bool isDebugMode,
                    secrets::KeychainStore& keychain, std::ostream& debugOut,
                    netext::PersonalVPNManager& manager, Clock& clock, work::Executor& executor);

    std::optional<secrets::ItemReference> passwordReference(const IKEv2Config& config);
    // Waits up to five pauses for the connection to go down; throws IKEv2Error::timeout.
    void stop(std::stop_token token = {});
    void setup(const IKEv2Config& config, std::stop_token token = {});
    void remove(std::stop_token token = {});
    void start(std::stop_token token = {});
    // Asks for the stop and returns at once.
    void stopTunnel();
    void stopAndRemove(std::stop_token token = {});
    void saveProfile(const IKEv2Config& config, const secrets::ItemReference& passwordReference,
                     std::stop_token token = {});
    void disableOnDemand(bool stopFirst, std::stop_token token = {});
    std::optional<std::chrono::system_clock::time_point> connectedDate();
    Status status(std::stop_token token = {});
    std::optional<std::string> profileName();

    const std::optional<IKEv2Config>& config() const { return config_; }
    bool isAutoConnect() const { return isAutoConnect_; }
    bool isDebugMode() const { return isDebugMode_; }
    AccessPersonalProfile& profile() { return profile_; }

    static constexpr int kStopReadings = 5;
    // How often a stop reads the status while it waits for the tunnel to go.
    static constexpr auto kStopStep = std::chrono::milliseconds(100);
    static constexpr auto kPause = std::chrono::seconds(1);

private:
    netext::PersonalVPNConnection& connection() { return profile_.manager().connection(); }
    // True once the status reads down within `limit`; false when it never did.
    bool waitUntilDown(Clock::Duration limit, std::stop_token token);

    bool isDebugMode_;
    Certificate certManager_;
    std::mutex keychainMutex_; // one keyring conversation at a time
    std::optional<IKEv2Config> config_;
    bool isAutoConnect_;
    Clock& clock_;
    AccessPersonalProfile profile_;
};

} // namespace vorka::vpncontrol
