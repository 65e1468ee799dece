/*
 * Wires the program's objects together and lends them out as plain pointers to the view models and
 * the root controller, which must not outlive them.
 */
#include "VORKA/window/AppObjects.h"

#include "VORKA/app/QtMainQueue.h"
#include "platform/netext/VpndClient.h"

#include <memory>

namespace vorka::app {

AppObjects::AppObjects(QObject* application, work::Executor& executor)
    : executor(executor), mainQueue(std::make_shared<QtMainQueue>(application)) {
    // Following starts in the body, once all members have been made.
    vpnStatus.follow(netext::VpndClient::shared());
    connection.follow(vpn);
}

AppObjects::~AppObjects() = default;

// The initializer of `screens` calls this during construction, so whatever is read here must be
// declared before `screens`; `mainQueue`, for one, must already hold its queue.
ViewModel::Dependencies AppObjects::viewModels() {
    ViewModel::Dependencies d;
    d.manager = &manager;
    d.navigation = &navigation;
    d.api = &api;
    d.store = &store;
    d.vpn = &vpn;
    d.keychain = &keychain;
    d.mainQueue = mainQueue.get();
    d.bridge = &bridge;
    d.vpnStatus = &vpnStatus;
    d.connection = &connection;
    d.clock = &Clock::system();
    d.flows = &flows;
    d.pool = &executor;
    d.opener = desktopOpener();
    return d;
}

RootController::Dependencies AppObjects::root() {
    RootController::Dependencies d;
    d.manager = &manager;
    d.navigation = &navigation;
    d.vpn = &vpn;
    d.api = &api;
    d.keychain = &keychain;
    d.store = &store;
    d.bridge = &bridge;
    d.connection = &connection;
    d.pool = &executor;
    d.kept = &kept;
    d.opener = desktopOpener();
    return d;
}

} // namespace vorka::app
