#pragma once
// Dates are doubles: seconds since 1 January 1970 UTC, read from Clock::now().
// Formatting, parsing and calendar arithmetic follow the Gregorian calendar in a time zone
// (the process default unless one is given) with CLDR patterns ("yyyy-MM-dd HH:mm").
#include <climits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/NSObject.h"

using NSTimeInterval = double;

// The current date: Clock::now() (real or test clock).
double NSDateNow();

class NSTimeZone {
public:
    // The default time zone for formatters and calendars. Starts as the process's time zone
    // (TZ or the system's); tests set a fixed one ("Asia/Shanghai", "UTC", "GMT+05:30").
    // Returns false (and changes nothing) for an unknown name.
    static bool setDefaultTimeZone(std::string_view olsonName);
    static void resetDefaultTimeZone();                 // back to the process's time zone
    static std::string defaultTimeZoneName();
    // Offset of a time zone (default when empty) from GMT at a date, in seconds (daylight time included).
    static int secondsFromGMT(double date, std::string_view olsonName = {});
    static bool isKnownTimeZone(std::string_view olsonName);
};

class NSLocale {
public:
    // The locale that formatters use unless given one. Starts as "zh_CN".
    static void setCurrentLocaleIdentifier(std::string_view identifier);
    static std::string currentLocaleIdentifier();
};

// A date formatter: pattern + time zone + locale. Formatting never fails; parsing answers
// nullopt unless the whole text matches the pattern.
class NSDateFormatter : public NSObject {
public:
    NSDateFormatter();
    ~NSDateFormatter() override;

    void setDateFormat(std::string pattern);
    const std::string& dateFormat() const { return pattern_; }
    // Empty name: the default time zone at the time of use.
    void setTimeZone(std::string olsonName);
    const std::string& timeZone() const { return timeZone_; }
    // Empty identifier: NSLocale's current locale at the time of use.
    void setLocale(std::string identifier);
    const std::string& locale() const { return locale_; }
    // Fields missing from a parsed text are taken from this date (default: 1970-01-01 00:00 in the zone).
    void setDefaultDate(std::optional<double> date) { defaultDate_ = date; }
    // Lenient parsing accepts out-of-range fields ("2014-13-01") by rolling them over. Off by default.
    void setLenient(bool lenient) { lenient_ = lenient; }

    std::string stringFromDate(double date) const;
    std::optional<double> dateFromString(std::string_view text) const;

    // One-shot helpers in the default time zone and current locale.
    static std::string format(double date, std::string_view pattern, std::string_view timeZone = {},
                              std::string_view locale = {});
    static std::optional<double> parse(std::string_view text, std::string_view pattern,
                                       std::string_view timeZone = {}, std::string_view locale = {});

private:
    std::string pattern_;
    std::string timeZone_;
    std::string locale_;
    std::optional<double> defaultDate_;
    bool lenient_ = false;
    struct Cache;
    std::shared_ptr<Cache> cache_;   // the format last used (copies share it)
};

inline constexpr int NSDateComponentUndefined = INT_MAX;

// Calendar fields. For a date: weekday is 1 (Sunday) to 7 (Saturday). For arithmetic: fields
// left undefined count as 0.
struct NSDateComponents {
    int year = NSDateComponentUndefined;
    int month = NSDateComponentUndefined;
    int day = NSDateComponentUndefined;
    int hour = NSDateComponentUndefined;
    int minute = NSDateComponentUndefined;
    int second = NSDateComponentUndefined;
    int weekday = NSDateComponentUndefined;
};

// The Gregorian calendar in a time zone (the default time zone when none is given).
class NSCalendar {
public:
    static NSCalendar currentCalendar();
    explicit NSCalendar(std::string olsonName = {});

    NSDateComponents components(double date) const;
    int year(double date) const { return components(date).year; }
    int month(double date) const { return components(date).month; }
    int day(double date) const { return components(date).day; }
    int weekday(double date) const { return components(date).weekday; }   // 1 = Sunday
    // The date of the given fields; out-of-range fields roll over (day 0 is the last day of the
    // month before, month 13 is January of the next year). Undefined time fields are 0, an
    // undefined day or month is 1.
    double dateFromComponents(const NSDateComponents& c) const;
    double dateWithYear(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) const;
    // Number of days of the month that contains the date (28 to 31).
    int numberOfDaysInMonth(double date) const;
    static int numberOfDaysInMonth(int year, int month);
    // Adds each defined field (years, then months, days, hours, minutes, seconds); a month end is
    // clamped (31 January + 1 month = 28/29 February).
    double dateByAddingComponents(const NSDateComponents& delta, double date) const;
    // Midnight at the start of the date's day.
    double startOfDayForDate(double date) const;
    bool isDateInSameDay(double a, double b) const { return startOfDayForDate(a) == startOfDayForDate(b); }

    const std::string& timeZone() const { return timeZone_; }

private:
    std::string timeZone_;   // empty: default at the time of use
};
