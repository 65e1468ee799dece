#pragma once

#include "VORKA/app/VPNStatusModel.h"
#include "vpncontrol/ConnectVPN.h"
#include "vpncontrol/VPNManager.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace vorka::app {

class NotificationBridge;

// The app's one view of the connection, outliving every screen, fed only by pushes: vpnd's status
// (the status model), the line the VPN manager runs (its current-VPN notice), the address an
// attempt reported on its completion, and the connect flows running from a press until they end.
// Screens read it rather than keep their own copies. Lives on the GUI thread.
class ConnectionState : public QObject {
    Q_OBJECT
    Q_PROPERTY(vorka::app::VPNStatusModel::Status status READ statusEnum NOTIFY statusChanged)
    Q_PROPERTY(QString lineID READ lineIDText NOTIFY changed)
    Q_PROPERTY(bool isRunning READ isRunning NOTIFY changed)
    Q_PROPERTY(bool isConnected READ isConnected NOTIFY changed)
    Q_PROPERTY(QString publicIP READ publicIPText NOTIFY changed)

public:
    using Date = std::chrono::system_clock::time_point;

    ConnectionState(VPNStatusModel& status, NotificationBridge& bridge, QObject* parent = nullptr);
    ~ConnectionState() override;

    // Takes the manager's current VPN as it is now and each change of it from now on; a manager
    // followed before is heard no more, and may go before or after the state.
    void follow(vpncontrol::VPNManager& vpn);

    netext::VPNStatus status() const { return status_.status(); }
    // The VPN manager's current VPN as last pushed, whether or not vpnd reports it running.
    const std::optional<vpncontrol::CurrentVPN>& current() const { return current_; }
    // A tunnel runs (is on its way up, up, or going down) by vpnd's word, for a current VPN.
    bool isRunning() const { return current_ && netext::isActive(status()); }
    // The line of the running tunnel; none when nothing runs or its line is not known.
    std::optional<std::string> lineID() const { return isRunning() ? current_->subID : std::nullopt; }
    bool isConnected() const { return lineID() && status() == netext::VPNStatus::connected; }
    // When the connected tunnel came up; none while it is not connected.
    std::optional<Date> connectedSince() const;
    // The address the running line's attempt reported on its completion; empty when none did or
    // the line is no longer current.
    const std::string& publicIP() const { return publicIP_; }

    // The app's one connect attempt: every connect and switch runs on it, and every stop cancels it
    // and waits for its end. Made for a VPN manager by the first screen that connects through it
    // (`made`: what the attempt uses besides the manager and the notices); none before.
    std::shared_ptr<vpncontrol::ConnectVPN> attempt() const { return attempt_; }
    std::shared_ptr<vpncontrol::ConnectVPN> attempt(vpncontrol::ConnectVPN::Dependencies made);

    // A connect or switch of the line, from the member's press until its flow has ended.
    void flowStarted(const std::string& line);
    void flowEnded(const std::string& line);
    bool isFlowRunning(const std::string& line) const { return flows_.count(line) > 0; }

signals:
    // Every status report of vpnd.
    void statusChanged();
    // An attempt's completion (completeVPN), after the state took it in.
    void completed(bool connected);
    // Any input: a status report, a current VPN, an attempt's completion, a flow's start or end.
    void changed();

private:
    void take(std::optional<vpncontrol::CurrentVPN> current);
    VPNStatusModel::Status statusEnum() const { return VPNStatusModel::toEnum(status()); }
    QString lineIDText() const;
    QString publicIPText() const { return QString::fromStdString(publicIP_); }

    struct Inbox;
    VPNStatusModel& status_;
    std::shared_ptr<Inbox> inbox_;
    std::optional<vpncontrol::CurrentVPN> current_;
    std::string publicIP_;
    std::map<std::string, int> flows_;
    NotificationBridge& bridge_;
    std::shared_ptr<vpncontrol::ConnectVPN> attempt_;
    vpncontrol::VPNManager* attemptVPN_ = nullptr;
};

} // namespace vorka::app
