/*
 * Gives the view models their common ground: it checks and keeps the app's managers, sorts failed
 * requests into kinds, shows and hides the root popup, and recovers from a network failure.
 * Recovery asks the OpenVPN tunnel for its state in the background, decides on the GUI thread, and
 * leaves the stop and the pause to the flow runner, which posts the retry back to the GUI thread.
 */
#include "VORKA/viewmodels/ViewModel.h"

#include "VORKA/app/AppManager.h"
#include "VORKA/app/ConnectionState.h"
#include "VORKA/app/NavigationManager.h"
#include "VORKA/app/NotificationBridge.h"
#include "VORKA/app/VPNStatusModel.h"
#include "VORKA/utility/AppConstant.h"
#include "VORKA/viewmodels/FlowRunner.h"
#include "api/operations/APIManager.h"
#include "api/transport/APIClientError.h"
#include "api/transport/URLSession.h"
#include "platform/clock/Cancelled.h"
#include "platform/notify/MainQueue.h"
#include "platform/process/Required.h"
#include "vpncontrol/VPNManager.h"

#include <QPointer>

#include <memory>

namespace vorka::app {

// Rethrows the stored error so that the catch clauses can sort it by type. The pointer must hold
// an error, as std::rethrow_exception requires one.
FailureKind failureKind(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const api::APIClientError& e) {
        return e.is(api::APIClientError::Case::unauthorized) ? FailureKind::unauthorized
                                                             : FailureKind::network;
    } catch (const api::TransportError& e) {
        return e.code() == api::TransportError::Code::cancelled ? FailureKind::other : FailureKind::network;
    } catch (...) {
        return FailureKind::other;
    }
}

ViewModel::ViewModel(Dependencies d, QObject* parent)
    : QObject(parent), manager_(process::required(d.manager, "ViewModel", "manager")),
      navigation_(process::required(d.navigation, "ViewModel", "navigation")),
      apiManager_(process::required(d.api, "ViewModel", "api")),
      dataManager_(process::required(d.store, "ViewModel", "store")),
      vpnManager_(process::required(d.vpn, "ViewModel", "vpn")),
      keychainManager_(process::required(d.keychain, "ViewModel", "keychain")),
      mainQueue_(process::required(d.mainQueue, "ViewModel", "mainQueue")),
      bridge_(process::required(d.bridge, "ViewModel", "bridge")),
      vpnStatus_(process::required(d.vpnStatus, "ViewModel", "vpnStatus")),
      connection_(process::required(d.connection, "ViewModel", "connection")),
      clock_(process::required(d.clock, "ViewModel", "clock")),
      flows_(process::required(d.flows, "ViewModel", "flows")),
      opener_(process::requiredFunction(std::move(d.opener), "ViewModel", "opener")),
      pool_(process::required(d.pool, "ViewModel", "pool")), tasks_(this, pool_) {}

// Stops the background work while this class's members still exist, since outcomes are handled
// through them.
ViewModel::~ViewModel() {
    tasks_.stopAll();
}

RequestStatus::Value ViewModel::statusValue() const {
    switch (status_) {
    case api::APIStatus::idle:
        return RequestStatus::Idle;
    case api::APIStatus::requesting:
        return RequestStatus::Requesting;
    case api::APIStatus::success:
        return RequestStatus::Success;
    case api::APIStatus::failure:
        return RequestStatus::Failure;
    }
    // Reached only by a value outside the enumerators; without a default case the compiler can
    // point out a new one.
    return RequestStatus::Idle;
}

std::shared_ptr<ConnectionUseCase>
ViewModel::connectionUseCase(std::shared_ptr<ConnectionUseCase::Output> output,
                             std::shared_ptr<vpncontrol::ConnectVPN> attempt) const {
    // Without an attempt of the caller's own, the flows get the one the shared connection state
    // supplies.
    return std::make_shared<ConnectionUseCase>(ConnectionUseCase::Dependencies{
        &vpnManager_, &apiManager_, &keychainManager_, &dataManager_, &bridge_.notices(), &clock_, &pool_,
        std::move(output), attempt ? std::move(attempt) : connection_.attempt()});
}

// The popup travels inside the closure, but the manager is held by reference and must still exist
// when the queue runs it.
void queuePopup(notify::MainQueue& queue, AppManager& manager, PopupType popup) {
    queue.post([&manager, popup = std::move(popup)] { manager.showPopup(popup); });
}

void ViewModel::postPopup(PopupType popup) {
    queuePopup(mainQueue_, manager_, std::move(popup));
}

void ViewModel::postHidePopup() {
    queuePopup(mainQueue_, manager_, PopupType::empty());
}

bool ViewModel::openURL(const std::string& url) const {
    return app::openURL(url, opener_);
}

void ViewModel::wait(Clock::Duration duration, Done done) {
    scheduler_.after(duration, std::move(done));
}

// Without a current OpenVPN line there is no tunnel to ask, so the popup is posted and `done` runs
// at once, without `retry`.
void ViewModel::handleNetworkError(AsyncAction retry, Done done) {
    const auto current = vpnManager_.current();
    if (!current || current->type != vpncontrol::VPNType::openVPN) {
        postPopup(PopupType::networkError());
        done();
        return;
    }
    using Case = tunnel::OpenVPNMessageResponse::Case;
    vpncontrol::VPNManager* vpn = &vpnManager_;
    tasks_.run(
        [vpn](std::stop_token token) -> std::optional<Case> {
            try {
                if (auto reply = vpn->openVPNMessage(tunnel::OpenVPNMessageRequest::status, token))
                    return reply->kind();
            } catch (const std::exception&) {
                // A provider that cannot be asked counts as one that did not answer.
            }
            return std::nullopt;
        },
        [this, retry = std::move(retry), done = std::move(done)](Outcome<std::optional<Case>> asked) {
            // A failed task, an exception and a missing reply all end up as nullopt, which differs
            // from both cases below: no answer gives the network-error popup, while a reply of
            // stop goes on to the disconnect popup.
            const std::optional<Case> state = asked.value ? *asked.value : std::nullopt;
            if (state != Case::disconnected && state != Case::stop) {
                postPopup(PopupType::networkError());
                done();
                return;
            }
            postPopup(PopupType::disconnect());
            // From here on the popup is up: the stop and the pause finish without the screen, and
            // the popup goes whatever becomes of the screen.
            auto popup = std::make_shared<PopupLease>(mainQueue_, manager_);
            QPointer<ViewModel> self(this);
            connection_.stop();
            // The use case is built here on the GUI thread, so the flow itself never needs the
            // view model; `self` is tested only in the closures posted back.
            flows_.run([connection = connectionUseCase(nullptr), clock = &clock_, queue = &mainQueue_, self,
                        popup, retry, done](std::stop_token token) {
                connection->stop(false);
                try {
                    clock->sleepFor(token, retryPause);
                } catch (const Cancelled&) {
                    // A cancelled pause skips the retry; letting go of the last copy of `popup`
                    // hides the popup.
                    return;
                }
                queue->post([self, popup, retry, done] {
                    if (!self) return;
                    // `self` is tested again before `done`, because the view model may go while
                    // the retry is running.
                    retry([self, popup, done] {
                        popup->hide();
                        if (self) done();
                    });
                });
            });
        });
}

ViewModel::PopupLease::~PopupLease() {
    hide();
}

void ViewModel::PopupLease::hide() {
    // exchange returns the old value, so only the first call posts. The destructor after an
    // explicit hide therefore does nothing and cannot clear a popup shown since.
    if (hidden_.exchange(true)) return;
    queuePopup(queue_, manager_, PopupType::empty());
}

// Copies of the step share one counter. With a count of 2 the first call leaves 1 and the second
// reaches 0 and runs `then`; a count of 0 goes to -1 and never runs it. The counter is a plain
// int, so calls must stay on one thread.
ViewModel::Done joinAll(int count, ViewModel::Done then) {
    auto left = std::make_shared<int>(count);
    return [left, then = std::move(then)] {
        if (--*left == 0) then();
    };
}

} // namespace vorka::app
