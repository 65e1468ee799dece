/*
 * Checks how dates and timestamp strings are rendered, measured and compared against a clock that
 * stands still. Each case builds a Dates from a fixed instant and a zone, then passes it moments
 * offset from that instant, so results do not depend on when the tests run. Strings made by
 * stamp() go through the parsing overloads, while QDateTime values skip parsing. Both routes are
 * covered because their output can differ, as the localized remaining time shows.
 */
#include "Design/Foundation/DateFormat.h"

#include <QLocale>

#include <gtest/gtest.h>

using namespace Design;

namespace {

// Defined before base, which uses it: objects at namespace scope in one source file are
// initialized in order of definition.
const QTimeZone seoul("Asia/Seoul");
// 2024-03-05 17:20:00 in Seoul.
const QDateTime base(QDate(2024, 3, 5), QTime(17, 20, 0), seoul);

// The clock callback holds its own copy of now, so the returned Dates stays usable after the
// argument is gone and reads the same instant at each call.
Dates at(const QDateTime& now, const QTimeZone& zone = seoul) {
    return Dates([now] { return now; }, zone);
}

// The text carries no zone, so the zone given here has to match the one the Dates under test reads
// in; otherwise the parsed instant would shift.
QString stamp(const QDateTime& date, const QTimeZone& zone = seoul) {
    return date.toTimeZone(zone).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

} // namespace

TEST(Dates, RemainingTimeRenderings) {
    const Dates dates = at(base);
    struct Row {
        qint64 secondsAhead;
        DateFormat format;
        const char* expected;
    };
    const qint64 h = 3600, d = 86400;
    // Units are cut, not rounded: 3 days 2 hours gives 3일 and 30 seconds gives 00:00. From a full
    // day on, the two date-time formats switch from hours and minutes to days, so 26 hours becomes
    // 1일. Past dates render as zero.
    for (const Row& row : {
             Row{3 * d + 2 * h, DateFormat::relativeDay, "3일"},
             Row{5 * h, DateFormat::relativeDay, "0일"},
             Row{-(2 * d + 3 * h), DateFormat::relativeDay, "0일"}, // ended: nothing left
             Row{90 * 60, DateFormat::relativeDateTime, "01:30"},
             Row{30, DateFormat::relativeDateTime, "00:00"},
             Row{-5 * h, DateFormat::relativeDateTime, "00:00"},
             Row{26 * h, DateFormat::relativeDateTime, "1일"},
             Row{90 * 60, DateFormat::relativeDateTimeLocalized, "01시 30분"},
             Row{23 * h + 59 * 60, DateFormat::relativeDateTimeLocalized, "23시 59분"},
             Row{-90 * 60, DateFormat::relativeDateTimeLocalized, "00시 00분"},
             Row{3 * d, DateFormat::relativeDateTimeLocalized, "3일"},
         }) {
        const QDateTime date = base.addSecs(row.secondsAhead);
        EXPECT_EQ(dates.format(date, row.format), QString::fromUtf8(row.expected)) << row.secondsAhead;
    }
    // The server's timestamps spell hours and minutes out in words.
    EXPECT_EQ(dates.format(stamp(base.addSecs(90 * 60)), DateFormat::relativeDateTimeLocalized),
              QStringLiteral("1시간 30분"));
    EXPECT_EQ(dates.format(stamp(base.addSecs(-90 * 60)), DateFormat::relativeDateTimeLocalized),
              QStringLiteral("0시간 0분"));
    // The extra minute is dropped: once a whole day remains, the string route shows days alone
    // too.
    EXPECT_EQ(dates.format(stamp(base.addSecs(2 * d + 60)), DateFormat::relativeDateTimeLocalized),
              QStringLiteral("2일"));
}

TEST(Dates, ElapsedTime) {
    const Dates dates = at(base);
    // 3725 seconds are 1 hour (3600), 2 minutes (120) and 5 seconds.
    EXPECT_EQ(dates.format(base.addSecs(-3725), DateFormat::convertTime), QStringLiteral("01:02:05"));
    // The flag controls zero padding: the same span without it is 1:2:5.
    EXPECT_EQ(dates.convertTime(base.addSecs(-3725), false), QStringLiteral("1:2:5"));
    // Hours run on past 24 instead of turning into days.
    EXPECT_EQ(dates.convertTime(base.addSecs(-100 * 3600), true), QStringLiteral("100:00:00"));
    // Milliseconds are cut off, so 1999 ms counts as one second, not two.
    EXPECT_EQ(dates.convertTime(base.addMSecs(-1999), true), QStringLiteral("00:00:01"));
    // A start stamped a little ahead of this clock is a fresh start, not a negative time.
    EXPECT_EQ(dates.convertTime(base.addSecs(3), true), QStringLiteral("00:00:00"));
    EXPECT_EQ(dates.convertTime(stamp(base.addSecs(-61)), true), QStringLiteral("00:01:01"));
}

TEST(Dates, ElapsedUnitsCountWholeUnitsOnly) {
    const Dates dates = at(base);
    EXPECT_EQ(dates.elapsedHours(base.addSecs(-50 * 3600)), 50);
    EXPECT_EQ(dates.elapsedMinutes(base.addSecs(-50 * 3600)), 3000);
    EXPECT_EQ(dates.elapsedSeconds(base.addSecs(-61)), 61);
    // A future start gives a negative count, cut toward zero: 119 seconds ahead is -1 minute,
    // where rounding down would give -2.
    EXPECT_EQ(dates.elapsedMinutes(base.addSecs(119)), -1);

    // 23:00 yesterday is no whole day before 01:00 today.
    const Dates night = at(QDateTime(QDate(2024, 3, 5), QTime(1, 0), seoul));
    const QDateTime lateYesterday(QDate(2024, 3, 4), QTime(23, 0), seoul);
    EXPECT_EQ(night.elapsedDays(lateYesterday), 0);
    // The calendar date decides here, not the length of time: two hours apart is already
    // yesterday, while 00:30 on the same date is not.
    EXPECT_TRUE(night.isYesterday(lateYesterday));
    EXPECT_FALSE(night.isYesterday(QDateTime(QDate(2024, 3, 5), QTime(0, 30), seoul)));
    EXPECT_EQ(night.elapsedDays(QDateTime(QDate(2024, 3, 2), QTime(1, 0), seoul)), 3);
    // One minute short of two days ahead, so cutting toward zero leaves -1.
    EXPECT_EQ(night.elapsedDays(QDateTime(QDate(2024, 3, 7), QTime(0, 59), seoul)), -1);
    // February 2024 has 29 days, so February 20 to March 5 is 14 days, exactly two weeks.
    EXPECT_EQ(night.elapsedWeeks(QDateTime(QDate(2024, 2, 20), QTime(1, 0), seoul)), 2);

    // Months and years by the calendar: Jan 31 + 1 month is Feb 29, so Feb 28 is no whole month later.
    const Dates february = at(QDateTime(QDate(2024, 2, 28), QTime(12, 0), seoul));
    EXPECT_EQ(february.elapsedMonths(QDateTime(QDate(2024, 1, 31), QTime(12, 0), seoul)), 0);
    EXPECT_EQ(february.elapsedMonths(QDateTime(QDate(2023, 12, 28), QTime(12, 0), seoul)), 2);
    // The start is at 12:01 and now is 12:00, so the year is one minute short and does not count.
    EXPECT_EQ(february.elapsedYears(QDateTime(QDate(2023, 2, 28), QTime(12, 1), seoul)), 0);
    EXPECT_EQ(february.elapsedYears(QDateTime(QDate(2022, 2, 28), QTime(12, 0), seoul)), 2);
}

TEST(Dates, FixedPatternsAndUnreadableTimestamps) {
    // The default locale belongs to the whole process, so it is set to C again once the Korean
    // patterns are checked. The checks between are EXPECTs, which do not return early and skip
    // that step.
    QLocale::setDefault(QLocale(QLocale::Korean, QLocale::SouthKorea));
    const Dates dates = at(base);
    const QString timestamp = QStringLiteral("2024-03-05 17:20:00");
    EXPECT_EQ(dates.format(timestamp, DateFormat::convertHyhpenDate), QStringLiteral("2024-03-05"));
    EXPECT_EQ(dates.format(timestamp, DateFormat::convertDotDate), QStringLiteral("2024.03.05"));
    EXPECT_EQ(dates.format(timestamp, DateFormat::convertDotFullDate), QStringLiteral("2024.03.05 17:20:00"));
    EXPECT_EQ(dates.format(timestamp, DateFormat::convertLocalDate), QStringLiteral("2024년 03월 05일"));
    // The patterns render in the zone the dates are read in.
    EXPECT_EQ(dates.convertDotFullDate(QDateTime(QDate(2024, 3, 5), QTime(0, 0), QTimeZone::utc())),
              QStringLiteral("2024.03.05 09:00:00"));
    QLocale::setDefault(QLocale::c());

    // Parsing is strict: other separators, a missing time or seconds, month 13, February 30, a
    // leading space and a T between date and time are each refused.
    for (const char* bad : {"2024/01/01", "", "2024-03-05", "2024-03-05 17:20", "2024-13-05 17:20:00",
                            "2024-02-30 10:00:00", " 2024-03-05 17:20:00", "2024-03-05T17:20:00"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(dates.toDate(QString::fromLatin1(bad)));
        // The loop covers the formats numbered from 0 to convertTime. A format added after
        // convertTime would go untested unless this bound moves.
        for (int i = 0; i <= int(DateFormat::convertTime); ++i)
            EXPECT_EQ(dates.format(QString::fromLatin1(bad), DateFormat(i)), QString());
        // With no date to compare, each of these questions answers false, so false from
        // isTimePassed() does not prove that the time lies ahead.
        EXPECT_FALSE(dates.isWithinOneDay(QString::fromLatin1(bad)));
        EXPECT_FALSE(dates.isWeekPassed(QString::fromLatin1(bad)));
        EXPECT_FALSE(dates.isTimePassed(QString::fromLatin1(bad)));
    }
}

TEST(Dates, WithinOneDayAndWeekPassed) {
    const Dates dates = at(base);
    EXPECT_TRUE(dates.isWithinOneDay(stamp(base.addSecs(23 * 3600))));
    EXPECT_FALSE(dates.isWithinOneDay(stamp(base.addSecs(25 * 3600))));
    // Both ends of the window are shut out: exactly 86400 seconds ahead is too far, and the
    // present moment itself does not count.
    EXPECT_FALSE(dates.isWithinOneDay(stamp(base.addSecs(86400))));
    EXPECT_FALSE(dates.isWithinOneDay(stamp(base)));
    EXPECT_FALSE(dates.isWithinOneDay(stamp(base.addSecs(-60))));
    EXPECT_TRUE(dates.isWithin(stamp(base.addSecs(3 * 86400 - 1)), 3));
    // Turning this many days into seconds would overflow qint64, so the largest limit must be
    // handled without that multiplication wrapping round.
    EXPECT_TRUE(dates.isWithin(stamp(base.addSecs(60)), std::numeric_limits<qint64>::max()));

    EXPECT_FALSE(dates.isWeekPassed(stamp(base.addSecs(-(6 * 86400 + 23 * 3600)))));
    // Exactly seven days counts as passed; the line above is one hour short of it.
    EXPECT_TRUE(dates.isWeekPassed(stamp(base.addDays(-7))));
    EXPECT_TRUE(dates.isTimePassed(stamp(base.addSecs(-1))));
    // The comparison is strict: a time equal to now has not passed yet.
    EXPECT_FALSE(dates.isTimePassed(stamp(base)));

    // Seven calendar days across a clock change are one hour short of 7 x 24 hours.
    const QTimeZone berlin("Europe/Berlin");
    const QDateTime posted(QDate(2024, 3, 28), QTime(12, 0), berlin);
    // Berlin's clocks go forward on March 31, so noon on March 28 to noon on April 4 lasts 167
    // hours, or 7 * 86400 - 3600 seconds. One second less is not yet a week.
    EXPECT_FALSE(at(posted.addSecs(7 * 86400 - 3601), berlin).isWeekPassed(stamp(posted, berlin)));
    EXPECT_TRUE(at(posted.addSecs(7 * 86400 - 3600), berlin).isWeekPassed(stamp(posted, berlin)));
}

TEST(Dates, TimestampStringRoundTripsInTheNamedZone) {
    const Dates dates = at(QDateTime(QDate(2024, 3, 5), QTime(0, 0), QTimeZone::utc()), seoul);
    EXPECT_EQ(dates.timestampString(QStringLiteral("2024-03-05 17:20:00"), "ko_KR", "Asia/Seoul"),
              QStringLiteral("2024-03-05 17:20:00"));
    // Text that cannot be parsed comes back unchanged, rather than empty as format() gives.
    EXPECT_EQ(dates.timestampString(QStringLiteral("05/03/2024"), "ko_KR", "Asia/Seoul"),
              QStringLiteral("05/03/2024"));
    // Without a timestamp the clock's present instant is written, here midnight UTC.
    EXPECT_EQ(dates.timestampString(std::nullopt, "en_US", "UTC"), QStringLiteral("2024-03-05 00:00:00"));
    // New York is five hours behind UTC on this date, so the result falls on the day before.
    EXPECT_EQ(dates.timestampString(std::nullopt, "en_US", "America/New_York"),
              QStringLiteral("2024-03-04 19:00:00"));
    // An unknown zone keeps the reader's own.
    EXPECT_EQ(dates.timestampString(std::nullopt, "en_US", "Nowhere/City"),
              QStringLiteral("2024-03-05 09:00:00"));
}
