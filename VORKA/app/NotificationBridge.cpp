/*
 * Hears connect notices through relay_ and re-emits them as signals on the thread the bridge lives
 * in. Each Relay method packs its arguments by value into a closure and gives it to onOwnThread.
 * The relay listens from the constructor until observation_ is reset in the destructor.
 */
#include "VORKA/app/NotificationBridge.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

namespace vorka::app {

NotificationBridge::NotificationBridge(vpncontrol::ConnectNotices& notices, QObject* parent)
    : QObject(parent), notices_(notices) {
    observation_ = notices_.listen(relay_);
}

NotificationBridge::~NotificationBridge() {
    // Before anything else goes: waits for a running delivery and lets no other start.
    observation_.reset();
}

void NotificationBridge::Relay::connectVPNStatus(vpncontrol::ConnectVPNStatus status,
                                                 const vpncontrol::ConnectFailure& failure) {
    // Of failure.failur only its presence is passed on, as failedStep.
    const ConnectReport report{status, failure.error, failure.failur.has_value()};
    bridge.onOwnThread([b = &bridge, report] { emit b->connectStatus(report); });
}

void NotificationBridge::Relay::completeVPN(bool connected, const std::string& publicIP) {
    bridge.onOwnThread([b = &bridge, connected, ip = QString::fromStdString(publicIP)] {
        emit b->completeVPN(connected, ip);
    });
}

void NotificationBridge::Relay::connectVPNCancel() {
    bridge.onOwnThread([b = &bridge] { emit b->connectCancel(); });
}

void NotificationBridge::Relay::lastEndWaits() {
    bridge.onOwnThread([b = &bridge] { emit b->lastEndWaits(); });
}

void NotificationBridge::Relay::listReset() {
    bridge.onOwnThread([b = &bridge] { emit b->listReset(); });
}

void NotificationBridge::Relay::listRefresh() {
    bridge.onOwnThread([b = &bridge] { emit b->listRefresh(); });
}

// A call from the bridge's own thread emits before it returns; from another thread the closure is
// queued and runs after the notice's arguments may be gone, hence the copies.
void NotificationBridge::onOwnThread(std::function<void()> emitter) {
    QPointer<NotificationBridge> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, emitter = std::move(emitter)] {
            if (self) emitter();
        },
        Qt::AutoConnection);
}

} // namespace vorka::app
