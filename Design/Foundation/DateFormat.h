#pragma once

#include <QDateTime>
#include <QString>
#include <QStringView>
#include <QTimeZone>

#include <functional>
#include <optional>

namespace Design {

// Renderings of a date; the declaration order is the case index. The words come from the installed
// translation (ids Date_Days, Date_Hours_Minutes, Date_Hours_Minutes_Short, Date_Local_Pattern), in
// Korean when there is none.
enum class DateFormat {
    relativeDay,               // days until the date ("3일")
    relativeDateTime,          // days, else "HH:mm" until the date, else "00:00"
    relativeDateTimeLocalized, // days, else hours and minutes until the date in words
    convertHyhpenDate,         // yyyy-MM-dd
    convertDotDate,            // yyyy.MM.dd
    convertDotFullDate,        // yyyy.MM.dd HH:mm:ss
    convertLocalDate,          // the date in words ("yyyy년 MM월 dd일")
    convertTime,               // time since the date as HH:mm:ss
};

enum class CalendarUnit { year, month, weekOfYear, day, hour, minute, second };

// Renders dates and the server's timestamps ("yyyy-MM-dd HH:mm:ss", no zone) against a present moment and a
// time zone. Production uses the system clock and zone; tests inject both. Unparseable timestamps give an
// empty text or false, never an error.
class Dates {
public:
    using Now = std::function<QDateTime()>;

    Dates();
    Dates(Now now, QTimeZone zone);

    QDateTime now() const;
    const QTimeZone& timeZone() const { return zone_; }

    // Whole units between the date and now, positive for a past date. Only the one unit is counted, so 50
    // hours are 50 hours; a day runs from a clock time to the same clock time on the next date.
    int elapsed(const QDateTime& date, CalendarUnit unit) const;
    int elapsedYears(const QDateTime& date) const { return elapsed(date, CalendarUnit::year); }
    int elapsedMonths(const QDateTime& date) const { return elapsed(date, CalendarUnit::month); }
    int elapsedWeeks(const QDateTime& date) const { return elapsed(date, CalendarUnit::weekOfYear); }
    int elapsedDays(const QDateTime& date) const { return elapsed(date, CalendarUnit::day); }
    int elapsedHours(const QDateTime& date) const { return elapsed(date, CalendarUnit::hour); }
    int elapsedMinutes(const QDateTime& date) const { return elapsed(date, CalendarUnit::minute); }
    int elapsedSeconds(const QDateTime& date) const { return elapsed(date, CalendarUnit::second); }
    bool isYesterday(const QDateTime& date) const;

    QString format(const QDateTime& date, DateFormat format) const;
    // Remaining-time renderings never go below zero: an ended date reads as nothing left.
    QString relativeDay(const QDateTime& date) const;
    QString relativeDateTime(const QDateTime& date) const;
    QString relativeDateTimeLocalized(const QDateTime& date) const;
    QString convertHyhpenDate(const QDateTime& date) const;
    QString convertDotDate(const QDateTime& date) const;
    QString convertDotFullDate(const QDateTime& date) const;
    QString convertLocalDate(const QDateTime& date) const;
    // Hours are not folded into days (100:00:00); a start in the future reads as no time elapsed.
    QString convertTime(const QDateTime& date, bool padded) const;

    // The server's timestamp form, read in the time zone.
    std::optional<QDateTime> toDate(QStringView timestamp) const;
    // As the date renderings, "" for a text not in the timestamp form. The localized remaining time is
    // written with unpadded hours and minutes here ("1시간 30분").
    QString format(QStringView timestamp, DateFormat format) const;
    QString convertTime(QStringView timestamp, bool padded) const;

    // Whether now is at or after the timestamp plus value units (calendar arithmetic).
    bool isPassed(QStringView timestamp, CalendarUnit unit, int value) const;
    bool isWeekPassed(QStringView timestamp) const { return isPassed(timestamp, CalendarUnit::day, 7); }
    bool isTimePassed(QStringView timestamp) const { return isPassed(timestamp, CalendarUnit::second, 1); }
    // The timestamp lies ahead, by less than days x 86400 seconds.
    bool isWithin(QStringView timestamp, qint64 days) const;
    bool isWithinOneDay(QStringView timestamp) const { return isWithin(timestamp, 1); }

    // Reads the timestamp with the locale and (when it names one) the time zone and writes it back in the
    // same form; an unreadable timestamp comes back unchanged; none gives now.
    QString timestampString(const std::optional<QString>& timestamp, const QString& localeIdentifier,
                            const QString& timeZoneIdentifier) const;

private:
    QString relativeHoursMinutes(const QDateTime& date, bool padded) const;

    Now now_;
    QTimeZone zone_;
};

} // namespace Design
