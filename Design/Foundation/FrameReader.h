#pragma once

#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QQuickItem>
#include <QRectF>
#include <QTimer>
#include <QtQmlIntegration/qqmlintegration.h>

namespace Design {

// Reports the frame of an item (its parent by default) in another item's coordinates (the scene's when none):
// whenever that frame changes, whatever moved it (the item, any of its ancestors, the space or its
// ancestors), and once 100 ms after it appears even when nothing moved.
class FrameReader : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem* target READ target WRITE setTarget NOTIFY targetChanged)
    Q_PROPERTY(QQuickItem* space READ space WRITE setSpace NOTIFY spaceChanged)

public:
    explicit FrameReader(QQuickItem* parent = nullptr);

    QQuickItem* target() const;
    void setTarget(QQuickItem* target);
    QQuickItem* space() const { return space_; }
    void setSpace(QQuickItem* space);

    // The item's frame in the space now.
    Q_INVOKABLE QRectF frame() const;

signals:
    void targetChanged();
    void spaceChanged();
    void frameRead(QRectF frame);

protected:
    void componentComplete() override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;

private:
    void watch();
    void check();

    bool followsParent_ = true;
    QPointer<QQuickItem> target_;
    QPointer<QQuickItem> space_;
    QList<QMetaObject::Connection> connections_;
    QRectF last_;
    bool reported_ = false;
    bool shown_ = false;
    QTimer appeared_;
};

} // namespace Design
