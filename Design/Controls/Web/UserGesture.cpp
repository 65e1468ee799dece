#include "UserGesture.h"

#include <QKeyEvent>

namespace Design::Web {

void UserGesture::setTarget(QQuickItem* target) {
    if (target_ == target) return;
    if (target_) disconnect(target_, nullptr, this, nullptr);
    target_ = target;
    if (target_) {
        connect(target_, &QQuickItem::childrenChanged, this, &UserGesture::watchChildren);
        watchChildren();
    }
    emit targetChanged();
}

void UserGesture::watchChildren() {
    if (!target_) return;
    // Installing again moves the filter to the front; it is never called twice for one event.
    for (QQuickItem* child : target_->childItems())
        child->installEventFilter(this);
}

bool UserGesture::take() {
    if (!pending_ || !last_.isValid() || last_.elapsed() > window) return false;
    pending_ = false;
    return true;
}

bool UserGesture::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::TouchBegin:
        pending_ = true;
        last_.start();
        break;
    case QEvent::MouseButtonRelease:
    case QEvent::TouchEnd:
        // The same click: a page follows a link on release, so the time runs from here, but a
        // navigation already made on the press has used the click up.
        last_.start();
        break;
    case QEvent::KeyPress:
        if (!static_cast<QKeyEvent*>(event)->isAutoRepeat()) {
            pending_ = true;
            last_.start();
        }
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace Design::Web
