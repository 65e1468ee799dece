#pragma once

#include "VORKA/app/PopupType.h"
#include "VORKA/app/WorkPool.h"
#include "VORKA/usecases/ConnectionUseCase.h"
#include "VORKA/utility/Utility.h"
#include "VORKA/viewmodels/Scheduler.h"
#include "api/transport/Endpoint.h"
#include "platform/clock/Clock.h"

#include <QObject>
#include <QProperty>
#include <QtQmlIntegration/qqmlintegration.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>

namespace vorka::api {
class APIManager;
}
namespace vorka::notify {
class MainQueue;
}
namespace vorka::vpncontrol {
class VPNManager;
}

namespace vorka::app {

class AppManager;
class ConnectionState;
class CoreDataManager;
class FlowRunner;
class KeyChainManager;
class NavigationManager;
class NotificationBridge;
class VPNStatusModel;

// The paging state of a list screen: page is the next page to ask for.
struct PageModel {
    std::int64_t totalCount = 0;
    std::optional<std::int64_t> totalPage;
    std::int64_t page = 1;
};

// How a screen reads a failed request: the member must sign in again, the network (an API error or
// the transport: no connection, time-out, TLS), or anything else (a cancellation among them).
enum class FailureKind { unauthorized, network, other };
FailureKind failureKind(const std::exception_ptr& error);

// The request state as QML sees it.
class RequestStatus : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("RequestStatus is an enumeration")
public:
    enum Value { Idle, Requesting, Success, Failure };
    Q_ENUM(Value)
};

// What every screen's view model shares: the flags the screens bind to, the request state, the
// paging state, the shared managers and the handling of a failed request. Lives on the GUI thread;
// blocking work goes through tasks() and comes back here.
class ViewModel : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(bool isRefresh READ isRefresh NOTIFY isRefreshChanged)
    Q_PROPERTY(bool isShowIndicator READ isShowIndicator NOTIFY isShowIndicatorChanged)
    Q_PROPERTY(vorka::app::RequestStatus::Value status READ statusValue NOTIFY statusChanged)

public:
    // Every object is required: a view model made without one throws MissingDependency naming it.
    struct Dependencies {
        AppManager* manager = nullptr;
        NavigationManager* navigation = nullptr;
        api::APIManager* api = nullptr;
        CoreDataManager* store = nullptr;
        vpncontrol::VPNManager* vpn = nullptr;
        KeyChainManager* keychain = nullptr;
        notify::MainQueue* mainQueue = nullptr;
        NotificationBridge* bridge = nullptr;
        VPNStatusModel* vpnStatus = nullptr;
        ConnectionState* connection = nullptr;
        Clock* clock = nullptr;
        FlowRunner* flows = nullptr;
        work::Executor* pool = nullptr; // the screen's own background work
        URLOpener opener;
    };

    using Done = std::function<void()>;
    // A step that may run in the background and calls its Done on the GUI thread when it has ended.
    using AsyncAction = std::function<void(Done)>;

    explicit ViewModel(Dependencies dependencies, QObject* parent = nullptr);
    ~ViewModel() override;

    bool isRefresh() const { return isRefresh_; }
    bool isShowIndicator() const { return isShowIndicator_; }
    api::APIStatus status() const { return status_; }
    const PageModel& pageData() const { return pageData_; }

    // A failed request that a screen hands over: the network-error popup, or, when the OpenVPN
    // tunnel says it is down, the disconnect popup, a stop of the VPN, 0.3 s, one run of `retry`
    // and the popup hidden. Once the disconnect popup is up, the stop and the pause run on the
    // flow runner and the popup goes also when the screen goes meanwhile; `retry` and `done` run
    // on the GUI thread, never once the view model has gone.
    void handleNetworkError(AsyncAction retry, Done done);

    static constexpr auto retryPause = std::chrono::milliseconds(300);

signals:
    void isRefreshChanged();
    void isShowIndicatorChanged();
    void statusChanged();

protected:
    void setIsRefresh(bool value) { isRefresh_ = value; }
    void setIsShowIndicator(bool value) { isShowIndicator_ = value; }
    void setStatus(api::APIStatus value) { status_ = value; }
    PageModel& pageState() { return pageData_; }

    AppManager& manager() const { return manager_; }
    NavigationManager& navigation() const { return navigation_; }
    api::APIManager& apiManager() const { return apiManager_; }
    CoreDataManager& dataManager() const { return dataManager_; }
    vpncontrol::VPNManager& vpnManager() const { return vpnManager_; }
    KeyChainManager& keychainManager() const { return keychainManager_; }
    notify::MainQueue& mainQueue() const { return mainQueue_; }
    NotificationBridge& bridge() const { return bridge_; }
    VPNStatusModel& vpnStatusModel() const { return vpnStatus_; }
    // The connection as the whole app sees it: status, running line, reported address.
    ConnectionState& connectionState() const { return connection_; }
    Clock& clock() const { return clock_; }
    // Runs what a member started beyond the screen's life.
    FlowRunner& flowRunner() const { return flows_; }
    BackgroundTasks& tasks() { return tasks_; }
    Scheduler& scheduler() { return scheduler_; }
    // The connection flows over this view model's managers, telling `output` what to show.
    std::shared_ptr<ConnectionUseCase>
    connectionUseCase(std::shared_ptr<ConnectionUseCase::Output> output,
                      std::shared_ptr<vpncontrol::ConnectVPN> attempt = nullptr) const;

    // The root popup, or none, shown once what was queued to the GUI thread before has run.
    void postPopup(PopupType popup);
    void postHidePopup();
    // Opens an http or https address in the browser; anything else is refused.
    bool openURL(const std::string& url) const;
    const URLOpener& opener() const { return opener_; }
    // A wait on the clock; `done` follows on the GUI thread, never once the view model has gone.
    void wait(Clock::Duration duration, Done done);
    // Runs `work` in the background (as tasks().run) and hands its outcome to `done` no earlier than
    // `minimum` after the start, so that what the screen shows meanwhile stays that long; a failure is
    // handed over at once unless `failuresToo`. No thread sleeps for it: the rest is a wait on the GUI
    // thread.
    template <class Work, class Then>
    void runAtLeast(Clock::Duration minimum, Work work, Then done, bool failuresToo = false) {
        const auto start = clock_.now();
        tasks_.run(std::move(work),
                   [this, start, minimum, failuresToo, done = std::move(done)](auto outcome) mutable {
                       const auto rest = start + minimum - clock_.now();
                       if ((!outcome.ok() && !failuresToo) || rest <= Clock::Duration::zero())
                           return done(std::move(outcome));
                       auto held = std::make_shared<decltype(outcome)>(std::move(outcome));
                       auto then = std::make_shared<Then>(std::move(done));
                       wait(rest, [held, then] { (*then)(std::move(*held)); });
                   });
    }

private:
    // A root popup that must go: hidden once, at the latest when the last holder lets go of it.
    class PopupLease {
    public:
        PopupLease(notify::MainQueue& queue, AppManager& manager) : queue_(queue), manager_(manager) {}
        ~PopupLease();
        PopupLease(const PopupLease&) = delete;
        PopupLease& operator=(const PopupLease&) = delete;
        void hide();

    private:
        notify::MainQueue& queue_;
        AppManager& manager_;
        std::atomic<bool> hidden_{false};
    };

    RequestStatus::Value statusValue() const;

    AppManager& manager_;
    NavigationManager& navigation_;
    api::APIManager& apiManager_;
    CoreDataManager& dataManager_;
    vpncontrol::VPNManager& vpnManager_;
    KeyChainManager& keychainManager_;
    notify::MainQueue& mainQueue_;
    NotificationBridge& bridge_;
    VPNStatusModel& vpnStatus_;
    ConnectionState& connection_;
    Clock& clock_;
    FlowRunner& flows_;
    URLOpener opener_;
    work::Executor& pool_;

    Q_OBJECT_BINDABLE_PROPERTY_WITH_ARGS(ViewModel, bool, isRefresh_, false, &ViewModel::isRefreshChanged)
    Q_OBJECT_BINDABLE_PROPERTY_WITH_ARGS(ViewModel, bool, isShowIndicator_, false,
                                         &ViewModel::isShowIndicatorChanged)
    Q_OBJECT_BINDABLE_PROPERTY_WITH_ARGS(ViewModel, api::APIStatus, status_, api::APIStatus::idle,
                                         &ViewModel::statusChanged)
    PageModel pageData_;

    Scheduler scheduler_{clock_};
    BackgroundTasks tasks_; // last: stopped before the rest goes
};

// Shows the root popup on the centre's main queue (the GUI thread), after what was posted before
// it; from any thread.
void queuePopup(notify::MainQueue& queue, AppManager& manager, PopupType popup);

// Calls `then` once `count` calls of the returned step have been made: joins steps that run side by
// side on the GUI thread.
ViewModel::Done joinAll(int count, ViewModel::Done then);

} // namespace vorka::app
