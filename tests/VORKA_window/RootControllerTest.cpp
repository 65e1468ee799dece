#include "tests/VORKA_window/WindowBed.h"

#include "VORKA/app/PopupType.h"
#include "VORKA/usecases/TokenHandoff.h"
#include "VORKA/utility/AppConstant.h"
#include "api/transport/URLSession.h"
#include "platform/clock/Cancelled.h"
#include "platform/crypto/CryptionManager.h"
#include "platform/netext/VPNError.h"
#include "platform/netext/VpndClient.h"
#include "tests/vpncontrol/NoticeText.h"
#include "vpncontrol/VPNType.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <unistd.h>

namespace vorka::app {
namespace {

using test::waitUntil;
using test::WindowBed;
using vpncontrol::ConnectFailure;

class RootControllerTest : public ::testing::Test {
protected:
    // The attempt's popups are the signed-in member's.
    RootControllerTest() { bed.manager().setRoot(RootStatus::Navigation); }
    // Reports a connect status and waits until the event loop has delivered it.
    void report(vpncontrol::ConnectVPNStatus status, ConnectFailure failure = {}) {
        bool delivered = false;
        const auto marker = QObject::connect(&bed.bridge(), &NotificationBridge::connectStatus, &bed.bridge(),
                                             [&] { delivered = true; });
        bed.notices().connectVPNStatus(status, std::move(failure));
        ASSERT_TRUE(waitUntil([&] { return delivered; }));
        QObject::disconnect(marker);
        QCoreApplication::processEvents();
    }
    void showEmpty() { bed.manager().showPopup(PopupType::empty()); }
    PopupKind::Value shownKind() { return bed.manager().rootPopup().kind(); }
    bool shown() { return bed.manager().isRootPopup(); }

    // A hand-off file and a key item, as a connect leaves them.
    void leaveHandOff() {
        bed.keychain().saveKey(crypto::CryptionManager::generateKey());
        ASSERT_TRUE(bed.keychain().writeTokenFile(crypto::Bytes{1, 2, 3}));
    }
    bool handOffFileExists() {
        const auto path = bed.keychain().tokenFilePath();
        return path && std::filesystem::exists(*path);
    }
    bool keyItemExists() { return bed.keychain().readKey().has_value(); }

    WindowBed bed;
};

// The connect states, with and without the user info the connect flow adds.
TEST_F(RootControllerTest, ConnectStatusTable) {
    using S = vpncontrol::ConnectVPNStatus;
    const auto plainError = std::make_exception_ptr(std::runtime_error("boom"));
    const auto otherVPNError =
        std::make_exception_ptr(netext::VPNError(netext::VPNError::Code::connectionFailed, "failed"));
    const auto anotherUser =
        std::make_exception_ptr(netext::VPNError(netext::VPNError::Code::anotherUserConnected, "refused"));
    constexpr auto fail = PopupKind::FailConnect, kept = PopupKind::SaveSetting;
    struct Case {
        const char* name;
        S status;
        ConnectFailure failure;
        PopupKind::Value shows; // kept: the popup is left as it was
    };
    const std::vector<Case> cases{
        {"disconnecting", S::disconnecting, {}, kept},
        {"disconnected without keys", S::disconnected, {}, kept},
        {"disconnected with an error", S::disconnected, {std::nullopt, plainError}, fail},
        {"disconnected with a VPN error other than 5", S::disconnected, {std::nullopt, otherVPNError}, fail},
        {"another user of the computer is connected",
         S::disconnected,
         {std::nullopt, anotherUser},
         PopupKind::AnotherUserConnected},
        {"disconnected with a failed step", S::disconnected, {std::string("info"), nullptr}, fail},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bed.manager().showPopup(PopupType::saveSetting());
        report(c.status, c.failure);
        EXPECT_TRUE(shown());
        EXPECT_EQ(shownKind(), c.shows);
    }
    report(S::connected);
    EXPECT_FALSE(shown());
}

// A hand-off folder the app cannot write (here: no longer its user's) would start the provider
// without the member's token: handing over fails with the reason instead of going on quietly.
TEST_F(RootControllerTest, AHandOffThatCannotBeWrittenFailsWithItsReason) {
    if (bed.handoffFolder().empty())
        GTEST_SKIP() << "needs root: the hand-off folder's parent belongs to root";
    bed.keychain().setToken("refresh");
    EXPECT_NO_THROW(prepareTokenHandoff(bed.keychain()));
    ASSERT_EQ(::chown(bed.handoffFolder().c_str(), 54321, 54321), 0);
    try {
        prepareTokenHandoff(bed.keychain());
        ADD_FAILURE() << "the hand-off went on without its file";
    } catch (const TokenHandoffError& e) {
        EXPECT_NE(std::string(e.what()).find("54321"), std::string::npos) << e.what();
    }
    ASSERT_EQ(::chown(bed.handoffFolder().c_str(), ::geteuid(), ::getegid()), 0);
}

// A connect that fails for a reason on this computer, or for the server's settings, says so and
// what to do; "try again" is left for what trying again can mend.
TEST_F(RootControllerTest, AFailedConnectShowsItsCauseAndWhatToDo) {
    const auto thrown = [](const std::function<void()>& call) {
        try {
            call();
        } catch (...) {
            return std::current_exception();
        }
        return std::exception_ptr();
    };
    using Code = netext::VPNError::Code;
    using Kind = netext::FailureKind;
    const std::string settings = "The network settings were not applied: cannot open /etc/resolv.conf";
    // The server's settings in the words that read as this computer's: the kind decides.
    const std::string noDns = "The network settings were not applied: the VPN server pushed no DNS server "
                              "this machine can use; ask its administrator for one inside the tunnel";
    const std::string noRoute = "The network settings were not applied: the tunnel's DNS servers cannot be "
                                "reached through the tunnel (192.168.1.255); ask the VPN server's "
                                "administrator for one inside it";
    const std::string pushed = "openvpn refused the server's pushed settings: OPTIONS ERROR: compression";
    const struct {
        const char* name;
        std::exception_ptr error;
        QStringList messages; // keys
    } cases[] = {
        {"no vpnd socket",
         thrown([] { netext::VpndClient("/nonexistent/vorka/vpnd.sock").request("version"); }),
         {"Popup_Fail_Connect_Service_Stopped", "Popup_Fail_Connect_Start_Service"}},
        {"vpnd's socket refuses the member",
         std::make_exception_ptr(netext::VpndUnreachable("cannot reach vpnd", EACCES)),
         {"Popup_Fail_Connect_Service_Denied", "Popup_Fail_Connect_Join_Group"}},
        {"charon cannot be reached",
         std::make_exception_ptr(netext::VPNError(
             Code::connectionFailed,
             "charon is not running (connect to /run/charon.vici: No such file or directory)")),
         {"Popup_Fail_Connect_IKEv2_Stopped", "Popup_Fail_Connect_Start_IKEv2"}},
        // The system's own words stay in the log: each block is a sentence in the member's language.
        {"the hand-off cannot be written",
         std::make_exception_ptr(TokenHandoffError("cannot create a file in /var/lib/x/1000")),
         {"Popup_Fail_Connect_Handoff", "Popup_Reset_VPN_Setting"}},
        {"the resolver cannot be set",
         std::make_exception_ptr(
             netext::VPNError(Code::connectionFailed, settings, Kind::settingsNotApplied)),
         {"Popup_Fail_Connect_Network_Settings", "Popup_Reset_VPN_Setting"}},
        {"the server pushes no usable DNS server",
         std::make_exception_ptr(netext::VPNError(Code::connectionFailed, noDns, Kind::settingsUnusable)),
         {"Popup_Fail_Connect_Server_Refused"}},
        {"the server's DNS servers have no usable route",
         std::make_exception_ptr(netext::VPNError(Code::connectionFailed, noRoute, Kind::settingsUnusable)),
         {"Popup_Fail_Connect_Server_Refused"}},
        {"an OpenVPN server that never answers",
         std::make_exception_ptr(netext::VPNError(
             Code::connectionFailed, "the server did not answer within 30 polls", Kind::peerNotResponding)),
         {"Popup_Fail_Connect", "Popup_Fail_Reason_Timed_Out"}},
        {"the server's pushed settings are refused",
         std::make_exception_ptr(netext::VPNError(Code::configurationInvalid, pushed)),
         {"Popup_Fail_Connect_Server_Refused"}},
        {"the server did not answer",
         std::make_exception_ptr(netext::VPNError(Code::connectionFailed, "The connection timed out")),
         {"Popup_Fail_Connect", "Popup_Fail_Reason_Timed_Out"}},
        {"the provider's call to the service failed",
         std::make_exception_ptr(netext::VPNError(
             Code::connectionFailed, "the provider's call to the service failed: httpErrorResponse(500)")),
         {"Popup_Fail_Connect", "Popup_Fail_Reason_Service_Call"}},
        {"the provider cannot read the profile this computer keeps",
         std::make_exception_ptr(
             netext::VPNError(Code::configurationInvalid,
                              "the provider could not read its configuration: the profile lacks \"subID\"")),
         {"Popup_Fail_Connect_Settings_Unreadable"}},
        {"the IKEv2 peer did not answer",
         std::make_exception_ptr(netext::VPNError(
             Code::connectionFailed, "initiate failed: establishing IKE_SA failed, peer not responding",
             Kind::peerNotResponding)),
         {"Popup_Fail_Connect", "Popup_Fail_Reason_Timed_Out"}},
        // An older vpnd's words of the server's settings: whose failure it was is not known.
        {"the server's unusable DNS in words alone",
         std::make_exception_ptr(netext::VPNError(Code::connectionFailed, noDns)),
         {"Popup_Fail_Connect"}},
        {"an IKEv2 failure of no known kind",
         std::make_exception_ptr(netext::VPNError(Code::connectionFailed, "initiate failed")),
         {"Popup_Fail_Connect"}},
        {"nothing known", std::make_exception_ptr(std::runtime_error("boom")), {"Popup_Fail_Connect"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.error);
        report(vpncontrol::ConnectVPNStatus::disconnected, {std::nullopt, c.error});
        ASSERT_EQ(shownKind(), PopupKind::FailConnect);
        QStringList shownMessages;
        for (const QVariant& m : bed.manager().rootPopupModel()->messages()) {
            const auto map = m.toMap();
            const QString key = map["key"].toString();
            shownMessages << (key.isEmpty() ? map["text"].toString() : key);
        }
        EXPECT_EQ(shownMessages, c.messages);
    }
}

TEST_F(RootControllerTest, ConnectingShowsACancellableProgressWhoseCancelCleansTheHandOff) {
    if (bed.handoffFolder().empty())
        GTEST_SKIP() << "needs root: the hand-off folder's parent belongs to root";
    leaveHandOff();
    report(vpncontrol::ConnectVPNStatus::connecting);
    ASSERT_EQ(shownKind(), PopupKind::Connect);
    bool cancelled = false;
    test::NoticeLines lines(bed.notices(), {"Connect_VPN_Cancel"},
                            [&](const std::string&) { cancelled = true; });
    bed.manager().rootPopupModel()->respond(true);
    ASSERT_TRUE(waitUntil([&] { return cancelled && !handOffFileExists() && !keyItemExists(); }));
    EXPECT_FALSE(shown());
}

// The member's own cancel is no failure: the attempt it ends reports "disconnected" with the
// cancellation (from a wait, or from a request to the server), and no failed-connect popup follows,
// neither over the emptied screen nor over the shortcut's disconnect progress.
TEST_F(RootControllerTest, ACancelledAttemptShowsNoFailure) {
    const struct {
        const char* name;
        std::exception_ptr error;
    } endings[] = {
        {"a wait", std::make_exception_ptr(Cancelled())},
        {"a request to the server",
         std::make_exception_ptr(api::TransportError(api::TransportError::Code::cancelled, "cancelled"))},
    };
    for (const auto& ending : endings) {
        SCOPED_TRACE(ending.name);
        report(vpncontrol::ConnectVPNStatus::connecting);
        ASSERT_EQ(shownKind(), PopupKind::Connect);
        bed.manager().rootPopupModel()->respond(true);
        ASSERT_FALSE(shown());
        report(vpncontrol::ConnectVPNStatus::disconnected, {std::nullopt, ending.error});
        EXPECT_FALSE(shown()) << "a failure popup after the member's cancel";

        bed.manager().showPopup(PopupType::disconnect());
        report(vpncontrol::ConnectVPNStatus::disconnected, {std::nullopt, ending.error});
        EXPECT_EQ(shownKind(), PopupKind::Disconnect);
        showEmpty();
    }
}

// The connect popup goes with vpnd's word that the tunnel is up, not with the attempt's next poll;
// a status that says less leaves it up.
TEST_F(RootControllerTest, TheConnectPopupClosesWhenTheStateSaysConnected) {
    report(vpncontrol::ConnectVPNStatus::connecting);
    ASSERT_EQ(shownKind(), PopupKind::Connect);
    bed.vpn().setCurrent(vpncontrol::CurrentVPN{vpncontrol::VPNType::ikev2, "S0000001", {}});
    bed.status().report(netext::VPNStatus::connecting);
    ASSERT_TRUE(waitUntil([&] { return bed.connection().lineID() == "S0000001"; }));
    EXPECT_EQ(shownKind(), PopupKind::Connect);
    bed.status().report(netext::VPNStatus::connected);
    EXPECT_FALSE(shown());

    // Another popup is not the connect flow's to close, nor is the sign-out question the member
    // opened after vpnd's word and before the attempt's own report of it.
    bed.manager().showPopup(PopupType::saveSetting());
    bed.status().report(netext::VPNStatus::connected);
    EXPECT_EQ(shownKind(), PopupKind::SaveSetting);
    bed.root().confirmLogout();
    report(vpncontrol::ConnectVPNStatus::connected);
    EXPECT_EQ(shownKind(), PopupKind::Logout);
    EXPECT_TRUE(shown());
    report(vpncontrol::ConnectVPNStatus::connecting);
    report(vpncontrol::ConnectVPNStatus::connected);
    EXPECT_FALSE(shown()) << "the attempt's own popup goes with its report";
}

// A press's steps on a pool of their own: every check finds the line, a connect runs until let go.
// Its pool is the test's: the last hold on the steps may go on one of the pool's own threads,
// which could not join itself.
class HeldConnect final : public ConnectionState::Steps {
public:
    explicit HeldConnect(WorkPool& pool) : pool_(pool) {}
    ~HeldConnect() override { letGo(); }
    std::shared_ptr<WorkPool::Job> start(std::function<void(std::stop_token)> step) override {
        return pool_.start(std::move(step));
    }
    Checked check(std::stop_token) override { return {true, false}; }
    void ask(Question, const std::string&, std::function<void(bool)> answer) override { answer(false); }
    void connect(std::stop_token) override {
        std::unique_lock lock(mutex_);
        ++connects;
        released_.wait(lock, [this] { return let_; });
    }
    void switchLine(std::stop_token) override {}
    void disconnect(std::stop_token) override { ++disconnects; }
    void letGo() {
        {
            std::lock_guard lock(mutex_);
            let_ = true;
        }
        released_.notify_all();
    }

    std::atomic<int> connects{0};
    std::atomic<int> disconnects{0};

private:
    std::mutex mutex_;
    std::condition_variable released_;
    bool let_ = false;
    WorkPool& pool_;
};

// A press taken while the member's cancelled connect still ends shows the connect popup; when the
// cancelled connect ends with its line still up (vpnd kept it), the press has nothing to do and
// its popup goes with it, vpnd's word being the same as before.
TEST_F(RootControllerTest, TheWaitingPressPopupGoesWhenThePressEndsWithoutAnAttempt) {
    WorkPool pool{2};
    auto steps = std::make_shared<HeldConnect>(pool);
    // A connect still held when the test ends early would keep the pool from ending.
    const std::shared_ptr<void> release(nullptr, [steps](void*) { steps->letGo(); });
    auto& connection = bed.connection();
    connection.press("S0000001", steps);
    ASSERT_TRUE(waitUntil([&] { return steps->connects == 1; }));
    bed.vpn().setCurrent(vpncontrol::CurrentVPN{vpncontrol::VPNType::ikev2, "S0000001", {}});
    bed.status().report(netext::VPNStatus::connected);
    ASSERT_TRUE(waitUntil([&] { return connection.state() == ConnectionState::Connected; }));
    bed.notices().connectVPNCancel();
    ASSERT_TRUE(waitUntil([&] { return connection.state() == ConnectionState::Disconnecting; }));

    EXPECT_EQ(connection.press("S0000001", steps), ConnectionState::Action::wait);
    QCoreApplication::processEvents();
    ASSERT_EQ(shownKind(), PopupKind::Connect) << "the waiting press shows that it was taken";
    steps->letGo();
    ASSERT_TRUE(waitUntil([&] { return connection.state() == ConnectionState::Connected; }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(shown()) << "left: " << shownKind();
    EXPECT_EQ(steps->connects, 1);
    EXPECT_EQ(steps->disconnects, 0);
}

// Over the sign-in screen an attempt's reports stand for nobody's connect: no progress, no failure,
// and the popup up (the sign-out's own) stays.
TEST_F(RootControllerTest, SignedOutAnAttemptShowsNoConnectOrFailurePopup) {
    using S = vpncontrol::ConnectVPNStatus;
    const auto failed =
        std::make_exception_ptr(netext::VPNError(netext::VPNError::Code::connectionFailed, "failed"));
    for (const auto root : {RootStatus::Login, RootStatus::Splash}) {
        bed.manager().setRoot(root);
        bed.manager().showPopup(PopupType::indicator());
        report(S::connecting);
        report(S::connected);
        report(S::disconnected, {std::nullopt, failed});
        report(S::disconnected, {std::string("failReset"), nullptr});
        EXPECT_EQ(shownKind(), PopupKind::Indicator);
    }
}

TEST_F(RootControllerTest, OnlyAReadWriteFailureOfTheConfigurationCleansTheHandOff) {
    if (bed.handoffFolder().empty())
        GTEST_SKIP() << "needs root: the hand-off folder's parent belongs to root";
    leaveHandOff();
    report(vpncontrol::ConnectVPNStatus::disconnected,
           {std::nullopt,
            std::make_exception_ptr(netext::VPNError(netext::VPNError::Code::configurationStale, "x"))});
    QCoreApplication::processEvents();
    EXPECT_TRUE(handOffFileExists());
    EXPECT_TRUE(keyItemExists());
    report(vpncontrol::ConnectVPNStatus::disconnected,
           {std::nullopt, std::make_exception_ptr(
                              netext::VPNError(netext::VPNError::Code::configurationReadWriteFailed, "x"))});
    EXPECT_EQ(shownKind(), PopupKind::FailConnect);
    EXPECT_TRUE(waitUntil([&] { return !handOffFileExists() && !keyItemExists(); }));
}

// With a current line the shortcut also cancels a connect still running, which would otherwise take
// the stop for a failed try and start the line again.
TEST_F(RootControllerTest, DisconnectShortcutNeedsACurrentLineAndCancelsARunningConnect) {
    std::vector<std::string> posted;
    test::NoticeLines lines(bed.notices(), {"Connect_VPN_Cancel", "Complete_VPN", "List_Refresh"},
                            [&](std::string line) { posted.push_back(std::move(line)); });

    for (const auto& current : {std::optional<vpncontrol::CurrentVPN>{},
                                std::optional<vpncontrol::CurrentVPN>{vpncontrol::CurrentVPN{
                                    vpncontrol::VPNType::openVPN, std::nullopt, std::nullopt}}}) {
        bed.vpn().setCurrent(current);
        bool done = false;
        bed.root().disconnectByShortcut([&] { done = true; });
        EXPECT_TRUE(done);
        EXPECT_FALSE(shown());
    }
    EXPECT_TRUE(bed.services().journal->entries().empty());

    bed.vpn().setCurrent(vpncontrol::CurrentVPN{vpncontrol::VPNType::openVPN, "S1000001", std::nullopt});
    bool done = false;
    bed.root().disconnectByShortcut([&] { done = true; });
    EXPECT_EQ(shownKind(), PopupKind::Disconnect);
    EXPECT_TRUE(shown());
    ASSERT_TRUE(waitUntil([&] { return done && posted.size() == 2; }));
    EXPECT_EQ(posted, (std::vector<std::string>{"Complete_VPN false publicIP=", "List_Refresh"}));
    EXPECT_FALSE(shown());
    EXPECT_FALSE(bed.vpn().current());
}

TEST_F(RootControllerTest, LogoutQuestionCancelChangesNothingOKSignsOutAfterTheVPNStops) {
    bed.manager().setRoot(RootStatus::Navigation);
    bed.manager().setUsername("main01");
    bed.navigation().push(Navigation::serviceDetail("S1"));
    bed.vpn().setCurrent(vpncontrol::CurrentVPN{vpncontrol::VPNType::openVPN, "S1", std::nullopt});

    bed.root().confirmLogout();
    ASSERT_EQ(shownKind(), PopupKind::Logout);
    bed.manager().rootPopupModel()->respond(false);
    EXPECT_FALSE(shown());
    QCoreApplication::processEvents();
    EXPECT_EQ(bed.manager().rootView(), RootStatus::Navigation);
    EXPECT_EQ(bed.navigation().path().size(), 1);

    bed.root().confirmLogout();
    bed.manager().rootPopupModel()->respond(true);
    EXPECT_EQ(shownKind(), PopupKind::Indicator);
    EXPECT_TRUE(shown());
    ASSERT_TRUE(waitUntil([&] { return !shown(); }));
    EXPECT_EQ(bed.manager().rootView(), RootStatus::Login);
    EXPECT_TRUE(bed.manager().username().isEmpty());
    EXPECT_TRUE(bed.navigation().path().isEmpty());
    EXPECT_TRUE(bed.navigation().history().isEmpty());
    EXPECT_FALSE(bed.vpn().current());
}

TEST_F(RootControllerTest, MemberTypeDecidesTheServiceTab) {
    struct Case {
        std::optional<std::string> stored;
        QString type;
        Tab::Value tab;
    };
    // The app state starts on the notices tab each time, so an unchanged tab shows.
    const std::vector<Case> cases{
        {std::nullopt, "sub", Tab::Vpn},
        {"", "sub", Tab::Vpn},
        {"sub", "sub", Tab::Vpn},
        {"main", "main", Tab::Notice},
        {"reseller", "reseller", Tab::Notice},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.value_or("(none)"));
        bed.store().deleteAll(CoreDataManager::Entity::user);
        if (c.stored) bed.store().saveUser("member", c.stored);
        bed.manager().setCurrentTab(Tab::Notice);
        bed.root().adoptMemberType();
        EXPECT_EQ(bed.manager().userMemberType(), c.type);
        EXPECT_EQ(bed.manager().currentTab(), c.tab);
    }
}

TEST_F(RootControllerTest, TabsEmptyTheStackAndTheHomePageOnlyOpensTheBrowser) {
    bed.manager().setCurrentTab(Tab::Vpn);
    bed.navigation().push(Navigation::serviceDetail("S1"));
    bed.navigation().push(Navigation::noticeDetail(3));
    bed.root().openHomepage();
    EXPECT_EQ(bed.opened, (std::vector<std::string>{AppConstant::homeURL()}));
    EXPECT_EQ(bed.navigation().path().size(), 2);
    EXPECT_EQ(bed.manager().currentTab(), Tab::Vpn);

    bed.root().openTab(Tab::Vpn);
    EXPECT_TRUE(bed.navigation().path().isEmpty());
    EXPECT_TRUE(bed.navigation().history().isEmpty());
    EXPECT_EQ(bed.manager().currentTab(), Tab::Vpn);
}

TEST_F(RootControllerTest, ARootSwitchClosesQuestionsButKeepsProgress) {
    bed.manager().showPopup(PopupType::networkError());
    bed.manager().setRoot(RootStatus::Login);
    EXPECT_FALSE(shown());
    bed.manager().showPopup(PopupType::indicator());
    bed.manager().setRoot(RootStatus::Navigation);
    EXPECT_TRUE(shown());
    EXPECT_EQ(shownKind(), PopupKind::Indicator);
}

} // namespace
} // namespace vorka::app
