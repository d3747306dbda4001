#pragma once
// Calendar arithmetic in the current calendar (the default time zone), and the record of one day
// of the pictures' day strip.
#include <optional>
#include <string>

#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSObject.h"

class DateHelper {
public:
    // Calendar unit flags.
    static constexpr int kYear = 4, kMonth = 8, kDay = 16, kHour = 32, kMinute = 64, kSecond = 128;

    static int second(double date) { return ordinality(date, kSecond); }
    static int minute(double date) { return ordinality(date, kMinute); }
    static int hour(double date) { return ordinality(date, kHour); }
    static int day(double date) { return ordinality(date, kDay); }
    static int month(double date) { return ordinality(date, kMonth); }
    static int year(double date) { return ordinality(date, kYear); }
    // The date's component for one of the six flags; -1 for any other flag.
    static int ordinality(double date, int unitFlag);
    static int numberDaysInMonthOfDate(double date);
    // 1 = Sunday ... 7 = Saturday.
    static int weekDayOfDate(double date);
    // Out-of-range values roll over (month 0 is December of the year before, day 0 the last day
    // of the month before).
    static double dateWithYear(int year, int month, int day);
    // Strictly between the start and the end of the week, month or year that holds now.
    static bool isDateThisWeek(double date);
    static bool isDateThisMonth(double date);
    static bool isDateThisYear(double date);
    static bool twoDateIsSameYear(double a, double b);
    static bool twoDateIsSameMonth(double a, double b);
    static bool twoDateIsSameDay(double a, double b);
    static double dateByAddingComponents(double date, const NSDateComponents& offset);
    static std::optional<double> startDateInMonthOfDate(double date);
    // The first instant of the month after.
    static std::optional<double> endDateInMonthOfDate(double date);
};

// One day of the strip: "%d" of the day, its weekday name, and "%d-%d-%d" of the date.
class CalendarDay : public NSObject {
public:
    std::optional<std::string> dayNum, weekNum, date;
};

// "MON" ... "SUN" for the day (year, month, day): entry (weekday of the day before − 1) of the
// list starting with MON, so a Monday gives "MON".
std::string weekNameOfDay(int year, int month, int day);
// "%d-%d-%d" without leading zeros (2014-3-7).
std::string dayText(int year, int month, int day);
