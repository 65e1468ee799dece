#pragma once

#include "Design/Foundation/FontData.h"

#include <QColor>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQmlIntegration/qqmlintegration.h>

namespace Design {

// What the box and circle labels share: a text, a one-colour icon and a fill (a QML Gradient in
// background, none paints nothing). Each label's record adds its shape; any change is `changed`.
class LabelData : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(QString text MEMBER text NOTIFY changed)
    Q_PROPERTY(QColor textColor MEMBER textColor NOTIFY changed)
    Q_PROPERTY(Design::FontData font MEMBER font NOTIFY changed)
    Q_PROPERTY(QUrl icon MEMBER icon NOTIFY changed)
    Q_PROPERTY(qreal iconSize MEMBER iconSize NOTIFY changed)
    Q_PROPERTY(QColor iconColor MEMBER iconColor NOTIFY changed)
    Q_PROPERTY(QColor backgroundColor MEMBER backgroundColor NOTIFY changed)
    Q_PROPERTY(QObject* background MEMBER background NOTIFY changed)
    Q_PROPERTY(qreal spacing MEMBER spacing NOTIFY changed)

public:
    using QObject::QObject;

    QString text;
    QColor textColor = Qt::black;
    FontData font;
    QUrl icon;
    qreal iconSize = 0;
    QColor iconColor = Qt::black;
    QColor backgroundColor = Qt::transparent;
    QObject* background = nullptr;
    qreal spacing = 0;

signals:
    void changed();
};

} // namespace Design
