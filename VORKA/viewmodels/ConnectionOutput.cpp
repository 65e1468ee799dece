#include "VORKA/viewmodels/ConnectionOutput.h"

#include "VORKA/app/AppManager.h"
#include "VORKA/viewmodels/ViewModel.h"
#include "platform/notify/NotificationCenter.h"

namespace vorka::app {

void ConnectionOutput::show(Popup popup) {
    switch (popup) {
    case Popup::hidden:
        return queuePopup(center_, manager_, PopupType::empty());
    case Popup::disconnect:
        return queuePopup(center_, manager_, PopupType::disconnect());
    case Popup::launchSysex:
        return queuePopup(center_, manager_, PopupType::launchSysex());
    case Popup::failConnect:
        return queuePopup(center_, manager_, PopupType::failConnect());
    case Popup::resetComplete:
        return queuePopup(center_, manager_, PopupType::resetComplete());
    case Popup::resetFail:
        return queuePopup(center_, manager_, PopupType::resetFail(openHelp));
    }
}

void ConnectionOutput::signOut() {
    // The button-less disconnect popup goes first, or its spinner would stay over the sign-in screen.
    show(Popup::hidden);
    AppManager* manager = &manager_;
    center_.mainQueue()->post([manager] { manager->logout(); });
}

void ConnectionOutput::addressReleased() {
    if (onAddressReleased) center_.mainQueue()->post(onAddressReleased);
}

} // namespace vorka::app
