#pragma once

#include "Design/Foundation/FontData.h"

#include <QColor>
#include <QObject>
#include <QUrl>
#include <QtQmlIntegration/qqmlintegration.h>

namespace Design {

// How the closed box of a drop-down looks: the choice as text at the leading side (padded on that side
// only) and a tinted icon at the trailing side (padded on that side only), in an outlined rounded box.
class BoxDropDownData : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Design::FontData font MEMBER font NOTIFY changed)
    Q_PROPERTY(QColor textColor MEMBER textColor NOTIFY changed)
    Q_PROPERTY(QUrl icon MEMBER icon NOTIFY changed)
    Q_PROPERTY(qreal iconSize MEMBER iconSize NOTIFY changed)
    Q_PROPERTY(QColor iconColor MEMBER iconColor NOTIFY changed)
    Q_PROPERTY(qreal spacing MEMBER spacing NOTIFY changed)
    Q_PROPERTY(qreal verticalPadding MEMBER verticalPadding NOTIFY changed)
    Q_PROPERTY(qreal textHorizontalPadding MEMBER textHorizontalPadding NOTIFY changed)
    Q_PROPERTY(qreal iconHorizontalPadding MEMBER iconHorizontalPadding NOTIFY changed)
    Q_PROPERTY(qreal outlineWidth MEMBER outlineWidth NOTIFY changed)
    Q_PROPERTY(QColor outlineColor MEMBER outlineColor NOTIFY changed)
    Q_PROPERTY(qreal cornerRadius MEMBER cornerRadius NOTIFY changed)
    Q_PROPERTY(QColor backgroundColor MEMBER backgroundColor NOTIFY changed)

public:
    using QObject::QObject;

    FontData font;
    QColor textColor = Qt::black;
    QUrl icon;
    qreal iconSize = 0;
    QColor iconColor = Qt::black;
    qreal spacing = 0;
    qreal verticalPadding = 0;
    qreal textHorizontalPadding = 0;
    qreal iconHorizontalPadding = 0;
    qreal outlineWidth = 0;
    QColor outlineColor = Qt::transparent;
    qreal cornerRadius = 0;
    QColor backgroundColor = Qt::transparent;

signals:
    void changed();
};

} // namespace Design
