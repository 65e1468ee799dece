#pragma once

#include "platform/clock/Clock.h"
#include "platform/work/Executor.h"
#include "vpncontrol/VPNServices.h"

#include <iosfwd>
#include <memory>

namespace vorka::netext {
class VpndClient;
class PersonalVPNManager;
} // namespace vorka::netext
namespace vorka::secrets {
class KeychainStore;
}

namespace vorka::vpncontrol {

// The services on the system: the tunnel profiles and the personal IKEv2 configuration that
// vorka-vpnd keeps, and the user's keyring.
class SystemVPNServices final : public VPNServiceFactory {
public:
    SystemVPNServices(std::shared_ptr<netext::VpndClient> client, netext::PersonalVPNManager& personal,
                      secrets::KeychainStore& keychain, std::ostream& debugOut, Clock& clock,
                      work::Executor& executor);
    // The process's shared vpnd client, personal manager and keyring; the IKEv2 removals on `executor`.
    static std::shared_ptr<SystemVPNServices> system(work::Executor& executor);

    std::shared_ptr<OpenVPNControl> makeOpenVPN(const std::optional<tunnel::OpenVPNConfig>& config) override;
    std::shared_ptr<IKEv2Control> makeIKEv2(const std::optional<IKEv2Config>& config, bool isAutoConnect,
                                            bool isDebugMode) override;
    VPNStatus systemIKEv2Status() override;
    std::optional<netext::ConnectionFailure> systemIKEv2Failure() override;

private:
    std::shared_ptr<netext::VpndClient> client_;
    netext::PersonalVPNManager& personal_;
    secrets::KeychainStore& keychain_;
    std::ostream& debugOut_;
    Clock& clock_;
    work::Executor& executor_;
};

} // namespace vorka::vpncontrol
