/*
 * Puts a tray item beside the window and turns what the user does there into calls on the app's
 * objects. setupMenu makes the actions from trayMenuEntries, each action hands its kind to
 * trigger, and trigger picks the method to run. A non-empty username is what counts as signed in,
 * both for the menu's contents and for loginout. An event filter on the window turns a close into
 * a hide while the tray item is there, and openApp brings the window back.
 */
#include "VORKA/window/StatusBarController.h"

#include "VORKA/app/AppManager.h"
#include "VORKA/app/NavigationManager.h"
#include "VORKA/utility/AppConstant.h"
#include "VORKA/window/RootController.h"
#include "platform/log/Log.h"
#include "platform/process/Required.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QIcon>

namespace vorka::app {

namespace {
constexpr int logoSize = 20;
}

StatusBarController::StatusBarController(QWindow* window, Dependencies d, QObject* parent)
    : QObject(parent), window_(window),
      manager_(process::required(d.manager, "StatusBarController", "manager")),
      navigation_(process::required(d.navigation, "StatusBarController", "navigation")),
      root_(process::required(d.root, "StatusBarController", "root")),
      opener_(process::requiredFunction(std::move(d.opener), "StatusBarController", "opener")),
      quit_(d.quit ? std::move(d.quit) : [] { QCoreApplication::quit(); }),
      trayAvailable_(d.trayAvailable ? std::move(d.trayAvailable)
                                     : [] { return QSystemTrayIcon::isSystemTrayAvailable(); }),
      menu_(std::make_unique<QMenu>()), tray_(std::make_unique<QSystemTrayIcon>()) {
    menu_->setObjectName(QStringLiteral("trayMenu"));
    connect(menu_.get(), &QMenu::aboutToShow, this, &StatusBarController::setupMenu);
    connect(&manager_, &AppManager::usernameChanged, this, &StatusBarController::setupMenu);
    // The first fill does not wait for aboutToShow, so the menu already has its entries when the
    // tray item takes it.
    setupMenu();

    QIcon logo(QStringLiteral(":/images/App_Logo.svg"));
    if (!logo.isNull()) tray_->setIcon(QIcon(logo.pixmap(logoSize * 2, logoSize * 2)));
    tray_->setToolTip(QString::fromStdString(AppConstant::bundleName()));
    tray_->setContextMenu(menu_.get());
    connect(tray_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger) openApp();
    });
    tray_->show();

    if (window_) window_->installEventFilter(this);
    if (!trayAvailable_()) {
        log::Logger::shared().write(log::Level::info, "VORKA", "Tray",
                                    "no system tray here: closing the window quits VORKA");
    }
}

StatusBarController::~StatusBarController() {
    // The window may have been destroyed first; the QPointer then reads null and there is no
    // filter to remove.
    if (window_) window_->removeEventFilter(this);
}

bool StatusBarController::signedIn() const {
    return !manager_.username().isEmpty();
}

bool StatusBarController::hidesOnClose() const {
    // Asked again at each close, since a tray host can come or go while the program runs.
    return trayAvailable_() && tray_->isVisible();
}

void StatusBarController::setupMenu() {
    // clear deletes the actions the menu owns, and their connections go with them, so repeated
    // rebuilds do not pile up.
    menu_->clear();
    // The spacer: the menu is never narrower than this.
    menu_->setMinimumWidth(trayMenuMinimumWidth);
    for (const TrayMenuEntry& entry : trayMenuEntries(signedIn())) {
        switch (entry.action) {
        case TrayMenuEntry::Action::spacer:
            break;
        case TrayMenuEntry::Action::separator:
            menu_->addSeparator();
            break;
        default: {
            QAction* action = menu_->addAction(entry.title);
            // Copied because entry refers into a list that ends with the loop, while the lambda
            // runs at a later click.
            const auto kind = entry.action;
            connect(action, &QAction::triggered, this, [this, kind] { trigger(kind); });
            break;
        }
        }
    }
}

void StatusBarController::trigger(TrayMenuEntry::Action action) {
    switch (action) {
    case TrayMenuEntry::Action::open:
        return openApp();
    case TrayMenuEntry::Action::setting:
        return openSetting();
    case TrayMenuEntry::Action::login:
    case TrayMenuEntry::Action::logout:
        return loginout();
    case TrayMenuEntry::Action::homepage:
        return homepage();
    case TrayMenuEntry::Action::exit:
        return terminateApp();
    case TrayMenuEntry::Action::spacer:
    case TrayMenuEntry::Action::separator:
        return;
    }
}

void StatusBarController::openApp() {
    if (!window_) return;
    window_->show();
    window_->raise();
    window_->requestActivate();
}

void StatusBarController::openSetting() {
    openApp();
    manager_.setCurrentTab(Tab::Setting);
    // Path and history are emptied before the push, so the settings screen is not stacked on the
    // screens visited earlier.
    navigation_.setPath({});
    navigation_.setHistory({});
    navigation_.push(Navigation::setting());
}

void StatusBarController::loginout() {
    // Login and Logout both arrive here, and the username at the time of the click decides, not
    // the entry that was chosen. Only the login branch calls openApp, since the member has to type
    // into the window.
    if (signedIn()) {
        root_.signOutAndDisconnect();
        return;
    }
    manager_.setRoot(RootStatus::Login);
    openApp();
}

void StatusBarController::homepage() {
    openURL(AppConstant::homeURL(), opener_);
}

void StatusBarController::terminateApp() {
    // Stops nothing: a running VPN stays with the system and the next start adopts it.
    quit_();
}

bool StatusBarController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_ && event->type() == QEvent::Close && hidesOnClose()) {
        // Ignoring the event tells Qt that the close was refused, and returning true keeps it from
        // the window's own handler. When hidesOnClose is false, the event passes on and the window
        // closes as usual.
        event->ignore();
        window_->hide();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace vorka::app
