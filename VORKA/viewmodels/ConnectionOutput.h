#pragma once

#include "VORKA/usecases/ConnectionUseCase.h"

#include <functional>

namespace vorka::notify {
class NotificationCenter;
}

namespace vorka::app {

class AppManager;

// Shows what the connection flows report, from the flow's thread: each popup, the sign-out and the
// released address run on the centre's main queue (the GUI thread) after what was posted before.
class ConnectionOutput final : public ConnectionUseCase::Output {
public:
    ConnectionOutput(AppManager& manager, notify::NotificationCenter& center)
        : manager_(manager), center_(center) {}

    // Set before a flow runs, both called on the GUI thread: the screen dropping the ended line's
    // address, and the button of the failed reset.
    std::function<void()> onAddressReleased;
    std::function<void()> openHelp;

    void show(Popup popup) override;
    void signOut() override;
    void addressReleased() override;

private:
    AppManager& manager_;
    notify::NotificationCenter& center_;
};

} // namespace vorka::app
