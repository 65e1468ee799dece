#include "VORKA/app/ConnectionState.h"

#include "VORKA/app/NotificationBridge.h"

#include <QCoreApplication>

namespace vorka::app {

ConnectionState::ConnectionState(VPNStatusModel& status, NotificationBridge& bridge, Current current,
                                 QObject* parent)
    : QObject(parent), status_(status), readCurrent_(std::move(current)) {
    current_ = readCurrent_();
    connect(&status_, &VPNStatusModel::statusChanged, this, [this] {
        current_ = readCurrent_();
        emit statusChanged();
        emit changed();
    });
    connect(&bridge, &NotificationBridge::completeVPN, this, [this](bool connected, const QString& publicIP) {
        publicIP_ = connected ? publicIP.toStdString() : std::string();
        refresh();
        emit completed(connected);
    });
    connect(&bridge, &NotificationBridge::connectStatus, this, [this] { refresh(); });
}

ConnectionState::~ConnectionState() = default;

ConnectionState& ConnectionState::shared() {
    static ConnectionState* state = [] {
        auto* made = new ConnectionState(VPNStatusModel::shared(), NotificationBridge::shared(),
                                         [] { return vpncontrol::VPNManager::shared().current(); });
        if (auto* app = QCoreApplication::instance()) made->moveToThread(app->thread());
        return made;
    }();
    return *state;
}

void ConnectionState::refresh() {
    current_ = readCurrent_();
    emit changed();
}

QString ConnectionState::lineIDText() const {
    const auto line = lineID();
    return line ? QString::fromStdString(*line) : QString();
}

} // namespace vorka::app
