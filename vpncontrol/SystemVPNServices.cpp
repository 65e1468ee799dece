/*
 * Builds the OpenVPN and IKEv2 services that run against the system and puts them behind the
 * control interfaces the factory returns. Two adapters each own one service and pass calls
 * straight through, with the caller's stop token where there is one, so an error thrown by a
 * service reaches the caller unchanged. The factory holds the collaborators and hands the same
 * ones to each service it makes. The system-wide IKEv2 queries bypass the adapters and ask the
 * personal manager's connection directly.
 */
#include "vpncontrol/SystemVPNServices.h"

#include "platform/netext/PersonalVPNManager.h"
#include "platform/netext/VpndClient.h"
#include "platform/secrets/KeychainStore.h"
#include "tunnel/OpenVPNService.h"
#include "vpncontrol/ikev2/IKEv2VPNService.h"

#include <iostream>

namespace vorka::vpncontrol {

namespace {

// The getters test the service's current profile before reading from it, so they can be called
// while there is none and then give false or an empty result.
class SystemOpenVPN final : public OpenVPNControl {
public:
    SystemOpenVPN(const std::optional<tunnel::OpenVPNConfig>& config,
                  std::shared_ptr<netext::VpndClient> client, Clock& clock)
        : service_(config, std::move(client), clock) {}

    void loadProfile(const std::optional<std::string>& name, std::stop_token token) override {
        service_.loadProfile(name, token);
    }
    void setupProfile(const tunnel::OpenVPNConfig& config, std::stop_token token) override {
        service_.setupProfile(config, token);
    }
    void start(std::stop_token token) override { service_.start(token); }
    void stopAll(std::stop_token token) override { service_.stopAll(token); }
    void stopAndRemoveProfiles(std::stop_token token) override { service_.stopAndRemoveProfiles(token); }
    void stop(std::stop_token token) override { service_.stop(nullptr, token); }
    void removeProfiles(std::stop_token token) override { service_.removeProfiles(token); }
    void disableOnDemand(std::stop_token token) override { service_.disableOnDemand(token); }
    bool hasProfile() const override { return service_.current() != nullptr; }
    // Reads current() once, so that the null test and the status concern the same profile. Empty
    // means there is no profile, which is distinct from any status a profile reports.
    std::optional<VPNStatus> profileStatus() const override {
        const auto current = service_.current();
        if (!current) return std::nullopt;
        return current->connection().status();
    }
    // Empty in two cases: there is no current profile, or the profile has no description.
    std::optional<std::string> profileName() const override {
        const auto current = service_.current();
        return current ? current->localizedDescription() : std::nullopt;
    }
    std::optional<Date> connectedDate() const override {
        const auto current = service_.current();
        return current ? current->connection().connectedDate() : std::nullopt;
    }
    std::optional<std::string> sendMessage(tunnel::OpenVPNMessageRequest request,
                                           std::stop_token token) override {
        return service_.sendMessage(request, token);
    }

private:
    tunnel::OpenVPNService service_;
};

class SystemIKEv2 final : public IKEv2Control {
public:
    // Passes its arguments on in the given order, so the call in makeIKEv2 has to match the
    // constructor of IKEv2VPNService. Forwarding keeps lvalues as lvalues, which lets the service
    // take the keychain, stream, manager, clock and executor by reference.
    template <class... A> explicit SystemIKEv2(A&&... args) : service_(std::forward<A>(args)...) {}

    void setup(const IKEv2Config& config, std::stop_token token) override { service_.setup(config, token); }
    void start(std::stop_token token) override { service_.start(token); }
    void stop(std::stop_token token) override { service_.stop(token); }
    void stopTunnel() override { service_.stopTunnel(); }
    void remove(std::stop_token token) override { service_.remove(token); }
    void stopAndRemove(std::stop_token token) override { service_.stopAndRemove(token); }
    void disableOnDemand(bool stopFirst, std::stop_token token) override {
        service_.disableOnDemand(stopFirst, token);
    }
    std::optional<Date> connectedDate() override { return service_.connectedDate(); }
    VPNStatus status(std::stop_token token) override { return service_.status(token); }
    std::optional<std::string> profileName() override { return service_.profileName(); }

private:
    IKEv2VPNService service_;
};

} // namespace

// Shares ownership of the client only. The manager, keychain, stream, clock and executor are kept
// as references and have to outlive this object.
SystemVPNServices::SystemVPNServices(std::shared_ptr<netext::VpndClient> client,
                                     netext::PersonalVPNManager& personal, secrets::KeychainStore& keychain,
                                     std::ostream& debugOut, Clock& clock, work::Executor& executor)
    : client_(std::move(client)), personal_(personal), keychain_(keychain), debugOut_(debugOut),
      clock_(clock), executor_(executor) {}

std::shared_ptr<SystemVPNServices> SystemVPNServices::system(work::Executor& executor) {
    // Each call makes a new factory over the same process-wide objects, with debug output going to
    // standard output.
    return std::make_shared<SystemVPNServices>(
        netext::VpndClient::shared(), netext::PersonalVPNManager::shared(), secrets::KeychainStore::shared(),
        std::cout, Clock::system(), executor);
}

std::shared_ptr<OpenVPNControl>
SystemVPNServices::makeOpenVPN(const std::optional<tunnel::OpenVPNConfig>& config) {
    // The client pointer is copied rather than moved, so the factory keeps its own and later
    // services share the same client.
    return std::make_shared<SystemOpenVPN>(config, client_, clock_);
}

std::shared_ptr<IKEv2Control> SystemVPNServices::makeIKEv2(const std::optional<IKEv2Config>& config,
                                                           bool isAutoConnect, bool isDebugMode) {
    return std::make_shared<SystemIKEv2>(config, isAutoConnect, isDebugMode, keychain_, debugOut_, personal_,
                                         clock_, executor_);
}

// Asks the personal manager itself, so no service from makeIKEv2 is needed to get an answer.
VPNStatus SystemVPNServices::systemIKEv2Status() {
    return personal_.connection().status();
}

std::optional<netext::ConnectionFailure> SystemVPNServices::systemIKEv2Failure() {
    return personal_.connection().failure();
}

} // namespace vorka::vpncontrol
