// A line connected the way its detail screen connects it: ConnectVPN against the local service and
// a vorka-vpnd of its own, with everything below real. OpenVPN runs in the tunnel bed's client
// namespace (the provider with openvpn against the bed's server, network settings applied for
// real); IKEv2 runs in the two-charon bed with the credentials in a throwaway keyring.
#include "platform/netext/TunnelProviderManager.h"
#include "platform/netext/VPNError.h"
#include "platform/netext/VpndClient.h"
#include "tests/e2e/StackBed.h"
#include "tests/e2e_ikev2/IKEv2Bed.h"
#include "tests/support/LocalService.h"
#include "tests/vpncontrol/ConnectApp.h"
#include "tests/vpnd/VpndTestBed.h"
#include "tunnel/store/KeychainStorage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>

using namespace std::chrono_literals;
using namespace vorka;
using namespace vorka::vpncontrol;
using netext::VPNStatus;
using nlohmann::json;
using test::Strings;
using test::TunnelBed;
using test::waitFor;

namespace {

constexpr const char* kLine = "S1000001";
// The list still shows the line's old address; the server hands out a new one on connect.
constexpr const char* kListedIP = "203.0.113.10";
constexpr const char* kNewIP = "203.0.113.77";

json stateServing(const json& connect) {
    auto state = test::LocalService::readState(VORKA_LOCAL_SERVICE_STATE);
    for (auto& line : state["lines"])
        if (line["subId"] == kLine) {
            line["pubIp"] = kNewIP;
            line["connect"] = connect;
        }
    return state;
}

const Strings kConnected{"Connect_VPN_Status connecting", std::string("Complete_VPN true publicIP=") + kNewIP,
                         "Connect_VPN_Status connected", "List_Reset"};

// ---- OpenVPN ----

class ConnectOpenVPNEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto reason = test::StackBed::unavailableReason(); !reason.empty()) GTEST_SKIP() << reason;
        stack_.emplace(variant());
        api_ = std::make_unique<test::LocalService>(stateServing(stack_->connectData()));
        const std::string refreshToken = api_->issueRefreshToken("main01");
        vpnd_ = std::make_unique<test::VpndTestBed>(stack_->vpndOptions(*api_), stack_->logPath());

        // The hand-off as the detail screen writes it before a connect: a fresh key, the refresh
        // token sealed with it in the folder vpnd made for this user; the key goes to the
        // provider's settings.
        key_ = crypto::CryptionManager::keyData(crypto::CryptionManager::generateKey());
        const std::string folder = netext::VpndClient(vpnd_->socketPath()).handoffFolder();
        tunnel::KeychainStorage handOff(folder);
        handOff.configure("VORKA", std::string("group.") + process::appBundleIdentifier, key_, false);
        handOff.saveRefreshToken(refreshToken);
        app_ = std::make_unique<test::ConnectApp>(test::ConnectApp::Options{
            vpnd_->socketPath(), api_->baseURL(), api_->caFile(), refreshToken, folder, {}, {}});
    }

    void TearDown() override {
        if (stack_ && (HasFailure() || std::getenv("VORKA_STACK_LOG")))
            std::cerr << "---- vpnd and provider log ----\n" << stack_->log() << "----\n";
        app_.reset();
        vpnd_.reset();
        api_.reset();
        stack_.reset();
    }

    // The tunnel bed's variant (bed.sh's).
    virtual std::string variant() const { return {}; }

    std::vector<int> processes(const char* name) const {
        return test::namespaceProcesses(stack_->bed().value("BED_CLIENT_NS"), name);
    }

    std::optional<test::StackBed> stack_;
    crypto::Bytes key_;
    std::unique_ptr<test::LocalService> api_;
    std::unique_ptr<test::VpndTestBed> vpnd_;
    std::unique_ptr<test::ConnectApp> app_;
};

TEST_F(ConnectOpenVPNEndToEnd, ConnectsTheLineCarriesTrafficAndDisconnectRestoresTheNetwork) {
    EXPECT_EQ(app_->run(VPNType::openVPN, test::serviceLine(kLine, "static", kListedIP), key_), kConnected);

    // The app releases the line and fetches its data, then the provider does the same for itself.
    EXPECT_EQ(
        test::requestLines(*api_),
        (Strings{"POST /api/v2/app/terminate", "POST /api/v2/app/connect", "GET /api/v1/config/version/mac",
                 "GET /api/v1/app/restart/status", "GET /api/v2/app/service/S1000001",
                 "POST /api/v2/app/terminate", "POST /api/v2/app/connect"}));
    std::vector<json> terminates, connects;
    for (const auto& r : api_->requests()) {
        if (r["path"] == "/api/v2/app/terminate") terminates.push_back(r["body"]);
        if (r["path"] == "/api/v2/app/connect") connects.push_back(r["body"]);
    }
    ASSERT_EQ(terminates.size(), 2u);
    EXPECT_FALSE(terminates[0].value("deviceId", "").empty());
    EXPECT_EQ(terminates[0]["deviceId"], terminates[1]["deviceId"]) << "both sides name this machine alike";
    for (const auto& body : connects) {
        EXPECT_EQ(body["type"], "ovpn");
        EXPECT_FALSE(body.contains("deviceId"));
    }

    auto& manager = *app_->manager;
    EXPECT_EQ(manager.currentType(), VPNType::openVPN);
    EXPECT_EQ(manager.currentSubID(), kLine);
    EXPECT_EQ(manager.status(VPNType::openVPN), VPNStatus::connected);
    EXPECT_EQ(processes("openvpn").size(), 1u);
    EXPECT_TRUE(TunnelBed::run(
                    {"/usr/bin/ping", "-c", "1", "-W", "3", stack_->bed().value("BED_TUNNEL_SERVER")}) == 0)
        << "no answer through the tunnel";
    EXPECT_NE(test::readTextFile(stack_->bed().value("BED_RESOLV_CONF"))
                  .find(stack_->bed().value("BED_DNS_SERVER")),
              std::string::npos);

    manager.disconnect();
    EXPECT_FALSE(manager.hasCurrentVPN());
    EXPECT_TRUE(netext::TunnelProviderManager::loadAllFromPreferences(app_->client).empty());
    EXPECT_TRUE(
        waitFor([&] { return processes("openvpn").empty() && processes("vorka-provider").empty(); }, 10s))
        << "openvpn or the provider still runs";
    EXPECT_TRUE(stack_->routesRestored());
    EXPECT_EQ(test::routeDestinations(), stack_->routesBefore());
    EXPECT_TRUE(stack_->resolverRestored());
    EXPECT_FALSE(test::linkExists("tun0"));
}

// The server answers only after the member has cancelled: the provider and openvpn are gone by
// then, no profile is left for an on-demand start, and the network is as before.
TEST_F(ConnectOpenVPNEndToEnd, ACancelLeavesNothingThatComesUpWhenTheServerAnswersLater) {
    stack_->bed().stopServer();
    app_->connect->start(app_->executor, VPNType::openVPN, kLine,
                         test::serviceLine(kLine, "static", kListedIP), key_);
    ASSERT_TRUE(waitFor([&] { return !processes("openvpn").empty(); }, 60s)) << "openvpn never started";

    app_->connect->cancel();
    app_->connect->wait();
    EXPECT_EQ(app_->notices(),
              (Strings{"Connect_VPN_Status connecting", "Complete_VPN false publicIP=", "List_Reset"}));
    EXPECT_TRUE(
        waitFor([&] { return processes("openvpn").empty() && processes("vorka-provider").empty(); }, 20s))
        << "openvpn or the provider still runs";
    EXPECT_TRUE(netext::TunnelProviderManager::loadAllFromPreferences(app_->client).empty());
    EXPECT_FALSE(app_->manager->hasCurrentVPN());

    stack_->bed().startServer();
    // Nothing runs and nothing is saved to start: the tunnel cannot come up any more.
    EXPECT_TRUE(processes("openvpn").empty());
    EXPECT_TRUE(processes("vorka-provider").empty());
    EXPECT_TRUE(netext::TunnelProviderManager::loadAllFromPreferences(app_->client).empty());
    EXPECT_FALSE(test::linkExists("tun0"));
    EXPECT_TRUE(stack_->routesRestored());
    EXPECT_TRUE(stack_->resolverRestored());
}

class ConnectOpenVPNSmallMtu : public ConnectOpenVPNEndToEnd {
protected:
    std::string variant() const override { return "small-mtu"; }
};

// The server pushes settings no link of this machine may take: the connect ends at its first try,
// as the server's settings that cannot be used (trying again gets the same push), and the network
// is as before.
TEST_F(ConnectOpenVPNSmallMtu, SettingsNoLinkMayTakeEndTheConnectAtTheFirstTryAsTheServers) {
    test::EndedWith ended(app_->hub());
    const auto notices = app_->run(VPNType::openVPN, test::serviceLine(kLine, "static", kListedIP), key_);
    EXPECT_NE(
        std::find_if(notices.begin(), notices.end(),
                     [](const std::string& n) { return n.starts_with("Connect_VPN_Status disconnected"); }),
        notices.end());
    const auto lines = test::requestLines(*api_);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "GET /api/v2/app/service/S1000001"), 1)
        << "tried again, by the app or on demand by vpnd";
    const auto errors = ended.errors();
    ASSERT_FALSE(errors.empty());
    try {
        std::rethrow_exception(errors.back());
    } catch (const netext::VPNError& e) {
        EXPECT_EQ(e.failure(), netext::FailureKind::settingsUnusable) << e.what();
        EXPECT_NE(std::string(e.what()).find("invalid MTU 500"), std::string::npos) << e.what();
    } catch (...) {
        ADD_FAILURE() << describeError(errors.back()).description;
    }
    EXPECT_TRUE(
        waitFor([&] { return processes("openvpn").empty() && processes("vorka-provider").empty(); }, 20s));
    EXPECT_TRUE(stack_->routesRestored());
    EXPECT_TRUE(stack_->resolverRestored());
}

// ---- IKEv2 ----

class ConnectIKEv2EndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto reason = test::IKEv2Bed::unavailableReason(); !reason.empty()) GTEST_SKIP() << reason;
        ASSERT_NO_THROW(bed_.up());
        vpnd_ = std::make_unique<test::VpndTestBed>(bed_.vpndOptions());
        serve(test::IKEv2Bed::kPassword, bed_.serverCertificate());
    }

    // The service hands out `password` and `certificate` with the line's connection data.
    void serve(const std::string& password, const std::string& certificate) {
        app_.reset();
        api_ = std::make_unique<test::LocalService>(stateServing({{"sip", test::IKEv2Bed::kServerIP},
                                                                  {"aid", test::IKEv2Bed::kUser},
                                                                  {"apw", password},
                                                                  {"ikev2", certificate}}));
        app_ =
            std::make_unique<test::ConnectApp>(test::ConnectApp::Options{vpnd_->socketPath(),
                                                                         api_->baseURL(),
                                                                         api_->caFile(),
                                                                         api_->issueRefreshToken("main01"),
                                                                         work_.string() + "/app.vorka.client",
                                                                         {},
                                                                         {}});
    }

    // A connect that fails, as the member sees it: the error its end reports, how long the member
    // waited for it (written to the test's record, never judged), and the tries the client's
    // charon made.
    struct Failed {
        std::exception_ptr error;
        int tries = 0;
    };
    Failed connectFails() {
        test::EndedWith ended(app_->hub());
        const int before = bed_.logCount("client", "initiating IKE_SA vorka-");
        const auto begin = std::chrono::steady_clock::now();
        const auto notices =
            app_->run(VPNType::ikev2, test::serviceLine(kLine, "static", kListedIP), std::nullopt);
        const std::chrono::duration<double> waited = std::chrono::steady_clock::now() - begin;
        RecordProperty("memberWaitedSeconds", std::to_string(waited.count()));
        std::cerr << "the member waited " << waited.count() << " s\n";
        EXPECT_NE(std::find_if(
                      notices.begin(), notices.end(),
                      [](const std::string& n) { return n.starts_with("Connect_VPN_Status disconnected"); }),
                  notices.end());
        const auto errors = ended.errors();
        return {errors.empty() ? nullptr : errors.back(),
                bed_.logCount("client", "initiating IKE_SA vorka-") - before};
    }

    void TearDown() override {
        app_.reset();
        vpnd_.reset();
        api_.reset();
        if (HasFailure() && !bed_.dir().empty())
            std::cerr << "client charon log:\n" << bed_.logTail("client") << "\n";
        bed_.down();
    }

    test::TempFolder work_{"vorka-connect-ikev2"};
    test::IKEv2Bed bed_;
    std::unique_ptr<test::VpndTestBed> vpnd_;
    std::unique_ptr<test::LocalService> api_;
    std::unique_ptr<test::ConnectApp> app_;
};

TEST_F(ConnectIKEv2EndToEnd, ConnectsTheLineCarriesTrafficAndDisconnects) {
    ASSERT_FALSE(bed_.pingThroughTheTunnel()) << "the inner host is reachable only through the tunnel";

    EXPECT_EQ(app_->run(VPNType::ikev2, test::serviceLine(kLine, "static", kListedIP), std::nullopt),
              kConnected);
    EXPECT_EQ(test::requestLines(*api_), (Strings{"POST /api/v2/app/terminate", "POST /api/v2/app/connect"}));
    EXPECT_EQ(api_->requests().back()["body"]["type"], "ikev2");

    auto& manager = *app_->manager;
    EXPECT_EQ(manager.currentType(), VPNType::ikev2);
    EXPECT_EQ(manager.currentSubID(), kLine);
    EXPECT_EQ(manager.status(VPNType::ikev2), VPNStatus::connected);
    EXPECT_TRUE(bed_.pingThroughTheTunnel());

    manager.disconnect();
    EXPECT_FALSE(manager.hasCurrentVPN());
    // The stop goes on once the tunnel is down and does not await the configuration's removal:
    // the status reads disconnected, or invalid once the removal has landed.
    const auto after = manager.status(VPNType::ikev2);
    EXPECT_TRUE(after == VPNStatus::disconnected || after == VPNStatus::invalid);
    EXPECT_FALSE(bed_.pingThroughTheTunnel());
    const std::string conns =
        test::IKEv2Bed::run("swanctl --list-conns --uri unix://" + bed_.value("CLIENT_VICI") + " 2>&1");
    EXPECT_EQ(conns.find("vorka-"), std::string::npos) << "charon keeps the connection:\n" << conns;
}

// A server that never answers, with charon retransmitting as long as its own settings say (minutes):
// each of the five tries ends once the server has stayed silent for a moment, so charon never gets
// to its second retransmit, and the member hears why.
TEST_F(ConnectIKEv2EndToEnd, ASilentServerIsTriedFiveTimesEachEndedSoonWhateverCharonsRetransmits) {
    ASSERT_NO_THROW(bed_.useCharonsRetransmits());
    bed_.silenceServer(true);
    const auto failed = connectFails();
    bed_.silenceServer(false);
    EXPECT_EQ(failed.tries, 5);
    EXPECT_EQ(app_->notices().back(),
              "Connect_VPN_Status disconnected error=NEVPNErrorDomain failur=failReset");
    ASSERT_TRUE(failed.error);
    EXPECT_NE(describeError(failed.error).description.find("no answer from the server"), std::string::npos)
        << describeError(failed.error).description;
    EXPECT_LE(bed_.logCount("client", "retransmit "), failed.tries) << "charon went on retransmitting:\n"
                                                                    << bed_.logTail("client");
}

// The server refuses the line's password, or shows a certificate from a CA other than the line's:
// the attempt ends at that first refusal, with its reason, and the server sees the password once.
TEST_F(ConnectIKEv2EndToEnd, ARefusedPasswordOrAnotherCAsCertificateEndsAtTheFirstRefusal) {
    const struct {
        const char* name;
        std::string password, certificate, refusal;
    } cases[] = {
        {"a wrong password", "not-the-password", bed_.serverCertificate(), "EAP-MS-CHAPv2 failed"},
        {"another CA's certificate", test::IKEv2Bed::kPassword, bed_.certificateOfAnotherCA(),
         "signature validation failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        serve(c.password, c.certificate);
        const int initsBefore = bed_.logCount("server", "parsed IKE_SA_INIT request");
        const int refusedBefore = bed_.logCount("server", "EAP-MS-CHAPv2 verification failed");
        const auto failed = connectFails();
        EXPECT_EQ(failed.tries, 1);
        EXPECT_EQ(bed_.logCount("server", "parsed IKE_SA_INIT request") - initsBefore, 1);
        EXPECT_EQ(bed_.logCount("server", "EAP-MS-CHAPv2 verification failed") - refusedBefore,
                  c.password == test::IKEv2Bed::kPassword ? 0 : 1);
        // Refused for good, with charon's account: the window shows it as the server's settings
        // that cannot be used. No error is reported to the service; the static line, whose connect
        // call went out, is released there.
        ASSERT_TRUE(failed.error);
        try {
            std::rethrow_exception(failed.error);
        } catch (const netext::VPNError& e) {
            EXPECT_EQ(e.code(), netext::VPNError::Code::configurationInvalid);
            EXPECT_NE(std::string(e.what()).find(c.refusal), std::string::npos) << e.what();
        } catch (...) {
            ADD_FAILURE() << describeError(failed.error).description;
        }
        EXPECT_EQ(test::requestLines(*api_),
                  (Strings{"POST /api/v2/app/terminate", "POST /api/v2/app/connect",
                           "POST /api/v2/app/terminate"}));
    }
}

} // namespace
