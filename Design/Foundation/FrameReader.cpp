#include "Design/Foundation/FrameReader.h"

namespace Design {

FrameReader::FrameReader(QQuickItem* parent) : QQuickItem(parent) {
    appeared_.setSingleShot(true);
    appeared_.setInterval(100);
    connect(&appeared_, &QTimer::timeout, this, [this] {
        last_ = frame();
        reported_ = true;
        emit frameRead(last_);
    });
}

QQuickItem* FrameReader::target() const {
    return followsParent_ ? parentItem() : target_.data();
}

void FrameReader::setTarget(QQuickItem* target) {
    if (!followsParent_ && target_ == target) return;
    followsParent_ = false;
    target_ = target;
    watch();
    emit targetChanged();
}

void FrameReader::setSpace(QQuickItem* space) {
    if (space_ == space) return;
    space_ = space;
    watch();
    emit spaceChanged();
}

QRectF FrameReader::frame() const {
    QQuickItem* item = target();
    if (!item) return {};
    QQuickItem* space = space_.data();
    // Both items map through the scene, so a space in another branch of the tree works as well.
    const QPointF origin =
        space ? space->mapFromScene(item->mapToScene(QPointF(0, 0))) : item->mapToScene({0, 0});
    return {origin, QSizeF(item->width(), item->height())};
}

void FrameReader::componentComplete() {
    QQuickItem::componentComplete();
    watch();
    appeared_.start();
}

void FrameReader::itemChange(ItemChange change, const ItemChangeData& value) {
    QQuickItem::itemChange(change, value);
    if (change == ItemParentHasChanged && followsParent_) {
        watch();
        emit targetChanged();
    }
}

// Every item between the target (or the space) and the root places it; a move of any of them moves the
// frame. A change of parent anywhere on the way changes the chain, so it is walked again.
void FrameReader::watch() {
    for (const QMetaObject::Connection& connection : std::as_const(connections_))
        disconnect(connection);
    connections_.clear();
    if (!isComponentComplete()) return;
    const auto follow = [this](QQuickItem* start) {
        for (QQuickItem* item = start; item; item = item->parentItem()) {
            connections_ << connect(item, &QQuickItem::xChanged, this, &FrameReader::check)
                         << connect(item, &QQuickItem::yChanged, this, &FrameReader::check)
                         << connect(item, &QQuickItem::scaleChanged, this, &FrameReader::check)
                         << connect(item, &QQuickItem::rotationChanged, this, &FrameReader::check)
                         << connect(item, &QQuickItem::parentChanged, this, [this] {
                                watch();
                                check();
                            });
        }
    };
    if (QQuickItem* item = target()) {
        connections_ << connect(item, &QQuickItem::widthChanged, this, &FrameReader::check)
                     << connect(item, &QQuickItem::heightChanged, this, &FrameReader::check);
        follow(item);
    }
    follow(space_.data());
}

void FrameReader::check() {
    // A scene being torn down unparents item after item; those are no moves worth reporting.
    if (QQuickItem* item = target()) {
        if (item->window())
            shown_ = true;
        else if (shown_)
            return;
    }
    const QRectF now = frame();
    if (reported_ && now == last_) return;
    last_ = now;
    reported_ = true;
    emit frameRead(now);
}

} // namespace Design
