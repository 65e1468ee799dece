#include "VORKA/app/VPNStatusModel.h"

#include "platform/clock/Trace.h"
#include "platform/netext/VpndClient.h"
#include "vpncontrol/VPNManager.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <string>

namespace vorka::app {

VPNStatusModel::VPNStatusModel(Initial initial, QObject* parent)
    : QObject(parent), initial_(std::move(initial)) {}

VPNStatusModel::~VPNStatusModel() {
    follow(nullptr);
}

netext::VPNStatus VPNStatusModel::status() const {
    if (reported_) return *reported_;
    return initial_ ? initial_() : netext::VPNStatus::invalid;
}

void VPNStatusModel::follow(std::shared_ptr<netext::VpndClient> client) {
    // Once this returns the old handler has ended and never runs again.
    if (client_) client_->setStatusHandler({});
    client_ = std::move(client);
    if (!client_) return;
    client_->setStatusHandler([this](const std::string&, const netext::VpndClient::Status& status) {
        trace::mark("vpnd-status", "status=" + std::to_string(static_cast<int>(status.status)));
        // The reader thread hands over; a report still queued when the model goes is dropped.
        QMetaObject::invokeMethod(
            this, [this, s = status.status, since = status.connectedDate] { report(s, since); },
            Qt::QueuedConnection);
    });
}

void VPNStatusModel::report(netext::VPNStatus status,
                            std::optional<std::chrono::system_clock::time_point> connectedDate) {
    reported_ = status;
    connectedDate_ = connectedDate;
    emit statusChanged();
}

} // namespace vorka::app
