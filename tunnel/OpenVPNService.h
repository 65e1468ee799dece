#pragma once

#include "platform/clock/Clock.h"
#include "platform/netext/TunnelProviderManager.h"
#include "platform/text/JsonReader.h"
#include "tunnel/AccessProfile.h"
#include "tunnel/OpenVPNConfig.h"
#include "tunnel/OpenVPNError.h"
#include "tunnel/message/OpenVPNMessage.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

namespace vorka::tunnel {

// The app's control of its OpenVPN tunnel profile: select, save, start, stop reliably against
// the on-demand rule, remove, read status, and message the running provider. Blocking calls;
// they throw OpenVPNError, netext::VPNError as vpnd gave it, or Cancelled from a wait.
class OpenVPNService {
public:
    using Manager = AccessProfile::Manager;

    explicit OpenVPNService(std::optional<OpenVPNConfig> config,
                            std::shared_ptr<netext::VpndClient> client = netext::VpndClient::shared(),
                            Clock& clock = Clock::system());
    ~OpenVPNService();

    Manager current() const;
    void setCurrent(Manager manager);
    std::optional<OpenVPNConfig> config() const;
    void setConfig(std::optional<OpenVPNConfig> config);
    AccessProfile& profile() { return profile_; }

    void loadProfile(const std::optional<std::string>& name, std::stop_token token = {});
    void setupProfile(const OpenVPNConfig& config, std::stop_token token = {});
    void removeProfiles(std::stop_token token = {});
    void start(std::stop_token token = {});

    // The provider's answer decoded as Response (from_json); none when it gave no answer or one
    // that does not decode.
    template <class Response>
    std::optional<Response> openVPNMessage(OpenVPNMessageRequest request, std::stop_token token = {}) {
        const auto bytes = sendMessage(request, token);
        if (!bytes) return std::nullopt;
        const auto value = text::readJson(*bytes).value;
        if (value.is_discarded()) return std::nullopt;
        try {
            return value.get<Response>();
        } catch (const nlohmann::json::exception&) {
            return std::nullopt;
        }
    }
    // The same exchange, with the answer's bytes as they came.
    std::optional<std::string> sendMessage(OpenVPNMessageRequest request, std::stop_token token = {});

    void stopAll(std::stop_token token = {});
    void stopAndRemoveProfiles(std::stop_token token = {});
    void stop(Manager manager = nullptr, std::stop_token token = {});
    void saveProfile(const OpenVPNConfig& config, std::stop_token token = {});
    void disableOnDemand(std::stop_token token = {});
    std::optional<std::chrono::system_clock::time_point> connectedDate() const noexcept;
    std::optional<netext::VPNStatus> status(std::stop_token token = {});
    std::optional<std::string> profileName(std::stop_token token = {});

    static constexpr int kStopAttempts = 5;
    static constexpr auto kStopPause = std::chrono::milliseconds(500);
    static constexpr auto kStopAllPause = std::chrono::seconds(1);

private:
    // The first active profile of the list, else the first; none for an empty list.
    static Manager preferred(const std::vector<Manager>& managers);

    Clock& clock_;
    mutable std::mutex mutex_;
    Manager current_;
    std::optional<OpenVPNConfig> config_;
    AccessProfile profile_;
};

} // namespace vorka::tunnel
