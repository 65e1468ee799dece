#pragma once

#include "VORKA/app/VPNStatusModel.h"
#include "vpncontrol/VPNManager.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <string>

namespace vorka::app {

class NotificationBridge;

// The app's one view of the connection, outliving every screen: vpnd's status (the status model),
// the line the VPN manager runs, and the address the last connect attempt reported. Screens read
// it rather than keep their own copies; it is re-read at each of its inputs. Lives on the GUI
// thread.
class ConnectionState : public QObject {
    Q_OBJECT
    Q_PROPERTY(vorka::app::VPNStatusModel::Status status READ statusEnum NOTIFY statusChanged)
    Q_PROPERTY(QString lineID READ lineIDText NOTIFY changed)
    Q_PROPERTY(bool isConnected READ isConnected NOTIFY changed)
    Q_PROPERTY(QString publicIP READ publicIPText NOTIFY changed)

public:
    using Current = std::function<std::optional<vpncontrol::CurrentVPN>()>;

    ConnectionState(VPNStatusModel& status, NotificationBridge& bridge, Current current,
                    QObject* parent = nullptr);
    ~ConnectionState() override;

    // The process's, over the shared status model, bridge and VPN manager; made on the GUI thread
    // before the first screen.
    static ConnectionState& shared();

    netext::VPNStatus status() const { return status_.status(); }
    // The running connection (connected or on its way); none when nothing runs.
    const std::optional<vpncontrol::CurrentVPN>& current() const { return current_; }
    // The line of the running connection; none when nothing runs or its line is not known.
    std::optional<std::string> lineID() const { return current_ ? current_->subID : std::nullopt; }
    bool isConnected() const { return current_ && status() == netext::VPNStatus::connected; }
    // The address the last attempt reported on its completion; empty when it ended or gave none.
    const std::string& publicIP() const { return publicIP_; }

    // Reads the VPN manager's line again: a flow has just changed it.
    void refresh();

signals:
    // Every status report of vpnd, after the line was read again.
    void statusChanged();
    // An attempt's completion (completeVPN), after the state took it in.
    void completed(bool connected);
    // Any input: a status report, an attempt's report or completion, a refresh.
    void changed();

private:
    VPNStatusModel::Status statusEnum() const { return VPNStatusModel::toEnum(status()); }
    QString lineIDText() const;
    QString publicIPText() const { return QString::fromStdString(publicIP_); }

    VPNStatusModel& status_;
    Current readCurrent_;
    std::optional<vpncontrol::CurrentVPN> current_;
    std::string publicIP_;
};

} // namespace vorka::app
