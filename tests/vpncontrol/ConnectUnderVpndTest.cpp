// A whole connect through the real app-side services: vorka-vpnd of its own, the provider program
// with a scripted engine under it, the local service for both processes.
#include "tests/vpncontrol/ConnectApp.h"
#include "tests/vpnd/VpndTestBed.h"

#include "platform/netext/TunnelProviderManager.h"
#include "platform/netext/VpndClient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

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
                                               {"--message-timeout-ms", messageTimeout_},
                                               {"--stop-grace-ms", "2000"},
                                               {"--on-demand-first-ms", onDemandFirstMs_},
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
            [] { return std::optional<std::string>("02:00:00:00:00:01"); }, wrap_});
    }
    void TearDown() override {
        app_.reset();
        bed_.reset();
    }
    Strings run(const api::ServiceModel& service) { return app_->run(VPNType::openVPN, service, key_); }
    Strings requests() const { return test::requestLines(service_); }

    // The provider's engine refuses the next profile it is given.
    void refuseNextProfile() {
        ::setenv("VORKA_TEST_PROFILE_REFUSALS", "1", 1);
        bed_->stop();
        bed_->start(); // its providers take the engine's script from its environment
        ::unsetenv("VORKA_TEST_PROFILE_REFUSALS");
    }

    // The attempt ended at the provider's one start, as a refused profile ends: told to the app,
    // with no retry and no error report to the service; the static line, whose connect call went
    // out, is released at the service so that the next press asks about no other device.
    void expectEndedAsRefused(const Strings& notices) {
        ASSERT_EQ(notices.size(), 3u) << ::testing::PrintToString(notices);
        EXPECT_EQ(notices[0], "Connect_VPN_Status connecting");
        EXPECT_EQ(notices[1].rfind("Connect_VPN_Status disconnected error=", 0), 0u) << notices[1];
        EXPECT_EQ(notices[2], "Complete_VPN false publicIP=");
        EXPECT_EQ(requests(), (Strings{"POST /api/v2/app/terminate", "POST /api/v2/app/connect",
                                       "GET /api/v1/config/version/mac", "GET /api/v1/app/restart/status",
                                       "GET /api/v2/app/service/S1000001", "POST /api/v2/app/terminate",
                                       "POST /api/v2/app/connect", "POST /api/v2/app/terminate"}));
        EXPECT_TRUE(netext::TunnelProviderManager::loadAllFromPreferences(app_->client).empty());
    }

    std::function<std::shared_ptr<VPNServiceFactory>(std::shared_ptr<VPNServiceFactory>)> wrap_;
    std::string messageTimeout_ = "2000"; // vpnd's, in ms, for the provider's answer to the app
    std::string onDemandFirstMs_ = "100"; // before vpnd's on-demand rule starts an ended provider again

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
    refuseNextProfile();
    auto sink = std::make_shared<log::MemorySink>();
    log::Logger::shared().setSink(sink);
    const auto notices = run(test::serviceLine("S1000001", "static", "203.0.113.10"));
    log::Logger::shared().setSink(std::make_shared<log::SystemSink>());

    expectEndedAsRefused(notices);
    bool warned = false;
    for (const auto& record : sink->records())
        warned = warned || (record.level == log::Level::warning &&
                            record.message.find("the server's profile was refused: profile refused") !=
                                std::string::npos);
    EXPECT_TRUE(warned) << sink->text();
}

namespace {

// Waits for `condition`; the bound is only against a hang.
bool eventually(const std::function<bool()>& condition) {
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// vpnd's children that run the provider program.
std::vector<pid_t> providersOf(pid_t vpnd) {
    std::vector<pid_t> out;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string text((std::istreambuf_iterator<char>(stat)), {});
        const auto close = text.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(text.substr(close + 2));
        std::string state;
        pid_t parent = 0;
        rest >> state >> parent;
        std::error_code ec;
        const auto exe = fs::read_symlink(entry.path() / "exe", ec);
        if (parent == vpnd && !ec && exe.filename() == fs::path(PROVIDER_TESTBED_PATH).filename())
            out.push_back(static_cast<pid_t>(std::stoi(name)));
    }
    return out;
}

// The system's OpenVPN service, with the answer to the first status poll held by the test.
class HeldPollControl : public OpenVPNControl {
public:
    using Hold = std::function<std::optional<std::string>(OpenVPNControl&, std::stop_token)>;
    HeldPollControl(std::shared_ptr<OpenVPNControl> inner, Hold hold)
        : inner_(std::move(inner)), hold_(std::move(hold)) {}
    void loadProfile(const std::optional<std::string>& name, std::stop_token t) override {
        inner_->loadProfile(name, t);
    }
    void setupProfile(const tunnel::OpenVPNConfig& c, std::stop_token t) override {
        inner_->setupProfile(c, t);
    }
    void start(std::stop_token t) override { inner_->start(t); }
    void stopAll(std::stop_token t) override { inner_->stopAll(t); }
    void stopAndRemoveProfiles(std::stop_token t) override { inner_->stopAndRemoveProfiles(t); }
    void stop(std::stop_token t) override { inner_->stop(t); }
    void removeProfiles(std::stop_token t) override { inner_->removeProfiles(t); }
    void disableOnDemand(std::stop_token t) override { inner_->disableOnDemand(t); }
    bool hasProfile() const override { return inner_->hasProfile(); }
    std::optional<VPNStatus> profileStatus() const override { return inner_->profileStatus(); }
    std::optional<std::string> profileName() const override { return inner_->profileName(); }
    std::optional<Date> connectedDate() const override { return inner_->connectedDate(); }
    std::optional<std::string> sendMessage(tunnel::OpenVPNMessageRequest request,
                                           std::stop_token t) override {
        if (request != tunnel::OpenVPNMessageRequest::status || std::exchange(held_, true))
            return inner_->sendMessage(request, t);
        return hold_(*inner_, t);
    }

private:
    std::shared_ptr<OpenVPNControl> inner_;
    Hold hold_;
    bool held_ = false;
};

class HeldPollServices : public VPNServiceFactory {
public:
    HeldPollServices(std::shared_ptr<VPNServiceFactory> inner, HeldPollControl::Hold hold)
        : inner_(std::move(inner)), hold_(std::move(hold)) {}
    std::shared_ptr<OpenVPNControl> makeOpenVPN(const std::optional<tunnel::OpenVPNConfig>& config) override {
        return std::make_shared<HeldPollControl>(inner_->makeOpenVPN(config), hold_);
    }
    std::shared_ptr<IKEv2Control> makeIKEv2(const std::optional<IKEv2Config>& config, bool isAutoConnect,
                                            bool isDebugMode) override {
        return inner_->makeIKEv2(config, isAutoConnect, isDebugMode);
    }
    VPNStatus systemIKEv2Status() override { return inner_->systemIKEv2Status(); }
    std::optional<netext::ConnectionFailure> systemIKEv2Failure() override {
        return inner_->systemIKEv2Failure();
    }

private:
    std::shared_ptr<VPNServiceFactory> inner_;
    HeldPollControl::Hold hold_;
};

// The app's first status poll is outstanding when the provider refuses the profile, as when the
// refusal and the poll cross: the provider is held in the middle of its start so that vpnd answers
// the poll with nothing, and that answer reaches the app only once the refusal has.
class ConnectUnderVpndPollCrossed : public ConnectUnderVpnd {
protected:
    ConnectUnderVpndPollCrossed() {
        // Short, so that the provider's own call to the service, held with it, stays in its time.
        messageTimeout_ = "500";
        wrap_ = [this](std::shared_ptr<VPNServiceFactory> inner) {
            return std::make_shared<HeldPollServices>(
                std::move(inner),
                [this](OpenVPNControl& control, std::stop_token token) { return crossed(control, token); });
        };
    }

    std::optional<std::string> crossed(OpenVPNControl& control, std::stop_token token) {
        const auto asked = [&](const std::string& line) {
            const auto seen = requests();
            return std::find(seen.begin(), seen.end(), line) != seen.end();
        };
        // The provider waits on the service's answer, before its engine sees the profile.
        EXPECT_TRUE(eventually([&] { return asked("GET /api/v1/app/restart/status"); }));
        const auto providers = providersOf(bed_->pid());
        EXPECT_EQ(providers.size(), 1u);
        for (const pid_t p : providers)
            ::kill(p, SIGSTOP);
        // Otherwise the poll would meet the refusal itself, and the reset would never see it.
        EXPECT_FALSE(asked("GET /api/v2/app/service/S1000001")) << "the provider was held too late";
        const auto answer = control.sendMessage(tunnel::OpenVPNMessageRequest::status, token);
        for (const pid_t p : providers)
            ::kill(p, SIGCONT);
        EXPECT_FALSE(answer) << "the held provider answered";
        EXPECT_TRUE(eventually([&] { return control.profileStatus() == VPNStatus::disconnected; }))
            << "the profile was not refused";
        return answer;
    }
};

} // namespace

// The try fails at the poll and goes to its reset, whose kill meets the refusal: the attempt still
// ends as a refused profile does, and no error report reaches the service.
TEST_F(ConnectUnderVpndPollCrossed, ARefusalThatCrossesAStatusPollEndsTheAttemptWithNoErrorReport) {
    refuseNextProfile();
    service_.addRule({{"path", "/api/v1/app/restart/status"}, {"delayMs", 2000}});
    const auto notices = run(test::serviceLine("S1000001", "static", "203.0.113.10"));

    expectEndedAsRefused(notices);
}

namespace {

// A provider slower to start than the app's first status poll: its start is held before it has
// set anything (the first write of its status file) until that poll has been answered.
class ConnectUnderVpndSlowStart : public ConnectUnderVpnd {
protected:
    ConnectUnderVpndSlowStart() {
        wrap_ = [this](std::shared_ptr<VPNServiceFactory> inner) {
            return std::make_shared<HeldPollServices>(
                std::move(inner), [this](OpenVPNControl& control, std::stop_token token) {
                    auto answer = control.sendMessage(tunnel::OpenVPNMessageRequest::status, token);
                    firstAnswers_.push_back(answer);
                    std::ofstream{release_};
                    return answer;
                });
        };
    }
    void SetUp() override {
        // vpnd's providers, also those of a restarted vpnd, take it from its environment.
        ::setenv("VORKA_TEST_HELD_START", release_.c_str(), 1);
        ConnectUnderVpnd::SetUp();
    }
    void TearDown() override {
        ConnectUnderVpnd::TearDown();
        ::unsetenv("VORKA_TEST_HELD_START");
    }

    test::TempFolder temp_{"vorka-slow-start"};
    std::string release_ = (temp_.path() / "released").string();
    // The answer to each try's first poll: written by the attempt, read once it has ended.
    std::vector<std::optional<std::string>> firstAnswers_;
};

} // namespace

TEST_F(ConnectUnderVpndSlowStart, AProviderStillStartingAtTheFirstPollConnectsAtTheFirstTry) {
    EXPECT_EQ(run(test::serviceLine("S1000001", "static", "203.0.113.10")),
              (Strings{"Connect_VPN_Status connecting", "Complete_VPN true publicIP=203.0.113.10",
                       "Connect_VPN_Status connected", "List_Reset"}));
    EXPECT_EQ(firstAnswers_, (std::vector<std::optional<std::string>>{R"({"idle":{}})"}));
    // One try: the app's terminate and connect, then the one provider's calls.
    EXPECT_EQ(requests(), (Strings{"POST /api/v2/app/terminate", "POST /api/v2/app/connect",
                                   "GET /api/v1/config/version/mac", "GET /api/v1/app/restart/status",
                                   "GET /api/v2/app/service/S1000001", "POST /api/v2/app/terminate",
                                   "POST /api/v2/app/connect"}));
}

TEST_F(ConnectUnderVpndSlowStart, AProviderStillStartingAtTheFirstPollEndsARefusedProfileWithItsReason) {
    refuseNextProfile();
    test::EndedWith ended(app_->hub());
    const auto notices = run(test::serviceLine("S1000001", "static", "203.0.113.10"));

    EXPECT_EQ(firstAnswers_, (std::vector<std::optional<std::string>>{R"({"idle":{}})"}));
    expectEndedAsRefused(notices);
    const auto errors = ended.errors();
    ASSERT_EQ(errors.size(), 1u);
    ASSERT_TRUE(errors[0]);
    EXPECT_NE(describeError(errors[0]).description.find("profile refused"), std::string::npos)
        << describeError(errors[0]).description;
}

namespace {

// vpnd's on-demand rule does not start an ended provider again within the attempt.
class ConnectUnderVpndOnDemandLater : public ConnectUnderVpnd {
protected:
    ConnectUnderVpndOnDemandLater() { onDemandFirstMs_ = "600000"; }
};

} // namespace

// The provider gives up when its own call to the service times out: the member's end and the error
// report carry that reason, not only that the tunnel is no longer running.
TEST_F(ConnectUnderVpndOnDemandLater, AProviderWhoseCallToTheServiceTimesOutEndsTheAttemptWithThatReason) {
    service_.addRule({{"path", "/api/v1/app/restart/status"}, {"delayMs", 60000}, {"times", 1}});
    test::EndedWith ended(app_->hub());
    const auto notices = run(test::serviceLine("S1000001", "static", "203.0.113.10"));

    const std::string reason = "the provider's call to the service failed: The request timed out.";
    const auto errors = ended.errors();
    ASSERT_EQ(errors.size(), 1u) << ::testing::PrintToString(notices);
    ASSERT_TRUE(errors[0]);
    EXPECT_NE(describeError(errors[0]).description.find(reason), std::string::npos)
        << describeError(errors[0]).description;
    std::vector<std::string> reports;
    for (const auto& r : service_.requests())
        if (r["path"] == "/api/v1/app/error") reports.push_back(r["body"].value("errorMessage", ""));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find(reason), std::string::npos) << reports[0];
}
