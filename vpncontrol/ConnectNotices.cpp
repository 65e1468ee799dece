/*
 * Wraps each notice in a closure and posts it to the listener list, so the calling thread runs no
 * listener code itself.
 */
#include "vpncontrol/ConnectNotices.h"

#include <utility>

namespace vorka::vpncontrol {

ConnectNotices::ConnectNotices(std::shared_ptr<notify::MainQueue> queue) : listeners_(std::move(queue)) {}

notify::Observation ConnectNotices::listen(Listener& listener) {
    return listeners_.add(listener);
}

void ConnectNotices::connectVPNStatus(ConnectVPNStatus status, ConnectFailure failure) {
    // The closure owns the failure, since the caller's copy may be gone when it runs; its
    // exception pointer keeps the error alive until then.
    listeners_.post(
        [status, failure = std::move(failure)](Listener& l) { l.connectVPNStatus(status, failure); });
}

void ConnectNotices::completeVPN(bool connected, std::string publicIP) {
    // The address moves into the closure, and the listeners read that one string by reference.
    listeners_.post(
        [connected, publicIP = std::move(publicIP)](Listener& l) { l.completeVPN(connected, publicIP); });
}

void ConnectNotices::connectVPNCancel() {
    listeners_.post([](Listener& l) { l.connectVPNCancel(); });
}

void ConnectNotices::lastEndWaits() {
    listeners_.post([](Listener& l) { l.lastEndWaits(); });
}

void ConnectNotices::listReset() {
    listeners_.post([](Listener& l) { l.listReset(); });
}

void ConnectNotices::listRefresh() {
    listeners_.post([](Listener& l) { l.listRefresh(); });
}

} // namespace vorka::vpncontrol
