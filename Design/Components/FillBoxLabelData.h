#pragma once

#include "Design/Components/LabelAlignment.h"
#include "Design/Foundation/FontData.h"

#include <QColor>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQmlIntegration/qqmlintegration.h>

namespace Design {

// How a horizontal box label looks: an icon beside a text in a filled box as wide as it is offered. The
// gradient (a QML Gradient, none paints nothing) lies over backgroundColor.
class FillBoxLabelData : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text MEMBER text NOTIFY changed)
    Q_PROPERTY(QColor textColor MEMBER textColor NOTIFY changed)
    Q_PROPERTY(Design::FontData font MEMBER font NOTIFY changed)
    Q_PROPERTY(QUrl icon MEMBER icon NOTIFY changed)
    Q_PROPERTY(qreal iconSize MEMBER iconSize NOTIFY changed)
    Q_PROPERTY(QColor iconColor MEMBER iconColor NOTIFY changed)
    Q_PROPERTY(Design::IconAlignmentValues::Value iconAlignment MEMBER iconAlignment NOTIFY changed)
    Q_PROPERTY(qreal spacing MEMBER spacing NOTIFY changed)
    Q_PROPERTY(qreal horizontalPadding MEMBER horizontalPadding NOTIFY changed)
    Q_PROPERTY(qreal verticalPadding MEMBER verticalPadding NOTIFY changed)
    Q_PROPERTY(QColor backgroundColor MEMBER backgroundColor NOTIFY changed)
    Q_PROPERTY(QObject* background MEMBER background NOTIFY changed)
    Q_PROPERTY(qreal cornerRadius MEMBER cornerRadius NOTIFY changed)

public:
    using QObject::QObject;

    QString text;
    QColor textColor = Qt::black;
    FontData font;
    QUrl icon;
    qreal iconSize = 0;
    QColor iconColor = Qt::black;
    IconAlignmentValues::Value iconAlignment = IconAlignmentValues::Left;
    qreal spacing = 0;
    qreal horizontalPadding = 0;
    qreal verticalPadding = 0;
    QColor backgroundColor = Qt::transparent;
    QObject* background = nullptr;
    qreal cornerRadius = 0;

signals:
    void changed();
};

} // namespace Design
