// A whole connect through the real app-side services: vorka-vpnd of its own, the provider program
// with a scripted engine under it, the local service for both processes.
#include "tests/vpncontrol/ConnectApp.h"
#include "tests/vpnd/VpndTestBed.h"

#include "platform/netext/TunnelProviderManager.h"
#include "platform/netext/VpndClient.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>

using namespace vorka;
using namespace vorka::vpncontrol;
using namespace std::chrono_literals;
using test::Strings;
namespace fs = std::filesystem;

namespace {

class ConnectUnderVpnd : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("VORKA_CA_FILE", service_.caFile().c_str(), 1);
        ::unsetenv("VORKA_TEST_REFUSALS");
        bed_ = std::make_unique<test::VpndTestBed>(
            std::map<std::string, std::string>{{"--provider", PROVIDER_TESTBED_PATH},
                                               {"--message-timeout-ms", "2000"},
                                               {"--stop-grace-ms", "2000"},
                                               {"--api-base-url", service_.baseURL()}});
        // The app asks vpnd for its hand-off folder, which vpnd makes for it.
        folder_ = netext::VpndClient(bed_->socketPath()).handoffFolder();

        const std::string refreshToken = service_.issueRefreshToken("main01");
        // The hand-off as the detail screen writes it: a fresh key, the sealed refresh token.
        key_ = crypto::CryptionManager::keyData(crypto::CryptionManager::generateKey());
        tunnel::KeychainStorage handOff(folder_.string());
        handOff.configure("VORKA", "group.app.vorka.client", key_, false);
        handOff.saveRefreshToken(refreshToken);

        app_ = std::make_unique<test::ConnectApp>(test::ConnectApp::Options{
            bed_->socketPath(), service_.baseURL(), service_.caFile(), refreshToken, folder_,
            [] { return std::optional<std::string>("02:00:00:00:00:01"); }});
    }
    void TearDown() override {
        app_.reset();
        bed_.reset();
    }
    Strings run(const api::ServiceModel& service) { return app_->run(VPNType::openVPN, service, key_); }
    Strings requests() const { return test::requestLines(service_); }

    test::LocalService service_{test::LocalService::readState(VORKA_LOCAL_SERVICE_STATE)};
    fs::path folder_;
    std::unique_ptr<test::VpndTestBed> bed_;
    crypto::Bytes key_;
    std::unique_ptr<test::ConnectApp> app_;
};

} // namespace

TEST_F(ConnectUnderVpnd, ConnectsThroughTheProviderAndDisconnects) {
    EXPECT_EQ(run(test::serviceLine("S1000001", "static", "203.0.113.10")),
              (Strings{"Connect_VPN_Status connecting", "Complete_VPN true publicIP=203.0.113.10",
                       "Connect_VPN_Status connected", "List_Reset"}));
    // The app's terminate and connect, then the provider's own calls.
    EXPECT_EQ(requests(), (Strings{"POST /api/v2/app/terminate", "POST /api/v2/app/connect",
                                   "GET /api/v1/config/version/mac", "GET /api/v1/app/restart/status",
                                   "GET /api/v2/app/service/S1000001", "POST /api/v2/app/terminate",
                                   "POST /api/v2/app/connect"}));
    EXPECT_EQ(app_->manager->currentType(), VPNType::openVPN);
    EXPECT_EQ(app_->manager->currentSubID(), "S1000001");
    EXPECT_EQ(app_->manager->status(VPNType::openVPN), VPNStatus::connected);

    app_->manager->disconnect();
    EXPECT_FALSE(app_->manager->hasCurrentVPN());
    EXPECT_TRUE(netext::TunnelProviderManager::loadAllFromPreferences(app_->client).empty());
    EXPECT_FALSE(fs::exists(folder_ / "status.data"));
}

TEST_F(ConnectUnderVpnd, ARefusedConnectDataEndsInFailInfoWithItsReport) {
    service_.addRule({{"path", "/api/v2/app/connect"}, {"statusFalse", true}});
    EXPECT_EQ(run(test::serviceLine("S1000001", "static", "203.0.113.10")),
              (Strings{"Connect_VPN_Status connecting",
                       "Complete_VPN false publicIP=", "Connect_VPN_Status disconnected failur=failInfo"}));
    EXPECT_EQ(requests(), (Strings{"POST /api/v2/app/terminate", "POST /api/v2/app/connect",
                                   "POST /api/v1/app/error Connect Info"}));
    EXPECT_TRUE(netext::TunnelProviderManager::loadAllFromPreferences(app_->client).empty());
}

// The engine refuses the server's profile: the attempt ends at the first refusal, the app hears
// why and logs it, and neither the provider nor the app tries again.
TEST_F(ConnectUnderVpnd, ARefusedProfileEndsTheAttemptAtOnceWithItsReason) {
    ::setenv("VORKA_TEST_PROFILE_REFUSALS", "1", 1);
    bed_->stop();
    bed_->start(); // its providers take the engine's script from its environment
    ::unsetenv("VORKA_TEST_PROFILE_REFUSALS");
    auto sink = std::make_shared<log::MemorySink>();
    log::Logger::shared().setSink(sink);
    const auto notices = run(test::serviceLine("S1000001", "static", "203.0.113.10"));
    log::Logger::shared().setSink(std::make_shared<log::SystemSink>());

    ASSERT_EQ(notices.size(), 3u) << ::testing::PrintToString(notices);
    EXPECT_EQ(notices[0], "Connect_VPN_Status connecting");
    EXPECT_EQ(notices[1].rfind("Connect_VPN_Status disconnected error=", 0), 0u) << notices[1];
    EXPECT_EQ(notices[2], "Complete_VPN false publicIP=");
    EXPECT_EQ(requests(), (Strings{"POST /api/v2/app/terminate", "POST /api/v2/app/connect",
                                   "GET /api/v1/config/version/mac", "GET /api/v1/app/restart/status",
                                   "GET /api/v2/app/service/S1000001", "POST /api/v2/app/terminate",
                                   "POST /api/v2/app/connect"}));
    bool warned = false;
    for (const auto& record : sink->records())
        warned = warned || (record.level == log::Level::warning &&
                            record.message.find("the server's profile was refused: profile refused") !=
                                std::string::npos);
    EXPECT_TRUE(warned) << sink->text();
    EXPECT_TRUE(netext::TunnelProviderManager::loadAllFromPreferences(app_->client).empty());
}
