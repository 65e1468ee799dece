#include "Design/Foundation/DateText.h"

#include <mutex>

namespace Design {

namespace {
std::mutex mutex;
std::shared_ptr<const Dates>& current() {
    static std::shared_ptr<const Dates> dates;
    return dates;
}
} // namespace

void DateText::setDates(std::shared_ptr<const Dates> dates) {
    std::lock_guard lock(mutex);
    current() = std::move(dates);
}

std::shared_ptr<const Dates> DateText::dates() {
    std::lock_guard lock(mutex);
    if (!current()) current() = std::make_shared<const Dates>();
    return current();
}

QString DateText::relativeDateTimeLocalized(const QString& timestamp) const {
    return dates()->format(timestamp, DateFormat::relativeDateTimeLocalized);
}

QString DateText::convertDotDate(const QString& timestamp) const {
    return dates()->format(timestamp, DateFormat::convertDotDate);
}

bool DateText::isWithinOneDay(const QString& timestamp) const {
    return dates()->isWithinOneDay(timestamp);
}

bool DateText::isWeekPassed(const QString& timestamp) const {
    return dates()->isWeekPassed(timestamp);
}

} // namespace Design
