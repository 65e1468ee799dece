#pragma once

#include "platform/netext/VpndProtocol.h"

#include <QObject>
#include <QtQmlIntegration/qqmlintegration.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace vorka::netext {
class VpndClient;
}

namespace vorka::app {

// The system's VPN status as the app knows it: what vorka-vpnd last reported, or, before its first
// report, what the VPN control found running at start. The one place status reaches the screens
// from; it is fed by the vpnd client it follows and written by nothing else. Lives on the GUI
// thread.
class VPNStatusModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The app makes the one status model")

public:
    // The statuses as screens compare them: vpnd's own values.
    enum Status {
        Invalid = static_cast<int>(netext::VPNStatus::invalid),
        Disconnected = static_cast<int>(netext::VPNStatus::disconnected),
        Connecting = static_cast<int>(netext::VPNStatus::connecting),
        Connected = static_cast<int>(netext::VPNStatus::connected),
        Reasserting = static_cast<int>(netext::VPNStatus::reasserting),
        Disconnecting = static_cast<int>(netext::VPNStatus::disconnecting),
    };
    Q_ENUM(Status)
    static Status toEnum(netext::VPNStatus status) { return static_cast<Status>(status); }

    // The status before vpnd's first report; invalid when empty.
    using Initial = std::function<netext::VPNStatus()>;

    explicit VPNStatusModel(Initial initial = {}, QObject* parent = nullptr);
    ~VPNStatusModel() override;

    netext::VPNStatus status() const;
    // When the reported tunnel came up, as vpnd last said; none before a report that says.
    std::optional<std::chrono::system_clock::time_point> connectedDate() const { return connectedDate_; }

    // Takes the client's status events from now on (as its one handler); none stops following.
    void follow(std::shared_ptr<netext::VpndClient> client);
    // One report as vpnd sends it; on the GUI thread.
    void report(netext::VPNStatus status,
                std::optional<std::chrono::system_clock::time_point> connectedDate = std::nullopt);

signals:
    // Every report, also one that repeats the status.
    void statusChanged();

private:
    Initial initial_;
    std::optional<netext::VPNStatus> reported_;
    std::optional<std::chrono::system_clock::time_point> connectedDate_;
    std::shared_ptr<netext::VpndClient> client_;
};

} // namespace vorka::app
