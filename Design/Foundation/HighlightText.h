#pragma once

#include "Design/Foundation/FontData.h"

#include <QColor>
#include <QList>
#include <QQuickPaintedItem>
#include <QtQmlIntegration/qqmlintegration.h>

namespace Design {

// One stretch of text in one style.
struct TextRun {
    QString text;
    FontData style;
    QColor color;
    bool kerning = true; // whether the style's kerning is applied
};

// Text made of runs in different styles, laid out with the line spacing and padding of one base style.
class StyledRunsText : public QQuickPaintedItem {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(Alignment textAlignment READ textAlignment WRITE setTextAlignment NOTIFY textChanged)

public:
    enum Alignment { Leading = 0, Center = 1, Trailing = 2 };
    Q_ENUM(Alignment)

    explicit StyledRunsText(QQuickItem* parent = nullptr);

    Alignment textAlignment() const { return static_cast<Alignment>(alignment_); }
    void setTextAlignment(Alignment alignment);

    virtual QList<TextRun> runs() const = 0;
    // Extra space between lines; half of it is added above the first and below the last line.
    virtual qreal lineSpacing() const = 0;

    void paint(QPainter* painter) override;

signals:
    void textChanged();

protected:
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void relayout();

private:
    int alignment_ = Leading;
};

// The whole text in one style, with the first occurrence of a part of it (exact, case-sensitive) in another.
// Without a highlight style the part keeps the text's style and only changes colour.
class HighlightText : public Design::StyledRunsText {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString highlightText MEMBER highlightText_ NOTIFY textChanged)
    Q_PROPERTY(Design::FontData highlightFont MEMBER highlightFont_ NOTIFY textChanged)
    Q_PROPERTY(QColor highlightColor MEMBER highlightColor_ NOTIFY textChanged)
    Q_PROPERTY(QString allText MEMBER allText_ NOTIFY textChanged)
    Q_PROPERTY(Design::FontData font MEMBER font_ NOTIFY textChanged)
    Q_PROPERTY(QColor color MEMBER color_ NOTIFY textChanged)

public:
    explicit HighlightText(QQuickItem* parent = nullptr);
    HighlightText(QString highlightText, FontData highlightFont, QColor highlightColor, QString allText,
                  FontData font, QColor color);

    QList<TextRun> runs() const override;
    qreal lineSpacing() const override { return font_.lineSpacing(); }

private:
    QString highlightText_;
    FontData highlightFont_;
    QColor highlightColor_ = Qt::black;
    QString allText_;
    FontData font_;
    QColor color_ = Qt::black;
};

// A leading part in one style followed by the rest in another, without kerning, at half the spacing and
// padding of the text-style rule of the rest's style.
class FrontHighlightText : public Design::StyledRunsText {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString highlightText MEMBER highlightText_ NOTIFY textChanged)
    Q_PROPERTY(Design::FontData highlightFont MEMBER highlightFont_ NOTIFY textChanged)
    Q_PROPERTY(QColor highlightColor MEMBER highlightColor_ NOTIFY textChanged)
    Q_PROPERTY(QString back MEMBER back_ NOTIFY textChanged)
    Q_PROPERTY(Design::FontData font MEMBER font_ NOTIFY textChanged)
    Q_PROPERTY(QColor color MEMBER color_ NOTIFY textChanged)

public:
    explicit FrontHighlightText(QQuickItem* parent = nullptr);
    FrontHighlightText(QString highlightText, FontData highlightFont, QColor highlightColor, QString back,
                       FontData font, QColor color);

    QList<TextRun> runs() const override;
    qreal lineSpacing() const override { return font_.lineSpacing() * 0.5; }

private:
    QString highlightText_;
    FontData highlightFont_;
    QColor highlightColor_ = Qt::black;
    QString back_;
    FontData font_;
    QColor color_ = Qt::black;
};

} // namespace Design
