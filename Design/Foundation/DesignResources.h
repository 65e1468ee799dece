#pragma once

#include <QString>
#include <QUrl>

namespace Design {

// The module's resource folder (compiled into the binary): the font files and their licence at its top level.
// Resolved once; a build without it stops at the first use, which is the font registration at start-up.
const QString& designResources();

// Web pages reach the module's font files and family stylesheets under this scheme and host, read-only:
// vorka-design://fonts/SUIT-Bold.ttf, vorka-design://fonts/SUIT.css.
inline constexpr const char* designScheme = "vorka-design";
inline constexpr const char* designFontHost = "fonts";
QUrl designResourceUrl(const QString& fileName);

} // namespace Design
