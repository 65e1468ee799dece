#pragma once

#include "platform/notify/Listeners.h"
#include "vpncontrol/ConnectNotices.h"
#include "vpncontrol/VPNType.h"

#include <QMetaType>
#include <QObject>
#include <QString>

#include <exception>

namespace vorka::app {

// What a connect attempt reported (connectVPNStatus).
struct ConnectReport {
    vpncontrol::ConnectVPNStatus status = vpncontrol::ConnectVPNStatus::disconnected;
    std::exception_ptr error; // the failure the attempt ended with; null when none
    bool failedStep = false;  // the attempt named a step that failed
};

// Turns the VPN control's notices into typed Qt signals on the bridge's thread, so view models
// and screens never listen to the VPN control themselves; they send theirs through notices().
class NotificationBridge : public QObject {
    Q_OBJECT

public:
    explicit NotificationBridge(vpncontrol::ConnectNotices& notices, QObject* parent = nullptr);
    ~NotificationBridge() override;

    vpncontrol::ConnectNotices& notices() const { return notices_; }

signals:
    void connectStatus(const vorka::app::ConnectReport& report);
    // The running connect attempt is cancelled.
    void connectCancel();
    // The connect waits: the end of the member's last line has not reached the service yet.
    void lastEndWaits();
    // Whether the VPN is up now, and the public address it got (empty: none).
    void completeVPN(bool connected, const QString& publicIP);
    // The service lists reload.
    void listReset();
    void listRefresh();

private:
    // Hears the notices and emits them; the signals keep the notices' names.
    struct Relay final : vpncontrol::ConnectNotices::Listener {
        explicit Relay(NotificationBridge& bridge) : bridge(bridge) {}
        void connectVPNStatus(vpncontrol::ConnectVPNStatus status,
                              const vpncontrol::ConnectFailure& failure) override;
        void completeVPN(bool connected, const std::string& publicIP) override;
        void connectVPNCancel() override;
        void lastEndWaits() override;
        void listReset() override;
        void listRefresh() override;
        NotificationBridge& bridge;
    };
    // Runs `emitter` on this object's thread, hopping over where the main queue is another.
    void onOwnThread(std::function<void()> emitter);

    vpncontrol::ConnectNotices& notices_;
    Relay relay_{*this};
    notify::Observation observation_;
};

} // namespace vorka::app

Q_DECLARE_METATYPE(vorka::app::ConnectReport)
