#pragma once

#include "Design/Foundation/FontData.h"

#include <QColor>
#include <QString>

#include <optional>

namespace Design {

// The CSS weight ("100" to "900") of a PostScript face name, read from its last "-" part; "400" when that
// part is no weight word.
QString cssFontWeight(const QString& fontName);

// A length as the pages write it: the shortest form of the double with at least one digit after the point.
QString cssNumber(double value);

// The title, description and divider above a page's fragment; empty without a title. Both texts are
// escaped: they are text, never markup.
QString htmlHeader(const std::optional<QString>& title, const QString& description);

// A page for an HTML fragment in a text style. The fragment goes in unchanged: it is shown with page
// scripts off.
struct HTMLContentPage {
    QString htmlStr;
    FontData font;
    QColor color;
    double marginHorizontal = 0;
    double marginVertical = 0;
};
QString composePage(const HTMLContentPage& page);

// A page in one bundled face loaded by its file name, with a header.
struct HTMLViewerPage {
    QString htmlStr;
    QString fontName;
    double textSize = 0;
    std::optional<QString> title;
    double titleSize = 0;
    double titlePadding = 0;
    QString description;
    double descriptionSize = 0;
    double descriptionPadding = 0;
    QColor descriptionColor;
    QColor dividerColor;
    double spacing = 0;
    double margin = 0;
};
QString composePage(const HTMLViewerPage& page);

// A page in three text styles (body, title, description) with a header.
struct HTMLWebViewerPage {
    QString htmlStr;
    FontData font;
    QColor color;
    std::optional<QString> title;
    FontData titleFont;
    QColor titleColor;
    double titlePadding = 0;
    QString description;
    FontData descriptionFont;
    QColor descriptionColor;
    double descriptionPadding = 0;
    QColor dividerColor;
    double spacing = 0;
    double marginHorizontal = 0;
    double marginVertical = 0;
};
QString composePage(const HTMLWebViewerPage& page);

} // namespace Design
