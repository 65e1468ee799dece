// A whole connect through the real app-side services: vorka-vpnd of its own, the provider program
// with a scripted engine under it, the local service for both processes.
#include "tests/support/LocalService.h"
#include "tests/support/MemoryTokenStorage.h"
#include "tests/vpnd/VpndTestBed.h"

#include "api/transport/CurlSession.h"
#include "platform/netext/PersonalVPNManager.h"
#include "platform/netext/TunnelProviderManager.h"
#include "platform/netext/VpndClient.h"
#include "platform/secrets/KeychainStore.h"
#include "vpncontrol/ConnectVPN.h"
#include "vpncontrol/SystemVPNServices.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>

using namespace vorka;
using namespace vorka::vpncontrol;
using namespace std::chrono_literals;
using Strings = std::vector<std::string>;
namespace fs = std::filesystem;

namespace {

class ConnectUnderVpnd : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/vorka-connect-vpnd-XXXXXX";
        base_ = mkdtemp(pattern);
        folder_ = base_ / "app.vorka.client";
        ::setenv("VORKA_CA_FILE", service_.caFile().c_str(), 1);
        ::setenv("VORKA_TEST_SHARED_FOLDER", folder_.c_str(), 1);
        ::unsetenv("VORKA_TEST_REFUSALS");
        bed_ = std::make_unique<test::VpndTestBed>(
            std::map<std::string, std::string>{{"--provider", PROVIDER_TESTBED_PATH},
                                               {"--message-timeout-ms", "2000"},
                                               {"--stop-grace-ms", "2000"}});
        client_ = std::make_shared<netext::VpndClient>(bed_->socketPath());
        personal_ = std::make_unique<netext::PersonalVPNManager>(client_, secrets::KeychainStore::shared());

        const std::string refreshToken = service_.issueRefreshToken("main01");
        api_.configure(service_.baseURL(), std::nullopt, refreshToken,
                       std::make_shared<api::CurlSession>(api::CurlSession::Options{service_.caFile()}),
                       api::OSPlatform::macOS, false, std::make_shared<test::MemoryTokenStorage>());
        // The hand-off as the detail screen writes it: a fresh key, the sealed refresh token.
        key_ = crypto::CryptionManager::keyData(crypto::CryptionManager::generateKey());
        tunnel::KeychainStorage handOff(folder_.string());
        handOff.configure("VORKA", "group.app.vorka.client", key_, false);
        handOff.saveRefreshToken(refreshToken);

        VPNManager::Dependencies d;
        d.services = std::make_shared<SystemVPNServices>(
            client_, *personal_, secrets::KeychainStore::shared(), std::cout, Clock::system());
        d.keychain = std::make_shared<tunnel::KeychainStorage>(folder_.string());
        manager_ = std::make_unique<VPNManager>(std::move(d));
        tunnel::OpenVPNConfig settings;
        settings.appName = "VORKA";
        settings.bundleID = "app.vorka.client";
        settings.baseURL = service_.baseURL();
        settings.isSystemextension = true;
        settings.isAutoConnect = true;
        settings.secAutoConnect = 10;
        settings.isDebugMode = true;
        manager_->configure(false, settings, false);
        manager_->waitForAdoption();

        for (const char* name :
             {notification::connectVPNStatus, notification::completeVPN, notification::listReset})
            observations_.push_back(center_.addObserver(name, [this](const notify::Notification& n) {
                std::string text = n.name;
                if (const auto* s = std::any_cast<ConnectVPNStatus>(&n.object))
                    text += *s == ConnectVPNStatus::connected      ? " connected"
                            : *s == ConnectVPNStatus::connecting   ? " connecting"
                            : *s == ConnectVPNStatus::disconnected ? " disconnected"
                                                                   : " disconnecting";
                if (const auto* b = std::any_cast<bool>(&n.object)) text += *b ? " true" : " false";
                if (auto it = n.userInfo.find("publicIP"); it != n.userInfo.end())
                    text += " " + std::any_cast<std::string>(it->second);
                if (auto it = n.userInfo.find("failur"); it != n.userInfo.end())
                    text += " " + std::any_cast<std::string>(it->second);
                notices_.push_back(text); // always on the queue's one thread
            }));
        ConnectVPN::Dependencies c;
        c.vpnManager = manager_.get();
        c.apiManager = &api_;
        c.center = &center_;
        c.deviceIdentifier = [] { return std::optional<std::string>("02:00:00:00:00:01"); };
        connect_ = std::make_unique<ConnectVPN>(std::move(c));
    }
    void TearDown() override {
        connect_.reset();
        if (manager_) manager_->disconnect();
        manager_.reset();
        bed_.reset();
        fs::remove_all(base_);
    }
    api::ServiceModel line(const std::string& subID, const char* kind, const char* publicIP) {
        return api::ServiceModel(1, subID, kind, publicIP, "2099-12-31 00:00:00", "normal",
                                 api::ServiceConnectType::disconnected, false, "2024-01-01 00:00:00", false);
    }
    Strings run(const api::ServiceModel& service) {
        connect_->start(VPNType::openVPN, service.subID, service, key_);
        connect_->wait();
        queue_->flush();
        return notices_;
    }
    Strings requests() const {
        Strings out;
        for (const auto& r : service_.requests()) {
            std::string text = r["method"].get<std::string>() + " " + r["path"].get<std::string>();
            if (r["path"] == "/api/v1/app/error") text += " " + r["body"].value("errorType", "");
            out.push_back(text);
        }
        return out;
    }

    test::LocalService service_{test::LocalService::readState(VORKA_LOCAL_SERVICE_STATE)};
    fs::path base_;
    fs::path folder_;
    std::unique_ptr<test::VpndTestBed> bed_;
    std::shared_ptr<netext::VpndClient> client_;
    std::unique_ptr<netext::PersonalVPNManager> personal_;
    api::APIManager api_;
    crypto::Bytes key_;
    std::shared_ptr<notify::ThreadMainQueue> queue_ = std::make_shared<notify::ThreadMainQueue>();
    notify::NotificationCenter center_{queue_};
    std::vector<notify::Observation> observations_;
    Strings notices_;
    std::unique_ptr<VPNManager> manager_;
    std::unique_ptr<ConnectVPN> connect_;
};

} // namespace

TEST_F(ConnectUnderVpnd, ConnectsThroughTheProviderAndDisconnects) {
    EXPECT_EQ(run(line("S1000001", "static", "203.0.113.10")),
              (Strings{"Connect_VPN_Status connecting", "Complete_VPN true 203.0.113.10",
                       "Connect_VPN_Status connected", "List_Reset"}));
    // The app's terminate and connect, then the provider's own calls.
    EXPECT_EQ(requests(), (Strings{"POST /api/v2/app/terminate", "POST /api/v2/app/connect",
                                   "GET /api/v1/config/version/mac", "GET /api/v1/app/restart/status",
                                   "GET /api/v2/app/service/S1000001", "POST /api/v2/app/terminate",
                                   "POST /api/v2/app/connect"}));
    EXPECT_EQ(manager_->currentType(), VPNType::openVPN);
    EXPECT_EQ(manager_->currentSubID(), "S1000001");
    EXPECT_EQ(manager_->status(VPNType::openVPN), VPNStatus::connected);

    manager_->disconnect();
    EXPECT_FALSE(manager_->hasCurrentVPN());
    EXPECT_TRUE(netext::TunnelProviderManager::loadAllFromPreferences(client_).empty());
    EXPECT_FALSE(fs::exists(folder_ / "status.data"));
}

TEST_F(ConnectUnderVpnd, ARefusedConnectDataEndsInFailInfoWithItsReport) {
    service_.addRule({{"path", "/api/v2/app/connect"}, {"statusFalse", true}});
    EXPECT_EQ(run(line("S1000001", "static", "203.0.113.10")),
              (Strings{"Connect_VPN_Status connecting", "Complete_VPN false ",
                       "Connect_VPN_Status disconnected failInfo"}));
    EXPECT_EQ(requests(), (Strings{"POST /api/v2/app/terminate", "POST /api/v2/app/connect",
                                   "POST /api/v1/app/error Connect Info"}));
    EXPECT_TRUE(netext::TunnelProviderManager::loadAllFromPreferences(client_).empty());
}
