#pragma once

#include "Design/Foundation/FontData.h"

#include <QColor>
#include <QObject>
#include <QVariant>
#include <QtQmlIntegration/qqmlintegration.h>

namespace Design {

// How a boxed text field with an optional title looks: the description field's box without a description
// line or eye button. A title left undefined draws no title row; a title style left out takes `font`.
class TitleTextFieldData : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor backgroundColor MEMBER backgroundColor NOTIFY changed)
    Q_PROPERTY(qreal outlineWidth MEMBER outlineWidth NOTIFY changed)
    Q_PROPERTY(QColor outlineColor MEMBER outlineColor NOTIFY changed)
    Q_PROPERTY(QColor textColor MEMBER textColor NOTIFY changed)
    Q_PROPERTY(Design::FontData font MEMBER font NOTIFY changed)
    Q_PROPERTY(QVariant title MEMBER title NOTIFY changed)
    Q_PROPERTY(Design::FontData titleFont READ titleFont WRITE setTitleFont NOTIFY changed)
    Q_PROPERTY(QColor titleColor MEMBER titleColor NOTIFY changed)
    Q_PROPERTY(qreal titleHorizontalPadding MEMBER titleHorizontalPadding NOTIFY changed)
    Q_PROPERTY(qreal titleSpacing MEMBER titleSpacing NOTIFY changed)
    Q_PROPERTY(QString placeholder MEMBER placeholder NOTIFY changed)
    Q_PROPERTY(QColor placeholderColor MEMBER placeholderColor NOTIFY changed)
    Q_PROPERTY(qreal cornerRadius MEMBER cornerRadius NOTIFY changed)
    Q_PROPERTY(qreal verticalPadding MEMBER verticalPadding NOTIFY changed)
    Q_PROPERTY(qreal horizontalPadding MEMBER horizontalPadding NOTIFY changed)

public:
    using QObject::QObject;

    FontData titleFont() const { return titleFont_.isValid() ? titleFont_ : font; }
    void setTitleFont(const FontData& style) {
        if (titleFont_ == style) return;
        titleFont_ = style;
        emit changed();
    }

    QColor backgroundColor = Qt::white;
    qreal outlineWidth = 0;
    QColor outlineColor = Qt::transparent;
    QColor textColor = Qt::black;
    FontData font;
    QVariant title;
    QColor titleColor = Qt::black;
    qreal titleHorizontalPadding = 0;
    qreal titleSpacing = 0;
    QString placeholder;
    QColor placeholderColor = Qt::gray;
    qreal cornerRadius = 0;
    qreal verticalPadding = 0;
    qreal horizontalPadding = 0;

signals:
    void changed();

private:
    FontData titleFont_;
};

} // namespace Design
