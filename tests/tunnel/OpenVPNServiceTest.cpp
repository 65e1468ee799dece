/*
 * Runs OpenVPNService and its profile store against a test vpnd, with the test itself playing the
 * tunnel's provider process. Profiles are saved through the service and read back through separate
 * managers on the same client, so the checks see what the daemon holds and not only what the
 * service remembers. Where a call of the service needs the provider to act before it returns, one
 * of the two sides runs on a second thread. Time the service sleeps is recorded by a ManualClock
 * and checked from there.
 */
#include "../vpnd/VpndTestBed.h"

#include "platform/clock/Clock.h"
#include "platform/netext/VPNError.h"
#include "tunnel/OpenVPNService.h"

#include <gtest/gtest.h>

#include <thread>

namespace vorka::tunnel {
namespace {

using namespace std::chrono_literals;
using netext::VPNStatus;
using nlohmann::json;

// All but the name and the auto-connect flag is fixed, so two calls with the same arguments give
// equal configurations. Tests rely on this to compare a loaded profile with
// makeProfileInfo(configFor("S1")).
OpenVPNConfig configFor(const std::string& name, bool autoConnect = false) {
    OpenVPNConfig config;
    config.vpnName = name;
    config.connectInfo = TunnelConnectInfo{"192.0.2.7", "access-7"};
    config.appName = "VORKA";
    config.bundleID = "app.vorka.client";
    config.baseURL = "https://api.example";
    config.cryptionKey = std::string(32, '\x5a');
    config.isSystemextension = true;
    config.isAutoConnect = autoConnect;
    config.secAutoConnect = 20;
    return config;
}

TEST(ProfileInfoTest, CarriesTheEightEntriesAndTheProfileFields) {
    struct Case {
        const char* name;
        OpenVPNConfig config;
        std::optional<std::string> username;
        std::string serverIP, bundleID, os;
    };
    // The opposite of the full row: each optional input is absent or empty, and the extension kind
    // is switched, which changes the suffix of the bundle identifier.
    auto bare = configFor("S1");
    bare.connectInfo.reset();
    bare.cryptionKey.clear();
    bare.isSystemextension = false;
    bare.os = "ios";
    const std::vector<Case> cases = {
        {"full", configFor("S1"), "access-7", "192.0.2.7", "app.vorka.client.systemextension", "mac"},
        {"no connection data, no key, app extension", bare, std::nullopt, "", "app.vorka.client.PacketTunnel",
         "ios"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto info = makeProfileInfo(c.config);
        EXPECT_EQ(info.username, c.username);
        EXPECT_EQ(info.serverIP, c.serverIP);
        EXPECT_EQ(info.bundleID, c.bundleID);
        EXPECT_EQ(info.profileName, "S1");
        EXPECT_EQ(info.config.size(), 8u);
        EXPECT_EQ(info.config["subID"], "S1");
        EXPECT_EQ(info.config["os"], c.os);
        EXPECT_EQ(info.config["secAutoConnect"], 20);
        EXPECT_EQ(info.config["isSystemextension"], c.config.isSystemextension);
        // The key travels as data, never as text, also when empty.
        EXPECT_EQ(netext::dataOf(info.config[kCryptionKeyEntry]), c.config.cryptionKey);
    }
}

class OpenVPNServiceTest : public ::testing::Test {
protected:
    // Long on-demand delays: these tests start their tunnels themselves.
    test::VpndTestBed bed{{{"--on-demand-first-ms", "60000"}, {"--on-demand-max-ms", "60000"}}};
    std::shared_ptr<netext::VpndClient> client = std::make_shared<netext::VpndClient>(bed.socketPath());
    ManualClock clock;

    // Builds the service on the shared client and loads the profiles the daemon already has.
    // Without a configuration the service starts with none, as the store and status tests need.
    std::unique_ptr<OpenVPNService> service(std::optional<OpenVPNConfig> config = std::nullopt) {
        auto s = std::make_unique<OpenVPNService>(std::move(config), client, clock);
        s->profile().loadAll();
        return s;
    }
    // Starts the current profile and plays the provider's side: takes the "start" request and
    // answers it under the same id with a null error. It then polls for connected up to 500 times
    // 2 ms, about a second, and returns either way, so a test that depends on the status must
    // check it. A profile must have been set up before, and the caller keeps the provider for as
    // long as the tunnel is to run.
    std::unique_ptr<test::FakeProvider> startRunning(OpenVPNService& s) {
        s.start();
        auto provider = bed.nextProvider();
        const auto start = provider->expect("start");
        provider->send({{"reply", start["id"]}, {"error", nullptr}});
        for (int i = 0; i < 500 && s.current()->connection().status() != VPNStatus::connected; ++i)
            std::this_thread::sleep_for(2ms);
        return provider;
    }
};

TEST_F(OpenVPNServiceTest, SavedProfileCarriesTheProviderConfigurationAndRule) {
    auto s = service(configFor("S1"));
    s->setupProfile(configFor("S1", true));
    auto loaded = netext::TunnelProviderManager::loadAllFromPreferences(client);
    ASSERT_EQ(loaded.size(), 1u);
    auto protocol = loaded[0]->protocolConfiguration();
    ASSERT_TRUE(protocol);
    EXPECT_EQ(protocol->serverAddress, "192.0.2.7");
    EXPECT_EQ(protocol->username, "access-7");
    EXPECT_TRUE(protocol->includeAllNetworks);
    EXPECT_TRUE(protocol->excludeLocalNetworks);
    // The profile was saved with auto-connect on, and the expected value is built with it off: the
    // flag shows in the on-demand rule, not in the provider configuration.
    EXPECT_EQ(protocol->providerConfiguration, makeProfileInfo(configFor("S1")).config);
    EXPECT_TRUE(loaded[0]->isOnDemandEnabled());

    // A later save without the rule keeps it, but writes a fresh protocol.
    auto later = configFor("S1");
    // Switching the extension kind makes the rewrite visible: excludeLocalNetworks was true after
    // the first save and must be false after this one.
    later.isSystemextension = false;
    s->setupProfile(later);
    loaded = netext::TunnelProviderManager::loadAllFromPreferences(client);
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_TRUE(loaded[0]->isOnDemandEnabled());
    EXPECT_EQ(loaded[0]->onDemandRules().size(), 1u);
    EXPECT_FALSE(loaded[0]->protocolConfiguration()->excludeLocalNetworks);
    // The store lists the profile once per save.
    EXPECT_EQ(s->profile().managers().size(), 2u);
}

TEST_F(OpenVPNServiceTest, LoadProfileSelectsByNameElseTheFirst) {
    auto s = service(configFor("old"));
    // Nothing is saved yet, so there is no first profile to fall back on and no current one
    // results.
    s->loadProfile("S2");
    EXPECT_FALSE(s->current());
    s->setupProfile(configFor("S1"));
    s->setupProfile(configFor("S2"));
    s->loadProfile("S2");
    EXPECT_EQ(s->current()->localizedDescription(), "S2");
    EXPECT_EQ(s->config()->vpnName, "S2");
    // An unknown name selects the first profile, S1, but leaves the configuration of the last
    // match, S2, in place. The two may therefore name different profiles.
    s->loadProfile("nothing like it");
    EXPECT_EQ(s->current()->localizedDescription(), "S1");
    EXPECT_EQ(s->config()->vpnName, "S2");
}

TEST_F(OpenVPNServiceTest, AccessProfileListKeepsDuplicatesAndRemovalsReportTheLatestFailure) {
    auto s = service();
    auto& store = s->profile();
    // On an empty store both calls must pass without throwing.
    store.disableOnDemandAll();
    store.removeAll();
    std::vector<AccessProfile::Manager> managers;
    for (const char* name : {"A", "B", "C"}) {
        managers.push_back(std::make_shared<netext::TunnelProviderManager>(client));
        store.saveProfile(managers.back(), makeProfileInfo(configFor(name)));
    }
    // Saving A again lists the same manager twice: A, B, C, A makes four. The single remove()
    // below takes out both entries and leaves B and C.
    store.saveProfile(managers[0], makeProfileInfo(configFor("A")));
    EXPECT_EQ(store.managers().size(), 4u);
    store.remove(managers[0]);
    EXPECT_EQ(store.managers(), (std::vector<AccessProfile::Manager>{managers[1], managers[2]}));

    // B disappears behind the store's back: its removal fails, C's still happens.
    auto again = std::make_shared<netext::TunnelProviderManager>(client);
    store.saveProfile(again, makeProfileInfo(configFor("A")));
    auto other = netext::TunnelProviderManager::loadAllFromPreferences(client);
    // The copy of B loaded here is another object, matched by identifier. Removing through it
    // deletes B in the daemon while the store still lists its own manager.
    for (auto& m : other)
        if (m->identifier() == managers[1]->identifier()) m->removeFromPreferences();
    // The list is B, C, A. B fails, C and A are still removed, and the failure is thrown
    // afterwards; only B stays listed, though the daemon has no profile left.
    EXPECT_THROW(store.removeAll(), netext::VPNError);
    EXPECT_EQ(store.managers(), (std::vector<AccessProfile::Manager>{managers[1]}));
    EXPECT_TRUE(netext::TunnelProviderManager::loadAllFromPreferences(client).empty());
}

TEST_F(OpenVPNServiceTest, StopReturnsAtOnceWhenDownAndTurnsOnDemandOffBeforeStopping) {
    auto s = service(configFor("S1"));
    EXPECT_THROW(s->stop(), OpenVPNError);
    s->setupProfile(configFor("S1", true));
    // The tunnel is down, so this stop neither sleeps nor touches the on-demand rule.
    s->stop();
    EXPECT_TRUE(clock.sleeps().empty());
    EXPECT_TRUE(netext::TunnelProviderManager::loadAllFromPreferences(client)[0]->isOnDemandEnabled());

    auto provider = startRunning(*s);
    // stop() occupies the test's thread, so the provider's answer to it, leaving, has to come from
    // another one.
    std::thread ends([&] {
        provider->expect("stop");
        provider->exit();
    });
    s->stop();
    ends.join();
    // Exactly one sleep of 500 ms in the whole test, all of it from the second stop.
    EXPECT_EQ(clock.sleeps(), (std::vector<Clock::Duration>{500ms}));
    EXPECT_FALSE(netext::TunnelProviderManager::loadAllFromPreferences(client)[0]->isOnDemandEnabled());
}

TEST_F(OpenVPNServiceTest, StopAndRemoveProfilesEndsEveryTunnelAndProfile) {
    auto s = service(configFor("S1"));
    // With no profile at all the call must return without throwing, unlike stop().
    s->stopAndRemoveProfiles();
    s->setupProfile(configFor("S1"));
    s->setupProfile(configFor("S2"));
    auto provider = startRunning(*s);
    std::thread ends([&] {
        provider->expect("stop");
        provider->exit();
    });
    s->stopAndRemoveProfiles();
    ends.join();
    EXPECT_TRUE(provider->waitGone());
    EXPECT_TRUE(netext::TunnelProviderManager::loadAllFromPreferences(client).empty());
    EXPECT_FALSE(s->status());
}

TEST_F(OpenVPNServiceTest, StatusAndProfileNamePreferTheActiveProfile) {
    auto s = service();
    EXPECT_FALSE(s->status());
    EXPECT_FALSE(s->profileName());
    EXPECT_FALSE(s->connectedDate());
    // Saved by a manager of its own, not through the service. The service still finds it: the
    // status is invalid, and without a protocol there is no profile name.
    auto bare = std::make_shared<netext::TunnelProviderManager>(client);
    bare->setLocalizedDescription("no protocol");
    bare->saveToPreferences();
    EXPECT_EQ(s->status(), VPNStatus::invalid);
    EXPECT_FALSE(s->profileName());

    s->setupProfile(configFor("S2"));
    auto provider = startRunning(*s);
    // Two profiles exist now, and the connected S2 decides the answers although the bare one was
    // saved first.
    EXPECT_EQ(s->status(), VPNStatus::connected);
    EXPECT_EQ(s->profileName(), "S2");
    EXPECT_TRUE(s->connectedDate());
    provider->exit();
}

struct Idle {
    bool operator==(const Idle&) const = default;
};
// Found by nlohmann::json through Idle's namespace, so it must stay beside the type. at() throws
// when "idle" is missing, and get() throws when it is not an object; this is how {"stop":{}} fails
// to decode and ends as no answer.
void from_json(const json& j, Idle&) {
    j.at("idle").get<json::object_t>();
}

TEST_F(OpenVPNServiceTest, MessagesReachTheProviderAndOddAnswersAreNone) {
    auto s = service(configFor("S1"));
    EXPECT_THROW(s->openVPNMessage<Idle>(OpenVPNMessageRequest::status), OpenVPNError);
    s->setupProfile(configFor("S1"));
    auto provider = startRunning(*s);
    const std::vector<std::pair<std::optional<std::string>, std::optional<Idle>>> cases = {
        {R"({"idle":{}})", Idle{}},
        {"not json", std::nullopt},
        {R"({"stop":{}})", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& [answer, expected] : cases) {
        std::optional<Idle> got;
        // The call waits for the provider's reply, which this thread sends below. `got` is read
        // only after join(), so the two threads never use it at once.
        std::thread app([&] { got = s->openVPNMessage<Idle>(OpenVPNMessageRequest::status); });
        const auto message = provider->expect("appMessage");
        // dataOf() reads an object with a "data" member, so the bare value from the message is
        // wrapped again first.
        EXPECT_EQ(netext::dataOf(json{{"data", message["data"]}}), "\"status\""); // 8 bytes on the wire
        // The reply must carry the request's id. The row without an answer sends null data, which
        // must also read as none.
        provider->send({{"reply", message["id"]},
                        {"data", answer ? json(netext::dataValue(*answer)["data"]) : json(nullptr)}});
        app.join();
        EXPECT_EQ(got, expected);
    }
    provider->exit();
}

} // namespace
} // namespace vorka::tunnel
