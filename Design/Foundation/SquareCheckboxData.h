#pragma once

#include "Design/Foundation/FontData.h"

#include <QColor>
#include <QObject>
#include <QUrl>
#include <QtQmlIntegration/qqmlintegration.h>

namespace Design {

// How a square check box looks. A caller keeps an "on" and an "off" record and passes the one it needs.
// The text is drawn only with both a style and a text; no icon draws the bare box.
class SquareCheckboxData : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Design::FontData font MEMBER font NOTIFY changed)
    Q_PROPERTY(QString text MEMBER text NOTIFY changed)
    Q_PROPERTY(QColor textColor MEMBER textColor NOTIFY changed)
    Q_PROPERTY(qreal spacing MEMBER spacing NOTIFY changed)
    Q_PROPERTY(qreal size MEMBER size NOTIFY changed)
    Q_PROPERTY(QUrl icon MEMBER icon NOTIFY changed)
    Q_PROPERTY(qreal iconSize MEMBER iconSize NOTIFY changed)
    Q_PROPERTY(qreal cornerRadius MEMBER cornerRadius NOTIFY changed)
    Q_PROPERTY(QColor backgroundColor MEMBER backgroundColor NOTIFY changed)
    Q_PROPERTY(QColor foregroundColor MEMBER foregroundColor NOTIFY changed)
    Q_PROPERTY(qreal outlineWidth MEMBER outlineWidth NOTIFY changed)
    Q_PROPERTY(QColor outlineColor MEMBER outlineColor NOTIFY changed)

public:
    using QObject::QObject;

    FontData font;
    QString text;
    QColor textColor = Qt::black;
    qreal spacing = 0;
    qreal size = 0;
    QUrl icon;
    qreal iconSize = 0;
    qreal cornerRadius = 0;
    QColor backgroundColor = Qt::transparent;
    QColor foregroundColor = Qt::black;
    qreal outlineWidth = 0;
    QColor outlineColor = Qt::transparent;

signals:
    void changed();
};

// States a check box can be in; kept for callers that track one.
enum class CheckboxStatus { enable, seleted, hovered };

} // namespace Design
