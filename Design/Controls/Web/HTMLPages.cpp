/*
 * Collects a view's settings into a page struct and hands it to composePage. The two methods that
 * take a view read its properties by name at run time, so the strings must match the view's
 * property names: a misspelt or renamed one raises no error and just yields an empty, zero or
 * default value. A null view gives an empty string instead of a page.
 */
#include "HTMLPages.h"

#include "Design/Controls/HTMLPage.h"
#include "Design/Foundation/DesignResources.h"

#include <QDir>
#include <QFile>

namespace Design::Web {

namespace {

// An undefined or null value from QML means no title and so no header. An empty string is still a
// title and keeps the header.
std::optional<QString> optionalText(const QVariant& value) {
    if (!value.isValid() || value.isNull()) return std::nullopt;
    return value.toString();
}

double number(const QObject* view, const char* name) {
    return view->property(name).toDouble();
}

} // namespace

QString HTMLPages::contentPage(const QString& htmlStr, const FontData& font, const QColor& color,
                               qreal marginHorizontal, qreal marginVertical) const {
    // The values fill the struct in the order its fields are declared. Both margins are doubles,
    // so swapping them would still compile.
    return composePage(HTMLContentPage{htmlStr, font, color, marginHorizontal, marginVertical});
}

QString HTMLPages::viewerPage(QObject* view) const {
    if (!view) return {};
    HTMLViewerPage page;
    page.htmlStr = view->property("htmlStr").toString();
    page.fontName = view->property("fontName").toString();
    page.textSize = number(view, "textSize");
    page.title = optionalText(view->property("titleText"));
    page.titleSize = number(view, "titleSize");
    page.titlePadding = number(view, "titlePadding");
    page.description = view->property("description").toString();
    page.descriptionSize = number(view, "descriptionSize");
    page.descriptionPadding = number(view, "descriptionPadding");
    page.descriptionColor = view->property("descriptionColor").value<QColor>();
    page.dividerColor = view->property("dividerColor").value<QColor>();
    page.spacing = number(view, "spacing");
    page.margin = number(view, "margin");
    return composePage(page);
}

QString HTMLPages::webViewerPage(QObject* view) const {
    if (!view) return {};
    // Each margin falls back to the common one on its own: with margin 16 and marginVertical
    // undefined, the vertical margin is 16, while an explicit 0 stays 0.
    const auto margin = [view](const char* name) {
        const QVariant value = view->property(name);
        return value.isValid() && !value.isNull() ? value.toDouble() : number(view, "margin");
    };
    HTMLWebViewerPage page;
    page.htmlStr = view->property("htmlStr").toString();
    page.font = view->property("fontData").value<FontData>();
    page.color = view->property("color").value<QColor>();
    page.title = optionalText(view->property("titleText"));
    page.titleFont = view->property("titleFont").value<FontData>();
    page.titleColor = view->property("titleColor").value<QColor>();
    page.titlePadding = number(view, "titlePadding");
    page.description = view->property("description").toString();
    page.descriptionFont = view->property("descriptionFont").value<FontData>();
    page.descriptionColor = view->property("descriptionColor").value<QColor>();
    page.descriptionPadding = number(view, "descriptionPadding");
    page.dividerColor = view->property("dividerColor").value<QColor>();
    page.spacing = number(view, "spacing");
    page.marginHorizontal = margin("marginHorizontal");
    page.marginVertical = margin("marginVertical");
    return composePage(page);
}

// The name comes without its extension and must be a plain file name that exists in the resources
// folder. Otherwise the address is built from an empty file name.
QUrl HTMLPages::fontUrl(const QString& fontName) const {
    const QString file = fontName + QStringLiteral(".ttf");
    if (!fontName.isEmpty() && !fontName.contains(QLatin1Char('/')) &&
        QFile::exists(QDir(designResources()).filePath(file)))
        return designResourceUrl(file);
    return designResourceUrl(QString());
}

} // namespace Design::Web
