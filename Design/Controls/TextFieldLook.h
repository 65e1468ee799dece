#pragma once

#include "Design/Foundation/FontData.h"

#include <QColor>
#include <QObject>
#include <QUrl>
#include <QVariant>
#include <QtQmlIntegration/qqmlintegration.h>

namespace Design {

// What every text field's look has: the input's text and placeholder, its padding and the optional
// title row above it. A title left undefined draws no title row; "" draws an empty one. A title style
// left out takes `font`.
class TextFieldLook : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(QColor backgroundColor MEMBER backgroundColor NOTIFY changed)
    Q_PROPERTY(QColor textColor MEMBER textColor NOTIFY changed)
    Q_PROPERTY(Design::FontData font MEMBER font NOTIFY changed)
    Q_PROPERTY(QVariant title MEMBER title NOTIFY changed)
    Q_PROPERTY(Design::FontData titleFont READ titleFont WRITE setTitleFont NOTIFY changed)
    Q_PROPERTY(QColor titleColor MEMBER titleColor NOTIFY changed)
    Q_PROPERTY(qreal titleHorizontalPadding MEMBER titleHorizontalPadding NOTIFY changed)
    Q_PROPERTY(qreal titleSpacing MEMBER titleSpacing NOTIFY changed)
    Q_PROPERTY(QString placeholder MEMBER placeholder NOTIFY changed)
    Q_PROPERTY(QColor placeholderColor MEMBER placeholderColor NOTIFY changed)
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
    QColor textColor = Qt::black;
    FontData font;
    QVariant title;
    QColor titleColor = Qt::black;
    qreal titleHorizontalPadding = 0;
    qreal titleSpacing = 0;
    QString placeholder;
    QColor placeholderColor = Qt::gray;
    qreal verticalPadding = 0;
    qreal horizontalPadding = 0;

signals:
    void changed();

private:
    FontData titleFont_;
};

// A text field's look with a description line below the input and an eye button for secure input.
// A description style left out takes `font`; an eye icon left empty hides the eye button.
class DescribedTextFieldLook : public Design::TextFieldLook {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(Design::FontData descriptionFont READ descriptionFont WRITE setDescriptionFont NOTIFY changed)
    Q_PROPERTY(QColor descriptionColor MEMBER descriptionColor NOTIFY changed)
    Q_PROPERTY(qreal descriptionHorizontalPadding MEMBER descriptionHorizontalPadding NOTIFY changed)
    Q_PROPERTY(qreal descriptionSpacing MEMBER descriptionSpacing NOTIFY changed)
    Q_PROPERTY(QUrl iconEnable MEMBER iconEnable NOTIFY changed)
    Q_PROPERTY(QUrl iconDisable MEMBER iconDisable NOTIFY changed)
    Q_PROPERTY(qreal iconSize MEMBER iconSize NOTIFY changed)
    Q_PROPERTY(qreal iconPadding MEMBER iconPadding NOTIFY changed)

public:
    using TextFieldLook::TextFieldLook;

    FontData descriptionFont() const { return descriptionFont_.isValid() ? descriptionFont_ : font; }
    void setDescriptionFont(const FontData& style) {
        if (descriptionFont_ == style) return;
        descriptionFont_ = style;
        emit changed();
    }

    QColor descriptionColor = Qt::black;
    qreal descriptionHorizontalPadding = 0;
    qreal descriptionSpacing = 0;
    QUrl iconEnable;
    QUrl iconDisable;
    qreal iconSize = 0;
    qreal iconPadding = 0;

private:
    FontData descriptionFont_;
};

} // namespace Design
