// The window's screens in Qt Quick Test, against the local service (in this process) and a VPN
// control on fake services. Runs inside scripts/with-keyring: the app state keeps its token in a
// throwaway Secret Service, and the store lives in that run's XDG_DATA_HOME.
#include "VORKA/app/AppManager.h"
#include "VORKA/app/ConnectionState.h"
#include "VORKA/app/NavigationManager.h"
#include "VORKA/app/NotificationBridge.h"
#include "VORKA/app/QtMainQueue.h"
#include "VORKA/app/VPNStatusModel.h"
#include "VORKA/keychain/AppTokenStorage.h"
#include "VORKA/keychain/KeyChainManager.h"
#include "VORKA/store/CoreDataManager.h"
#include "VORKA/viewmodels/FlowRunner.h"
#include "VORKA/window/GraphicsChoice.h"
#include "VORKA/window/QmlObjects.h"
#include "VORKA/window/RootController.h"
#include "VORKA/window/ScreenModels.h"
#include "api/operations/APIManager.h"
#include "api/transport/CurlSession.h"
#include "platform/notify/MainQueue.h"
#include "tests/support/AppParts.h"
#include "tests/support/CountingExecutor.h"
#include "tests/support/LocalService.h"
#include "tests/support/QuickTestMain.h"
#include "tests/support/ScreenTexts.h"
#include "tests/support/TempFolder.h"
#include "tests/vpncontrol/FakeVPNServices.h"
#include "tunnel/store/KeychainStorage.h"
#include "vpncontrol/ConnectNotices.h"
#include "vpncontrol/VPNManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>

#include <httplib.h>

#include <map>
#include <memory>
#include <thread>

#include "VORKA/qml/ScreenPlugins.h"

using namespace vorka;

// A receipt page as a payment service would show it, over plain HTTP on loopback: the web engine
// trusts none of the tests' certificates.
class ReceiptPage {
public:
    // Binds before the thread starts, so port_ is fixed and url() is right as soon as the
    // constructor returns. The system picks a free port, which lets several runs share a machine.
    ReceiptPage() {
        server_.Get("/receipt", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(
                R"(<!doctype html><html lang="ko"><head><meta charset="utf-8"><title>영수증</title>
<style>body{font-family:sans-serif;color:#222;margin:40px 56px}h1{font-size:22px;margin:0 0 24px}
table{width:100%;border-collapse:collapse;font-size:15px}td{padding:12px 0;border-bottom:1px solid #e5e7eb}
td+td{text-align:right}tr.total td{font-weight:bold;border-bottom:none}</style></head><body>
<h1>결제 영수증</h1><table>
<tr><td>상품</td><td>고정 IP 30일</td></tr><tr><td>회선</td><td>S1000001</td></tr>
<tr><td>결제일</td><td>2026.12.14</td></tr><tr><td>결제 수단</td><td>신용카드</td></tr>
<tr class="total"><td>결제 금액</td><td>33,000원</td></tr></table></body></html>)",
                "text/html; charset=utf-8");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); }); // connections wait in the backlog
    }
    // stop() makes listen_after_bind() return, and only then can join() finish. A std::thread
    // destroyed while joinable would end the process.
    ~ReceiptPage() {
        server_.stop();
        thread_.join();
    }
    // The thread holds this, so a copy would have no server thread of its own.
    ReceiptPage(const ReceiptPage&) = delete;
    ReceiptPage& operator=(const ReceiptPage&) = delete;

    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/receipt"; }

private:
    // Declared before thread_, whose function uses it.
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
};

// What the QML tests drive besides the screens: the clock, the service, the stored member, the
// popups with recording callbacks.
class TestBed : public QObject {
    Q_OBJECT
    Q_PROPERTY(QStringList calls MEMBER calls_ NOTIFY callsChanged)
    Q_PROPERTY(QStringList opened MEMBER opened_ NOTIFY openedChanged)
    Q_PROPERTY(QString screenshotFolder READ screenshotFolder CONSTANT)

public:
    // Does just what needs no application object: reads where the local service is and sets the
    // clocks up. The VPN control and the root controller wait for prepare().
    TestBed()
        : service_(test::LocalService::readState(VORKA_SERVICE_STATE)),
          manualClock_(ManualClock::Mode::manual) {}

    // Joins the parts in the order they need each other: the API is pointed at the local service,
    // the VPN control is handed to parts_, and then the root controller is built from parts_ and
    // made the instance for QML. The screens get their dependencies last. finish() undoes the root
    // part.
    void prepare() {
        api::CurlSession::Options options;
        // The local service has a certificate from its own authority, so the session has to be
        // given that authority's file.
        options.caFile = service_.caFile();
        // The token goes through parts_.keychain, the same keyring that reset() clears.
        parts_.api.configure(service_.baseURL(), std::nullopt, std::nullopt,
                             std::make_shared<api::CurlSession>(options), api::OSPlatform::macOS, false,
                             std::make_shared<app::AppTokenStorage>(parts_.keychain));

        vpncontrol::VPNManager::Dependencies v;
        v.services = services_;
        v.keychain = std::make_shared<tunnel::KeychainStorage>((temp_.path() / "provider").string());
        // The VPN control stays on the automatic clock even when useManualClock(true) puts the
        // screens on the manual one.
        v.clock = &autoClock_;
        v.executor = &vpnWork_;
        parts_.takeVPN(std::make_unique<vpncontrol::VPNManager>(std::move(v)));

        root_ =
            std::make_unique<app::RootController>(parts_.root([this](const QUrl& url) { return open(url); }));
        app::RootController::setInstance(root_.get());
        useManualClock(false);
    }
    // The instance is cleared first, so nobody can fetch a pointer to a controller that is being
    // destroyed.
    void finish() {
        app::RootController::setInstance(nullptr);
        root_.reset();
    }

    QString screenshotFolder() const {
        return test::ScreenTexts::screenshotFolder(QStringLiteral(VORKA_SCREENSHOT_DIR));
    }

    // Gives the screens a new set of view model dependencies with the chosen clock. On the manual
    // clock time moves by advanceClock() alone, so a test can look at the state just before and
    // just after a delay.
    Q_INVOKABLE void useManualClock(bool manual) {
        parts_.screens.setDependencies(
            parts_.viewModels(manual ? static_cast<Clock&>(manualClock_) : autoClock_,
                              [this](const QUrl& url) { return open(url); }));
    }
    // How many waits are pending on the manual clock. A test can watch this before it advances, so
    // that the step does not come before the wait it is meant to end.
    Q_INVOKABLE int clockSleepers() const { return manualClock_.waiting(); }
    Q_INVOKABLE void advanceClock(int ms) { manualClock_.advance(std::chrono::milliseconds(ms)); }

    // The app as a fresh start finds it: splash, nobody signed in, nothing stored, no popup.
    Q_INVOKABLE void reset() {
        auto& manager = parts_.manager;
        // The popup goes first, then navigation, stored data and token, and after them the
        // manager's own state. The recorded calls are emptied near the end, so whatever the
        // earlier steps set off while running is not left in them.
        manager.showPopup(app::PopupType::empty());
        parts_.navigation.setPath({});
        parts_.navigation.setHistory({});
        parts_.store.deleteAll(app::CoreDataManager::Entity::user);
        parts_.store.deleteAll(app::CoreDataManager::Entity::setting);
        parts_.keychain.deleteToken();
        manager.setUsername({});
        manager.setUserMemberType({});
        manager.setCurrentTab(app::Tab::Home);
        manager.setDisconnectShortcut(std::nullopt);
        manager.setRootView(app::RootStatus::Splash);
        parts_.vpn->setCurrent(std::nullopt);
        // Both the failure rules and the request log go, so requests() counts from 0 in the next
        // test and no rule left over from the last one answers it.
        service_.clearRules();
        service_.clearRequests();
        calls_.clear();
        opened_.clear();
        // The lists are changed directly and not through their properties, so QML hears of it by
        // these signals alone.
        emit callsChanged();
        emit openedChanged();
    }

    // Counts the requests logged since the last reset() whose path equals this one exactly; a
    // longer path that merely starts with it does not count.
    Q_INVOKABLE int requests(const QString& path) const {
        int count = 0;
        for (const auto& r : service_.requests())
            if (r.value("path", "") == path.toStdString()) ++count;
        return count;
    }
    // A rule of the local service: `status` for the next `times` requests to `path`.
    Q_INVOKABLE void failRequests(const QString& path, int status, int times) {
        service_.addRule({{"path", path.toStdString()}, {"status", status}, {"times", times}});
    }
    // Signs the member in at the local service, as a stored session would be.
    Q_INVOKABLE void signInAtService(const QString& id, const QString& password) {
        parts_.api.login(id.toStdString(), password.toStdString());
    }
    // Writes the member to the store and tells the manager, so the two agree. It does not contact
    // the service; a test that needs a session there signs in as well.
    Q_INVOKABLE void saveUser(const QString& id, const QString& memberType) {
        parts_.store.saveUser(id.toStdString(), memberType.toStdString());
        parts_.manager.setUsername(id);
    }
    // Signs the member in at the service, as a stored session would be.
    Q_INVOKABLE void signIn(const QString& id, const QString& password) {
        parts_.api.login(id.toStdString(), password.toStdString());
    }
    // Sets the current VPN as a value, with no connect run. The type is fixed, the last field
    // stays empty and subID is the part a test chooses.
    Q_INVOKABLE void setCurrentVPN(const QString& subID) {
        parts_.vpn->setCurrent(
            vpncontrol::CurrentVPN{vpncontrol::VPNType::openVPN, subID.toStdString(), std::nullopt});
    }
    Q_INVOKABLE bool hasCurrentVPN() const { return parts_.vpn->current().has_value(); }

    // Shows the failed connect's popup with a cause, by its name in ConnectFailureCause, and a reason.
    Q_INVOKABLE void showFailConnect(const QString& cause, const QString& detail) {
        using C = app::ConnectFailureCause;
        // Built once, on the first call. at() throws on a name that is not listed, so a new cause
        // that tests want to show has to be added here too.
        static const std::map<QString, C> causes = {{"serviceNotRunning", C::serviceNotRunning},
                                                    {"ikev2NotRunning", C::ikev2NotRunning},
                                                    {"serviceDenied", C::serviceDenied},
                                                    {"handoff", C::handoff},
                                                    {"networkSettings", C::networkSettings},
                                                    {"serverRefused", C::serverRefused},
                                                    {"other", C::other}};
        parts_.manager.showPopup(app::PopupType::failConnect(causes.at(cause), detail.toStdString()));
    }

    // Shows a popup of the kind with callbacks that record what they got and whether the popup was
    // already down when they ran.
    Q_INVOKABLE void showPopup(int kind) {
        using K = app::PopupKind;
        // Makes a callback that records a fixed name. It keeps the bare pointer, so the name must
        // outlive the popup, as the string literals below do.
        auto plain = [this](const char* name) { return [this, name] { record(QString::fromLatin1(name)); }; };
        // For popups that answer yes or no: the record begins with "true" or "false" and does not
        // name the popup.
        auto choice = [this] {
            return [this](bool ok) { record(ok ? QStringLiteral("true") : QStringLiteral("false")); };
        };
        app::PopupType popup;
        // The cases here are the kinds that carry a callback or other payload. The rest go through
        // default to payloadless(), so a new kind with a payload needs a case in this switch.
        switch (static_cast<K::Value>(kind)) {
        case K::Connect:
            popup = app::PopupType::connect(plain("connect"));
            break;
        case K::EndConnect:
            popup = app::PopupType::endConnect(plain("endConnect"));
            break;
        case K::DuplicateDevice:
            popup = app::PopupType::duplicateDevice(choice());
            break;
        case K::DuplicateConnect:
            popup = app::PopupType::duplicateConnect("S1000001", choice());
            break;
        case K::Reset:
            popup = app::PopupType::reset(choice());
            break;
        case K::ResetFail:
            popup = app::PopupType::resetFail(plain("resetFail"));
            break;
        case K::Logout:
            popup = app::PopupType::logout(choice());
            break;
        case K::BottomSheet:
            // The sheet reads and writes its selection through this pair. Picking index 2 stores
            // it and records "row 2 hidden" if the popup was already down, or "row 2 shown" if it
            // was still up; a cleared selection is recorded as "row -1".
            popup = app::PopupType::bottomSheet({[this] { return sheetIndex_; },
                                                 [this](std::optional<int> index) {
                                                     sheetIndex_ = index;
                                                     record(QStringLiteral("row %1").arg(index.value_or(-1)));
                                                 }},
                                                {"1", "2", "Q"});
            break;
        case K::PendingPayment:
            popup = app::PopupType::pendingPayment(plain("pendingPayment"));
            break;
        case K::Reciept:
            // Points at the page served by this process, so the receipt shows without a payment
            // service.
            popup = app::PopupType::reciept(receiptPage_.url());
            break;
        case K::Update:
            popup = app::PopupType::update(plain("update"));
            break;
        default:
            popup = payloadless(static_cast<K::Value>(kind));
        }
        parts_.manager.showPopup(std::move(popup));
    }
    // Empties the callback records and leaves the opened URLs, so a test can check a second step
    // without the first one's entries.
    Q_INVOKABLE void clearCalls() {
        calls_.clear();
        emit callsChanged();
    }

signals:
    void callsChanged();
    void openedChanged();

private:
    // Popups that need no callback. A number that matches no case ends as empty(), which is also
    // what reset() uses to take a popup down. FailConnect appears here without a cause;
    // showFailConnect() is the way to give one.
    static app::PopupType payloadless(app::PopupKind::Value kind) {
        using K = app::PopupKind;
        switch (kind) {
        case K::Indicator:
            return app::PopupType::indicator();
        case K::Disconnect:
            return app::PopupType::disconnect();
        case K::FailConnect:
            return app::PopupType::failConnect();
        case K::FailReconnect:
            return app::PopupType::failReconnect();
        case K::ResetComplete:
            return app::PopupType::resetComplete();
        case K::NetworkError:
            return app::PopupType::networkError();
        case K::CancelPayment:
            return app::PopupType::cancelPayment();
        case K::ServiceLimit:
            return app::PopupType::serviceLimit();
        case K::NoReceipt:
            return app::PopupType::noReceipt();
        case K::FailFindUserInfo:
            return app::PopupType::failFindUserInfo();
        case K::SaveSetting:
            return app::PopupType::saveSetting();
        case K::ShortcutFail:
            return app::PopupType::shortcutFail();
        case K::LaunchSysex:
            return app::PopupType::launchSysex();
        case K::AnotherUserConnected:
            return app::PopupType::anotherUserConnected();
        default:
            return app::PopupType::empty();
        }
    }
    // Asked at the moment a callback runs, which is what lets the records tell whether the popup
    // went down before or after it.
    QString flag() const {
        return parts_.manager.isRootPopup() ? QStringLiteral("shown") : QStringLiteral("hidden");
    }
    // One entry per callback, what it got and then the popup's state: "connect hidden" means the
    // popup was down before the connect callback ran.
    void record(const QString& what) {
        calls_ << what + QLatin1Char(' ') + flag();
        emit callsChanged();
    }
    // Stands in for the system's opener for both the root controller and the screens: it notes the
    // URL, tells QML and reports success.
    bool open(const QUrl& url) {
        opened_ << url.toString();
        emit openedChanged();
        return true;
    }

    // The first member, so the folder goes after the parts that keep files in it.
    vorka::test::TempFolder temp_;
    test::LocalService service_;
    ReceiptPage receiptPage_;
    ManualClock manualClock_;
    ManualClock autoClock_{ManualClock::Mode::automatic};
    std::shared_ptr<test::FakeVPNServices> services_ = std::make_shared<test::FakeVPNServices>();
    // Declared before parts_, which owns the VPN control that runs its work here, and so destroyed
    // after it.
    test::CountingExecutor vpnWork_;
    test::AppParts parts_{this};
    // After parts_, so that even without finish() it is destroyed before the parts it was built
    // from.
    std::unique_ptr<app::RootController> root_;
    QStringList calls_;
    QStringList opened_;
    // Holds no value until a row is picked, and keeps the choice from one bottom sheet to the
    // next.
    std::optional<int> sheetIndex_;
};

// Describes this test program to the shared Quick Test main: its name, where the QML tests lie,
// and the needs of its screens.
vorka::test::QuickTestProgram vorka::test::quickTestProgram() {
    QuickTestProgram program;
    program.name = "vorka_window";
    program.sourceDir = QUICK_TEST_SOURCE_DIR;
    program.language = QuickTestProgram::Language::ofTheRun;
    program.webViews = true;
    program.beforeApplication = [] { app::chooseGraphicsApi(); }; // drawn as the app draws, on every platform
    // The bed is made now, while the graphics choice above is merely stored to run later; that is
    // why TestBed's constructor leaves most of the wiring to prepare(). The last argument is the
    // name the bed is registered under.
    useTestBed(program, std::make_shared<TestBed>(), "WindowTest");
    return program;
}

#include "qml_main.moc"
