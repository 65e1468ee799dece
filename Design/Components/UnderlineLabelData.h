#pragma once

#include "Design/Foundation/FontData.h"

#include <QColor>
#include <QObject>
#include <QString>
#include <QtQmlIntegration/qqmlintegration.h>

namespace Design {

// A text with a 1 px bar of the same colour below it, the look of a link.
class UnderlineLabelData : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text MEMBER text NOTIFY changed)
    Q_PROPERTY(QColor color MEMBER color NOTIFY changed)
    Q_PROPERTY(Design::FontData font MEMBER font NOTIFY changed)
    Q_PROPERTY(qreal spacing MEMBER spacing NOTIFY changed)

public:
    using QObject::QObject;

    QString text;
    QColor color = Qt::black;
    FontData font;
    qreal spacing = 0;

signals:
    void changed();
};

} // namespace Design
