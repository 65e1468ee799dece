#include "VORKA/app/NotificationBridge.h"

#include "VORKA/utility/AppConstant.h"
#include "vpncontrol/VPNType.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

namespace vorka::app {

NotificationBridge::NotificationBridge(notify::NotificationCenter& center, QObject* parent)
    : QObject(parent), center_(center) {
    observe(NotificationName::pushPopup, [this](const notify::Notification& n) {
        const auto* popup = std::any_cast<PopupType>(&n.object);
        emit pushPopup(popup ? *popup : PopupType::empty());
    });
    observe(vpncontrol::notification::listReset, [this](const notify::Notification&) { emit listReset(); });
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
