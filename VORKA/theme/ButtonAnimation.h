#pragma once

#include <QEasingCurve>
#include <QObject>
#include <QtQmlIntegration/qqmlintegration.h>

#include <cmath>
#include <numbers>

namespace Vorka {

// The press animation of buttons, as a spring (response, damping fraction, blend duration), and the
// duration and easing that Design's button styles take in its place: the time the spring needs to come
// within 2 % of rest, eased out (its 5 % overshoot is not visible on an opacity or a colour).
class ButtonAnimation {
    Q_GADGET
    QML_VALUE_TYPE(buttonAnimation)
    Q_PROPERTY(qreal response MEMBER response CONSTANT)
    Q_PROPERTY(qreal dampingFraction MEMBER dampingFraction CONSTANT)
    Q_PROPERTY(qreal blendDuration MEMBER blendDuration CONSTANT)
    Q_PROPERTY(int duration READ duration CONSTANT)
    Q_PROPERTY(int easingType READ easingType CONSTANT)

public:
    qreal response = 0.15;
    qreal dampingFraction = 0.7;
    qreal blendDuration = 0;

    int duration() const {
        const double omega = 2 * std::numbers::pi / response;
        return int(std::lround(1000 * 4 / (dampingFraction * omega)));
    }
    int easingType() const { return QEasingCurve::OutCubic; }

    bool operator==(const ButtonAnimation&) const = default;
};

} // namespace Vorka
