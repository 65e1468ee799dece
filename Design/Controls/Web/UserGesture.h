#pragma once

#include <QObject>
#include <QPointer>
#include <QtQmlIntegration/qqmlintegration.h>
#include <QtQuick/QQuickItem>

#include <functional>
#include <optional>

namespace Design::Web {

// Whether a navigation follows the member's own input. It watches the mouse and key events the items
// inside `target` receive (a web view draws and takes input through a child item of its own) and hands
// out one permission per click or key press, taken by the first navigation that follows it within
// `window` ms. A page's script cannot make such an event: a navigation it starts by itself finds none.
class UserGesture : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem* target READ target WRITE setTarget NOTIFY targetChanged)

public:
    // Long enough for a click's navigation to come back from the page's process on a busy machine.
    static constexpr int window = 3000;

    using QObject::QObject;

    QQuickItem* target() const { return target_; }
    void setTarget(QQuickItem* target);

    // True once for each click or key press of the last `window` ms.
    Q_INVOKABLE bool take();

    // The milliseconds of a monotonic clock; a steady clock when none is set.
    using Now = std::function<qint64()>;
    void setClock(Now now) { now_ = std::move(now); }

signals:
    void targetChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watchChildren();
    qint64 now() const;
    void mark() { last_ = now(); }

    QPointer<QQuickItem> target_;
    Now now_;
    std::optional<qint64> last_;
    bool pending_ = false;
};

} // namespace Design::Web
