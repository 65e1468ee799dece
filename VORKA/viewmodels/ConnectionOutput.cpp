#include "VORKA/viewmodels/ConnectionOutput.h"

#include "VORKA/app/AppManager.h"
#include "VORKA/viewmodels/ViewModel.h"
#include "platform/notify/MainQueue.h"

#include <utility>

namespace vorka::app {

void ConnectionOutput::show(Popup popup) {
    switch (popup) {
    case Popup::hidden:
        return queuePopup(queue_, manager_, PopupType::empty());
    case Popup::disconnect:
        return queuePopup(queue_, manager_, PopupType::disconnect());
    case Popup::launchSysex:
        return queuePopup(queue_, manager_, PopupType::launchSysex());
    case Popup::failConnect:
        return queuePopup(queue_, manager_, PopupType::failConnect());
    case Popup::resetComplete:
        return queuePopup(queue_, manager_, PopupType::resetComplete());
    case Popup::resetFail:
        return queuePopup(queue_, manager_, PopupType::resetFail(openHelp));
    }
}

void ConnectionOutput::signOut() {
    // The button-less disconnect popup goes first, or its spinner would stay over the sign-in screen.
    show(Popup::hidden);
    AppManager* manager = &manager_;
    queue_.post([manager] { manager->logout(); });
}

void ConnectionOutput::addressReleased() {
    if (onAddressReleased) queue_.post(onAddressReleased);
}

} // namespace vorka::app

namespace vorka::app {

namespace {

// Gives the member's answer to one question once; the popup holds the last reference to it, so a
// popup let go of unanswered answers no.
struct Answer {
    std::function<void(bool)> give;
    void operator()(bool confirmed) {
        if (const auto given = std::exchange(give, nullptr)) given(confirmed);
    }
    ~Answer() { (*this)(false); }
};

} // namespace

void ConnectionOutput::ask(Question question, const std::string& line, std::function<void(bool)> answer) {
    auto held = std::make_shared<Answer>();
    held->give = std::move(answer);
    PopupType::ChoiceCallback callback = [held = std::move(held)](bool confirmed) { (*held)(confirmed); };
    queuePopup(queue_, manager_,
               question == Question::switchLine ? PopupType::duplicateConnect(line, std::move(callback))
                                                : PopupType::duplicateDevice(std::move(callback)));
}

void ConnectionOutput::lineChecked(const api::ServiceModel& line) {
    if (onLineChecked) queue_.post([show = onLineChecked, line] { show(line); });
}

} // namespace vorka::app
