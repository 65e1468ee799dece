#include "vpncontrol/ConnectNotices.h"

#include <utility>

namespace vorka::vpncontrol {

namespace {

constexpr const char* kChannel = "";

} // namespace

ConnectNotices::ConnectNotices(std::shared_ptr<notify::MainQueue> queue) : channel_(std::move(queue)) {}

notify::Observation ConnectNotices::listen(Listener& listener) {
    return channel_.addObserver(kChannel, [&listener](const notify::Notification& n) {
        if (const auto* call = std::any_cast<Call>(&n.object)) (*call)(listener);
    });
}

void ConnectNotices::deliver(Call call) {
    channel_.post(kChannel, std::move(call));
}

void ConnectNotices::connectVPNStatus(ConnectVPNStatus status, ConnectFailure failure) {
    deliver([status, failure = std::move(failure)](Listener& l) { l.connectVPNStatus(status, failure); });
}

void ConnectNotices::completeVPN(bool connected, std::string publicIP) {
    deliver([connected, publicIP = std::move(publicIP)](Listener& l) { l.completeVPN(connected, publicIP); });
}

void ConnectNotices::connectVPNCancel() {
    deliver([](Listener& l) { l.connectVPNCancel(); });
}

void ConnectNotices::listReset() {
    deliver([](Listener& l) { l.listReset(); });
}

void ConnectNotices::listRefresh() {
    deliver([](Listener& l) { l.listRefresh(); });
}

} // namespace vorka::vpncontrol
