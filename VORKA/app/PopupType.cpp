/*
 * Works out a root popup's title, buttons and message blocks from its kind and the data it was
 * built with. The factories set kind_ and the fields that kind needs. titleKey and buttonStyle
 * then look the kind up in the kinds table, while messages switches on it and hands a failed
 * connect to failConnectMessages. Messages and buttons leave as localisation keys; title alone is
 * translated here. A new kind needs a table row at its enum position as well as a case in
 * messages.
 */
#include "VORKA/app/PopupType.h"

#include "platform/netext/ProviderProtocol.h"

#include <QtGlobal>

#include <array>
#include <string_view>

namespace vorka::app {

namespace {

using Style = PopupButtonStyle::Kind;

// The localisation keys; QT_TRID_NOOP marks them for lupdate.
constexpr const char* keyCancel = QT_TRID_NOOP("Cancel");
constexpr const char* keyOK = QT_TRID_NOOP("OK");

// One row of the kinds table. Rows are found by position alone, so their order must follow the
// enum. A row left out at the end would still compile and be zero-filled: Style::one, the first
// enumerator, with a null buttonKey.
struct KindInfo {
    // Null means no title: titleKey passes the null on and title turns it into an empty string.
    const char* titleKey;
    Style style;
    // Must be set for every Style::one row, because buttonStyle assigns it to a std::string, which
    // cannot take null. The two-button style uses keyCancel and keyOK and never reads it.
    const char* buttonKey; // the button of the one-button style
    bool hasCallback;      // the style hands the kind's callback to its button(s)
};

// Indexed by PopupKind::Value.
constexpr std::array<KindInfo, PopupKind::count> kinds{{
    /* Connect          */ {nullptr, Style::one, keyCancel, true},
    /* EndConnect       */ {QT_TRID_NOOP("Disconnect"), Style::one, keyOK, true},
    /* DuplicateDevice  */ {QT_TRID_NOOP("Duplicate_Device"), Style::two, nullptr, true},
    /* DuplicateConnect */ {QT_TRID_NOOP("Duplicate_Connect"), Style::two, nullptr, true},
    /* Reset            */ {QT_TRID_NOOP("VPN_Reset"), Style::two, nullptr, true},
    /* ResetFail        */ {QT_TRID_NOOP("VPN_Reset"), Style::one, keyOK, true},
    /* Logout           */ {QT_TRID_NOOP("Logout"), Style::two, nullptr, true},
    /* BottomSheet      */ {nullptr, Style::none, nullptr, false},
    /* PendingPayment   */ {QT_TRID_NOOP("Payment_Waiting"), Style::one, keyOK, true},
    /* Reciept          */ {nullptr, Style::none, nullptr, false},
    /* Update           */ {QT_TRID_NOOP("Update_Info"), Style::one, keyOK, true},
    /* Empty            */ {nullptr, Style::one, keyOK, false},
    /* Indicator        */ {nullptr, Style::none, nullptr, false},
    /* Disconnect       */ {nullptr, Style::none, nullptr, false},
    // Titled by what happened: the connect failed; nothing was disconnected.
    /* FailConnect      */ {QT_TRID_NOOP("Connect_Fail"), Style::one, keyOK, false},
    /* FailReconnect    */ {nullptr, Style::one, keyOK, false},
    /* ResetComplete    */ {QT_TRID_NOOP("VPN_Reset"), Style::one, keyOK, false},
    /* NetworkError     */ {QT_TRID_NOOP("Network_Error"), Style::one, keyOK, false},
    /* CancelPayment    */ {QT_TRID_NOOP("Payment_Cancel"), Style::one, keyOK, false},
    /* ServiceLimit     */ {QT_TRID_NOOP("Service_Limit"), Style::one, keyOK, false},
    /* NoReceipt        */ {nullptr, Style::one, keyOK, false},
    /* FailFindUserInfo */ {QT_TRID_NOOP("Find_User_Info"), Style::one, keyOK, false},
    /* SaveSetting      */ {QT_TRID_NOOP("Save_Complete"), Style::one, keyOK, false},
    /* ShortcutFail     */ {QT_TRID_NOOP("Shortcut_Setting"), Style::one, keyOK, false},
    /* LaunchSysex      */ {QT_TRID_NOOP("Network_Extension"), Style::one, keyOK, false},
    /* AnotherUserConnected */ {QT_TRID_NOOP("Another_User"), Style::one, keyOK, false},
}};

// The member's sentence for a reason in the system's words, or null where none says more than the
// popup's first line. The reason itself stays in the log and the error report.
const char* reasonKey(std::string_view reason) {
    namespace said = netext::provider::reason;
    // Both tests match the start of the reason only and are case-sensitive, so any words after the
    // prefix do not matter. "The connection timed out." matches the second test, while "Error: The
    // connection timed out" does not.
    if (reason.starts_with(said::serviceCallFailed)) return QT_TRID_NOOP("Popup_Fail_Reason_Service_Call");
    if (reason.starts_with("The connection timed out")) return QT_TRID_NOOP("Popup_Fail_Reason_Timed_Out");
    return nullptr;
}

// Kept apart from reasonKey because a match replaces the popup's first line, where a reasonKey
// match adds a second block below it.
bool unreadableSettings(std::string_view reason) {
    return reason.starts_with(netext::provider::reason::configurationUnreadable);
}

} // namespace

// One-button kinds pass callback and two-button kinds pass choice. buttonStyle hands on only the
// one that fits the kind's style, so a function given in the wrong slot would never run.
PopupType::PopupType(PopupKind::Value kind, Callback callback, ChoiceCallback choice)
    : kind_(kind), callback_(std::move(callback)), choice_(std::move(choice)) {}

// lastEndWaits_ changes only the message blocks; the title and the Cancel button stay the same.
PopupType PopupType::connect(Callback callback, bool lastEndWaits) {
    PopupType p(PopupKind::Connect, std::move(callback));
    p.lastEndWaits_ = lastEndWaits;
    return p;
}
PopupType PopupType::endConnect(Callback callback) {
    return PopupType(PopupKind::EndConnect, std::move(callback));
}
// The empty second argument leaves callback_ unset: this kind has two buttons, which report
// through choice_.
PopupType PopupType::duplicateDevice(ChoiceCallback callback) {
    return PopupType(PopupKind::DuplicateDevice, {}, std::move(callback));
}
// The subID is not part of any message block. messages returns the two texts that go around it,
// and the view reads subID() for the middle.
PopupType PopupType::duplicateConnect(std::string subID, ChoiceCallback callback) {
    PopupType p(PopupKind::DuplicateConnect, {}, std::move(callback));
    p.subID_ = std::move(subID);
    return p;
}
PopupType PopupType::reset(ChoiceCallback callback) {
    return PopupType(PopupKind::Reset, {}, std::move(callback));
}
PopupType PopupType::resetFail(Callback callback) {
    return PopupType(PopupKind::ResetFail, std::move(callback));
}
PopupType PopupType::logout(ChoiceCallback callback) {
    return PopupType(PopupKind::Logout, {}, std::move(callback));
}
// The binding's functions run later, when the selection is read or a row is chosen, so whatever
// they capture must live as long as this popup.
PopupType PopupType::bottomSheet(IndexBinding index, std::vector<std::string> list) {
    PopupType p(PopupKind::BottomSheet);
    p.index_ = std::move(index);
    p.list_ = std::move(list);
    return p;
}
PopupType PopupType::pendingPayment(Callback callback) {
    return PopupType(PopupKind::PendingPayment, std::move(callback));
}
// This kind has no title, buttons or message blocks; the url is all it carries.
PopupType PopupType::reciept(std::string url) {
    PopupType p(PopupKind::Reciept);
    p.url_ = std::move(url);
    return p;
}
// The detail is stored as given and compared by prefix later. Only the causes serverRefused and
// other look at it; with serverSilent, for example, it changes nothing in the message.
PopupType PopupType::failConnect(ConnectFailureCause cause, std::string detail) {
    PopupType p(PopupKind::FailConnect);
    p.cause_ = cause;
    p.detail_ = std::move(detail);
    return p;
}

PopupType PopupType::update(Callback callback) {
    return PopupType(PopupKind::Update, std::move(callback));
}

// The table lookup is not range-checked, so kind_ must be below PopupKind::count.
const char* PopupType::titleKey() const {
    return kinds[kind_].titleKey;
}

QString PopupType::title() const {
    const char* key = titleKey();
    return key ? qtTrId(key) : QString();
}

// Returns the style by value with its own copy of the callback. PopupModel::respond relies on
// this: the copy stays valid even if running it replaces the popup.
PopupButtonStyle PopupType::buttonStyle() const {
    const KindInfo& info = kinds[kind_];
    PopupButtonStyle style;
    style.kind = info.style;
    switch (info.style) {
    case Style::one:
        style.text = info.buttonKey;
        // Without hasCallback the function stays empty, and respond then only hides the popup.
        if (info.hasCallback) style.callback = callback_;
        break;
    case Style::two:
        // The left button is Cancel and answers false, the right is OK and answers true.
        style.left = keyCancel;
        style.right = keyOK;
        if (info.hasCallback) style.choice = choice_;
        break;
    case Style::none:
        break;
    }
    return style;
}

// Picks the sentences for a failed connect by cause_. Where a second block is framed it goes with
// the first as a note; the unframed second blocks add a reason to the general sentence.
std::vector<PopupMessage> PopupType::failConnectMessages() const {
    // Every block is a sentence in the member's language: the system's own words are not theirs.
    switch (cause_) {
    // Also the result of failConnect() without arguments, since cause_ starts as none.
    case ConnectFailureCause::none:
        return {{QT_TRID_NOOP("Popup_Fail_Connect")}};
    case ConnectFailureCause::serviceNotRunning:
        return {{QT_TRID_NOOP("Popup_Fail_Connect_Service_Stopped")},
                {QT_TRID_NOOP("Popup_Fail_Connect_Start_Service"), true}};
    case ConnectFailureCause::ikev2NotRunning:
        return {{QT_TRID_NOOP("Popup_Fail_Connect_IKEv2_Stopped")},
                {QT_TRID_NOOP("Popup_Fail_Connect_Start_IKEv2"), true}};
    case ConnectFailureCause::serviceDenied:
        return {{QT_TRID_NOOP("Popup_Fail_Connect_Service_Denied")},
                {QT_TRID_NOOP("Popup_Fail_Connect_Join_Group"), true}};
    case ConnectFailureCause::handoff:
        return {{QT_TRID_NOOP("Popup_Fail_Connect_Handoff")},
                {QT_TRID_NOOP("Popup_Reset_VPN_Setting"), true}};
    case ConnectFailureCause::networkSettings:
        return {{QT_TRID_NOOP("Popup_Fail_Connect_Network_Settings")},
                {QT_TRID_NOOP("Popup_Reset_VPN_Setting"), true}};
    case ConnectFailureCause::serverRefused:
        // The provider refuses the profile this computer keeps as it refuses the server's: a
        // retry fails alike, but the member can mend this one.
        if (unreadableSettings(detail_)) return {{QT_TRID_NOOP("Popup_Fail_Connect_Settings_Unreadable")}};
        return {{QT_TRID_NOOP("Popup_Fail_Connect_Server_Refused")}};
    // Uses the same two sentences as a timed-out reason under other, but on the strength of the
    // cause alone, whatever the detail says.
    case ConnectFailureCause::serverSilent:
        return {{QT_TRID_NOOP("Popup_Fail_Connect")}, {QT_TRID_NOOP("Popup_Fail_Reason_Timed_Out")}};
    // The order matters: unreadable settings get a sentence of their own and end the search.
    // Otherwise a recognised reason goes below the general line, so "The connection timed out."
    // gives Popup_Fail_Connect and then Popup_Fail_Reason_Timed_Out. An unrecognised or empty
    // reason leaves the general line alone.
    case ConnectFailureCause::other:
        if (unreadableSettings(detail_)) return {{QT_TRID_NOOP("Popup_Fail_Connect_Settings_Unreadable")}};
        if (const char* key = reasonKey(detail_)) return {{QT_TRID_NOOP("Popup_Fail_Connect")}, {key}};
        return {{QT_TRID_NOOP("Popup_Fail_Connect")}};
    }
    // Reached only by a value outside the enumerators; it falls back to the general sentence so
    // the popup is never blank.
    return {{QT_TRID_NOOP("Popup_Fail_Connect")}};
}

// Has no default label, so a compiler that checks switches over enums can point out a kind added
// without a case. Every block built here has a key and leaves the plain text field empty.
std::vector<PopupMessage> PopupType::messages() const {
    switch (kind_) {
    case PopupKind::Connect:
        if (lastEndWaits_)
            return {{QT_TRID_NOOP("Popup_Connect")}, {QT_TRID_NOOP("Popup_Connect_Last_End_Waits"), true}};
        return {{QT_TRID_NOOP("Popup_Connect")}};
    case PopupKind::EndConnect:
        return {{QT_TRID_NOOP("Popup_End_Connect")}};
    case PopupKind::DuplicateDevice:
        return {{QT_TRID_NOOP("Popup_Duplicate_Device")}};
    case PopupKind::DuplicateConnect:
        // Drawn as "<Current> <subID> <Popup_Duplicate_Connect>" with the subID highlighted.
        return {{QT_TRID_NOOP("Current")}, {QT_TRID_NOOP("Popup_Duplicate_Connect")}};
    case PopupKind::Reset:
        return {{QT_TRID_NOOP("Popup_VPN_Reset")}};
    case PopupKind::ResetFail:
        return {{QT_TRID_NOOP("Popup_Reset_Fail")}, {QT_TRID_NOOP("Popup_Reset_VPN_Setting"), true}};
    case PopupKind::Logout:
        return {{QT_TRID_NOOP("Popup_Logout")}};
    case PopupKind::PendingPayment:
        return {{QT_TRID_NOOP("Popup_Payment_Pending")}};
    case PopupKind::Update:
        return {{QT_TRID_NOOP("Popup_Update")}};
    // This kind has a message but neither title nor buttons, so the popup offers nothing to press
    // and has to be replaced or hidden by code.
    case PopupKind::Disconnect:
        return {{QT_TRID_NOOP("Popup_Disconnect")}};
    case PopupKind::FailConnect:
        return failConnectMessages();
    case PopupKind::FailReconnect:
        return {{QT_TRID_NOOP("Popup_Fail_Reconnect")}};
    case PopupKind::ResetComplete:
        return {{QT_TRID_NOOP("Popup_VPN_Reset_Complete")}};
    case PopupKind::NetworkError:
        return {{QT_TRID_NOOP("Popup_Network_Error")}};
    case PopupKind::CancelPayment:
        return {{QT_TRID_NOOP("Popup_Payment_Cancel")}};
    case PopupKind::ServiceLimit:
        return {{QT_TRID_NOOP("Popup_Service_Limit")}};
    case PopupKind::FailFindUserInfo:
        return {{QT_TRID_NOOP("Popup_Not_Exist_User_Info")}};
    case PopupKind::SaveSetting:
        return {{QT_TRID_NOOP("Popup_Save_Setting")}};
    case PopupKind::ShortcutFail:
        return {{QT_TRID_NOOP("Popup_Shortcut_Fail")}};
    // Three blocks in reading order, with only the middle one framed.
    case PopupKind::LaunchSysex:
        return {{QT_TRID_NOOP("Popup_Sysex_Enable")},
                {QT_TRID_NOOP("Popup_Sysex_Install_Setting_Path"), true},
                {QT_TRID_NOOP("Popup_Sysex_limited_OpenVPN")}};
    case PopupKind::AnotherUserConnected:
        return {{QT_TRID_NOOP("Popup_Another_User_Connected")}};
    // These kinds have no text blocks. BottomSheet offers its rows through list() and Reciept its
    // address through url(), while Empty and NoReceipt still get an OK button from the table.
    case PopupKind::BottomSheet:
    case PopupKind::Reciept:
    case PopupKind::Empty:
    case PopupKind::Indicator:
    case PopupKind::NoReceipt:
        return {};
    }
    return {};
}

} // namespace vorka::app
