#include "UserGesture.h"

#include <QKeyEvent>

#include <chrono>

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

qint64 UserGesture::now() const {
    if (now_) return now_();
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool UserGesture::take() {
    if (!pending_ || !last_ || now() - *last_ > window) return false;
    pending_ = false;
    return true;
}

bool UserGesture::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::TouchBegin:
        pending_ = true;
        mark();
        break;
    case QEvent::MouseButtonRelease:
    case QEvent::TouchEnd:
        // The same click: a page follows a link on release, so the time runs from here, but a
        // navigation already made on the press has used the click up.
        mark();
        break;
    case QEvent::KeyPress:
        if (!static_cast<QKeyEvent*>(event)->isAutoRepeat()) {
            pending_ = true;
            mark();
        }
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace Design::Web
