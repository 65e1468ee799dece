#pragma once

#include <QList>
#include <QObject>
#include <QtQmlIntegration/qqmlintegration.h>

namespace vorka::app {

// The root screen shown.
class RootStatus : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("RootStatus is an enumeration")
public:
    enum Value { Splash, Login, Navigation };
    Q_ENUM(Value)
};

// The tabs, in the tab bar's order.
class Tab : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Tab is an enumeration")
public:
    enum Value { Home, Vpn, Notice, Homepage, Setting };
    Q_ENUM(Value)

    static QList<Value> allCases() { return {Home, Vpn, Notice, Homepage, Setting}; }
};

// The kinds of the root popup: those with a payload first, then those without.
class PopupKind : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("PopupKind is an enumeration")
public:
    enum Value {
        Connect,
        EndConnect,
        DuplicateDevice,
        DuplicateConnect,
        Reset,
        ResetFail,
        Logout,
        BottomSheet,
        PendingPayment,
        Reciept,
        Update,
        Empty,
        Indicator,
        Disconnect,
        FailConnect,
        FailReconnect,
        ResetComplete,
        NetworkError,
        CancelPayment,
        ServiceLimit,
        NoReceipt,
        FailFindUserInfo,
        SaveSetting,
        ShortcutFail,
        LaunchSysex,
        AnotherUserConnected,
    };
    Q_ENUM(Value)
    static constexpr int count = AnotherUserConnected + 1;
};

} // namespace vorka::app
