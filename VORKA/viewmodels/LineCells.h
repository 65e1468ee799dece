#pragma once

#include "api/models/ServiceModel.h"

#include <QString>

namespace vorka::app {

// What a line's cells show where the service list's rows and the detail card show the same.

// The line's kind in words; empty for a kind this app does not know.
QString lineTypeText(const api::ServiceModel& line);
// The line's address, "-" when it has none. A changing line's address only means something while
// a tunnel holds it, so it is shown only when `changingShown`.
QString lineAddressText(const api::ServiceModel& line, bool changingShown);

} // namespace vorka::app
