#include "VORKA/viewmodels/SplashViewModel.h"

#include "VORKA/app/AppManager.h"
#include "VORKA/usecases/StoredSessionUseCase.h"
#include "api/operations/APIManager.h"
#include "platform/log/Log.h"
#include "vpncontrol/VPNManager.h"

#include <QPointer>

namespace vorka::app {

SplashViewModel::SplashViewModel(Dependencies dependencies, std::shared_ptr<UpdateManager> updater,
                                 QObject* parent)
    : ViewModel(std::move(dependencies), parent),
      updateManager_(updater ? std::move(updater) : std::make_shared<UpdateManager>()) {}

void SplashViewModel::start(Done done) {
    decide(false, std::move(done));
}

void SplashViewModel::decide(bool recovering, Done done) {
    StoredSessionUseCase session(dataManager(), keychainManager());
    api::APIManager* api = &apiManager();
    const auto start = clock().now();
    auto checks = std::make_shared<Checks>();
    // The keyring may take its time: the sign-in check and the version request run side by side on
    // the pool, and each comes back here. The splash stays its full time whatever they find.
    auto bothIn = joinAll(2, [this, start, checks, done, recovering] {
        auto decideNow = [this, checks, done, recovering] {
            // A stop never gets here (it comes only when this view model goes); anything else that
            // failed the checks is recovered from once, and a second failure leaves the splash.
            if (checks->failed) {
                if (!recovering) return recover(done);
                if (done) done();
                return;
            }
            autoLogin_ = checks->autoLogin;
            bool update = false;
            if (checks->version) {
                updateInfo_ = checks->version;
                update = updateManager_->needsUpdate(updateInfo_->version);
            }
            carryOut(update ? Route::update : autoLogin_ ? Route::navigation : Route::login);
            if (done) done();
        };
        const auto rest = start + minimumDisplay - clock().now();
        if (rest > Clock::Duration::zero()) return wait(rest, decideNow);
        decideNow();
    });
    tasks().run([session](std::stop_token) { return session.canResume(); },
                [checks, bothIn](Outcome<bool> autoLogin) {
                    if (autoLogin.ok())
                        checks->autoLogin = *autoLogin.value;
                    else
                        checks->failed = true;
                    bothIn();
                });
    tasks().run(
        [api](std::stop_token token) -> std::optional<api::AppVersionModel> {
            try {
                return api->fetchAppVersion(api::APIVersion::v1, token);
            } catch (const std::exception&) {
                return std::nullopt; // no version reply counts as no update
            }
        },
        [checks, bothIn](Outcome<std::optional<api::AppVersionModel>> version) {
            if (version.ok())
                checks->version = std::move(*version.value);
            else
                checks->failed = true;
            bothIn();
        });
}

// A start that failed may have left a tunnel of an earlier run behind it: stop it under the
// indicator, forget it, then decide again.
void SplashViewModel::recover(Done done) {
    postPopup(PopupType::indicator());
    vpncontrol::VPNManager* vpn = &vpnManager();
    tasks().run(
        [vpn](std::stop_token) {
            vpn->disconnect();
            vpn->setCurrent(std::nullopt);
        },
        [this, done](Outcome<std::monostate>) {
            postHidePopup();
            decide(true, done);
        });
}

void SplashViewModel::carryOut(Route route) {
    route_ = route;
    switch (route) {
    case Route::update: {
        // The popup may outlive this screen.
        QPointer<SplashViewModel> self(this);
        manager().showPopup(PopupType::update([self] {
            if (self) self->confirmUpdate();
        }));
        break;
    }
    case Route::navigation:
        manager().setRoot(RootStatus::Navigation);
        break;
    case Route::login:
        manager().setRoot(RootStatus::Login);
        break;
    }
    emit routed();
}

void SplashViewModel::enterApp() {
    manager().showPopup(PopupType::empty());
    carryOut(autoLogin_ ? Route::navigation : Route::login);
}

void SplashViewModel::confirmUpdate(Done done) {
    if (!updateInfo_) {
        if (done) done();
        return;
    }
    manager().showPopup(PopupType::indicator());
    const api::AppVersionModel info = *updateInfo_;
    vpncontrol::VPNManager* vpn = &vpnManager();
    StoredSessionUseCase session(dataManager(), keychainManager());
    std::shared_ptr<UpdateManager> updater = updateManager_;
    tasks().run(
        [vpn, session, updater, info](std::stop_token token) {
            vpn->disconnect();
            session.takeOverProviderToken();
            return updater->checkForUpdates(info, token);
        },
        [this, done](Outcome<UpdateCheck> check) {
            if (check.ok() && check.value->outcome == UpdateCheck::Outcome::available &&
                !openURL(check.value->item->downloadURL)) {
                log::Logger::shared().write(log::Level::error, "VORKA", "Updater",
                                            "the download page could not be opened");
            }
            // Whatever the check found, the member is not left under the indicator: the download (if
            // any) is in the browser, and the app goes on where the sign-in check pointed.
            enterApp();
            if (done) done();
        });
}

} // namespace vorka::app
