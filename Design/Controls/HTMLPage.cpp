/*
 * Builds whole HTML documents as strings from a fragment and a set of fonts, colours and lengths.
 * Each composePage overload gathers lines in a QStringList, head and style block first, then the
 * body, and joins them with newlines. The append helpers add to that same list, so the order of
 * the calls is the order of the output, and their CSS rules have to land between the style tags.
 * Title and description are escaped in htmlHeader, while the fragment is copied in as it is.
 */
#include "Design/Controls/HTMLPage.h"

#include "Design/Foundation/TextFormat.h"

#include <QStringList>

#include <charconv>
#include <cmath>

namespace Design {

namespace {

const QString viewport =
    QStringLiteral("    <meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\">");

// A server's fragment reaches nothing outside the page: its pictures only inline, its styles and
// fonts only from the module, no frames, no media, no fetches.
const QString contentPolicy = QStringLiteral(
    "    <meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; img-src data:; "
    "style-src 'unsafe-inline' vorka-design:; font-src vorka-design: data:\">");

// Only the first line of the text is shifted. A fragment of several lines keeps the rest as they
// are, which matters for preformatted text, where added spaces would show.
QString indent(int spaces, const QString& text) {
    return QString(spaces, QLatin1Char(' ')) + text;
}

QString rgb(const QColor& color) {
    return hexString(color, false);
}

// The body rule shared by the pages in text styles.
void appendBodyRule(QStringList& lines, const FontData& font, const QString& color, double marginHorizontal,
                    double marginVertical) {
    // The weight comes from the face name, so a face ending in "-Medium" asks for 500. The line
    // height is a pixel length, so elements inside the fragment inherit that exact height,
    // whatever their own font size, unless they set another.
    lines << QStringLiteral("        body {")
          << indent(12, QStringLiteral("font-family: '%1';").arg(familyName(font.fontType())))
          << indent(12, QStringLiteral("font-Name: '%1';").arg(font.fontName()))
          << indent(12, QStringLiteral("font-size: %1px;").arg(cssNumber(font.size())))
          << indent(12, QStringLiteral("font-weight: %1;").arg(cssFontWeight(font.fontName())))
          << indent(12, QStringLiteral("color: %1;").arg(color))
          << indent(12, QStringLiteral("word-break: break-word;"))
          << indent(12, QStringLiteral("overflow-wrap: break-word;"))
          << indent(12, QStringLiteral("white-space: normal;"))
          << indent(12, QStringLiteral("overflow-x: hidden;"))
          << indent(12, QStringLiteral("margin-left: %1px;").arg(cssNumber(marginHorizontal)))
          << indent(12, QStringLiteral("margin-right: %1px;").arg(cssNumber(marginHorizontal)))
          << indent(12, QStringLiteral("margin-top: %1px;").arg(cssNumber(marginVertical)))
          << indent(12, QStringLiteral("margin-bottom: %1px;").arg(cssNumber(marginVertical)))
          << indent(12, QStringLiteral("line-height: %1px;").arg(cssNumber(font.lineHeight())))
          << QStringLiteral("        }");
}

// Figures and images never widen the page. The pages have no doctype, and in that mode a table
// would take the engine's default font rather than the page's.
void appendFigureAndImageRules(QStringList& lines) {
    // The automatic height overrides a height attribute on the picture, so one narrowed by
    // max-width keeps its proportions: 800 by 400 in a 400 pixel body is drawn 400 by 200.
    lines << QStringLiteral("        table {") << indent(12, QStringLiteral("font: inherit;"))
          << indent(12, QStringLiteral("color: inherit;")) << QStringLiteral("        }")
          << QStringLiteral("        figure {") << indent(12, QStringLiteral("text-align: left;"))
          << indent(12, QStringLiteral("margin: 0;")) << indent(12, QStringLiteral("padding: 0;"))
          << QStringLiteral("        }") << QStringLiteral("        img {")
          << indent(12, QStringLiteral("max-width: 100%;")) << indent(12, QStringLiteral("height: auto;"))
          << indent(12, QStringLiteral("margin: 0;")) << indent(12, QStringLiteral("padding: 0;"))
          << QStringLiteral("        }");
}

// The divider is an empty div, so the height and background are what make it visible. Spacing goes
// below it only; the gap above comes from the bottom margin of .description.
void appendDividerRule(QStringList& lines, const QColor& color, double spacing) {
    lines << QStringLiteral("        .divider {") << indent(12, QStringLiteral("height: 1px;"))
          << indent(12, QStringLiteral("background-color: %1;").arg(rgb(color)))
          << indent(12, QStringLiteral("margin-top: 0px;"))
          << indent(12, QStringLiteral("margin-bottom: %1px;").arg(cssNumber(spacing)))
          << QStringLiteral("        }");
}

// Ends the style block, so every rule must be in the list before this call. An empty header leaves
// just a line of spaces, which draws nothing.
void appendClosing(QStringList& lines, const QString& header, const QString& htmlStr) {
    lines << QStringLiteral("    </style>") << QStringLiteral("</head>") << QStringLiteral("<body>")
          << indent(4, header) << indent(4, htmlStr) << QStringLiteral("</body>")
          << QStringLiteral("</html>");
}

} // namespace

// Section -1 is the text after the last dash, or the whole name when it has none: "Some-SemiBold"
// gives "semibold" and so 600, and plain "Bold" gives 700.
QString cssFontWeight(const QString& fontName) {
    const QString last = fontName.section(QLatin1Char('-'), -1).toLower();
    static const std::pair<const char*, const char*> weights[] = {
        {"thin", "100"},   {"extralight", "200"}, {"light", "300"},    {"regular", "400"},
        {"normal", "400"}, {"medium", "500"},     {"semibold", "600"}, {"demibold", "600"},
        {"bold", "700"},   {"extrabold", "800"},  {"heavy", "800"},    {"black", "900"},
    };
    // The whole word must match, so the order of the table doesn't matter, and "BoldItalic" falls
    // through to 400 rather than being taken for bold.
    for (const auto& [word, weight] : weights) {
        if (last == QLatin1String(word)) return QString::fromLatin1(weight);
    }
    return QStringLiteral("400");
}

QString cssNumber(double value) {
    if (!std::isfinite(value)) return QString::number(value);
    char buffer[64];
    // to_chars ignores the locale, so the point never becomes a comma, which CSS would reject. It
    // writes no terminating null, hence the length taken from result.ptr; the shortest form of a
    // double fits well within 64 characters.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    QString text = QString::fromLatin1(buffer, int(result.ptr - buffer));
    // 16 becomes "16.0" and 0.5 stays "0.5". A form with an exponent is left alone, as with
    // 100000, which to_chars shortens to "1e+05"; ".0" after the exponent would break the number.
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e'))) text += QStringLiteral(".0");
    return text;
}

QString htmlHeader(const std::optional<QString>& title, const QString& description) {
    // No title drops the description and divider too. A title that is present but empty still
    // gives all three elements.
    if (!title) return {};
    // Both texts go in through one arg() call, which replaces the markers in a single pass; with
    // two chained calls a "%2" inside the title would be filled with the description.
    return QStringLiteral(
               "<p class=\"title\">%1</p>\n<p class=\"description\">%2</p>\n<div class=\"divider\"></div>")
        .arg(title->toHtmlEscaped(), description.toHtmlEscaped());
}

QString composePage(const HTMLContentPage& page) {
    QStringList lines;
    // A policy in a meta tag applies only to what comes after it, so it stands ahead of the style
    // block and the fragment. Its 'unsafe-inline' is what lets the style block take effect.
    lines << QStringLiteral("<html>") << QStringLiteral("<head>")
          << indent(4, webFontLink(page.font.fontType())) << viewport << contentPolicy
          << QStringLiteral("    <style>") << indent(12, QStringLiteral("@font-face {"))
          << indent(6, QStringLiteral("font-family: '%1';").arg(familyName(page.font.fontType())))
          << QStringLiteral("    }");
    appendBodyRule(lines, page.font, rgb(page.color), page.marginHorizontal, page.marginVertical);
    appendFigureAndImageRules(lines);
    lines << QStringLiteral("    </style>") << QStringLiteral("</head>") << QStringLiteral("<body>")
          << indent(4, page.htmlStr) << QStringLiteral("</body>") << QStringLiteral("</html>");
    return lines.join(QLatin1Char('\n'));
}

// The font file is named by a relative address, so the page finds it only when loaded with a base
// address under which that file is served. The body's line height is fixed at 24 pixels and
// doesn't follow textSize.
QString composePage(const HTMLViewerPage& page) {
    QStringList lines;
    lines << QStringLiteral("<html>") << QStringLiteral("<head>") << viewport << QStringLiteral("    <style>")
          << indent(8, QStringLiteral("@font-face {"))
          << indent(10, QStringLiteral("font-family: '%1';").arg(page.fontName))
          << indent(10, QStringLiteral("src: url('%1.ttf') format('truetype');").arg(page.fontName))
          << indent(8, QStringLiteral("}")) << QStringLiteral("        body {")
          << indent(12, QStringLiteral("font-family: '%1';").arg(page.fontName))
          << indent(12, QStringLiteral("font-size: %1px;").arg(cssNumber(page.textSize)))
          << indent(12, QStringLiteral("word-break: break-word;"))
          << indent(12, QStringLiteral("overflow-wrap: break-word;"))
          << indent(12, QStringLiteral("white-space: normal;"))
          << indent(12, QStringLiteral("overflow-x: hidden;"))
          << indent(12, QStringLiteral("margin: %1px;").arg(cssNumber(page.margin)))
          << indent(12, QStringLiteral("line-height: 24px;")) << QStringLiteral("        }");
    appendFigureAndImageRules(lines);
    appendDividerRule(lines, page.dividerColor, page.spacing);
    // The title would inherit the body's 24 pixel line height, too tight for large text that
    // wraps, so it goes back to normal; the description keeps the 24. Zero top margins cancel the
    // browser's own paragraph margins.
    lines << QStringLiteral("        .title {")
          << indent(12, QStringLiteral("font-size: %1px;").arg(cssNumber(page.titleSize)))
          << indent(12, QStringLiteral("line-height: normal;"))
          << indent(12, QStringLiteral("font-weight: bold;"))
          << indent(12, QStringLiteral("margin-top: 0px;"))
          << indent(12, QStringLiteral("margin-bottom: %1px;").arg(cssNumber(page.titlePadding)))
          << QStringLiteral("        }") << QStringLiteral("        .description {")
          << indent(12, QStringLiteral("font-size: %1px;").arg(cssNumber(page.descriptionSize)))
          << indent(12, QStringLiteral("color: %1;").arg(rgb(page.descriptionColor)))
          << indent(12, QStringLiteral("margin-top: 0px;"))
          << indent(12, QStringLiteral("margin-bottom: %1px;").arg(cssNumber(page.descriptionPadding)))
          << QStringLiteral("        }");
    appendClosing(lines, htmlHeader(page.title, page.description), page.htmlStr);
    return lines.join(QLatin1Char('\n'));
}

QString composePage(const HTMLWebViewerPage& page) {
    const FontData* const styles[] = {&page.font, &page.titleFont, &page.descriptionFont};
    QString links = QStringLiteral("    ");
    QStringList fontRules;
    for (const FontData* style : styles) {
        links += QLatin1Char('\n') + webFontLink(style->fontType());
        fontRules
            << QStringLiteral("@font-face {\n  font-family: '%1';\n}").arg(familyName(style->fontType()));
    }
    QStringList lines;
    lines << QStringLiteral("<html>") << QStringLiteral("<head>") << links << viewport
          << QStringLiteral("    <style>") << indent(8, fontRules.join(QLatin1Char('\n')));
    appendBodyRule(lines, page.font, rgb(page.color), page.marginHorizontal, page.marginVertical);
    appendFigureAndImageRules(lines);
    appendDividerRule(lines, page.dividerColor, page.spacing);
    // Family, size, weight, colour and line height are set again for title and description,
    // because both sit in the body and would otherwise inherit its values.
    lines << QStringLiteral("        .title {")
          << indent(12, QStringLiteral("font-family: '%1';").arg(familyName(page.titleFont.fontType())))
          << indent(12, QStringLiteral("font-Name: '%1';").arg(page.titleFont.fontName()))
          << indent(12, QStringLiteral("font-size: %1px;").arg(cssNumber(page.titleFont.size())))
          << indent(12, QStringLiteral("color: %1;").arg(rgb(page.titleColor)))
          << indent(12, QStringLiteral("font-weight: %1;").arg(cssFontWeight(page.titleFont.fontName())))
          << indent(12, QStringLiteral("margin-top: 0px;"))
          << indent(12, QStringLiteral("margin-bottom: %1px;").arg(cssNumber(page.titlePadding)))
          << indent(12, QStringLiteral("line-height: %1px;").arg(cssNumber(page.titleFont.lineHeight())))
          << QStringLiteral("        }") << QStringLiteral("        .description {")
          << indent(12, QStringLiteral("font-family: '%1';").arg(familyName(page.descriptionFont.fontType())))
          << indent(12, QStringLiteral("font-Name: '%1';").arg(page.descriptionFont.fontName()))
          << indent(12, QStringLiteral("font-size: %1px;").arg(cssNumber(page.descriptionFont.size())))
          << indent(12,
                    QStringLiteral("font-weight: %1;").arg(cssFontWeight(page.descriptionFont.fontName())))
          << indent(12, QStringLiteral("color: %1;").arg(rgb(page.descriptionColor)))
          << indent(12, QStringLiteral("margin-top: 0px;"))
          << indent(12, QStringLiteral("margin-bottom: %1px;").arg(cssNumber(page.descriptionPadding)))
          << indent(12,
                    QStringLiteral("line-height: %1px;").arg(cssNumber(page.descriptionFont.lineHeight())))
          << QStringLiteral("        }");
    appendClosing(lines, htmlHeader(page.title, page.description), page.htmlStr);
    return lines.join(QLatin1Char('\n'));
}

} // namespace Design
