/*
 * Dates are doubles of seconds since 1970 on the run loop's clock. ICU supplies time zones,
 * formatting and calendar arithmetic. A process-wide default zone name and current locale name,
 * guarded by one mutex, fill in whenever a call passes an empty zone or locale. When no zone is
 * named at all, the host's zone is used. NSDateFormatter keeps one ICU format per instance for
 * output and builds a fresh one for each parse. NSCalendar builds a lenient Gregorian calendar in
 * its zone on every call.
 */
#include "platform/foundation/NSDate.h"

#include <unicode/calendar.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <cmath>
#include <mutex>

#include "platform/foundation/RunLoop.h"

// Because dates come from the run loop's clock, advancing that clock moves NSDateNow too.
double NSDateNow() { return Clock::now(); }

namespace {

std::mutex& zoneMutex() {
    // Guards both the default zone name and the current locale name.
    static std::mutex m;
    return m;
}
std::string& defaultZoneName() {
    static std::string& name = *new std::string;   // empty: the host's zone
    return name;
}
std::string& currentLocaleName() {
    // The locale used for formatting until setCurrentLocaleIdentifier changes it.
    static std::string& name = *new std::string("zh_CN");
    return name;
}

std::string toUTF8(const icu::UnicodeString& u) {
    std::string out;
    u.toUTF8String(out);
    return out;
}

icu::UnicodeString fromUTF8(std::string_view s) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), int32_t(s.size())));
}

// A time zone by name; nullptr for an unknown name.
std::unique_ptr<icu::TimeZone> zoneNamed(std::string_view name) {
    std::unique_ptr<icu::TimeZone> tz(icu::TimeZone::createTimeZone(fromUTF8(name)));
    // ICU returns its unknown zone rather than null for an unrecognised ID, so that zone is
    // compared against and turned into nullptr here.
    if (!tz || *tz == icu::TimeZone::getUnknown()) return nullptr;
    return tz;
}

// The zone to use: the given name, else the default, else the host's.
std::unique_ptr<icu::TimeZone> zoneFor(std::string_view name) {
    std::string chosen(name);
    if (chosen.empty()) {
        std::lock_guard lock(zoneMutex());
        chosen = defaultZoneName();
    }
    // An unknown non-empty name skips the default and goes straight to the host's zone.
    if (!chosen.empty())
        if (auto tz = zoneNamed(chosen)) return tz;
    return std::unique_ptr<icu::TimeZone>(icu::TimeZone::detectHostTimeZone());
}

icu::Locale localeFor(std::string_view identifier) {
    std::string id(identifier);
    if (id.empty()) {
        std::lock_guard lock(zoneMutex());
        id = currentLocaleName();
    }
    icu::Locale loc = icu::Locale::createFromName(id.c_str());
    UErrorCode err = U_ZERO_ERROR;
    // Forces the Gregorian calendar whatever the locale's own default. Any error is ignored.
    loc.setKeywordValue("calendar", "gregorian", err);
    return loc;
}

std::unique_ptr<icu::Calendar> calendarFor(std::string_view zone) {
    UErrorCode err = U_ZERO_ERROR;
    // The calendar adopts the released zone and always uses en_US_POSIX, whatever the current
    // locale.
    auto cal = std::make_unique<icu::GregorianCalendar>(zoneFor(zone).release(), icu::Locale("en_US_POSIX"), err);
    if (U_FAILURE(err)) return nullptr;
    // Lenient, so out-of-range fields roll over. For example, month 13 becomes January of the next
    // year, and day 0 becomes the last day of the month before.
    cal->setLenient(true);
    return cal;
}

// UDate counts milliseconds, so for example 1.5 s becomes 1500.
UDate toUDate(double secondsSince1970) { return secondsSince1970 * 1000.0; }
double fromUDate(UDate d) { return d / 1000.0; }

}  // namespace

// ---------------------------------------------------------------- NSTimeZone / NSLocale

bool NSTimeZone::setDefaultTimeZone(std::string_view olsonName) {
    // An unknown name is refused and the default stays as it was.
    if (!zoneNamed(olsonName)) return false;
    std::lock_guard lock(zoneMutex());
    defaultZoneName() = std::string(olsonName);
    return true;
}

void NSTimeZone::resetDefaultTimeZone() {
    std::lock_guard lock(zoneMutex());
    defaultZoneName().clear();
}

std::string NSTimeZone::defaultTimeZoneName() {
    icu::UnicodeString id;
    // With no default set, this is the ID of the host's zone.
    zoneFor({})->getID(id);
    return toUTF8(id);
}

int NSTimeZone::secondsFromGMT(double date, std::string_view olsonName) {
    auto tz = zoneFor(olsonName);
    int32_t raw = 0, dst = 0;
    UErrorCode err = U_ZERO_ERROR;
    // The false flag means the date is read as UTC, not local. The offset is the raw offset plus
    // daylight saving, in milliseconds. For example, a raw offset of 28800000 with no daylight
    // saving returns 28800. A failure returns 0.
    tz->getOffset(toUDate(date), false, raw, dst, err);
    return U_FAILURE(err) ? 0 : (raw + dst) / 1000;
}

bool NSTimeZone::isKnownTimeZone(std::string_view olsonName) { return zoneNamed(olsonName) != nullptr; }

void NSLocale::setCurrentLocaleIdentifier(std::string_view identifier) {
    std::lock_guard lock(zoneMutex());
    // Not checked here. localeFor passes whatever is stored to ICU.
    currentLocaleName() = std::string(identifier);
}

std::string NSLocale::currentLocaleIdentifier() {
    std::lock_guard lock(zoneMutex());
    return currentLocaleName();
}

// ---------------------------------------------------------------- NSDateFormatter

NSDateFormatter::NSDateFormatter() : cache_(std::make_shared<Cache>()) {}
NSDateFormatter::~NSDateFormatter() = default;

void NSDateFormatter::setDateFormat(std::string pattern) { pattern_ = std::move(pattern); }
void NSDateFormatter::setTimeZone(std::string olsonName) { timeZone_ = std::move(olsonName); }
void NSDateFormatter::setLocale(std::string identifier) { locale_ = std::move(identifier); }

namespace {
std::unique_ptr<icu::SimpleDateFormat> makeFormat(const std::string& pattern, const std::string& zone,
                                                  const std::string& locale) {
    UErrorCode err = U_ZERO_ERROR;
    // A bad pattern gives a null format. The resolved zone is adopted by the format.
    auto fmt = std::make_unique<icu::SimpleDateFormat>(fromUTF8(pattern), localeFor(locale), err);
    if (U_FAILURE(err)) return nullptr;
    fmt->adoptTimeZone(zoneFor(zone).release());
    return fmt;
}
}  // namespace

// The formatter keeps its ICU format between calls (building one costs tens of microseconds);
// it is made again when the pattern, the zone or the locale in use has changed.
struct NSDateFormatter::Cache {
    std::mutex lock;
    // Joins the pattern, zone and locale with newlines. The format is reused while this key stays
    // the same.
    std::string key;
    std::unique_ptr<icu::SimpleDateFormat> format;
};

std::string NSDateFormatter::stringFromDate(double date) const {
    std::string zone = timeZone_, locale = locale_;
    if (zone.empty() || locale.empty()) {
        std::lock_guard lock(zoneMutex());
        // Empty fields are resolved to the current defaults before the key is built, so a later
        // change of the default rebuilds the format.
        if (zone.empty()) zone = defaultZoneName();
        if (locale.empty()) locale = currentLocaleName();
    }
    std::string key = pattern_ + '\n' + zone + '\n' + locale;
    // Every use of the shared ICU format, building and formatting alike, happens under this lock,
    // which is why the const method can use the cache from several threads.
    std::lock_guard lock(cache_->lock);
    if (!cache_->format || cache_->key != key) {
        cache_->format = makeFormat(pattern_, zone, locale);
        cache_->key = key;
    }
    // An invalid pattern formats as "".
    if (!cache_->format) return "";
    icu::UnicodeString out;
    cache_->format->format(toUDate(date), out);
    return toUTF8(out);
}

std::optional<double> NSDateFormatter::dateFromString(std::string_view text) const {
    // Builds a fresh format on every call, so parsing gets none of the cache's reuse.
    auto fmt = makeFormat(pattern_, timeZone_, locale_);
    if (!fmt) return std::nullopt;
    fmt->setLenient(lenient_);
    std::unique_ptr<icu::Calendar> cal(fmt->getCalendar()->clone());
    UErrorCode err = U_ZERO_ERROR;
    if (defaultDate_) {
        cal->setTime(toUDate(*defaultDate_), err);
    } else {
        // Cleared fields start at the beginning of 1970 in the zone. For example, "08:30" parsed
        // with "HH:mm" and no default date gives 08:30 on that first day.
        cal->clear();
    }
    cal->setLenient(lenient_);
    icu::UnicodeString u = fromUTF8(text);
    icu::ParsePosition pos(0);
    fmt->parse(u, *cal, pos);
    // The whole text must be consumed, so "08:30x" fails, and empty text fails too.
    if (pos.getErrorIndex() >= 0 || pos.getIndex() != u.length() || u.isEmpty()) return std::nullopt;
    UDate d = cal->getTime(err);
    if (U_FAILURE(err)) return std::nullopt;
    return fromUDate(d);
}

std::string NSDateFormatter::format(double date, std::string_view pattern, std::string_view timeZone,
                                    std::string_view locale) {
    // The one-shot helpers build a throwaway formatter each time.
    NSDateFormatter f;
    f.setDateFormat(std::string(pattern));
    f.setTimeZone(std::string(timeZone));
    f.setLocale(std::string(locale));
    return f.stringFromDate(date);
}

std::optional<double> NSDateFormatter::parse(std::string_view text, std::string_view pattern,
                                             std::string_view timeZone, std::string_view locale) {
    NSDateFormatter f;
    f.setDateFormat(std::string(pattern));
    f.setTimeZone(std::string(timeZone));
    f.setLocale(std::string(locale));
    return f.dateFromString(text);
}

// ---------------------------------------------------------------- NSCalendar

NSCalendar NSCalendar::currentCalendar() { return NSCalendar(); }

// An empty name means the default or host zone, looked up again on every call.
NSCalendar::NSCalendar(std::string olsonName) : timeZone_(std::move(olsonName)) {}

NSDateComponents NSCalendar::components(double date) const {
    auto cal = calendarFor(timeZone_);
    UErrorCode err = U_ZERO_ERROR;
    cal->setTime(toUDate(date), err);
    NSDateComponents c;
    // The extended year runs on through zero, so 1 BC is 0.
    c.year = cal->get(UCAL_EXTENDED_YEAR, err);
    // ICU months start at 0, hence the + 1.
    c.month = cal->get(UCAL_MONTH, err) + 1;
    c.day = cal->get(UCAL_DATE, err);
    c.hour = cal->get(UCAL_HOUR_OF_DAY, err);
    c.minute = cal->get(UCAL_MINUTE, err);
    c.second = cal->get(UCAL_SECOND, err);
    // ICU numbers weekdays 1 for Sunday through 7 for Saturday.
    c.weekday = cal->get(UCAL_DAY_OF_WEEK, err);
    return c;
}

double NSCalendar::dateFromComponents(const NSDateComponents& c) const {
    // Undefined fields fall back to year 1, January, day 1 and midnight. Being lenient, the
    // calendar rolls over values such as month 14.
    auto def = [](int v, int d) { return v == NSDateComponentUndefined ? d : v; };
    auto cal = calendarFor(timeZone_);
    cal->clear();
    cal->set(UCAL_EXTENDED_YEAR, def(c.year, 1));
    cal->set(UCAL_MONTH, def(c.month, 1) - 1);
    cal->set(UCAL_DATE, def(c.day, 1));
    cal->set(UCAL_HOUR_OF_DAY, def(c.hour, 0));
    cal->set(UCAL_MINUTE, def(c.minute, 0));
    cal->set(UCAL_SECOND, def(c.second, 0));
    UErrorCode err = U_ZERO_ERROR;
    return fromUDate(cal->getTime(err));
}

double NSCalendar::dateWithYear(int year, int month, int day, int hour, int minute, int second) const {
    NSDateComponents c;
    c.year = year;
    c.month = month;
    c.day = day;
    c.hour = hour;
    c.minute = minute;
    c.second = second;
    return dateFromComponents(c);
}

int NSCalendar::numberOfDaysInMonth(double date) const {
    auto cal = calendarFor(timeZone_);
    UErrorCode err = U_ZERO_ERROR;
    cal->setTime(toUDate(date), err);
    // The length of the month containing the date, as seen in the calendar's zone.
    return cal->getActualMaximum(UCAL_DATE, err);
}

int NSCalendar::numberOfDaysInMonth(int year, int month) {
    // Roll the month into 1...12 first (month 13 is January of the next year).
    int m0 = month - 1;
    // For example, month 0 gives m0 = -1, year - 1 and m0 = 11, which is December of the previous
    // year. Month 14 gives m0 = 13, year + 1 and m0 = 1, which is February of the next year.
    year += m0 >= 0 ? m0 / 12 : -((-m0 + 11) / 12);
    m0 = ((m0 % 12) + 12) % 12;
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The Gregorian leap rule, applied to every year, needs no zone.
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return m0 == 1 && leap ? 29 : days[m0];
}

double NSCalendar::dateByAddingComponents(const NSDateComponents& delta, double date) const {
    auto cal = calendarFor(timeZone_);
    UErrorCode err = U_ZERO_ERROR;
    // The fraction of a second is set aside and added back so the millisecond conversion keeps it.
    // For example, 100.25 gives 100 and then + 0.25. For -0.5, whole is -1 and the fraction is
    // 0.5.
    double whole = std::floor(date);
    cal->setTime(toUDate(whole), err);
    auto add = [&](UCalendarDateFields f, int v) {
        // Zero and undefined fields are skipped. ICU's add clamps the day when the new month is
        // shorter, so January 31 plus one month gives the last day of February.
        if (v != NSDateComponentUndefined && v != 0) cal->add(f, v, err);
    };
    add(UCAL_YEAR, delta.year);
    add(UCAL_MONTH, delta.month);
    add(UCAL_DATE, delta.day);
    add(UCAL_HOUR_OF_DAY, delta.hour);
    add(UCAL_MINUTE, delta.minute);
    add(UCAL_SECOND, delta.second);
    return fromUDate(cal->getTime(err)) + (date - whole);
}

double NSCalendar::startOfDayForDate(double date) const {
    auto cal = calendarFor(timeZone_);
    UErrorCode err = U_ZERO_ERROR;
    cal->setTime(toUDate(date), err);
    // Setting every field below the day to zero gives local midnight of that day in the calendar's
    // zone.
    cal->set(UCAL_HOUR_OF_DAY, 0);
    cal->set(UCAL_MINUTE, 0);
    cal->set(UCAL_SECOND, 0);
    cal->set(UCAL_MILLISECOND, 0);
    return fromUDate(cal->getTime(err));
}
