#pragma once

#include "platform/notify/Listeners.h"
#include "platform/notify/MainQueue.h"
#include "vpncontrol/VPNType.h"

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vorka::vpncontrol {

// What an ended connect attempt carries with its disconnected status: the step that failed, or
// the error it ended with; neither on any other status.
struct ConnectFailure {
    std::optional<std::string> failur; // the raw value of the failed step
    std::exception_ptr error;
};

// The notices between the VPN control and the app, as typed calls: a connect attempt reports its
// status and completion and has the lists reload; the app cancels the running attempt and asks
// the lists to refresh. A call never reaches a listener inline: it is delivered later on the
// main queue to every listener, in calling order from one thread.
class ConnectNotices {
public:
    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void connectVPNStatus(ConnectVPNStatus /*status*/, const ConnectFailure& /*failure*/) {}
        // Whether the VPN is up now, and the public address it got (empty unless up).
        virtual void completeVPN(bool /*connected*/, const std::string& /*publicIP*/) {}
        virtual void connectVPNCancel() {}
        // The connect is held back while the end of the member's last line has not reached the
        // service (its report goes unanswered).
        virtual void lastEndWaits() {}
        virtual void listReset() {}
        virtual void listRefresh() {}
    };

    explicit ConnectNotices(std::shared_ptr<notify::MainQueue> queue);
    ConnectNotices(const ConnectNotices&) = delete;
    ConnectNotices& operator=(const ConnectNotices&) = delete;

    // The listener hears every call delivered while the observation lives; it must outlive it.
    [[nodiscard]] notify::Observation listen(Listener& listener);

    void connectVPNStatus(ConnectVPNStatus status, ConnectFailure failure = {});
    void completeVPN(bool connected, std::string publicIP);
    void connectVPNCancel();
    void lastEndWaits();
    void listReset();
    void listRefresh();

private:
    notify::Listeners<Listener> listeners_;
};

} // namespace vorka::vpncontrol
