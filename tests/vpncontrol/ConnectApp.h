#pragma once

// The app's side of a connect, wired as the app wires it, for tests that run it against a real
// vorka-vpnd and the local service.
#include "api/transport/CurlSession.h"
#include "platform/netext/PersonalVPNManager.h"
#include "platform/netext/VpndClient.h"
#include "platform/notify/MainQueue.h"
#include "platform/secrets/KeychainStore.h"
#include "tests/support/CountingExecutor.h"
#include "tests/support/LocalService.h"
#include "tests/support/MemoryTokenStorage.h"
#include "tests/vpncontrol/NoticeText.h"
#include "vpncontrol/ConnectVPN.h"
#include "vpncontrol/SystemVPNServices.h"

#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vorka::test {

// The requests the local service saw, as "METHOD path" (error reports with their type).
inline Strings requestLines(const LocalService& service) {
    Strings out;
    for (const auto& r : service.requests()) {
        std::string text = r["method"].get<std::string>() + " " + r["path"].get<std::string>();
        if (r["path"] == "/api/v1/app/error") text += " " + r["body"].value("errorType", "");
        out.push_back(text);
    }
    return out;
}

// A line of the member as the list hands it to the detail screen.
inline api::ServiceModel serviceLine(const std::string& subID, const char* kind, const char* publicIP) {
    return api::ServiceModel(1, subID, kind, publicIP, "2099-12-31 00:00:00", "normal",
                             api::ServiceConnectType::disconnected, false, "2024-01-01 00:00:00", false);
}

// vpnd's client, the system VPN services with the user's keyring, the VPN manager with the app's
// OpenVPN settings (adoption done), the API manager holding the member's refresh token, and a
// ConnectVPN whose notices are kept as lines.
class ConnectApp {
public:
    struct Options {
        std::string socketPath; // vpnd's
        std::string baseURL;    // the local service's
        std::string caFile;
        std::string refreshToken;
        std::filesystem::path handOffFolder; // where the token hand-off lives
        // The machine's hardware address when empty.
        std::function<std::optional<std::string>()> deviceIdentifier;
        // Stands between the VPN manager and the system's services; none: the services as they are.
        std::function<std::shared_ptr<vpncontrol::VPNServiceFactory>(
            std::shared_ptr<vpncontrol::VPNServiceFactory>)>
            wrapServices;
    };

    explicit ConnectApp(Options o)
        : client(std::make_shared<netext::VpndClient>(o.socketPath)),
          personal(std::make_unique<netext::PersonalVPNManager>(client, secrets::KeychainStore::shared())) {
        api.configure(o.baseURL, std::nullopt, o.refreshToken,
                      std::make_shared<api::CurlSession>(api::CurlSession::Options{o.caFile}),
                      api::OSPlatform::macOS, false, std::make_shared<MemoryTokenStorage>());
        vpncontrol::VPNManager::Dependencies d;
        d.services = std::make_shared<vpncontrol::SystemVPNServices>(
            client, *personal, secrets::KeychainStore::shared(), std::cout, Clock::system(), executor);
        if (o.wrapServices) d.services = o.wrapServices(std::move(d.services));
        d.keychain = std::make_shared<tunnel::KeychainStorage>(o.handOffFolder.string());
        d.executor = &executor;
        manager = std::make_unique<vpncontrol::VPNManager>(std::move(d));
        tunnel::OpenVPNConfig settings;
        settings.appName = "VORKA";
        settings.bundleID = process::appBundleIdentifier;
        settings.baseURL = o.baseURL;
        settings.isSystemextension = true;
        settings.isAutoConnect = true;
        settings.secAutoConnect = 10;
        settings.isDebugMode = true;
        manager->configure(false, settings, false);
        manager->waitForAdoption();

        using namespace vpncontrol;
        ConnectVPN::Dependencies c;
        c.vpnManager = manager.get();
        c.apiManager = &api;
        c.notices = &notices_hub_;
        c.deviceIdentifier = std::move(o.deviceIdentifier);
        connect = std::make_unique<ConnectVPN>(std::move(c));
    }

    ~ConnectApp() {
        connect.reset();
        lines_.reset();
        if (manager) manager->disconnect();
    }

    // Runs one attempt to its end; returns every notice so far, in order.
    Strings run(vpncontrol::VPNType type, const api::ServiceModel& line, std::optional<crypto::Bytes> key) {
        connect->start(executor, type, line.subID, line, std::move(key));
        connect->wait();
        return notices();
    }

    vpncontrol::ConnectNotices& hub() { return notices_hub_; }

    Strings notices() {
        queue_->flush();
        std::lock_guard lock(mutex_);
        return notices_;
    }

    test::CountingExecutor executor; // first: it goes after the VPN control
    std::shared_ptr<netext::VpndClient> client;
    std::unique_ptr<netext::PersonalVPNManager> personal;
    api::APIManager api;
    std::unique_ptr<vpncontrol::VPNManager> manager;
    std::unique_ptr<vpncontrol::ConnectVPN> connect;

private:
    std::shared_ptr<notify::ThreadMainQueue> queue_ = std::make_shared<notify::ThreadMainQueue>();
    vpncontrol::ConnectNotices notices_hub_{queue_};
    std::mutex mutex_;
    Strings notices_;
    std::unique_ptr<NoticeLines> lines_ = std::make_unique<NoticeLines>(
        notices_hub_, Strings{"Connect_VPN_Status", "Complete_VPN", "List_Reset"}, [this](std::string line) {
            std::lock_guard lock(mutex_);
            notices_.push_back(std::move(line));
        });
};

} // namespace vorka::test
