#pragma once

#include <QColor>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QUrl>

namespace Vorka {

// The app's catalogue of named colours and images. Screens and presets look them up by their literal,
// case-sensitive names; a name the catalogue does not hold gives an invalid colour or an empty URL.
namespace ThemeAssets {

// The 42 colour names and 41 image names, in catalogue order.
const QStringList& colorNames();
const QStringList& imageNames();

QColor color(QStringView name);
// qrc:/images/<name>.svg, or .gif for the animated "Loading" (where Design's GIF view looks by default).
QUrl image(QStringView name);
// The same as a resource path (":/images/...") for readers that take files, like QIcon.
QString imagePath(QStringView name);

} // namespace ThemeAssets

} // namespace Vorka
