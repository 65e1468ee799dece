#pragma once

#include "platform/notify/NotificationCenter.h"
#include "vpncontrol/VPNType.h"

#include <QMetaType>
#include <QObject>
#include <QString>

#include <exception>

namespace vorka::app {

// What a connect attempt reported ("Connect_VPN_Status").
struct ConnectReport {
    vpncontrol::ConnectVPNStatus status = vpncontrol::ConnectVPNStatus::disconnected;
    std::exception_ptr error; // the failure the attempt ended with; null when none
    bool failedStep = false;  // the attempt named a step that failed
};

// Turns the notification centre's posts into typed Qt signals on the bridge's thread: the one
// place that looks inside a notification's object, so view models and screens never do.
class NotificationBridge : public QObject {
    Q_OBJECT

public:
    explicit NotificationBridge(notify::NotificationCenter& center, QObject* parent = nullptr);
    ~NotificationBridge() override;

    // The bridge of the process's centre, made on the first call (which must be on the GUI thread).
    static NotificationBridge& shared();

    notify::NotificationCenter& center() const { return center_; }

signals:
    // "Connect_VPN_Status" with a status as its object; any other object is no report.
    void connectStatus(const vorka::app::ConnectReport& report);
    // "Connect_VPN_Cancel": the running connect attempt is cancelled.
    void connectCancel();
    // "Complete_VPN": whether the VPN is up now, and the public address it got (empty: none).
    void completeVPN(bool connected, const QString& publicIP);
    // "List_Reset" and "List_Refresh": the service lists reload.
    void listReset();
    void listRefresh();

private:
    void observe(const char* name, std::function<void(const notify::Notification&)> emitter);

    notify::NotificationCenter& center_;
    std::vector<notify::Observation> observations_;
};

} // namespace vorka::app

Q_DECLARE_METATYPE(vorka::app::ConnectReport)
