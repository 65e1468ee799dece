#pragma once

#include "VORKA/usecases/ConnectionUseCase.h"

#include <functional>

namespace vorka::notify {
class MainQueue;
}

namespace vorka::app {

class AppManager;

// Shows what the connection flows report, from any thread: each popup, the sign-out and the
// released address run on the centre's main queue (the GUI thread) after what was posted before.
class ConnectionOutput final : public ConnectionUseCase::Output {
public:
    ConnectionOutput(AppManager& manager, notify::MainQueue& queue) : manager_(manager), queue_(queue) {}

    // Set before a flow runs, all called on the GUI thread: the screen dropping the ended line's
    // address, the button of the failed reset, and the screen showing the checked line.
    std::function<void()> onAddressReleased;
    std::function<void()> openHelp;
    std::function<void(const api::ServiceModel&)> onLineChecked;

    void show(Popup popup) override;
    void signOut() override;
    void addressReleased() override;
    void ask(Question question, const std::string& line, std::function<void(bool)> answer) override;
    void lineChecked(const api::ServiceModel& line) override;

private:
    AppManager& manager_;
    notify::MainQueue& queue_;
};

} // namespace vorka::app
