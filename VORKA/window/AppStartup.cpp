#include "VORKA/window/AppStartup.h"

#include "Design/Foundation/FontLoader.h"
#include "VORKA/app/AppManager.h"
#include "VORKA/keychain/AppTokenStorage.h"
#include "VORKA/keychain/KeyChainManager.h"
#include "VORKA/store/CoreDataManager.h"
#include "VORKA/utility/AppConstant.h"
#include "VORKA/utility/HostSettings.h"
#include "api/operations/APIEnvironment.h"
#include "api/operations/APIManager.h"
#include "api/transport/CurlSession.h"
#include "platform/netext/VpndClient.h"
#include "vpncontrol/ChangingLineMark.h"
#include "vpncontrol/SystemVPNServices.h"

#include <cstdlib>
#include <memory>

namespace vorka::app {

namespace {
constexpr const char* buildAPIHost = VORKA_API_HOST;
}

std::string apiBaseURL() {
    // The shipped app talks to the service's own host; a host named for this run or by the member
    // is taken as it is given.
    constexpr auto environment = api::APIEnvironment::stage;
    // A host name or address with an optional port: nothing that could add a path or credentials.
    if (const char* host = std::getenv("VORKA_API_HOST"); host && isPlainHost(host))
        return api::baseURL(environment, host);
    if (const auto& set = HostSettings::user().apiHost) return api::baseURL(environment, *set);
    return api::baseURL(environment, buildAPIHost);
}

vpncontrol::VPNManager::Dependencies systemVPNDependencies(work::Executor& executor) {
    vpncontrol::VPNManager::Dependencies d;
    d.services = vpncontrol::SystemVPNServices::system(executor);
    d.executor = &executor;
    const auto vpnd = netext::VpndClient::shared();
    // The hand-off folder where vpnd keeps it (its configuration may move it); while vpnd cannot
    // be asked, the usual place.
    try {
        d.keychain = std::make_shared<tunnel::KeychainStorage>(vpnd->handoffFolder());
    } catch (const std::exception&) {
    }
    static netext::SystemdServiceControl unit("vorka-vpnd.service");
    d.systemExtensions = std::make_shared<netext::SystemExtensionRequests>(
        netext::SystemExtensionRequests::Options{netext::VpndClient::defaultSocketPath(), vpnd}, unit,
        log::Logger::shared(), Clock::system(), executor);
    return d;
}

void prepareServices(api::APIManager& apiManager, KeyChainManager& keychain) {
    const std::optional<std::string> token = keychain.getToken();
    // Hands the tokens to the app state: the access token is cleared, a stored refresh token is
    // written back to its item.
    apiManager.configure(apiBaseURL(), std::nullopt, token, api::CurlSession::shared(),
                         api::OSPlatform::macOS, false, std::make_shared<AppTokenStorage>(keychain));
    Design::FontLoader::shared().registerFonts(
        {Design::FontType::suitMedium, Design::FontType::suitBold, Design::FontType::suitExtraBold});
}

tunnel::OpenVPNConfig startupOpenVPNConfig(KeyChainManager& keychain,
                                           const std::optional<std::string>& bundleID) {
    tunnel::OpenVPNConfig config;
    config.vpnName = "";
    config.appName = AppConstant::bundleName();
    config.bundleID = bundleID.value_or("");
    config.baseURL = apiBaseURL();
    if (bundleID && !bundleID->empty()) {
        if (const auto key = keychain.read(KeyChainManager::readQuery(*bundleID, "cryption")))
            config.cryptionKey.assign(key->begin(), key->end());
    }
    config.os = "mac";
    config.isSystemextension = true;
    config.isAutoConnect = true;
    config.secAutoConnect = 0;
    config.isDebugMode = false;
    return config;
}

bool markDynamicLine(vpncontrol::VPNManager& vpn, const CoreDataManager& store) {
    const auto current = vpn.current();
    if (!current || !current->subID) return false;
    const auto service = store.fetchService();
    if (!service || service->subID != *current->subID) return false;
    // The member stored here is whose tunnel the start found: only their tokens report its end.
    return vpncontrol::ChangingLineMark(vpn).adopt(*service, store.userID());
}

void runStartupTask(vpncontrol::VPNManager& vpn, KeyChainManager& keychain, const CoreDataManager& store,
                    work::Executor& executor, std::function<void(std::stop_token)> adopted) {
    vpn.configure(false, startupOpenVPNConfig(keychain, AppConstant::bundleIdentifier()), false);
    // Once the running line is adopted: read before, it is not known yet, and its end would go
    // unreported.
    executor.start([&vpn, &store, adopted = std::move(adopted)](std::stop_token token) {
        vpn.waitForAdoption();
        markDynamicLine(vpn, store);
        if (adopted) adopted(token);
    });
}

} // namespace vorka::app
