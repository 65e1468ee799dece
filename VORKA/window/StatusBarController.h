#pragma once

#include "VORKA/utility/Utility.h"
#include "VORKA/window/TrayMenu.h"

#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QWindow>

#include <functional>
#include <memory>

namespace vorka::app {

class AppManager;
class NavigationManager;
class RootController;

// The tray item and its menu, rebuilt from the signed-in state each time it opens and whenever
// the member changes. While a tray host shows the item, closing the window hides it; without
// one, closing the window quits the program, so it is never left running unseen.
class StatusBarController : public QObject {
    Q_OBJECT

public:
    struct Dependencies {
        AppManager* manager = nullptr;           // required
        NavigationManager* navigation = nullptr; // required
        RootController* root = nullptr;          // required
        URLOpener opener;                        // required
        std::function<void()> quit;              // the application's quit when empty
        // Whether a tray host is there; QSystemTrayIcon::isSystemTrayAvailable when empty.
        std::function<bool()> trayAvailable;
    };

    StatusBarController(QWindow* window, Dependencies dependencies, QObject* parent = nullptr);
    ~StatusBarController() override;

    QMenu* menu() const { return menu_.get(); }
    QSystemTrayIcon* trayIcon() const { return tray_.get(); }
    bool hidesOnClose() const;

    void setupMenu();
    void openApp();
    void openSetting();
    void loginout();
    void homepage();
    void terminateApp();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool signedIn() const;
    void trigger(TrayMenuEntry::Action action);

    QPointer<QWindow> window_;
    AppManager& manager_;
    NavigationManager& navigation_;
    RootController& root_;
    URLOpener opener_;
    std::function<void()> quit_;
    std::function<bool()> trayAvailable_;
    std::unique_ptr<QMenu> menu_;
    std::unique_ptr<QSystemTrayIcon> tray_;
};

} // namespace vorka::app
