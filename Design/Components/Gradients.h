#pragma once

#include <QObject>
#include <QtQmlIntegration/qqmlintegration.h>

namespace Design {

// Questions about the QML Gradient values that records carry.
class Gradients : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // Whether the gradient paints anything: one with no stops (the theme's "no gradient") does not, and
    // must not be handed to a Rectangle, which would paint its own colour instead.
    Q_INVOKABLE bool paints(QObject* gradient) const;
};

} // namespace Design
