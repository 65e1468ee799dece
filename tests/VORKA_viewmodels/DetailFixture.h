#pragma once

#include "ScreenFixture.h"
#include "VORKA/utility/AppConstant.h"
#include "VORKA/viewmodels/FlowRunner.h"
#include "VORKA/viewmodels/VPNDetailViewModel.h"
#include "VORKA/viewmodels/VPNListViewModel.h"
#include "platform/netext/SystemExtensionRequests.h"
#include "platform/netext/VpndClient.h"
#include "tests/support/CountingExecutor.h"
#include "tests/vpncontrol/NoticeText.h"
#include "tests/vpnd/VpndTestBed.h"
#include "tunnel/store/KeychainStorage.h"

#include <QMetaEnum>

namespace vorka::test {

// Three lines with connect data: S0000001 static, S0000002 dynamic, S0000003 ended.
inline json detailState() {
    auto state = serviceState(3, 0);
    for (auto& line : state["lines"])
        line["connect"] = {
            {"sip", "192.0.2.1"}, {"aid", "user1"}, {"apw", "pw1"}, {"ovpn", "client\n"}, {"ikev2", ""}};
    state["lines"][1]["srvType"] = "dynamic";
    state["lines"][2]["serviceEndedYn"] = "Y";
    return state;
}

// The VPN service's unit: never started by the test; a stop is counted.
class CountingServiceControl final : public netext::ServiceControl {
public:
    bool startService() override { return false; }
    bool stopService() override {
        ++stops;
        return true;
    }
    bool restartService() override { return false; }
    std::atomic<int> stops{0};
};

// The detail and settings screens over the screen fixture, with a vorka-vpnd of their own: it
// makes the hand-off folder, and whether it answers decides if the tunnel side counts as active.
// The VPN control's and the connect attempt's pauses pass at once; the screens' waits are driven
// by the manual clock.
class DetailTest : public ScreenTest {
protected:
    void SetUp() override {
        serve(detailState());
        signIn();
        folder = netext::VpndClient(vpnd.socketPath()).handoffFolder();
        keychain->setHandoffFolder([f = folder] { return std::optional<std::string>(f); });
        useTunnelSide(true);
        observeNotices();
    }

    // The VPN control again, with the tunnel side answering (vpnd's socket) or not.
    void useTunnelSide(bool active) {
        systemExtensions = std::make_shared<netext::SystemExtensionRequests>(
            netext::SystemExtensionRequests::Options{active ? vpnd.socketPath()
                                                            : vpnd.socketPath() + ".gone"},
            unit, logger, vpnClock, vpnWork);
        vpncontrol::VPNManager::Dependencies d;
        d.services = services;
        d.keychain = std::make_shared<tunnel::KeychainStorage>(folder, std::nullopt, logger);
        d.clock = &vpnClock;
        d.logger = &logger;
        d.systemExtensions = systemExtensions;
        d.executor = &vpnWork;
        vpn = std::make_unique<vpncontrol::VPNManager>(std::move(d));
        vpn->setSignedInMember("main01"); // as the window tells it; a root controller follows its own
        connection.follow(*vpn);
        tunnel::OpenVPNConfig config;
        config.appName = "VORKA";
        config.bundleID = "app.vorka.client";
        config.baseURL = service->baseURL();
        vpn->configure(false, config, false);
        vpn->waitForAdoption();
        std::lock_guard lock(services->system->mutex);
        services->system->statusReplies = {tunnel::encodeResponse(
            tunnel::OpenVPNMessageResponse::connecting(tunnel::OpenVPNConnectState::done, 0))};
        services->system->connectInfoReply = tunnel::encodeResponse(
            tunnel::OpenVPNMessageResponse::connectInfo({"198.51.100.99", "", "", "", ""}));
        services->journal->clear();
    }

    // A line already connected through OpenVPN, as adopted at start-up.
    void connectedLine(const std::string& subID, bool dynamicMark = false) {
        {
            std::lock_guard lock(services->system->mutex);
            services->system->tunnelProfile = subID;
            services->system->tunnelStatus = vpncontrol::VPNStatus::connected;
        }
        useTunnelSide(true);
        ASSERT_EQ(vpn->currentSubID(), subID);
        vpn->setNeedTerminated(dynamicMark);
        services->journal->clear();
    }

    std::unique_ptr<app::VPNDetailViewModel> detail(const std::string& subID) {
        app::VPNDetailViewModel::Options o;
        o.connect.clock = attemptClock;
        o.connect.logger = &logger;
        o.connect.deviceIdentifier = [] { return std::optional<std::string>("02:00:00:00:00:01"); };
        o.flows = runner.get();
        return std::make_unique<app::VPNDetailViewModel>(subID, deps(), std::move(o));
    }

    // A load, its 1 s indicator wait passed on the manual clock.
    void loaded(app::VPNDetailViewModel& vm) {
        bool done = false;
        vm.load([&] { done = true; });
        passNext(1s);
        ASSERT_TRUE(waitFor([&] { return done; }));
    }

    // The changing line S0000002 pressed to connect by IKEv2, its start held once the service's
    // connect call has answered (until the test lets it go or a cancel stops it).
    std::unique_ptr<app::VPNDetailViewModel> changingLineStartHeld() {
        {
            std::lock_guard lock(services->system->mutex);
            services->system->holdIKEv2Start = true;
        }
        auto vm = detail("S0000002");
        loaded(*vm);
        vm->setRadio(app::VPNRadioViewStatus{vpncontrol::VPNType::ikev2});
        vm->toggleConnection();
        EXPECT_TRUE(waitFor([&] {
            const auto journal = vpnJournal();
            return std::find(journal.begin(), journal.end(), "ikev2.start") != journal.end();
        }));
        return vm;
    }

    // Runs the manual clock on, a little at a time, until the condition holds.
    bool runClockUntil(const std::function<bool()>& condition) {
        return waitFor([&] {
            if (clock.waiting() > 0) clock.advance(100ms);
            return condition();
        });
    }

    // Once a wait has begun on the manual clock since the last call, moves the clock by `step`.
    void passNext(Clock::Duration step, const std::function<void()>& meanwhile = {}) {
        ASSERT_TRUE(waitFor([&] { return clock.sleeps().size() > seenSleeps && clock.waiting() > 0; }));
        seenSleeps = clock.sleeps().size();
        if (meanwhile) meanwhile();
        clock.advance(step);
    }
    // The wait after the tunnel side's activation request, passed once the request has answered.
    void passActivation(Clock::Duration step) {
        passNext(step, [this] { systemExtensions->waitForRequests(); });
    }

    // Everything the root screen and the lists see, in order: popups and the VPN notices.
    void observeNotices() {
        noticeLines =
            std::make_unique<NoticeLines>(notices, Strings{"Complete_VPN", "List_Reset", "List_Refresh"},
                                          [this](std::string line) { timeline.push_back(std::move(line)); });
        QObject::connect(app->rootPopupModel(), &app::PopupModel::changed, app.get(), [this] {
            const auto kind = app->rootPopup().kind();
            timeline.push_back(std::string("popup ") +
                               (kind == app::PopupKind::Empty
                                    ? "hidden"
                                    : QMetaEnum::fromType<app::PopupKind::Value>().valueToKey(kind)));
        });
    }
    bool seen(const std::string& entry) const {
        return std::find(timeline.begin(), timeline.end(), entry) != timeline.end();
    }
    // The waits since `seenSleeps`, but for the screen's own wait after an attempt that completed
    // (it may complete before the test cancels it).
    std::vector<Clock::Duration> waitsBesidesTheCompletion() const {
        auto waits = clock.sleeps();
        waits.erase(waits.begin(), waits.begin() + static_cast<std::ptrdiff_t>(seenSleeps));
        const bool completed = std::any_of(timeline.begin(), timeline.end(), [](const std::string& line) {
            return line.rfind("Complete_VPN true", 0) == 0;
        });
        if (completed)
            if (auto it = std::find(waits.begin(), waits.end(),
                                    Clock::Duration(app::VPNDetailViewModel::completeDelay));
                it != waits.end())
                waits.erase(it);
        return waits;
    }

    // The refresh token as the provider would read it from the hand-off file with that key.
    std::optional<std::string> handedOverToken(const crypto::Bytes& key) {
        tunnel::KeychainStorage provider(folder, std::nullopt, logger);
        provider.configure("VORKA", "group.app.vorka.client", key, false);
        return provider.loadRefreshToken();
    }
    bool handOffFileExists() const { return std::filesystem::exists(folder + "/packet-tunnel.data"); }
    std::optional<crypto::Bytes> keyItem() { return keychain->readKey(); }

    VpndTestBed vpnd;
    std::string folder;
    CountingServiceControl unit;
    test::CountingExecutor vpnWork;
    std::shared_ptr<netext::SystemExtensionRequests> systemExtensions;
    Strings timeline;
    std::unique_ptr<NoticeLines> noticeLines;
    std::size_t seenSleeps = 0;
    // The connect attempt's clock, given by the first screen that connects: the VPN control's by
    // default, whose pauses pass at once; the manual one where a test moves the attempt's time on.
    Clock* attemptClock = &vpnClock;
};

} // namespace vorka::test
