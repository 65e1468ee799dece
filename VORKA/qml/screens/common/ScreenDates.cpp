#include "ScreenDates.h"

#include <QJSEngine>
#include <QTimeZone>

#include <chrono>

namespace vorka::app {

ScreenDates& ScreenDates::shared() {
    static ScreenDates* instance = new ScreenDates();
    return *instance;
}

ScreenDates* ScreenDates::create(QQmlEngine*, QJSEngine*) {
    ScreenDates* instance = &shared();
    QJSEngine::setObjectOwnership(instance, QJSEngine::CppOwnership);
    return instance;
}

Design::Dates ScreenDates::dates() const {
    Clock* clock = clock_ ? clock_ : &Clock::system();
    const QTimeZone zone = QTimeZone::systemTimeZone();
    return Design::Dates(
        [clock, zone] {
            const auto since = clock->wallNow().time_since_epoch();
            return QDateTime::fromMSecsSinceEpoch(
                std::chrono::duration_cast<std::chrono::milliseconds>(since).count(), zone);
        },
        zone);
}

QString ScreenDates::dotDate(const QString& timestamp) const {
    return dates().format(timestamp, Design::DateFormat::convertDotDate);
}

bool ScreenDates::isWeekPassed(const QString& timestamp) const {
    return dates().isWeekPassed(timestamp);
}

} // namespace vorka::app
