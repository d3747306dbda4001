/*
 * Answers calendar questions about dates held as doubles by asking the current calendar for
 * components and building dates back from year, month and day. The this-week, this-month and
 * this-year tests share one helper that builds the range holding the present moment and compares
 * strictly. The two free functions at the end turn a (year, month, day) triple into the weekday
 * name and the date text of one day of the strip.
 */
#include "Class/Picture/DateHelper.h"

#include <cmath>
#include <cstdio>

#include "platform/foundation/RunLoop.h"

namespace {
// Fetched anew on every call, so each helper follows whatever the current calendar is at that
// moment rather than a cached one.
NSCalendar calendar() { return NSCalendar::currentCalendar(); }

// Start of the week (Sunday), month or year that holds now, and the start of the next one.
std::pair<double, double> rangeHoldingNow(int unit) {
    auto cal = calendar();
    double now = Clock::now();
    auto c = cal.components(now);
    // For December, c.month + 1 is 13, which dateWithYear rolls over to January of the next year.
    if (unit == DateHelper::kYear) return {cal.dateWithYear(c.year, 1, 1), cal.dateWithYear(c.year + 1, 1, 1)};
    if (unit == DateHelper::kMonth) return {cal.dateWithYear(c.year, c.month, 1), cal.dateWithYear(c.year, c.month + 1, 1)};
    // Steps back to Sunday: on Wednesday the 10th (weekday 4) the start is day 10 − 3 = 7; a day
    // of 0 or below rolls into the month before.
    double start = cal.dateWithYear(c.year, c.month, c.day - (c.weekday - 1));
    return {start, cal.dateWithYear(c.year, c.month, c.day - (c.weekday - 1) + 7)};
}

bool strictlyInside(double date, int unit) {
    auto [start, end] = rangeHoldingNow(unit);
    return date > start && date < end;
}
}  // namespace

int DateHelper::ordinality(double date, int unitFlag) {
    auto c = calendar().components(date);
    switch (unitFlag) {
    case kSecond: return c.second;
    case kMinute: return c.minute;
    case kHour: return c.hour;
    case kDay: return c.day;
    case kMonth: return c.month;
    case kYear: return c.year;
    default: return -1;
    }
}

int DateHelper::numberDaysInMonthOfDate(double date) { return calendar().numberOfDaysInMonth(date); }
int DateHelper::weekDayOfDate(double date) { return calendar().weekday(date); }
double DateHelper::dateWithYear(int year, int month, int day) { return calendar().dateWithYear(year, month, day); }
// 0 matches neither kYear nor kMonth, so rangeHoldingNow takes its week branch.
bool DateHelper::isDateThisWeek(double date) { return strictlyInside(date, 0); }
bool DateHelper::isDateThisMonth(double date) { return strictlyInside(date, kMonth); }
bool DateHelper::isDateThisYear(double date) { return strictlyInside(date, kYear); }
bool DateHelper::twoDateIsSameYear(double a, double b) { return year(a) == year(b); }
// Comparing the year first keeps March of two different years from counting as the same month.
bool DateHelper::twoDateIsSameMonth(double a, double b) { return twoDateIsSameYear(a, b) && month(a) == month(b); }
bool DateHelper::twoDateIsSameDay(double a, double b) { return twoDateIsSameMonth(a, b) && day(a) == day(b); }

double DateHelper::dateByAddingComponents(double date, const NSDateComponents& offset) {
    return calendar().dateByAddingComponents(offset, date);
}

std::optional<double> DateHelper::startDateInMonthOfDate(double date) {
    // A NaN or infinite date yields nullopt before any component is asked for.
    if (!std::isfinite(date)) return std::nullopt;
    return dateWithYear(year(date), month(date), 1);
}

std::optional<double> DateHelper::endDateInMonthOfDate(double date) {
    if (!std::isfinite(date)) return std::nullopt;
    return dateWithYear(year(date), month(date) + 1, 1);
}

std::string weekNameOfDay(int year, int month, int day) {
    static const char* const names[] = {"MON", "TUE", "WED", "THU", "FRI", "SAT", "SUN"};
    // Looks up the day before: for a Monday that is Sunday, weekday 1, and (1 + 6) % 7 = 0 picks
    // "MON"; a Sunday gives (7 + 6) % 7 = 6, "SUN".
    int weekday = DateHelper::weekDayOfDate(DateHelper::dateWithYear(year, month, day - 1));
    return names[(weekday + 6) % 7];
}

std::string dayText(int year, int month, int day) {
    char text[40];
    // Forty bytes hold three ints of any size plus the two dashes.
    std::snprintf(text, sizeof text, "%d-%d-%d", year, month, day);
    return text;
}
