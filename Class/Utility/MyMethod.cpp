/*
 * Provides the shared helpers: date texts formatted and parsed with one pattern, percent escaping
 * and unescaping, truncation with an ellipsis, and pinyin conversion with fixed readings for some
 * place names.
 */
#include "Class/Utility/MyMethod.h"

#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSString.h"

namespace {
// Calendar year ("yyyy"), not the week-based year, so the last days of December and the first
// days of January show their own year.
constexpr const char* kDateTimePattern = "yyyy-MM-dd HH:mm";

// Place names whose characters the general transform reads with another, more common sound.
const std::pair<const char*, const char*> kPlaceReadings[] = {
    {"长宁", "changning"},
    {"闵行", "minhang"},
};
}  // namespace

std::string MyMethod::stringFromeFromeTimeInterval(double secondsSince1970) {
    return NSDateFormatter::format(secondsSince1970, kDateTimePattern);
}

std::string MyMethod::stringFromeFromeTimeIntervalForPicture(double secondsSince1970) {
    return NSDateFormatter::format(secondsSince1970, "MM.dd");
}

// Parts of a date the pattern does not give are filled from the present moment, the formatter's
// default date.
std::optional<double> MyMethod::dateFromSelfString(std::string_view text) {
    NSDateFormatter formatter;
    formatter.setDateFormat(kDateTimePattern);
    formatter.setDefaultDate(NSDateNow());
    return formatter.dateFromString(text);
}

bool MyMethod::isOutOfDate(double) { return false; }

std::string MyMethod::URLEncodedString(const std::optional<std::string>& text) {
    // A missing text and an encoding failure both give "".
    if (!text) return "";
    return percentEscapeString(*text, "", "!*'();:@&=+$,/?%#[]", NSUTF8StringEncoding).value_or("");
}

std::string MyMethod::URLDecodedString(std::string_view text) {
    auto decoded = stringByReplacingPercentEscapesUsingEncoding(text, NSUTF8StringEncoding);
    // Decoding that fails returns the input as it is.
    return decoded ? *decoded : std::string(text);
}

std::string MyMethod::sixTeenHeadString(std::string_view text, std::size_t count) {
    // Example: count 16 on a 20-character text keeps the first 16 characters and appends "...",
    // while count 20 or more returns the text whole.
    if (count >= length(text)) return std::string(text);
    return truncateToLength(text, count, true) + "...";
}

std::string MyMethod::pinyinLatter(std::string_view text) {
    std::string source(text);
    // The readings go in with spaces round them so they stay apart from the neighbouring
    // characters while the transform runs.
    for (auto [name, reading] : kPlaceReadings)
        source = stringByReplacingOccurrencesOfString(source, name, std::string(" ") + reading + " ");
    std::string latin = transliterateToLatin(source, true);
    std::string out;
    out.reserve(latin.size());
    // Every space is removed afterwards, those put in by the transform and those already in the
    // text alike.
    for (char ch : latin)
        if (ch != ' ') out += ch;
    return out;
}
