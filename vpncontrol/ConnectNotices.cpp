#include "vpncontrol/ConnectNotices.h"

#include <utility>

namespace vorka::vpncontrol {

namespace {

// The shared centre's queue as it is at each post: the app installs its own after start-up.
class SharedCentreQueue final : public notify::MainQueue {
public:
    void post(Work work) override { notify::NotificationCenter::shared().mainQueue()->post(std::move(work)); }
};

} // namespace

ConnectNotices::ConnectNotices(std::shared_ptr<notify::MainQueue> queue) : listeners_(std::move(queue)) {}

ConnectNotices& ConnectNotices::shared() {
    static ConnectNotices notices(std::make_shared<SharedCentreQueue>());
    return notices;
}

notify::Observation ConnectNotices::listen(Listener& listener) {
    return listeners_.add(listener);
}

void ConnectNotices::connectVPNStatus(ConnectVPNStatus status, ConnectFailure failure) {
    listeners_.post(
        [status, failure = std::move(failure)](Listener& l) { l.connectVPNStatus(status, failure); });
}

void ConnectNotices::completeVPN(bool connected, std::string publicIP) {
    listeners_.post(
        [connected, publicIP = std::move(publicIP)](Listener& l) { l.completeVPN(connected, publicIP); });
}

void ConnectNotices::connectVPNCancel() {
    listeners_.post([](Listener& l) { l.connectVPNCancel(); });
}

void ConnectNotices::listReset() {
    listeners_.post([](Listener& l) { l.listReset(); });
}

void ConnectNotices::listRefresh() {
    listeners_.post([](Listener& l) { l.listRefresh(); });
}

} // namespace vorka::vpncontrol
