#include "VORKA/app/NotificationBridge.h"

#include "VORKA/utility/AppConstant.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

namespace vorka::app {

namespace {

// A user-info value of type T; none when the key is missing or holds something else.
template <class T> const T* userInfoValue(const notify::Notification& n, const char* key) {
    const auto it = n.userInfo.find(key);
    return it == n.userInfo.end() ? nullptr : std::any_cast<T>(&it->second);
}

} // namespace

NotificationBridge::NotificationBridge(notify::NotificationCenter& center, QObject* parent)
    : QObject(parent), center_(center) {
    namespace vn = vpncontrol::notification;
    observe(vn::connectVPNStatus, [this](const notify::Notification& n) {
        const auto* status = std::any_cast<vpncontrol::ConnectVPNStatus>(&n.object);
        if (!status) return;
        ConnectReport report{*status, {}, false};
        if (const auto* error = userInfoValue<std::exception_ptr>(n, vn::errorKey)) report.error = *error;
        report.failedStep = userInfoValue<std::string>(n, vn::failurKey) != nullptr;
        emit connectStatus(report);
    });
    observe(vn::connectVPNCancel, [this](const notify::Notification&) { emit connectCancel(); });
    observe(vn::completeVPN, [this](const notify::Notification& n) {
        const auto* connected = std::any_cast<bool>(&n.object);
        const auto* publicIP = userInfoValue<std::string>(n, vn::publicIPKey);
        emit completeVPN(connected && *connected, publicIP ? QString::fromStdString(*publicIP) : QString());
    });
    observe(vn::listReset, [this](const notify::Notification&) { emit listReset(); });
    observe(NotificationName::listRefresh, [this](const notify::Notification&) { emit listRefresh(); });
}

NotificationBridge::~NotificationBridge() {
    // Before anything else goes: waits for a running handler and lets no other start.
    observations_.clear();
}

NotificationBridge& NotificationBridge::shared() {
    static NotificationBridge* bridge = [] {
        auto* made = new NotificationBridge(notify::NotificationCenter::shared());
        if (auto* app = QCoreApplication::instance()) made->moveToThread(app->thread());
        return made;
    }();
    return *bridge;
}

void NotificationBridge::observe(const char* name, std::function<void(const notify::Notification&)> emitter) {
    QPointer<NotificationBridge> self(this);
    observations_.push_back(
        center_.addObserver(name, [self, emitter = std::move(emitter)](const notify::Notification& n) {
            if (!self) return;
            // The centre delivers on its main queue; where that is not this thread, hop over.
            QMetaObject::invokeMethod(
                self.data(),
                [self, emitter, n] {
                    if (self) emitter(n);
                },
                Qt::AutoConnection);
        }));
}

} // namespace vorka::app
