#pragma once

#include "VORKA/app/AppEnums.h"
#include "VORKA/app/WorkPool.h"
#include "VORKA/usecases/ConnectionUseCase.h"
#include "VORKA/utility/Utility.h"

#include <QObject>
#include <QtQmlIntegration/qqmlintegration.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vorka::api {
class APIManager;
}
namespace vorka::vpncontrol {
class VPNManager;
}

namespace vorka::app {

class AppManager;
class CoreDataManager;
class KeyChainManager;
class NavigationManager;
class ConnectionState;
class KeptChangingLine;
class NotificationBridge;
struct ConnectReport;

// What the window does beyond drawing: the app's receiver of the connect attempt's reports, the
// disconnect shortcut, the tab bar's actions with the sign-out, and the member type the tab
// screens follow. Lives on the GUI thread; the VPN and the keyring are reached in the background.
class RootController : public QObject {
    Q_OBJECT
    // "ver. " + the app's short version.
    Q_PROPERTY(QString versionLabel READ versionLabel CONSTANT)

public:
    using Done = std::function<void()>;

    // Every object required: a null one is a MissingDependency.
    struct Dependencies {
        AppManager* manager = nullptr;
        NavigationManager* navigation = nullptr;
        vpncontrol::VPNManager* vpn = nullptr;
        api::APIManager* api = nullptr;
        KeyChainManager* keychain = nullptr;
        CoreDataManager* store = nullptr;
        NotificationBridge* bridge = nullptr;
        ConnectionState* connection = nullptr;
        work::Executor* pool = nullptr;
        // The mark an earlier run left, reported at each sign-in; none looks for none.
        KeptChangingLine* kept = nullptr;
        // The key item's prefix; none plays a process without a bundle identifier.
        std::optional<std::string> bundleIdentifier;
        bool useBundleIdentifier = true; // false: bundleIdentifier as given, also none
        URLOpener opener;
    };

    explicit RootController(Dependencies dependencies, QObject* parent = nullptr);
    ~RootController() override;

    // The window's controller; the program (or a test) makes it before the screens load.
    static RootController* instance();
    static void setInstance(RootController* controller);

    QString versionLabel() const;

    // The app quits: the running connect attempt is ended, leaving a line vpnd reports connected up
    // (before the work pool stops what runs, which would stop that line too). Blocks until it has.
    void quitting();

    // The disconnect shortcut: with a current line, the disconnect popup while both VPN kinds stop,
    // then the lists reload and the popup goes. Nothing without a current line.
    Q_INVOKABLE void disconnectByShortcut() { disconnectByShortcut({}); }
    void disconnectByShortcut(Done done);

    // The tab bar: an empty stack, then the tab.
    Q_INVOKABLE void openTab(vorka::app::Tab::Value tab);
    Q_INVOKABLE void openHomepage() const;
    // The account button: the sign-out question; on OK the indicator, the VPN stopped, the member
    // signed out, the indicator gone.
    Q_INVOKABLE void confirmLogout();
    void logout(bool confirmed, Done done = {});
    // The sign-in screen and the indicator, the VPN stopped (a changing line reported with the
    // member's tokens), then the sign-out and the indicator gone, without asking (the tray's sign-out).
    void signOutAndDisconnect(Done done = {});

    // The tab screens: the stored member type; a sub member (or none stored) opens the service tab.
    Q_INVOKABLE void adoptMemberType();

signals:
    // A piece of background work started here has ended (tests wait for it).
    void settled();

private:
    void handleConnectStatus(const ConnectReport& report);
    void handleConnectCancel();
    // A press that waits for a cancelled connect's end shows the connect's popup at once, until the
    // press goes on to its own attempt or question, or ends.
    void followWaitingPress();
    void showConnectPopup();
    // Whether the popup on show is a question the member opened, waiting for their answer.
    bool askingTheMember() const;
    void clearTokenHandOff();
    // Runs blocking work off the GUI thread, then `then` here.
    void background(std::function<void()> work, std::function<void()> then);
    // The stops, each through the connection use case's: the VPN stopped in the background (with the
    // refreshed token taken over when asked), or only the running attempt ended; then `then`.
    void stopVPN(bool takeToken, std::function<void()> then);
    void endAttempt(std::function<void()> then);
    std::shared_ptr<ConnectionUseCase> connectionUseCase() const;
    // The tabs are shown: someone is signed in.
    bool signedIn() const;
    // Tells the VPN manager who is signed in now, whose changing lines their tokens report.
    void followMember();

    AppManager& manager_;
    NavigationManager& navigation_;
    vpncontrol::VPNManager& vpn_;
    api::APIManager& api_;
    KeyChainManager& keychain_;
    CoreDataManager& store_;
    NotificationBridge& bridge_;
    ConnectionState& connection_;
    KeptChangingLine* kept_;
    std::optional<std::string> bundleIdentifier_;
    URLOpener opener_;
    work::Executor& pool_;
    bool showsWaitingPress_ = false;

    BackgroundTasks tasks_; // last: stopped before the rest goes
};

} // namespace vorka::app
