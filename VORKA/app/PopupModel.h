#pragma once

#include "VORKA/app/PopupType.h"

#include <QObject>
#include <QStringList>
#include <QVariant>
#include <QtQmlIntegration/qqmlintegration.h>

#include <functional>

namespace vorka::app {

// The root popup as QML sees it: the one object the popup view draws from.
//   kind, title (localised; empty without one), titleKey, messageKeys, messages ([{key, text, framed}]),
//   buttons ([{key, text, bold, choice}]), subID, url, list, selectedIndex (undefined when none).
// A button calls respond(choice): the popup is hidden first, then the kind's callback runs.
class PopupModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The root popup is AppManager.rootPopup")
    Q_PROPERTY(vorka::app::PopupKind::Value kind READ kind NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString titleKey READ titleKey NOTIFY changed)
    Q_PROPERTY(QStringList messageKeys READ messageKeys NOTIFY changed)
    Q_PROPERTY(QVariantList messages READ messages NOTIFY changed)
    Q_PROPERTY(QVariantList buttons READ buttons NOTIFY changed)
    Q_PROPERTY(QString subID READ subID NOTIFY changed)
    Q_PROPERTY(QString url READ url NOTIFY changed)
    Q_PROPERTY(QStringList list READ list NOTIFY changed)
    Q_PROPERTY(QVariant selectedIndex READ selectedIndex NOTIFY selectedIndexChanged)

public:
    // `hide` closes the popup (AppManager clears its flag).
    explicit PopupModel(std::function<void()> hide, QObject* parent = nullptr);

    const PopupType& popup() const { return popup_; }
    void setPopup(PopupType popup);

    PopupKind::Value kind() const { return popup_.kind(); }
    QString title() const { return popup_.title(); }
    QString titleKey() const;
    QStringList messageKeys() const;
    QVariantList messages() const;
    QVariantList buttons() const;
    QString subID() const { return QString::fromStdString(popup_.subID()); }
    QString url() const { return QString::fromStdString(popup_.url()); }
    QStringList list() const;
    QVariant selectedIndex() const;

    // A button: hide, then the callback (a two-button style passes `choice`).
    Q_INVOKABLE void respond(bool choice = true);
    // A bottom-sheet row: write the row into the binding, then hide.
    Q_INVOKABLE void chooseRow(int row);

signals:
    void changed();
    void selectedIndexChanged();
    // After `changed`, once every property reads the new popup: a view draws it afresh.
    void replaced();

private:
    std::function<void()> hide_;
    PopupType popup_;
};

} // namespace vorka::app
