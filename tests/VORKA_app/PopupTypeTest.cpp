/*
 * Checks the popup descriptions and the model that presents them. A table lists, for each popup
 * kind, what its buttons should report, and one test builds each kind through its factory, loads
 * it into a model and presses the buttons in order. The callbacks write to a shared log, which is
 * then compared with the table. The other tests look at the texts, payloads and button weights the
 * model exposes, and at how choosing a row in a bottom sheet writes the selection and closes the
 * popup.
 */
#include "VORKA/app/PopupType.h"
#include "VORKA/app/PopupModel.h"

#include <QMetaEnum>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vorka::app;

namespace {

// What each button press reported to the popup's own callback.
struct Calls {
    std::vector<std::string> log;
};

struct Expected {
    PopupKind::Value kind;
    // What pressing the buttons in order reports: "called", "false", "true" or nothing.
    std::vector<std::string> reports;
};

// Builds the popup of the given kind with logging callbacks where its factory takes one. The
// callbacks hold a reference to calls, so calls must outlive the popup and any model it is set on.
PopupType make(PopupKind::Value kind, Calls& calls) {
    auto plain = [&calls] { calls.log.push_back("called"); };
    // Logs the answer itself, so pressing both buttons of a two-way popup leaves "false", "true"
    // and shows their order as well as their number.
    auto choice = [&calls](bool v) { calls.log.push_back(v ? "true" : "false"); };
    switch (kind) {
    case PopupKind::Connect:
        return PopupType::connect(plain);
    case PopupKind::EndConnect:
        return PopupType::endConnect(plain);
    case PopupKind::DuplicateDevice:
        return PopupType::duplicateDevice(choice);
    case PopupKind::DuplicateConnect:
        return PopupType::duplicateConnect("line01", choice);
    case PopupKind::Reset:
        return PopupType::reset(choice);
    case PopupKind::ResetFail:
        return PopupType::resetFail(plain);
    case PopupKind::Logout:
        return PopupType::logout(choice);
    case PopupKind::BottomSheet:
        // An empty binding is enough here, because the table test presses buttons and never
        // chooses a row.
        return PopupType::bottomSheet({}, {"A", "B"});
    case PopupKind::PendingPayment:
        return PopupType::pendingPayment(plain);
    case PopupKind::Reciept:
        return PopupType::reciept("https://example.test/r");
    case PopupKind::Update:
        return PopupType::update(plain);
    case PopupKind::Empty:
        return PopupType::empty();
    case PopupKind::Indicator:
        return PopupType::indicator();
    case PopupKind::Disconnect:
        return PopupType::disconnect();
    case PopupKind::FailConnect:
        return PopupType::failConnect();
    case PopupKind::FailReconnect:
        return PopupType::failReconnect();
    case PopupKind::ResetComplete:
        return PopupType::resetComplete();
    case PopupKind::NetworkError:
        return PopupType::networkError();
    case PopupKind::CancelPayment:
        return PopupType::cancelPayment();
    case PopupKind::ServiceLimit:
        return PopupType::serviceLimit();
    case PopupKind::NoReceipt:
        return PopupType::noReceipt();
    case PopupKind::FailFindUserInfo:
        return PopupType::failFindUserInfo();
    case PopupKind::SaveSetting:
        return PopupType::saveSetting();
    case PopupKind::ShortcutFail:
        return PopupType::shortcutFail();
    case PopupKind::LaunchSysex:
        return PopupType::launchSysex();
    case PopupKind::AnotherUserConnected:
        return PopupType::anotherUserConnected();
    }
    // Reached only by a value without a case above. The caller compares the popup's kind with the
    // one it asked for, so a kind forgotten in the switch shows up as a mismatch.
    return PopupType::empty();
}

// An empty list means that no press reached a callback, not that the popup has no buttons. A new
// kind needs a row here and a case in make().
const std::vector<Expected> table = {
    {PopupKind::Connect, {"called"}},
    {PopupKind::EndConnect, {"called"}},
    {PopupKind::DuplicateDevice, {"false", "true"}},
    {PopupKind::DuplicateConnect, {"false", "true"}},
    {PopupKind::Reset, {"false", "true"}},
    {PopupKind::ResetFail, {"called"}},
    {PopupKind::Logout, {"false", "true"}},
    {PopupKind::BottomSheet, {}},
    {PopupKind::PendingPayment, {"called"}},
    {PopupKind::Reciept, {}},
    {PopupKind::Update, {"called"}},
    {PopupKind::Empty, {}},
    {PopupKind::Indicator, {}},
    {PopupKind::Disconnect, {}},
    {PopupKind::FailConnect, {}},
    {PopupKind::FailReconnect, {}},
    {PopupKind::ResetComplete, {}},
    {PopupKind::NetworkError, {}},
    {PopupKind::CancelPayment, {}},
    {PopupKind::ServiceLimit, {}},
    {PopupKind::NoReceipt, {}},
    {PopupKind::FailFindUserInfo, {}},
    {PopupKind::SaveSetting, {}},
    {PopupKind::ShortcutFail, {}},
    {PopupKind::LaunchSysex, {}},
    {PopupKind::AnotherUserConnected, {}},
};

} // namespace

// Each factory makes its kind, and the callback it was given reaches the buttons: one button calls
// it, two answer it with their choice.
TEST(PopupType, EveryFactoryHandsItsCallbackToItsButtons) {
    // Stops at once when the number of rows differs from the number of kinds, for instance after a
    // kind was added without a row.
    ASSERT_EQ(table.size(), std::size_t(PopupKind::count));
    for (const auto& e : table) {
        // Puts the kind's name in failure messages, since the loop runs the same checks for each
        // row. The lookup relies on the kinds being the first enum registered in PopupKind.
        SCOPED_TRACE(PopupKind::staticMetaObject.enumerator(0).valueToKey(e.kind));
        Calls calls;
        const PopupType popup = make(e.kind, calls);
        EXPECT_EQ(popup.kind(), e.kind);

        // Press every button through the model, as the popup view does, and watch the flag.
        bool shown = true;
        std::vector<std::string> order;
        PopupModel model([&] {
            shown = false;
            order.push_back("hide");
        });
        model.setPopup(popup);
        for (const QVariant& button : model.buttons()) {
            // Raised again before each press, so every button has to hide the popup by itself; the
            // first button's hide cannot stand in for the second's.
            shown = true;
            // Growth of the log past this size tells that this press reached the callback. Buttons
            // that only close the popup leave it unchanged.
            const auto before = calls.log.size();
            // Each button carries the answer to send back. A one-button popup logs "called"
            // whatever that answer is, as its callback takes no argument.
            model.respond(button.toMap()["choice"].toBool());
            EXPECT_FALSE(shown);
            if (calls.log.size() > before) order.push_back("callback");
        }
        EXPECT_EQ(calls.log, e.reports);
        // The popup is always hidden before its callback runs.
        for (std::size_t i = 0; i + 1 < order.size(); ++i) {
            if (order[i + 1] == "callback") {
                EXPECT_EQ(order[i], "hide");
            }
        }
    }
}

TEST(PopupType, TheModelCarriesPayloadsMessagesAndButtonWeights) {
    // The hide callback does nothing here, as this test only reads what the model exposes. One
    // model is used for all four popups, so each setPopup() must replace what the previous one
    // showed.
    PopupModel model([] {});
    model.setPopup(PopupType::duplicateConnect("line01", nullptr));
    EXPECT_EQ(model.subID(), "line01");
    // The order of the keys matters: "Current" comes before the question.
    EXPECT_EQ(model.messageKeys(), (QStringList{"Current", "Popup_Duplicate_Connect"}));
    const auto buttons = model.buttons();
    ASSERT_EQ(buttons.size(), 2);
    // Button 0 is the regular one and button 1 the bold one. In the table test this same popup
    // reports "false" and then "true", so the bold button is the one that confirms.
    EXPECT_FALSE(buttons[0].toMap()["bold"].toBool());
    EXPECT_TRUE(buttons[1].toMap()["bold"].toBool());
    model.respond(true); // no callback given: nothing to call, nothing breaks

    model.setPopup(PopupType::connect([] {}));
    EXPECT_FALSE(model.buttons()[0].toMap()["bold"].toBool()); // the regular Cancel
    EXPECT_EQ(model.messageKeys(), QStringList{"Popup_Connect"});

    model.setPopup(PopupType::launchSysex());
    const auto messages = model.messages();
    // An assertion that ends the test, because the lines after it index into the list.
    ASSERT_EQ(messages.size(), 3);
    EXPECT_TRUE(messages[1].toMap()["framed"].toBool());
    EXPECT_FALSE(messages[2].toMap()["framed"].toBool());

    model.setPopup(PopupType::reciept("https://example.test/r"));
    EXPECT_EQ(model.url(), "https://example.test/r");
    // The receipt popup offers an address and no buttons, so it cannot be closed through
    // respond().
    EXPECT_TRUE(model.buttons().isEmpty());
}

TEST(PopupType, ABottomSheetRowIsWrittenThroughItsBindingThenThePopupCloses) {
    std::optional<int> selected;
    std::vector<std::string> order;
    PopupModel model([&] { order.push_back("hide"); });
    // The sheet owns no selection: it reads and writes the local variable through this getter and
    // setter. Both capture by reference, so selected and order are declared before the model and
    // outlive it.
    model.setPopup(PopupType::bottomSheet({[&] { return selected; },
                                           [&](std::optional<int> v) {
                                               selected = v;
                                               order.push_back("set");
                                           }},
                                          {"Q", "W", "E"}));
    // Nothing is selected yet, which the model shows as an invalid variant, distinct from row 0.
    EXPECT_FALSE(model.selectedIndex().isValid());
    // The sheet has rows 0 to 2, so 7 is ignored: the setter is not called and the popup stays
    // open.
    model.chooseRow(7); // no such row
    EXPECT_TRUE(order.empty());
    model.chooseRow(2);
    // Row 2 is "E", counting from zero. The setter stored it in the variable, and the model reads
    // the same value back through the getter.
    EXPECT_EQ(selected, 2);
    EXPECT_EQ(model.selectedIndex().toInt(), 2);
    // The one valid choice gives exactly one write followed by one hide, so the new value is in
    // place before the popup closes.
    EXPECT_EQ(order, (std::vector<std::string>{"set", "hide"}));
}
