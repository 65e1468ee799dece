/*
 * Turns dates and zoneless server timestamps into display text and yes-or-no answers, measured
 * against a present moment. A Dates object holds a clock function, asked again by every now()
 * call, and a zone in which calendar fields are read. Most timestamp methods parse with toDate and
 * then work on the resulting date; timestampString parses with a locale instead. elapsed counts
 * past dates as positive, so the remaining-time texts negate it.
 */
#include "Design/Foundation/DateFormat.h"

#include <QCoreApplication>
#include <QLocale>
#include <QRegularExpression>

#include <limits>

namespace Design {

namespace {

const QString timestampPattern = QStringLiteral("yyyy-MM-dd HH:mm:ss");

// Years and months follow the calendar and stop at the month's end: 31 January plus one month is
// the last day of February. Days and weeks keep the clock time, while hours and smaller units add
// exact seconds, so the two differ across a daylight-saving change.
QDateTime advance(const QDateTime& from, CalendarUnit unit, qint64 count) {
    switch (unit) {
    case CalendarUnit::year:
        return from.addYears(int(count));
    case CalendarUnit::month:
        return from.addMonths(int(count));
    case CalendarUnit::weekOfYear:
        return from.addDays(count * 7);
    case CalendarUnit::day:
        return from.addDays(count);
    case CalendarUnit::hour:
        return from.addSecs(count * 3600);
    case CalendarUnit::minute:
        return from.addSecs(count * 60);
    case CalendarUnit::second:
        return from.addSecs(count);
    }
    return from;
}

// The largest count of whole units that fits between from and to (toward zero), starting from an estimate.
int completeUnits(const QDateTime& from, const QDateTime& to, CalendarUnit unit, int estimate) {
    int n = estimate;
    if (to >= from) {
        // The estimate comes from dates alone and may be one too high. From 1 January 10:00 to 3
        // January 09:00 it is 2, but two days end at 10:00, after the target, so the count drops
        // to 1. The second loop corrects an estimate that is too low.
        while (n > 0 && advance(from, unit, n) > to)
            --n;
        while (advance(from, unit, n + 1) <= to)
            ++n;
    } else {
        // The mirror case for a date ahead of now: from 3 January 10:00 back to 1 January 11:00
        // the estimate -2 goes too far and becomes -1.
        while (n < 0 && advance(from, unit, n) < to)
            ++n;
        while (advance(from, unit, n - 1) >= to)
            --n;
    }
    return n;
}

// The text of a translation id, or the Korean the service speaks when no translation is installed.
QString translated(const char* id, const QString& korean) {
    // qtTrId returns the id itself when it finds no translation, so an unchanged id selects the
    // Korean text.
    const QString text = qtTrId(id);
    return text == QLatin1String(id) ? korean : text;
}

// The width is a minimum, filled with zeros: 5 reads "05" at width 2 and "5" at width 1.
QString hoursMinutes(const char* id, const QString& korean, int hours, int minutes, int width) {
    const auto number = [width](int value) {
        return QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0'));
    };
    return translated(id, korean).arg(number(hours), number(minutes));
}

} // namespace

// The zone is read once, at construction, while the clock is asked at each use.
Dates::Dates() : Dates([] { return QDateTime::currentDateTime(); }, QTimeZone::systemTimeZone()) {}

Dates::Dates(Now now, QTimeZone zone) : now_(std::move(now)), zone_(std::move(zone)) {}

QDateTime Dates::now() const {
    return now_().toTimeZone(zone_);
}

int Dates::elapsed(const QDateTime& date, CalendarUnit unit) const {
    const QDateTime from = date.toTimeZone(zone_);
    const QDateTime to = now();
    const qint64 seconds = from.secsTo(to);
    // Units of fixed length are plain divisions that truncate toward zero, so a date 90 seconds
    // ahead gives -1 minute. Days and longer units take an estimate from the calendar fields and
    // let completeUnits correct it by clock time.
    switch (unit) {
    case CalendarUnit::second:
        return int(seconds);
    case CalendarUnit::minute:
        return int(seconds / 60);
    case CalendarUnit::hour:
        return int(seconds / 3600);
    case CalendarUnit::day:
        return completeUnits(from, to, unit, int(from.date().daysTo(to.date())));
    case CalendarUnit::weekOfYear:
        return completeUnits(from, to, unit, int(from.date().daysTo(to.date()) / 7));
    case CalendarUnit::month: {
        const int months =
            (to.date().year() - from.date().year()) * 12 + to.date().month() - from.date().month();
        return completeUnits(from, to, unit, months);
    }
    case CalendarUnit::year:
        return completeUnits(from, to, unit, to.date().year() - from.date().year());
    }
    return 0;
}

bool Dates::isYesterday(const QDateTime& date) const {
    // Compares calendar dates, not 24-hour spans: at 00:01 a date two minutes earlier is already
    // yesterday, though elapsedDays gives 0.
    return date.toTimeZone(zone_).date() == now().date().addDays(-1);
}

QString Dates::format(const QDateTime& date, DateFormat format) const {
    switch (format) {
    case DateFormat::relativeDay:
        return relativeDay(date);
    case DateFormat::relativeDateTime:
        return relativeDateTime(date);
    case DateFormat::relativeDateTimeLocalized:
        return relativeDateTimeLocalized(date);
    case DateFormat::convertHyhpenDate:
        return convertHyhpenDate(date);
    case DateFormat::convertDotDate:
        return convertDotDate(date);
    case DateFormat::convertDotFullDate:
        return convertDotFullDate(date);
    case DateFormat::convertLocalDate:
        return convertLocalDate(date);
    case DateFormat::convertTime:
        return convertTime(date, true);
    }
    return {};
}

QString Dates::relativeDay(const QDateTime& date) const {
    // A date 2 days and 5 hours ahead has elapsed -2 and reads as 2; a past date is held at 0.
    const int days = qMax(0, -elapsedDays(date));
    // English counts one day apart from several; Korean words them alike.
    return translated(days == 1 ? "Date_Day" : "Date_Days", QStringLiteral("%1일")).arg(days);
}

QString Dates::relativeDateTime(const QDateTime& date) const {
    if (-elapsedDays(date) > 0) return relativeDay(date);
    const int hours = -elapsedHours(date);
    // elapsedMinutes counts the whole span, so the remainder drops the full hours: 90 minutes
    // ahead gives 1 hour and 30 minutes, "01:30".
    const int minutes = (-elapsedMinutes(date)) % 60;
    if (hours > 0 || minutes > 0) return QString::asprintf("%02d:%02d", qMax(0, hours), qMax(0, minutes));
    return QStringLiteral("00:00");
}

QString Dates::relativeHoursMinutes(const QDateTime& date, bool padded) const {
    if (-elapsedDays(date) > 0) return relativeDay(date);
    // A line that has ended has no time left, not a negative one.
    const int hours = qMax(0, -elapsedHours(date));
    const int minutes = qMax(0, (-elapsedMinutes(date)) % 60);
    // The flag selects the wording as well as the zeros: 90 minutes ahead is "01시 30분" when padded
    // and "1시간 30분" otherwise, unless a translation replaces them.
    if (padded)
        return hoursMinutes("Date_Hours_Minutes_Short", QStringLiteral("%1시 %2분"), hours, minutes, 2);
    return hoursMinutes("Date_Hours_Minutes", QStringLiteral("%1시간 %2분"), hours, minutes, 1);
}

QString Dates::relativeDateTimeLocalized(const QDateTime& date) const {
    return relativeHoursMinutes(date, true);
}

QString Dates::convertHyhpenDate(const QDateTime& date) const {
    return QLocale().toString(date.toTimeZone(zone_), QStringLiteral("yyyy-MM-dd"));
}

QString Dates::convertDotDate(const QDateTime& date) const {
    return QLocale().toString(date.toTimeZone(zone_), QStringLiteral("yyyy.MM.dd"));
}

QString Dates::convertDotFullDate(const QDateTime& date) const {
    return QLocale().toString(date.toTimeZone(zone_), QStringLiteral("yyyy.MM.dd HH:mm:ss"));
}

QString Dates::convertLocalDate(const QDateTime& date) const {
    // The translation supplies a date pattern, not finished text, so pattern letters in its words
    // must be quoted.
    return QLocale().toString(date.toTimeZone(zone_),
                              translated("Date_Local_Pattern", QStringLiteral("yyyy년 MM월 dd일")));
}

QString Dates::convertTime(const QDateTime& date, bool padded) const {
    // A start a little ahead of this clock (another clock's stamp) reads as a fresh start.
    const qint64 seconds = qMax<qint64>(0, date.secsTo(now()));
    const qint64 hours = seconds / 3600;
    const qint64 minutes = (seconds % 3600) / 60;
    const qint64 rest = seconds % 60;
    // 3725 seconds read "01:02:05" padded and "1:2:5" unpadded.
    return QString::asprintf(padded ? "%02lld:%02lld:%02lld" : "%01lld:%01lld:%01lld", hours, minutes, rest);
}

std::optional<QDateTime> Dates::toDate(QStringView timestamp) const {
    static const QRegularExpression form(QStringLiteral("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}$"));
    // The expression checks only the shape. A text such as "2024-02-30 10:00:00" passes it and is
    // turned away below, because QDate finds no such day.
    if (!form.match(timestamp).hasMatch()) return std::nullopt;
    const QDate day = QDate::fromString(timestamp.left(10).toString(), QStringLiteral("yyyy-MM-dd"));
    const QTime time = QTime::fromString(timestamp.mid(11).toString(), QStringLiteral("HH:mm:ss"));
    if (!day.isValid() || !time.isValid()) return std::nullopt;
    QDateTime result(day, time, zone_);
    if (!result.isValid()) return std::nullopt;
    return result;
}

QString Dates::format(QStringView timestamp, DateFormat format) const {
    const auto date = toDate(timestamp);
    if (!date) return {};
    if (format == DateFormat::relativeDateTimeLocalized) return relativeHoursMinutes(*date, false);
    // The parameter named format hides the method, hence the explicit this.
    return this->format(*date, format);
}

QString Dates::convertTime(QStringView timestamp, bool padded) const {
    const auto date = toDate(timestamp);
    return date ? convertTime(*date, padded) : QString();
}

bool Dates::isPassed(QStringView timestamp, CalendarUnit unit, int value) const {
    const auto date = toDate(timestamp);
    if (!date) return false;
    // The boundary counts as passed: a 7-day limit is reached at the same clock time on the
    // seventh day.
    return now() >= advance(*date, unit, value);
}

bool Dates::isWithin(QStringView timestamp, qint64 days) const {
    const auto date = toDate(timestamp);
    if (!date) return false;
    const QDateTime present = now();
    // The present moment itself does not count as ahead.
    if (*date <= present) return false;
    constexpr qint64 day = 86400;
    // Both limits keep days * day from overflowing. A window too large to compute covers any
    // future timestamp, and a hugely negative one covers none.
    if (days > std::numeric_limits<qint64>::max() / day) return true;
    if (days < std::numeric_limits<qint64>::min() / day) return false;
    // The comparison is strict: with days 1, a timestamp 86399 seconds ahead is within, and one
    // exactly 86400 seconds ahead is not. Zero or negative days always give false.
    return present > date->addSecs(-days * day);
}

QString Dates::timestampString(const std::optional<QString>& timestamp, const QString& localeIdentifier,
                               const QString& timeZoneIdentifier) const {
    const QLocale locale(localeIdentifier);
    const QTimeZone named(timeZoneIdentifier.toUtf8());
    // A zone name that Qt does not know falls back to this object's zone.
    const QTimeZone zone = named.isValid() ? named : zone_;
    if (!timestamp) return locale.toString(now().toTimeZone(zone), timestampPattern);
    const QDateTime read = locale.toDateTime(*timestamp, timestampPattern);
    if (!read.isValid()) return *timestamp;
    // The parsed date and clock time are placed in the zone, not converted to it, so the zone does
    // not shift the hour by its offset. Only the branch without a timestamp converts: a present
    // moment of 00:00 UTC reads 09:00 for Asia/Seoul.
    return locale.toString(QDateTime(read.date(), read.time(), zone), timestampPattern);
}

} // namespace Design
