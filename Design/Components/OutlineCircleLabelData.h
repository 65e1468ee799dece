#pragma once

#include "Design/Components/LabelAlignment.h"
#include "Design/Foundation/FontData.h"

#include <QColor>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQmlIntegration/qqmlintegration.h>

namespace Design {

// An icon in a filled circle with a ring. Without an icon the circle is drawn bare, without icon or ring;
// gradients replace their colours.
class OutlineCircleLabelData : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text MEMBER text NOTIFY changed)
    Q_PROPERTY(QColor textColor MEMBER textColor NOTIFY changed)
    Q_PROPERTY(Design::FontData font MEMBER font NOTIFY changed)
    Q_PROPERTY(QUrl icon MEMBER icon NOTIFY changed)
    Q_PROPERTY(QColor iconColor MEMBER iconColor NOTIFY changed)
    Q_PROPERTY(qreal iconSize MEMBER iconSize NOTIFY changed)
    Q_PROPERTY(Design::IconAlignmentValues::Value iconAlignment MEMBER iconAlignment NOTIFY changed)
    Q_PROPERTY(QColor borderColor MEMBER borderColor NOTIFY changed)
    Q_PROPERTY(QObject* border MEMBER border NOTIFY changed)
    Q_PROPERTY(QColor backgroundColor MEMBER backgroundColor NOTIFY changed)
    Q_PROPERTY(QObject* background MEMBER background NOTIFY changed)
    Q_PROPERTY(qreal borderWidth MEMBER borderWidth NOTIFY changed)
    Q_PROPERTY(qreal size MEMBER size NOTIFY changed)
    Q_PROPERTY(qreal spacing MEMBER spacing NOTIFY changed)

public:
    using QObject::QObject;

    QString text;
    QColor textColor = Qt::black;
    FontData font;
    QUrl icon;
    QColor iconColor = Qt::black;
    qreal iconSize = 0;
    IconAlignmentValues::Value iconAlignment = IconAlignmentValues::Left;
    QColor borderColor = Qt::transparent;
    QObject* border = nullptr;
    QColor backgroundColor = Qt::transparent;
    QObject* background = nullptr;
    qreal borderWidth = 0;
    qreal size = 0;
    qreal spacing = 0;

signals:
    void changed();
};

} // namespace Design
