#pragma once

#include "VORKA/updater/UpdateManager.h"
#include "VORKA/viewmodels/ViewModel.h"
#include "api/models/AppVersionModel.h"

#include <memory>
#include <optional>

namespace vorka::app {

// The first screen: decides between the update popup, the main screens (automatic sign-in) and the
// sign-in screen, after at least 1.5 s.
class SplashViewModel : public vorka::app::ViewModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("ScreenModels makes it for a screen")

public:
    enum class Route { navigation, login, update };

    static constexpr auto minimumDisplay = std::chrono::milliseconds(1500);

    // updater: a new UpdateManager of its own when none.
    explicit SplashViewModel(Dependencies dependencies, std::shared_ptr<UpdateManager> updater = nullptr,
                             QObject* parent = nullptr);

    // Runs the sign-in check, the version check and the 1.5 s wait together, then carries out the
    // route; `done` follows once it has. When the checks fail, the VPN is stopped and forgotten
    // under the indicator and the decision is made once more.
    Q_INVOKABLE void start() { start({}); }
    void start(Done done);
    // The update popup's button: stops the VPN, reads the update feed and opens the newer release's
    // download page; then the popup is hidden and the screen goes where the sign-in check pointed.
    Q_INVOKABLE void confirmUpdate() { confirmUpdate({}); }
    void confirmUpdate(Done done);

    const std::optional<api::AppVersionModel>& updateInfo() const { return updateInfo_; }
    std::optional<Route> route() const { return route_; }

signals:
    // The decision has been carried out.
    void routed();

private:
    struct Checks {
        bool failed = false;
        bool autoLogin = false;
        std::optional<api::AppVersionModel> version;
    };
    void decide(bool recovering, Done done);
    void recover(Done done);
    void carryOut(Route route);
    void enterApp();

    std::shared_ptr<UpdateManager> updateManager_;
    std::optional<api::AppVersionModel> updateInfo_;
    std::optional<Route> route_;
    bool autoLogin_ = false;
};

} // namespace vorka::app
