// One tunnel owns the network, in the real beds: one vorka-vpnd carries the member's OpenVPN line
// (provider and openvpn against the tunnel bed's server, routes and resolver applied for real in
// its client namespace) and their IKEv2 configuration (the two-charon bed's client charon, whose
// assigned DNS server vpnd writes into that same resolver file). Each start of the other kind ends
// the running tunnel first; the resolver file is as before once both have gone, in either order.
#include "platform/crypto/Base64.h"
#include "platform/crypto/CryptionManager.h"
#include "platform/netext/VpndClient.h"
#include "tests/e2e/StackBed.h"
#include "tests/e2e_ikev2/IKEv2Bed.h"
#include "tests/support/LocalService.h"
#include "tests/vpnd/VpndTestBed.h"
#include "tunnel/OpenVPNService.h"
#include "tunnel/store/KeychainStorage.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <sys/mount.h>

using namespace std::chrono_literals;
using namespace vorka;
using netext::VPNStatus;
using nlohmann::json;
using test::waitFor;

namespace {

// SetUp gives the bed's connect data only to the line with this subId, and the OpenVPN
// configuration is made for the same line, so the two must agree.
constexpr const char* kLine = "S1000001";
constexpr const char* kBundle = "app.vorka.client";
// A fresh tmpfs is mounted over this folder for the test and detached afterwards, so nothing
// written there outlives it.
constexpr const char* kRuntime = "/run/app.vorka.client.systemextension";
constexpr const char* kIKEv2Dns = "nameserver 10.232.0.1\n";

class OneTunnelEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip returns before stack_ is filled, yet gtest still runs TearDown, which is why
        // stack_ is tested there.
        if (auto reason = test::StackBed::unavailableReason(); !reason.empty()) GTEST_SKIP() << reason;
        if (auto reason = test::IKEv2Bed::unavailableReason(); !reason.empty()) GTEST_SKIP() << reason;
        stack_.emplace();
        std::filesystem::create_directories(kRuntime);
        ASSERT_EQ(::mount("tmpfs", kRuntime, "tmpfs", 0, "mode=700"), 0);
        ASSERT_NO_THROW(ikev2_.up());
        auto state = test::LocalService::readState(VORKA_LOCAL_SERVICE_STATE);
        // The lines are changed by reference, and this has to come before the service is built
        // from the state.
        for (auto& line : state["lines"])
            if (line["subId"] == kLine) line["connect"] = stack_->connectData();
        api_ = std::make_unique<test::LocalService>(state);
        auto options = stack_->vpndOptions(*api_);
        // Where both beds set the same option, the IKEv2 bed's value replaces the tunnel bed's;
        // the updown script set afterwards replaces either.
        for (const auto& [key, value] : ikev2_.vpndOptions())
            options[key] = value;
        options["--ikev2-updown"] = VORKA_IKEV2_UPDOWN;
        vpnd_ = std::make_unique<test::VpndTestBed>(options, stack_->logPath());
        client_ = std::make_shared<netext::VpndClient>(vpnd_->socketPath());
        raw_ = std::make_unique<test::RawClient>(vpnd_->socketPath());

        // The hand-off store and the OpenVPN configuration get the same key_, and the refresh
        // token is stored before any start.
        tunnel::KeychainStorage handOff(client_->handoffFolder());
        handOff.configure("VORKA", std::string("group.") + kBundle, key_, false);
        handOff.saveRefreshToken(api_->issueRefreshToken("main01"));
        auto c = stack_->openVPNConfig(kLine, api_->baseURL(), key_);
        openVPN_ = std::make_unique<tunnel::OpenVPNService>(c, client_);
        openVPN_->profile().loadAll();
        openVPN_->setupProfile(c);

        // The certificate is turned from PEM into DER, which is binary. nlohmann's dump throws on
        // strings that are not UTF-8, so it travels as base64, as does the password.
        const auto saved = ask(
            {{"op", "personal.save"},
             {"configuration", test::personalConfiguration(test::IKEv2Bed::kServerIP, test::IKEv2Bed::kUser)},
             {"secret", crypto::base64Encode(test::IKEv2Bed::kPassword)},
             {"certificate", crypto::base64Encode(test::IKEv2Bed::run("openssl x509 -outform der -in " +
                                                                      ikev2_.value("SERVER_CERT")))}});
        ASSERT_EQ(saved["ok"], true) << saved;
        // Taken while no tunnel has been started, as the text the file must return to.
        resolverBefore_ = resolver();
    }

    void TearDown() override {
        if (stack_ && HasFailure())
            std::cerr << "---- vpnd and provider log ----\n" << stack_->log() << "----\n";
        // The users of the socket go before vpnd, and vpnd before the service and the beds it
        // works with. The tmpfs is detached once vpnd has gone; MNT_DETACH works even if something
        // still has it open.
        openVPN_.reset();
        raw_.reset();
        client_.reset();
        vpnd_.reset();
        api_.reset();
        ikev2_.down();
        if (stack_) ::umount2(kRuntime, MNT_DETACH);
        stack_.reset();
    }

    // Sends one request and returns the reply with the same id. Other lines are dropped: while id
    // 7 is awaited, a line with id 6 or with none (read as 0) is passed over. The 20 s count anew
    // for each line received, and null comes back when one wait runs out.
    json ask(json request) {
        request["id"] = ++id_;
        raw_->sendLine(request.dump());
        for (auto m = raw_->receive(20s); m; m = raw_->receive(20s))
            if (m->value("id", 0) == id_) return *m;
        return nullptr;
    }
    // Asks vpnd afresh on each call, so every poll is a request of its own. The tests take 3 as up
    // and 1 as ended.
    int ikev2Status() { return ask({{"op", "personal.load"}})["configuration"]["status"].get<int>(); }
    VPNStatus openVPNStatus() const { return openVPN_->current()->connection().status(); }
    std::string resolver() const { return test::readTextFile(stack_->bed().value("BED_RESOLV_CONF")); }
    bool resolverHas(const std::string& line) const { return resolver().find(line) != std::string::npos; }
    std::string openVPNDns() const { return "nameserver " + stack_->bed().value("BED_DNS_SERVER") + "\n"; }
    // The default way out goes through a tunnel's device.
    static bool openVPNRoutes() { return test::wayTo("198.51.100.1").rfind("tun", 0) == 0; }
    // The OpenVPN line is up with its routes and its resolver, and nothing of IKEv2's is applied.
    void expectOpenVPNOwnsTheNetwork() {
        // ASSERT leaves only this helper, so the checks below are passed over and the calling test
        // goes on.
        ASSERT_TRUE(waitFor([&] { return openVPNStatus() == VPNStatus::connected; }, 60s))
            << static_cast<int>(openVPNStatus());
        // No wait here: routes and resolver have to be in place by the time the status says
        // connected.
        EXPECT_TRUE(openVPNRoutes());
        EXPECT_TRUE(resolverHas(openVPNDns())) << resolver();
        EXPECT_FALSE(resolverHas(kIKEv2Dns)) << resolver();
    }
    void expectIKEv2OwnsTheNetwork() {
        ASSERT_TRUE(waitFor([&] { return ikev2Status() == 3; }, 60s)) << ikev2Status();
        // Unlike OpenVPN's, this resolver entry may follow the status, so it gets up to 10 s.
        EXPECT_TRUE(waitFor([&] { return resolverHas(kIKEv2Dns); }, 10s)) << resolver();
        EXPECT_FALSE(resolverHas(openVPNDns())) << resolver();
        EXPECT_FALSE(openVPNRoutes());
        EXPECT_TRUE(ikev2_.pingThroughTheTunnel());
    }

    std::optional<test::StackBed> stack_;
    test::IKEv2Bed ikev2_;
    crypto::Bytes key_ = crypto::CryptionManager::keyData(crypto::CryptionManager::generateKey());
    std::unique_ptr<test::LocalService> api_;
    std::unique_ptr<test::VpndTestBed> vpnd_;
    std::shared_ptr<netext::VpndClient> client_;
    std::unique_ptr<test::RawClient> raw_;
    std::unique_ptr<tunnel::OpenVPNService> openVPN_;
    std::string resolverBefore_;
    // Raised before use, so the first id is 1 and never the 0 that stands for a line without an
    // id.
    int id_ = 0;
};

TEST_F(OneTunnelEndToEnd, EachKindEndsTheOtherFirstAndTheResolverIsAsBeforeInEitherOrder) {
    // OpenVPN, then IKEv2.
    openVPN_->start();
    expectOpenVPNOwnsTheNetwork();
    // Nothing stops OpenVPN here; the start of the other kind has to do it.
    ASSERT_EQ(ask({{"op", "personal.start"}})["ok"], true);
    expectIKEv2OwnsTheNetwork();
    EXPECT_EQ(openVPNStatus(), VPNStatus::disconnected);

    // IKEv2, then OpenVPN.
    openVPN_->start();
    expectOpenVPNOwnsTheNetwork();
    // Checked without waiting, since IKEv2 must have ended before OpenVPN came up.
    EXPECT_EQ(ikev2Status(), 1);

    // And back once more, so that IKEv2 is the last one out.
    ASSERT_EQ(ask({{"op", "personal.start"}})["ok"], true);
    expectIKEv2OwnsTheNetwork();
    ASSERT_EQ(ask({{"op", "personal.stop"}})["ok"], true);
    EXPECT_TRUE(waitFor([&] { return ikev2Status() == 1; }, 20s));
    // Compares the whole text, so a leftover or reordered line fails too.
    EXPECT_TRUE(waitFor([&] { return resolver() == resolverBefore_; }, 10s)) << resolver();
    EXPECT_TRUE(stack_->routesRestored());
    EXPECT_TRUE(stack_->resolverRestored());

    // OpenVPN last out.
    openVPN_->start();
    expectOpenVPNOwnsTheNetwork();
    openVPN_->stop();
    // Only the status is waited for; routes and resolver must already be back when it says
    // disconnected.
    EXPECT_TRUE(waitFor([&] { return openVPNStatus() == VPNStatus::disconnected; }));
    EXPECT_TRUE(stack_->routesRestored());
    EXPECT_TRUE(stack_->resolverRestored()) << resolver();
}

} // namespace
