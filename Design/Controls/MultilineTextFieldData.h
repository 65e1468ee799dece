#pragma once

#include "Design/Foundation/FontData.h"

#include <QColor>
#include <QObject>
#include <QVariant>
#include <QtQmlIntegration/qqmlintegration.h>

namespace Design {

// How a boxed text field that may be taller than one line looks. `height` left undefined gives a one-line
// box; a number gives an input area that high, with `verticalPadding` added above and below it.
class MultilineTextFieldData : public QObject {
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
    Q_PROPERTY(QVariant height MEMBER height NOTIFY changed)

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
    QVariant height;

signals:
    void changed();

private:
    FontData titleFont_;
};

// The states a text field can be in, for callers that track one: TextFieldStatus.Focused in QML.
namespace TextFieldStatusValues {
Q_NAMESPACE
QML_NAMED_ELEMENT(TextFieldStatus)
enum Value { Enable, Disable, Focused, Hovered };
Q_ENUM_NS(Value)
} // namespace TextFieldStatusValues

} // namespace Design
