/*
 * Checks date formatting, parsing, calendar arithmetic and time-zone lookup against fixed Unix
 * timestamps. The fixture pins the process default zone to Asia/Shanghai (UTC+8) before each test
 * and resets it afterwards. Calls that pass an empty zone, or none, therefore use UTC+8, while a
 * named zone such as UTC or GMT+05:30 overrides it for that one call. Most expectations rest on
 * 1362614700, which is 2013-03-07 00:05 UTC and 08:05 in Shanghai.
 */
#include <gtest/gtest.h>

#include "platform/foundation/NSDate.h"

namespace {

// Every test here runs in a fixed zone so results do not depend on the machine.
class ValuesDate : public ::testing::Test {
protected:
    // ASSERT aborts the test if the zone name is rejected, since every expected string below
    // assumes UTC+8.
    void SetUp() override { ASSERT_TRUE(NSTimeZone::setDefaultTimeZone("Asia/Shanghai")); }
    void TearDown() override { NSTimeZone::resetDefaultTimeZone(); }
};

TEST_F(ValuesDate, PatternsAcrossTheYearBoundary) {
    const double wed2014Dec31 = 1420027200;     // 2014-12-31 20:00 in Shanghai
    const double utc2014Dec31Eve = 1420056000;      // 2014-12-31 20:00 UTC = 2015-01-01 04:00 Shanghai
    struct Case { double date; const char* pattern; const char* zone; const char* want; };
    const Case cases[] = {
        {wed2014Dec31, "yyyy-MM-dd HH:mm", "", "2014-12-31 20:00"},
        {wed2014Dec31, "YYYY-MM-dd HH:mm", "", "2015-12-31 20:00"},  // week-based year
        {utc2014Dec31Eve, "yyyy-MM-dd HH:mm", "", "2015-01-01 04:00"},
        {utc2014Dec31Eve, "yyyy-MM-dd HH:mm", "UTC", "2014-12-31 20:00"},
        {1362614700, "MM'-'dd HH':'mm':'ss", "", "03-07 08:05:00"},
        {1362614700, "yyyy-MM-dd", "", "2013-03-07"},
        {1362614700, "HH:mm:ss", "GMT+05:30", "05:35:00"},
    };
    // An empty zone string means the fixture's default zone; pattern and zone are streamed on
    // failure to identify the case.
    for (const auto& c : cases)
        EXPECT_EQ(NSDateFormatter::format(c.date, c.pattern, c.zone), c.want) << c.pattern << " " << c.zone;

    // en_US_POSIX fixes the day and month abbreviations, and the GMT zone makes the z field print
    // as GMT.
    NSDateFormatter f;
    f.setLocale("en_US_POSIX");
    f.setTimeZone("GMT");
    f.setDateFormat("EEE, dd MMM yyyy HH:mm:ss z");
    EXPECT_EQ(f.stringFromDate(784111777), "Sun, 06 Nov 1994 08:49:37 GMT");
}

TEST_F(ValuesDate, ParsingNeedsTheWholeText) {
    // The same instant parses from Shanghai local text and, with zone UTC, from text eight hours
    // earlier.
    EXPECT_EQ(NSDateFormatter::parse("2013-03-07 08:05", "yyyy-MM-dd HH:mm"), 1362614700.0);
    EXPECT_EQ(NSDateFormatter::parse("2013-03-07 00:05", "yyyy-MM-dd HH:mm", "UTC"), 1362614700.0);
    EXPECT_EQ(NSDateFormatter::parse("Sun, 06 Nov 1994 08:49:37 GMT", "EEE, dd MMM yyyy HH:mm:ss z", "", "en_US_POSIX"),
              784111777.0);
    // The pattern has no seconds, so they become zero: 784111777 minus 37 gives 784111740.
    EXPECT_EQ(NSDateFormatter::parse("06 Nov 1994 08:49 GMT", "dd MMM yyyy HH:mm z", "", "en_US_POSIX"), 784111740.0);
    // Each input fails: empty text, non-date text, a trailing character, month 13, or text that
    // stops before the time fields.
    for (const char* bad : {"", "garbage", "2013-03-07 08:05x", "2013-13-07 08:05", "2013-03-07"})
        EXPECT_FALSE(NSDateFormatter::parse(bad, "yyyy-MM-dd HH:mm")) << bad;

    // Fields the pattern lacks come from the default date.
    NSDateFormatter f;
    f.setDateFormat("HH:mm");
    f.setDefaultDate(1362614700);
    // The default date supplies 2013-03-07; 10:05 is two hours after its 08:05, hence the added
    // 7200 seconds.
    EXPECT_EQ(f.dateFromString("10:05"), 1362614700.0 + 2 * 3600);
    f.setDefaultDate(std::nullopt);
    // Without a default date the missing year, month and day come from the epoch's day.
    EXPECT_EQ(f.dateFromString("08:00"), 0.0);  // 1970-01-01 08:00 in Shanghai
}

TEST_F(ValuesDate, CalendarComponentsAndArithmetic) {
    NSCalendar cal = NSCalendar::currentCalendar();
    NSDateComponents c = cal.components(1362614700);
    EXPECT_EQ(c.year, 2013);
    EXPECT_EQ(c.month, 3);
    EXPECT_EQ(c.day, 7);
    EXPECT_EQ(c.hour, 8);
    EXPECT_EQ(c.minute, 5);
    EXPECT_EQ(c.weekday, 5);  // Thursday; 1 = Sunday
    // A calendar built for UTC sees the same instant at hour 0, eight hours behind Shanghai.
    EXPECT_EQ(NSCalendar("UTC").components(1362614700).hour, 0);

    struct Days { int year, month, days; };
    // The list covers leap years 2012 and 2000, the non-leap century 1900, and months 13 and 0,
    // which the static form is expected to answer with 31.
    for (const Days& d : {Days{2012, 2, 29}, Days{2013, 2, 28}, Days{2000, 2, 29}, Days{1900, 2, 28},
                          Days{2013, 4, 30}, Days{2013, 12, 31}, Days{2013, 13, 31}, Days{2013, 0, 31}}) {
        EXPECT_EQ(NSCalendar::numberOfDaysInMonth(d.year, d.month), d.days) << d.year << "-" << d.month;
        // Only real months go through dateWithYear; day 15 lies inside every month.
        if (d.month >= 1 && d.month <= 12) {
            EXPECT_EQ(cal.numberOfDaysInMonth(cal.dateWithYear(d.year, d.month, 15)), d.days);
        }
    }

    // Out-of-range fields roll over: day 0 is the last day of the month before.
    EXPECT_EQ(cal.dateWithYear(2014, 3, 0), 1393516800.0);      // 2014-02-28 00:00 Shanghai
    // Month 13 rolls over into January of the next year.
    EXPECT_EQ(cal.components(cal.dateWithYear(2013, 13, 1)).year, 2014);

    NSDateComponents oneMonth;
    oneMonth.month = 1;
    double jan31 = 1359604800;                                    // 2013-01-31 12:00 Shanghai
    // Adding one month to January 31 clamps to February 28 in 2013 instead of spilling into March,
    // and keeps the hour.
    NSDateComponents feb = cal.components(cal.dateByAddingComponents(oneMonth, jan31));
    EXPECT_EQ(feb.month, 2);
    EXPECT_EQ(feb.day, 28);
    EXPECT_EQ(feb.hour, 12);
    NSDateComponents minusDay;
    minusDay.day = -1;
    // Going back one day from 2014-01-01 crosses into the previous year.
    EXPECT_EQ(cal.components(cal.dateByAddingComponents(minusDay, cal.dateWithYear(2014, 1, 1))).year, 2013);

    // Start of day subtracts the local 08:05 time of day: 1362614700 - 29100 = 1362585600.
    EXPECT_EQ(cal.startOfDayForDate(1362614700), 1362614700.0 - (8 * 3600 + 5 * 60));
    // One hour later is 09:05 on the same local day.
    EXPECT_TRUE(cal.isDateInSameDay(1362614700, 1362614700 + 3600));
}

TEST_F(ValuesDate, TimeZones) {
    EXPECT_EQ(NSTimeZone::defaultTimeZoneName(), "Asia/Shanghai");
    EXPECT_EQ(NSTimeZone::secondsFromGMT(0), 8 * 3600);
    // Kolkata is UTC+5:30, so integer division by 3600 gives 5.
    EXPECT_EQ(NSTimeZone::secondsFromGMT(0, "Asia/Kolkata") / 3600, 5);
    // An unknown zone is rejected and leaves the default unchanged, as the next line checks.
    EXPECT_FALSE(NSTimeZone::setDefaultTimeZone("Mars/Olympus"));
    EXPECT_EQ(NSTimeZone::defaultTimeZoneName(), "Asia/Shanghai");
    EXPECT_FALSE(NSTimeZone::isKnownTimeZone("Nowhere"));
}

}  // namespace
