#pragma once

#include "VORKA/app/AppEnums.h"

#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vorka::app {

// The buttons of a root popup. Texts are localisation keys.
struct PopupButtonStyle {
    enum class Kind { one, two, none };
    Kind kind = Kind::none;
    std::string text;                 // one
    std::function<void()> callback;   // one; may be empty
    std::string left, right;          // two
    std::function<void(bool)> choice; // two: false from the left button, true from the right; may be empty
};

// One block of a popup's message: a text, or a text in a framed note. `key` is a localisation
// key; without one, `text` is shown as it is.
struct PopupMessage {
    const char* key;
    bool framed = false;
    std::string text = {};
};

// Why a connect failed, where the member can learn more than "try again".
enum class ConnectFailureCause {
    none,              // nothing known: try again
    serviceNotRunning, // vorka-vpnd's socket is missing or nobody listens
    ikev2NotRunning,   // charon, which carries IKEv2 for vorka-vpnd, is not running
    serviceDenied,     // the member may not use vorka-vpnd (not in its group, or not since login)
    handoff,           // the sign-in could not be handed to the service
    networkSettings,   // the tunnel's network settings could not be applied on this computer
    serverRefused,     // the server's settings cannot be used: trying again fails alike
    serverSilent,      // the server did not answer in time
    other,             // a reason is known; trying again may help
};

// Which root popup is up, with what it needs. Callbacks are kept until the popup is replaced.
class PopupType {
public:
    using Callback = std::function<void()>;
    using ChoiceCallback = std::function<void(bool)>;
    // A two-way binding to the selected row of a bottom sheet.
    struct IndexBinding {
        std::function<std::optional<int>()> get;
        std::function<void(std::optional<int>)> set;
    };

    PopupType() : PopupType(PopupKind::Empty) {}

    // `lastEndWaits`: the connect is held back while the end of the member's last line has not
    // reached the service, and the popup says so.
    static PopupType connect(Callback callback, bool lastEndWaits = false);
    static PopupType endConnect(Callback callback);
    static PopupType duplicateDevice(ChoiceCallback callback);
    static PopupType duplicateConnect(std::string subID, ChoiceCallback callback);
    static PopupType reset(ChoiceCallback callback);
    static PopupType resetFail(Callback callback);
    static PopupType logout(ChoiceCallback callback);
    static PopupType bottomSheet(IndexBinding index, std::vector<std::string> list);
    static PopupType pendingPayment(Callback callback);
    static PopupType reciept(std::string url);
    static PopupType update(Callback callback);
    static PopupType empty() { return PopupType(PopupKind::Empty); }
    static PopupType indicator() { return PopupType(PopupKind::Indicator); }
    static PopupType disconnect() { return PopupType(PopupKind::Disconnect); }
    static PopupType failConnect() { return PopupType(PopupKind::FailConnect); }
    // The failed connect's popup with its cause and what to do about it. `detail` is the reason in
    // the system's words: the popup says what it means in the member's language, never the words.
    static PopupType failConnect(ConnectFailureCause cause, std::string detail);
    static PopupType failReconnect() { return PopupType(PopupKind::FailReconnect); }
    static PopupType resetComplete() { return PopupType(PopupKind::ResetComplete); }
    static PopupType networkError() { return PopupType(PopupKind::NetworkError); }
    static PopupType cancelPayment() { return PopupType(PopupKind::CancelPayment); }
    static PopupType serviceLimit() { return PopupType(PopupKind::ServiceLimit); }
    static PopupType noReceipt() { return PopupType(PopupKind::NoReceipt); }
    static PopupType failFindUserInfo() { return PopupType(PopupKind::FailFindUserInfo); }
    static PopupType saveSetting() { return PopupType(PopupKind::SaveSetting); }
    static PopupType shortcutFail() { return PopupType(PopupKind::ShortcutFail); }
    static PopupType launchSysex() { return PopupType(PopupKind::LaunchSysex); }
    // vpnd refused the start: another user of this computer has a tunnel.
    static PopupType anotherUserConnected() { return PopupType(PopupKind::AnotherUserConnected); }

    PopupKind::Value kind() const { return kind_; }

    // The title's localisation key; null for the kinds without a title.
    const char* titleKey() const;
    // The title in the user's language; the empty text without a title.
    QString title() const;
    PopupButtonStyle buttonStyle() const;
    // The message blocks the popup view draws, in order.
    std::vector<PopupMessage> messages() const;

    const std::string& subID() const { return subID_; }
    // A failed connect's reason in the system's words, as it was given.
    const std::string& detail() const { return detail_; }
    const std::string& url() const { return url_; }
    const std::vector<std::string>& list() const { return list_; }
    const IndexBinding& index() const { return index_; }

private:
    explicit PopupType(PopupKind::Value kind, Callback callback = {}, ChoiceCallback choice = {});
    std::vector<PopupMessage> failConnectMessages() const;

    PopupKind::Value kind_;
    Callback callback_;
    ChoiceCallback choice_;
    std::string subID_;
    std::string url_;
    std::vector<std::string> list_;
    IndexBinding index_;
    ConnectFailureCause cause_ = ConnectFailureCause::none;
    bool lastEndWaits_ = false;
    std::string detail_;
};

} // namespace vorka::app
