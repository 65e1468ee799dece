#pragma once

#include "Design/Foundation/DateFormat.h"

#include <QObject>
#include <QString>
#include <QtQmlIntegration/qqmlintegration.h>

#include <memory>

namespace Design {

// The renderings of the server's timestamps for QML: DateText.convertDotDate("2027-01-01 00:00:00").
// Every instance reads one shared Dates, which tests replace to fix the present moment and zone.
class DateText : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // The Dates every rendering uses; a default one (system clock and zone) when none is set.
    static void setDates(std::shared_ptr<const Dates> dates);
    static std::shared_ptr<const Dates> dates();

    // Whole days left ("3일"), else hours and minutes ("1시간 30분"); "" when the text does not parse.
    Q_INVOKABLE QString relativeDateTimeLocalized(const QString& timestamp) const;
    // "yyyy.MM.dd"; "" when the text does not parse.
    Q_INVOKABLE QString convertDotDate(const QString& timestamp) const;
    // The timestamp lies ahead by less than 86400 seconds; false when it does not parse.
    Q_INVOKABLE bool isWithinOneDay(const QString& timestamp) const;
    // Now is at or after the timestamp plus 7 calendar days; false when it does not parse.
    Q_INVOKABLE bool isWeekPassed(const QString& timestamp) const;
};

} // namespace Design
