#pragma once

#include <QString>

namespace Design {

// The module's resource folder (compiled into the binary): the font files and their licence at its top level.
// Resolved once; a build without it stops at the first use, which is the font registration at start-up.
const QString& designResources();

} // namespace Design
