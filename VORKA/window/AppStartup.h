#pragma once

#include "platform/work/Executor.h"
#include "tunnel/OpenVPNConfig.h"
#include "vpncontrol/VPNManager.h"

#include <functional>
#include <optional>
#include <stop_token>
#include <string>

namespace vorka::api {
class APIManager;
}
namespace vorka::vpncontrol {
class VPNManager;
}

namespace vorka::app {

class CoreDataManager;
class KeyChainManager;

// "https://" + the service's API host: VORKA_API_HOST when it names a plain host (with an optional
// port), else the member's settings file's (HostSettings), else the build's host.
std::string apiBaseURL();

// The program's VPN control: the system's services, vpnd's hand-off folder, activation through the
// service unit over the program's vpnd connection, its background work on `executor`.
vpncontrol::VPNManager::Dependencies systemVPNDependencies(work::Executor& executor);

// Before any screen: the stored refresh token, the API entry configured with it and with the app
// state as token storage, the SUIT faces registered.
void prepareServices(api::APIManager& apiManager, KeyChainManager& keychain);

// The tunnel settings handed to the VPN control at start: the key item's bytes when there is one.
tunnel::OpenVPNConfig startupOpenVPNConfig(KeyChainManager& keychain,
                                           const std::optional<std::string>& bundleID);

// Marks an adopted connection of a "dynamic" line, so that ending it reports the line to the
// server; never clears the mark. Returns whether it marked.
bool markDynamicLine(vpncontrol::VPNManager& vpn, const CoreDataManager& store);

// When the window is up: the VPN control configured (adoption runs on in the background), then, on
// `executor` once the adoption has ended, the mark for the adopted line and `adopted`.
void runStartupTask(vpncontrol::VPNManager& vpn, KeyChainManager& keychain, const CoreDataManager& store,
                    work::Executor& executor, std::function<void(std::stop_token)> adopted = {});

} // namespace vorka::app
