// The service list and detail screens in Qt Quick Test, against the local service (in this process),
// a VPN control on fake VPN services and, as root, a vorka-vpnd of its own for the tunnel side's
// activation and the token hand-off folder. Runs inside scripts/with-keyring.
#include "Design/Foundation/DateText.h"
#include "VORKA/app/AppManager.h"
#include "VORKA/app/ConnectionState.h"
#include "VORKA/app/NavigationManager.h"
#include "VORKA/app/NotificationBridge.h"
#include "VORKA/app/QtMainQueue.h"
#include "VORKA/app/VPNStatusModel.h"
#include "VORKA/keychain/AppTokenStorage.h"
#include "VORKA/keychain/KeyChainManager.h"
#include "VORKA/store/CoreDataManager.h"
#include "VORKA/utility/AppConstant.h"
#include "VORKA/viewmodels/FlowRunner.h"
#include "VORKA/window/QmlObjects.h"
#include "VORKA/window/RootController.h"
#include "VORKA/window/ScreenModels.h"
#include "api/operations/APIManager.h"
#include "api/transport/CurlSession.h"
#include "platform/netext/SystemExtensionRequests.h"
#include "platform/netext/VpndClient.h"
#include "platform/notify/MainQueue.h"
#include "tests/support/AppParts.h"
#include "tests/support/CountingExecutor.h"
#include "tests/support/LocalService.h"
#include "tests/support/QueueDrain.h"
#include "tests/support/QuickTestMain.h"
#include "tests/support/ScreenTexts.h"
#include "tests/support/TempFolder.h"
#include "tests/vpncontrol/FakeVPNServices.h"
#include "tests/vpnd/VpndTestBed.h"
#include "tunnel/message/OpenVPNMessage.h"
#include "tunnel/store/KeychainStorage.h"
#include "vpncontrol/ConnectNotices.h"
#include "vpncontrol/VPNManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QMetaEnum>
#include <QQmlEngine>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>

#include "VORKA/qml/ScreenPlugins.h"

using namespace vorka;
using nlohmann::json;

namespace {

// The moment every date on the screens is measured from.
const QDateTime kNow(QDate(2026, 12, 14), QTime(12, 0), Qt::UTC);

json line(int no, const std::string& subID, json fields) {
    json row{{"no", no},
             {"subId", subID},
             {"srvType", "static"},
             {"pubIp", "203.0.113." + std::to_string(no)},
             {"endDate", "2027-01-13 12:00:00"},
             {"payType", "normal"},
             {"connectType", "disconnected"},
             {"serviceEndedYn", "N"},
             {"regDate", "2026-01-01 00:00:00"},
             {"hasUnpaidOrder", false},
             {"connect",
              {{"sip", "192.0.2.1"}, {"aid", "user1"}, {"apw", "pw1"}, {"ovpn", "client\n"}, {"ikev2", ""}}}};
    for (auto& [key, value] : fields.items())
        row[key] = value;
    return row;
}

// main01: a line of every kind. many25: 25 plain static lines, every fifth ended.
json serviceState() {
    json lines = json::array({
        line(1, "S0000001", json::object()), // static, normal, 30 days
        line(2, "S0000002", {{"srvType", "dynamic"}, {"endDate", "2026-12-15 02:30:00"}}), // 14.5 hours
        line(3, "S0000003", {{"payType", "billing"}, {"pubIp", ""}}),                      // billing, no IP
        line(4, "S0000004", {{"srvType", "premium"}, {"payType", "gift"}}),                // unknown kinds
        line(5, "S0000005", {{"endDate", "soon"}}),                                        // unparsable end
        line(6, "S0000006", {{"srvType", "dynamic"}, {"serviceEndedYn", "Y"}}),            // ended dynamic
        line(7, "S0000007", {{"serviceEndedYn", "Y"}, {"payType", "billing"}}),            // ended static
    });
    json owned = json::array();
    for (const auto& l : lines)
        owned.push_back(l["subId"]);
    json many = json::array();
    for (int i = 1; i <= 25; ++i) {
        char subID[16];
        std::snprintf(subID, sizeof subID, "M%07d", i);
        lines.push_back(line(100 + i, subID, {{"serviceEndedYn", i % 5 == 0 ? "Y" : "N"}}));
        many.push_back(subID);
    }
    json state{{"accessTokenSeconds", 3600}, {"refreshTokens", json::object()}, {"rules", json::array()}};
    state["lines"] = lines;
    state["members"] = json::array(
        {{{"id", "main01"}, {"password", "main01-pass"}, {"type", "main"}, {"name", "Kim"}, {"lines", owned}},
         {{"id", "none00"},
          {"password", "none00-pass"},
          {"type", "main"},
          {"name", "Park"},
          {"lines", json::array()}},
         {{"id", "many25"},
          {"password", "many25-pass"},
          {"type", "main"},
          {"name", "Lee"},
          {"lines", many}}});
    state["notices"] = json::array();
    state["appVersion"] = {{"mac", {{"version", "1.0.0"}, {"fileName", "vorka.deb"}}}};
    state["appInfo"] = {{"tos", "https://127.0.0.1/tos"}, {"pp", "https://127.0.0.1/pp"}};
    return state;
}

} // namespace

// What the QML tests drive besides the screens: the member, the service's answers, the VPN side,
// the screens' clock and the addresses handed to the browser.
class TestBed : public QObject {
    Q_OBJECT
    Q_PROPERTY(QStringList opened MEMBER opened_ NOTIFY openedChanged)
    Q_PROPERTY(QString screenshotFolder READ screenshotFolder CONSTANT)
    Q_PROPERTY(bool canConnect READ canConnect CONSTANT)
    Q_PROPERTY(bool autoAdvance MEMBER autoAdvance_)
    Q_PROPERTY(QStringList popups MEMBER popups_ NOTIFY popupsChanged)

public:
    TestBed() : service_(serviceState()), clock_(ManualClock::Mode::manual) {}

    void prepare() {
        Design::DateText::setDates(
            std::make_shared<const Design::Dates>([] { return kNow; }, QTimeZone::utc()));
        api::CurlSession::Options options;
        options.caFile = service_.caFile();
        parts_.api.configure(service_.baseURL(), std::nullopt, std::nullopt,
                             std::make_shared<api::CurlSession>(options), api::OSPlatform::macOS, false,
                             std::make_shared<app::AppTokenStorage>(parts_.keychain));

        std::string folder = (temp_.path() / "provider").string();
        if (::geteuid() == 0) {
            vpnd_ = std::make_unique<test::VpndTestBed>();
            folder = netext::VpndClient(vpnd_->socketPath()).handoffFolder();
            parts_.keychain.setHandoffFolder([folder] { return std::optional<std::string>(folder); });
            systemExtensions_ = std::make_shared<netext::SystemExtensionRequests>(
                netext::SystemExtensionRequests::Options{vpnd_->socketPath()}, unit_, logger_, vpnClock_,
                vpnWork_);
        }
        vpncontrol::VPNManager::Dependencies v;
        v.services = services_;
        v.keychain = std::make_shared<tunnel::KeychainStorage>(folder, std::nullopt, logger_);
        v.clock = &vpnClock_;
        v.logger = &logger_;
        v.systemExtensions = systemExtensions_;
        v.executor = &vpnWork_;
        parts_.takeVPN(std::make_unique<vpncontrol::VPNManager>(std::move(v)));
        tunnel::OpenVPNConfig config;
        config.appName = "VORKA";
        config.bundleID = "app.vorka.client";
        config.baseURL = service_.baseURL();
        parts_.vpn->configure(false, config, false);
        parts_.vpn->waitForAdoption();

        root_ =
            std::make_unique<app::RootController>(parts_.root([this](const QUrl& url) { return open(url); }));
        app::RootController::setInstance(root_.get());

        parts_.screens.setDependencies(
            parts_.viewModels(clock_, [this](const QUrl& url) { return open(url); }));
        app::VPNDetailViewModel::Options o;
        o.connect.clock = &vpnClock_;
        o.connect.logger = &logger_;
        o.connect.deviceIdentifier = [] { return std::optional<std::string>("02:00:00:00:00:01"); };
        o.flows = &parts_.flows;
        parts_.screens.setDetailOptions(std::move(o));

        // Every root popup shown, by kind.
        QObject::connect(parts_.manager.rootPopupModel(), &app::PopupModel::changed, this, [this] {
            popups_ << QString::fromLatin1(
                QMetaEnum::fromType<app::PopupKind::Value>().valueToKey(parts_.manager.rootPopup().kind()));
            emit popupsChanged();
        });
        // The screens' waits pass while the tests let time run.
        QObject::connect(&pump_, &QTimer::timeout, this, [this] {
            if (autoAdvance_ && clock_.waiting() > 0) clock_.advance(std::chrono::milliseconds(100));
        });
        pump_.start(5);
    }
    void finish() {
        pump_.stop();
        joinFlows();
        app::RootController::setInstance(nullptr);
        root_.reset();
    }

    QString screenshotFolder() const {
        return test::ScreenTexts::screenshotFolder(QStringLiteral(VORKA_SCREENSHOT_DIR));
    }
    bool canConnect() const { return vpnd_ != nullptr; }

    // Nobody connected, no popup, an empty stack, the member signed in at the service.
    Q_INVOKABLE void reset(const QString& member, const QString& memberType) {
        autoAdvance_ = true;
        auto& manager = parts_.manager;
        // A question left up goes unanswered, which its flow takes as no.
        manager.showPopup(app::PopupType::empty());
        joinFlows();
        manager.showPopup(app::PopupType::empty());
        parts_.navigation.setPath({});
        parts_.navigation.setHistory({});
        parts_.store.deleteAll(app::CoreDataManager::Entity::service);
        manager.setUsername(member);
        manager.setUserMemberType(memberType);
        manager.setConnectShortcut(std::nullopt);
        parts_.vpn->setCurrent(std::nullopt);
        parts_.vpnStatus.report(vpncontrol::VPNStatus::disconnected);
        {
            std::lock_guard lock(services_->system->mutex);
            services_->system->tunnelProfile.reset();
            services_->system->tunnelStatus = vpncontrol::VPNStatus::disconnected;
            services_->system->tunnelDate.reset();
            services_->system->statusReplies = {tunnel::encodeResponse(
                tunnel::OpenVPNMessageResponse::connecting(tunnel::OpenVPNConnectState::done, 0))};
            services_->system->connectInfoReply = tunnel::encodeResponse(
                tunnel::OpenVPNMessageResponse::connectInfo({"198.51.100.99", "", "", "", ""}));
        }
        service_.clearRules();
        if (!member.isEmpty()) parts_.api.login(member.toStdString(), member.toStdString() + "-pass");
        if (!member.isEmpty()) parts_.store.saveUser(member.toStdString(), memberType.toStdString());
        service_.clearRequests();
        opened_.clear();
        popups_.clear();
        emit openedChanged();
        emit popupsChanged();
    }

    // Requests to the service list ("page" given: only those asking for that page).
    Q_INVOKABLE int listRequests(int page = 0) const {
        int count = 0;
        for (const auto& r : service_.requests()) {
            const std::string path = r.value("path", "");
            if (path.size() < 12 || path.compare(path.size() - 12, 12, "/app/service") != 0) continue;
            if (page == 0) {
                ++count;
                continue;
            }
            for (const auto& item : r["query"])
                if (item[0] == "page" && item[1] == std::to_string(page)) ++count;
        }
        return count;
    }
    Q_INVOKABLE int requests(const QString& suffix) const {
        int count = 0;
        for (const auto& r : service_.requests()) {
            const QString path = QString::fromStdString(r.value("path", ""));
            if (path.endsWith(suffix)) ++count;
        }
        return count;
    }
    // `status` for the next `times` requests whose path is `path` ("*": any).
    Q_INVOKABLE void failRequests(const QString& path, int status, int times) {
        service_.addRule({{"path", path.toStdString()}, {"status", status}, {"times", times}});
    }

    // A connection the app found running, as adopted at start-up.
    Q_INVOKABLE void setCurrentVPN(const QString& subID, int status) {
        {
            std::lock_guard lock(services_->system->mutex);
            services_->system->tunnelProfile = subID.toStdString();
            services_->system->tunnelStatus = static_cast<vpncontrol::VPNStatus>(status);
            services_->system->tunnelDate = clock_.wallNow() - std::chrono::seconds(3725);
        }
        parts_.vpn->setCurrent(vpncontrol::CurrentVPN{vpncontrol::VPNType::openVPN, subID.toStdString(),
                                                      clock_.wallNow() - std::chrono::seconds(3725)});
        parts_.vpnStatus.report(static_cast<vpncontrol::VPNStatus>(status));
    }
    Q_INVOKABLE QString currentSubID() const {
        return QString::fromStdString(parts_.vpn->currentSubID().value_or(""));
    }
    // The system's VPN status changed, as vorka-vpnd tells the app.
    Q_INVOKABLE void postVPNStatus(int status) {
        parts_.vpnStatus.report(static_cast<netext::VPNStatus>(status));
    }
    // The tunnel's start moment from now on: the screens' present time.
    Q_INVOKABLE void startTunnelNow() {
        std::lock_guard lock(services_->system->mutex);
        services_->system->tunnelDate = clock_.wallNow();
    }
    // The connected time since the tunnel's start, as the ticker writes it.
    Q_INVOKABLE QString elapsedText() const {
        std::lock_guard lock(services_->system->mutex);
        if (!services_->system->tunnelDate) return {};
        return app::VPNDetailViewModel::elapsedText(std::chrono::duration_cast<std::chrono::seconds>(
            clock_.wallNow() - *services_->system->tunnelDate));
    }
    Q_INVOKABLE void advanceClock(int ms) { clock_.advance(std::chrono::milliseconds(ms)); }
    Q_INVOKABLE int clockSleepers() const { return clock_.waiting(); }
    Q_INVOKABLE QStringList vpnJournal() const {
        QStringList out;
        for (const auto& e : services_->journal->entries())
            out << QString::fromStdString(e);
        return out;
    }
    Q_INVOKABLE void clearJournal() { services_->journal->clear(); }
    Q_INVOKABLE void waitForFlows() { joinFlows(); }
    // Returns once the flows have ended and everything they and the screens posted to the main queue
    // has run: what a click would have caused is on screen by then. Twice, for the popups a flow's
    // end posts and the flow such a post starts.
    Q_INVOKABLE void settle() {
        for (int round = 0; round < 2; ++round) {
            joinFlows();
            test::drain(*parts_.mainQueue);
        }
    }
    // The durations the screens' clock was asked to sleep, in ms, oldest first.
    Q_INVOKABLE QVariantList clockSleeps() const {
        QVariantList out;
        for (const auto& d : clock_.sleeps())
            out << qlonglong(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
        return out;
    }

private:
    // Joins the flows. The pump that lets their waits pass runs on this thread, which the join
    // holds: time runs from a thread of its own meanwhile, or a flow still waiting would never end.
    void joinFlows() {
        std::atomic<bool> joined{false};
        std::thread time([&] {
            while (!joined) {
                if (autoAdvance_ && clock_.waiting() > 0) clock_.advance(std::chrono::milliseconds(100));
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        // A press that asks the member waits for a click: that is as far as it gets, so the join
        // ends once the question is up. Its popup comes through the main queue, run here meanwhile.
        // A step's end comes back to the GUI thread as an event, which may start the next step.
        for (;;) {
            while (!parts_.flows.idle() && !asking()) {
                test::drain(*parts_.mainQueue);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            if (asking()) break;
            parts_.flows.waitIdle();
            test::drain(*parts_.mainQueue);
            if (parts_.flows.idle()) break;
        }
        joined = true;
        time.join();
    }
    bool asking() const {
        const auto kind = parts_.manager.rootPopup().kind();
        return kind == app::PopupKind::DuplicateConnect || kind == app::PopupKind::DuplicateDevice;
    }

signals:
    void openedChanged();
    void popupsChanged();

private:
    bool open(const QUrl& url) {
        opened_ << url.toString();
        emit openedChanged();
        return true;
    }

    // The VPN service's unit: never started here.
    class Unit final : public netext::ServiceControl {
    public:
        bool startService() override { return false; }
        bool stopService() override { return true; }
        bool restartService() override { return false; }
    };

    vorka::test::TempFolder temp_;
    log::Logger logger_{std::make_shared<log::MemorySink>()};
    test::LocalService service_;
    ManualClock clock_;
    ManualClock vpnClock_{ManualClock::Mode::automatic};
    QTimer pump_;
    bool autoAdvance_ = true;
    std::unique_ptr<test::VpndTestBed> vpnd_;
    Unit unit_;
    test::CountingExecutor vpnWork_;
    std::shared_ptr<netext::SystemExtensionRequests> systemExtensions_;
    std::shared_ptr<test::FakeVPNServices> services_ = std::make_shared<test::FakeVPNServices>();
    test::AppParts parts_{this};
    std::unique_ptr<app::RootController> root_;
    QStringList opened_;
    QStringList popups_;
};

vorka::test::QuickTestProgram vorka::test::quickTestProgram() {
    QuickTestProgram program;
    program.name = "vorka_vpnscreens";
    program.sourceDir = QUICK_TEST_SOURCE_DIR;
    program.language = QuickTestProgram::Language::ofTheRun;
    program.webViews = true;
    useTestBed(program, std::make_shared<TestBed>(), "VPNScreensTest");
    return program;
}

#include "vpn_main.moc"
