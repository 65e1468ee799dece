#pragma once

#include <QColor>
#include <QObject>
#include <QtQmlIntegration/qqmlintegration.h>

namespace Design {

// A drop shadow: its colour, blur radius and offset, in pixels.
class ShadowData : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor color MEMBER color NOTIFY changed)
    Q_PROPERTY(qreal radius MEMBER radius NOTIFY changed)
    Q_PROPERTY(qreal x MEMBER x NOTIFY changed)
    Q_PROPERTY(qreal y MEMBER y NOTIFY changed)

public:
    using QObject::QObject;

    QColor color = Qt::transparent;
    qreal radius = 0;
    qreal x = 0;
    qreal y = 0;

signals:
    void changed();
};

} // namespace Design
