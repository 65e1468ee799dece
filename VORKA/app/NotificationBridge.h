#pragma once

#include "VORKA/app/PopupType.h"
#include "platform/notify/NotificationCenter.h"

#include <QMetaType>
#include <QObject>

namespace vorka::app {

// Turns the notification centre's posts into typed Qt signals on the bridge's thread, so view
// models and screens never look inside a notification's object.
class NotificationBridge : public QObject {
    Q_OBJECT

public:
    explicit NotificationBridge(notify::NotificationCenter& center, QObject* parent = nullptr);
    ~NotificationBridge() override;

    // The bridge of the process's centre, made on the first call (which must be on the GUI thread).
    static NotificationBridge& shared();

    notify::NotificationCenter& center() const { return center_; }

signals:
    // "Push_Popup": the popup of its object; the empty popup when the object is none or no popup.
    void pushPopup(const vorka::app::PopupType& popup);
    // "List_Reset" and "List_Refresh": the service lists reload.
    void listReset();
    void listRefresh();

private:
    void observe(const char* name, std::function<void(const notify::Notification&)> emitter);

    notify::NotificationCenter& center_;
    std::vector<notify::Observation> observations_;
};

} // namespace vorka::app

Q_DECLARE_METATYPE(vorka::app::PopupType)
