#pragma once

#include "VORKA/app/AppManager.h"
#include "VORKA/app/ConnectionState.h"
#include "VORKA/app/NavigationManager.h"
#include "VORKA/app/NotificationBridge.h"
#include "VORKA/app/QtMainQueue.h"
#include "VORKA/app/VPNStatusModel.h"
#include "VORKA/app/WorkPool.h"
#include "VORKA/keychain/KeyChainManager.h"
#include "VORKA/store/CoreDataManager.h"
#include "VORKA/viewmodels/FlowRunner.h"
#include "VORKA/window/QmlObjects.h"
#include "VORKA/window/RootController.h"
#include "VORKA/window/ScreenModels.h"
#include "api/operations/APIManager.h"
#include "platform/clock/Clock.h"
#include "platform/log/Log.h"
#include "platform/notify/MainQueue.h"
#include "tests/support/CountingExecutor.h"
#include "tests/support/FakeKeychainStore.h"
#include "tests/support/LocalService.h"
#include "tests/vpncontrol/FakeVPNServices.h"
#include "vpncontrol/ConnectNotices.h"
#include "vpncontrol/VPNManager.h"

#include <QCoreApplication>
#include <QObject>
#include <QStringList>
#include <QTcpServer>
#include <QVariantList>

#include <filesystem>
#include <memory>

namespace vorka::test {

// A wall clock that stands still: the notices' ages are read against it.
class FixedWallClock final : public Clock {
public:
    explicit FixedWallClock(std::chrono::system_clock::time_point wall) : wall_(wall) {}
    TimePoint now() const override { return std::chrono::steady_clock::now(); }
    std::chrono::system_clock::time_point wallNow() const override { return wall_; }
    void sleepFor(std::stop_token, Duration) override {}

private:
    std::chrono::system_clock::time_point wall_;
};

// What the screens run on in the tests, reachable from QML as the singleton "Bed": the local service
// signed in as a main member, the app state and navigation, a keyring in memory, a VPN
// control on fake services, the window's controller, and the view models' clock (automatic, or
// manual for the tests that hold the 1-second floors). The store and the autostart folder live in
// the folders the program was started with (XDG_DATA_HOME, XDG_CONFIG_HOME).
class ScreenBed : public QObject {
    Q_OBJECT
    Q_PROPERTY(QStringList opened READ opened NOTIFY openedChanged)
    Q_PROPERTY(bool manualClock READ manualClock WRITE setManualClock NOTIFY manualClockChanged)
    // The fixed "now" of the notices' dates: "yyyy-MM-dd HH:mm:ss" in the system's zone.
    Q_PROPERTY(QString today READ today CONSTANT)
    // A plain web address on loopback that counts who connects to it: what a page fetches from it.
    Q_PROPERTY(QString remoteUrl READ remoteUrl CONSTANT)
    Q_PROPERTY(int remoteConnections READ remoteConnections NOTIFY remoteConnectionsChanged)

public:
    ScreenBed();
    ~ScreenBed() override;

    QStringList opened() const { return opened_; }
    bool manualClock() const { return manual_; }
    void setManualClock(bool manual);
    QString today() const;
    QString remoteUrl() const;
    int remoteConnections() const { return remoteConnections_; }

    // A member with `lines` lines and `notices` notices, registered a day apart backwards from today.
    Q_INVOKABLE void serve(int lines, int notices);
    // A member with these notices ({"title", "regDate", "content", and "no" as text or numbered on from 1).
    Q_INVOKABLE void serveNotices(const QVariantList& notices);
    // The path (e.g. "/api/v1/app/noti") answers `status` for the next `times` requests.
    Q_INVOKABLE void failNext(const QString& path, int status, int times);
    Q_INVOKABLE int requestCount(const QString& path) const;
    Q_INVOKABLE void post(const QString& name);
    Q_INVOKABLE void advance(int milliseconds);
    Q_INVOKABLE int waitingSleeps() const;
    // "yyyy-MM-dd HH:mm:ss" of today shifted by seconds.
    Q_INVOKABLE QString timestamp(int secondsFromToday) const;

    // The stored settings: {"connect", "disconnect" (absent when none), "autoLogin"}.
    Q_INVOKABLE QVariantMap storedSetting() const;
    Q_INVOKABLE void storeShortcuts(const QString& connect, const QString& disconnect);
    Q_INVOKABLE bool autostartEnabled() const;
    Q_INVOKABLE QString autostartPath() const;
    // The VPN profiles' removal fails from now on (true) or works again (false).
    Q_INVOKABLE void failVPNReset(bool fail);
    Q_INVOKABLE QStringList vpnJournal() const;
    Q_INVOKABLE QString screenshotPath(const QString& name) const;
    // Forgets popups, navigation, tab and what was opened.
    Q_INVOKABLE void clear();
    // Returns once everything already posted to the main queue has run (notifications, popups).
    Q_INVOKABLE void settle();

signals:
    void openedChanged();
    void manualClockChanged();
    void remoteConnectionsChanged();

private:
    void start(nlohmann::json state);
    void applyDependencies();

    app::WorkPool pool_{app::WorkPool::defaultThreads}; // first: outlives all that give it work
    log::Logger logger_{std::make_shared<log::MemorySink>()};
    FakeKeychainStore secrets_;
    std::unique_ptr<app::KeyChainManager> keychain_;
    std::shared_ptr<FakeVPNServices> services_ = std::make_shared<FakeVPNServices>();
    test::CountingExecutor vpnWork_;
    ManualClock vpnClock_{ManualClock::Mode::automatic};
    std::unique_ptr<vpncontrol::VPNManager> vpn_;
    app::VPNStatusModel vpnStatus_{[this] { return vpn_->adoptedStatus(); }};
    std::shared_ptr<notify::MainQueue> mainQueue_ =
        std::make_shared<app::QtMainQueue>(QCoreApplication::instance());
    vpncontrol::ConnectNotices notices_{mainQueue_};
    app::NotificationBridge bridge_{notices_};
    // After the VPN manager and the status model it reads.
    app::ConnectionState connection_{vpnStatus_, bridge_};
    api::APIManager api_{logger_};
    // In the data folder the program was started with.
    app::CoreDataManager store_{app::CoreDataManager::defaultPath(), logger_};
    app::NavigationManager navigation_;
    std::unique_ptr<app::AppManager> manager_;
    app::FlowRunner flows_{pool_};
    std::unique_ptr<app::ScreenModels> screens_;
    std::unique_ptr<app::QmlObjects> qml_;
    std::unique_ptr<LocalService> service_;
    std::unique_ptr<app::RootController> root_;
    ManualClock automaticClock_{ManualClock::Mode::automatic};
    ManualClock manualClock_{ManualClock::Mode::manual};
    FixedWallClock dateClock_;
    bool manual_ = false;
    QStringList opened_;
    QTcpServer remote_;
    int remoteConnections_ = 0;
};

} // namespace vorka::test
