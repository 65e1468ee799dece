#include "VORKA/viewmodels/ConnectionOutput.h"

#include "VORKA/app/AppManager.h"
#include "VORKA/viewmodels/ViewModel.h"
#include "platform/notify/NotificationCenter.h"

#include <condition_variable>
#include <mutex>
#include <optional>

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

namespace vorka::app {

namespace {

// The member's answer to one question, given once on the GUI thread. The popup holds the last
// reference to the giver: a popup dropped unanswered answers no.
struct Answer {
    std::mutex mutex;
    std::condition_variable_any given;
    std::optional<bool> value;

    void give(bool confirmed) {
        {
            std::lock_guard lock(mutex);
            if (value) return;
            value = confirmed;
        }
        given.notify_all();
    }
};

struct Giver {
    std::shared_ptr<Answer> answer;
    ~Giver() {
        if (answer) answer->give(false);
    }
};

} // namespace

bool ConnectionOutput::ask(std::stop_token token, Question question, const std::string& line) {
    auto answer = std::make_shared<Answer>();
    auto giver = std::make_shared<Giver>();
    giver->answer = answer;
    PopupType::ChoiceCallback callback = [giver = std::move(giver)](bool confirmed) {
        giver->answer->give(confirmed);
    };
    queuePopup(center_, manager_,
               question == Question::switchLine ? PopupType::duplicateConnect(line, std::move(callback))
                                                : PopupType::duplicateDevice(std::move(callback)));
    std::unique_lock lock(answer->mutex);
    answer->given.wait(lock, token, [&] { return answer->value.has_value(); });
    return answer->value.value_or(false);
}

void ConnectionOutput::lineChecked(const api::ServiceModel& line) {
    if (onLineChecked) center_.mainQueue()->post([show = onLineChecked, line] { show(line); });
}

} // namespace vorka::app
