/*
 * Looks up the stops list by property name, so an object without one counts as not painting.
 */
#include "Design/Components/Gradients.h"

#include <QQmlListReference>

namespace Design {

bool Gradients::paints(QObject* gradient) const {
    if (!gradient) return false;
    const QQmlListReference stops(gradient, "stops");
    return stops.isValid() && stops.count() > 0;
}

} // namespace Design
