/*
 * Implements the platform's string operations over UTF-8 std::string values, while counting
 * lengths and indexes in UTF-16 units as the platform's strings do. decodeUTF8, toUTF16 and
 * fromUTF16 are the base: index functions convert the whole text to UTF-16, cut it and convert
 * back, while searching, trimming and case-insensitive replacing work on vectors of code points
 * and map results back to UTF-16 offsets. Character sets are shared predicates that are combined
 * by capture. Encodings go through a locked registry that maps numbers to ICU converter names, and
 * percent escaping first encodes and then escapes byte by byte. stringWithFormatArgs parses
 * printf-style specs and renders each one through snprintf or padText.
 */
#include "platform/foundation/NSString.h"

#include <unicode/locid.h>
#include <unicode/translit.h>
#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cinttypes>
#include <climits>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>

#include "platform/foundation/NSError.h"

// ================================================================ UTF-8 / UTF-16

long decodeUTF8(std::string_view s, std::size_t& i) {
    // The caller must keep i < s.size(). On success, i moves past the whole sequence; on any error
    // it moves one byte and -1 comes back, so loops always progress and resync at the next byte.
    auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) { ++i; return b; }
    int n;
    char32_t cp;
    char32_t min;
    // The lead bytes 0xC0, 0xC1 and those above 0xF4 fall to the error branch, since they could
    // only begin overlong or out-of-range sequences.
    if (b >= 0xC2 && b <= 0xDF) { n = 1; cp = b & 0x1F; min = 0x80; }
    else if (b >= 0xE0 && b <= 0xEF) { n = 2; cp = b & 0x0F; min = 0x800; }
    else if (b >= 0xF0 && b <= 0xF4) { n = 3; cp = b & 0x07; min = 0x10000; }
    else { ++i; return -1; }
    // The n continuation bytes sit at i+1 through i+n, and all of them must lie inside s; a
    // truncated sequence at the end is an error.
    if (i + std::size_t(n) >= s.size()) { ++i; return -1; }
    for (int k = 1; k <= n; ++k) {
        auto c = static_cast<unsigned char>(s[i + std::size_t(k)]);
        if ((c & 0xC0) != 0x80) { ++i; return -1; }
        cp = (cp << 6) | (c & 0x3F);
    }
    // Rejects overlong forms, values past U+10FFFF and UTF-16 surrogate values: E0 80 80 decodes
    // to 0, which is below the minimum of 0x800, so it fails.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) { ++i; return -1; }
    i += std::size_t(n) + 1;
    return long(cp);
}

// Writes 1 to 4 bytes chosen by the size of cp, with no range check of its own. U+00E9 takes the
// two-byte branch and gives 0xC3 0xA9.
void appendUTF8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

namespace {

std::vector<char32_t> codePoints(std::string_view s) {
    std::vector<char32_t> out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        long c = decodeUTF8(s, i);
        // Each byte that decodeUTF8 rejects becomes its own U+FFFD, so a broken three-byte
        // sequence can yield several replacement characters.
        out.push_back(c < 0 ? 0xFFFD : char32_t(c));
    }
    return out;
}

std::string fromCodePoints(const std::vector<char32_t>& cps) {
    std::string out;
    for (char32_t c : cps) appendUTF8(out, c);
    return out;
}

[[noreturn]] void rangeError(const std::string& what, std::size_t index, std::size_t len) {
    // The message reads like "characterAtIndex: index 5 beyond bounds 3".
    NSException::raise(NSRangeException, what + ": index " + std::to_string(index) + " beyond bounds " +
                                             std::to_string(len));
}

icu::UnicodeString toICU(std::string_view s) {
    // Goes through toUTF16, so invalid UTF-8 reaches ICU as U+FFFD.
    auto u = toUTF16(s);
    return icu::UnicodeString(u.data(), int32_t(u.size()));
}

std::string fromICU(const icu::UnicodeString& u) {
    // Any lone surrogate in ICU's result is dropped by fromUTF16.
    return fromUTF16(std::u16string_view(u.getBuffer(), std::size_t(u.length())));
}

}  // namespace

std::u16string toUTF16(std::string_view s) {
    std::u16string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        long c = decodeUTF8(s, i);
        char32_t cp = c < 0 ? 0xFFFD : char32_t(c);
        // Code points above U+FFFF become surrogate pairs. For U+1F600, subtracting 0x10000 leaves
        // 0xF600; the high unit is 0xD800 + 0x3D = 0xD83D and the low unit is 0xDC00 + 0x200 =
        // 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += char16_t(0xD800 + (cp >> 10));
            out += char16_t(0xDC00 + (cp & 0x3FF));
        } else {
            out += char16_t(cp);
        }
    }
    return out;
}

std::string fromUTF16(std::u16string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        char16_t c = s[i];
        // A high surrogate is combined only when a low one follows right after it; every other
        // surrogate falls to the next branch and is dropped.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            appendUTF8(out, 0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(s[i + 1]) - 0xDC00));
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            continue;  // a lone half of a pair has no UTF-8 form
        } else {
            appendUTF8(out, c);
        }
    }
    return out;
}

bool isValidUTF8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();)
        if (decodeUTF8(s, i) < 0) return false;
    return true;
}

std::size_t length(std::string_view s) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size();) {
        long c = decodeUTF8(s, i);
        // Counts UTF-16 units without building them. An invalid byte (c = -1) counts 1, matching
        // the single U+FFFD that toUTF16 writes for it.
        n += c >= 0x10000 ? 2 : 1;
    }
    return n;
}

char16_t characterAtIndex(std::string_view s, std::size_t index) {
    // Every call converts the whole text, so a loop over indexes costs quadratic time; an index
    // may land on either half of a surrogate pair.
    auto u = toUTF16(s);
    if (index >= u.size()) rangeError("characterAtIndex", index, u.size());
    return u[index];
}

std::string substringFromIndex(std::string_view s, std::size_t from) {
    auto u = toUTF16(s);
    if (from > u.size()) rangeError("substringFromIndex", from, u.size());
    // Cutting inside a pair loses the orphaned half: for "a😀", the units are [a, D83D, DE00], and
    // substringFromIndex(2) keeps only DE00, which fromUTF16 drops, giving "".
    return fromUTF16(std::u16string_view(u).substr(from));
}

std::string substringToIndex(std::string_view s, std::size_t to) {
    auto u = toUTF16(s);
    if (to > u.size()) rangeError("substringToIndex", to, u.size());
    return fromUTF16(std::u16string_view(u).substr(0, to));
}

std::string substringWithRange(std::string_view s, NSRange range) {
    auto u = toUTF16(s);
    // Written as a subtraction so that location + length cannot overflow.
    if (range.location > u.size() || range.length > u.size() - range.location)
        rangeError("substringWithRange", range.location, u.size());
    return fromUTF16(std::u16string_view(u).substr(range.location, range.length));
}

std::string substringFromIndexClamped(std::string_view s, std::size_t from) {
    auto u = toUTF16(s);
    // The clamped variants return "" or a shortened text where the checked ones raise.
    if (from >= u.size()) return "";
    return fromUTF16(std::u16string_view(u).substr(from));
}

std::string substringToIndexClamped(std::string_view s, std::size_t to) {
    auto u = toUTF16(s);
    return fromUTF16(std::u16string_view(u).substr(0, std::min(to, u.size())));
}

std::string substringWithRangeClamped(std::string_view s, NSRange range) {
    auto u = toUTF16(s);
    if (range.location >= u.size()) return "";
    return fromUTF16(std::u16string_view(u).substr(range.location, std::min(range.length, u.size() - range.location)));
}

std::string truncateToLength(std::string_view s, std::size_t maxLength, bool keepPairs) {
    auto u = toUTF16(s);
    // A text that is already short enough comes back byte for byte, invalid bytes included.
    if (u.size() <= maxLength) return std::string(s);
    std::size_t cut = maxLength;
    // With keepPairs, a cut that would split a pair moves back one unit: for "a😀" with maxLength
    // 2, u[1] is a high surrogate, so cut becomes 1 and the result is "a".
    if (keepPairs && cut > 0 && u[cut - 1] >= 0xD800 && u[cut - 1] <= 0xDBFF) --cut;
    return fromUTF16(std::u16string_view(u).substr(0, cut));
}

// ================================================================ searching and comparing

namespace {

// Simple one-to-one folding per code point, so, unlike compare's full folding, "ß" does not match
// "ss" in searches or replacements.
char32_t fold(char32_t c) { return char32_t(u_foldCase(UChar32(c), U_FOLD_CASE_DEFAULT)); }

// UTF-16 offsets of each code point, plus the total at the end.
std::vector<std::size_t> utf16Offsets(const std::vector<char32_t>& cps) {
    std::vector<std::size_t> off;
    off.reserve(cps.size() + 1);
    std::size_t n = 0;
    for (char32_t c : cps) {
        off.push_back(n);
        n += c >= 0x10000 ? 2 : 1;
    }
    // The closing total lets found() take a match's end as off[at + n.size()] even when the match
    // runs to the end of the text.
    off.push_back(n);
    return off;
}

bool matchAt(const std::vector<char32_t>& h, std::size_t at, const std::vector<char32_t>& n, bool ci) {
    // A needle running past the end of the haystack never matches.
    if (at + n.size() > h.size()) return false;
    for (std::size_t k = 0; k < n.size(); ++k) {
        char32_t a = h[at + k], b = n[k];
        if (a != b && !(ci && fold(a) == fold(b))) return false;
    }
    return true;
}

bool isDigit(char32_t c) { return c >= '0' && c <= '9'; }

}  // namespace

NSRange rangeOfString(std::string_view s, std::string_view needle, unsigned options) {
    // An empty needle or haystack gives the default NSRange, which found() reports as no match.
    if (needle.empty() || s.empty()) return {};
    auto h = codePoints(s);
    auto n = codePoints(needle);
    if (n.size() > h.size()) return {};
    bool ci = options & NSCaseInsensitiveSearch;
    bool back = options & NSBackwardsSearch;
    bool anchored = options & NSAnchoredSearch;
    auto off = utf16Offsets(h);
    // The highest start position at which the needle still fits; the size check above keeps this
    // subtraction from wrapping.
    std::size_t last = h.size() - n.size();
    // Converts code point positions to UTF-16 units: finding "b" in "😀b" gives location 2, length
    // 1.
    auto found = [&](std::size_t at) { return NSRange{off[at], off[at + n.size()] - off[at]}; };
    if (anchored) {
        // An anchored backward search tests only the end of the text, so it checks for a suffix;
        // forward, it checks only for a prefix.
        std::size_t at = back ? last : 0;
        return matchAt(h, at, n, ci) ? found(at) : NSRange{};
    }
    if (back) {
        // Starting at last + 1 with a post-decrement visits last down to 0 without the unsigned
        // counter wrapping.
        for (std::size_t at = last + 1; at-- > 0;)
            if (matchAt(h, at, n, ci)) return found(at);
    } else {
        for (std::size_t at = 0; at <= last; ++at)
            if (matchAt(h, at, n, ci)) return found(at);
    }
    return {};
}

bool containsString(std::string_view s, std::string_view needle) { return rangeOfString(s, needle).found(); }

NSComparisonResult compare(std::string_view a, std::string_view b, unsigned options) {
    bool ci = options & NSCaseInsensitiveSearch;
    bool numeric = options & NSNumericSearch;
    // Ordering is by raw UTF-16 unit value, not by any locale's collation.
    auto ua = toUTF16(a);
    auto ub = toUTF16(b);
    if (ci) {  // full case folding: "Straße" equals "STRASSE"
        auto foldAll = [](std::u16string& u) {
            icu::UnicodeString x(u.data(), int32_t(u.size()));
            x.foldCase(U_FOLD_CASE_DEFAULT);
            u.assign(x.getBuffer(), std::size_t(x.length()));
        };
        foldAll(ua);
        foldAll(ub);
    }
    std::size_t i = 0, j = 0;
    while (i < ua.size() && j < ub.size()) {
        // With NSNumericSearch, runs of digits compare by value: leading zeros are skipped, a
        // longer run is larger, and equal lengths compare digit by digit. So "file9" < "file10"
        // because the run lengths are 1 and 2, while "007" and "7" are equal and scanning goes on
        // after them.
        if (numeric && isDigit(ua[i]) && isDigit(ub[j])) {
            std::size_t ie = i, je = j;
            while (ie < ua.size() && isDigit(ua[ie])) ++ie;
            while (je < ub.size() && isDigit(ub[je])) ++je;
            std::size_t is = i, js = j;
            while (is + 1 < ie && ua[is] == '0') ++is;
            while (js + 1 < je && ub[js] == '0') ++js;
            if (ie - is != je - js) return ie - is < je - js ? NSOrderedAscending : NSOrderedDescending;
            for (; is < ie; ++is, ++js)
                if (ua[is] != ub[js]) return ua[is] < ub[js] ? NSOrderedAscending : NSOrderedDescending;
            i = ie;
            j = je;
            continue;
        }
        char16_t ca = ua[i], cb = ub[j];
        if (ca != cb) return ca < cb ? NSOrderedAscending : NSOrderedDescending;
        ++i;
        ++j;
    }
    bool aDone = i >= ua.size(), bDone = j >= ub.size();
    if (aDone && bDone) return NSOrderedSame;
    // When one text runs out first, it sorts first: "ab" < "abc".
    return aDone ? NSOrderedAscending : NSOrderedDescending;
}

NSComparisonResult caseInsensitiveCompare(std::string_view a, std::string_view b) {
    return compare(a, b, NSCaseInsensitiveSearch);
}

// Byte equality only, with no Unicode normalisation, so composed and decomposed "é" differ.
bool isEqualToString(std::string_view a, std::string_view b) { return a == b; }
// An empty prefix or suffix never matches, even though every string starts and ends with one.
bool hasPrefix(std::string_view s, std::string_view prefix) { return !prefix.empty() && s.starts_with(prefix); }
bool hasSuffix(std::string_view s, std::string_view suffix) { return !suffix.empty() && s.ends_with(suffix); }

// ================================================================ character sets

struct NSCharacterSet::Impl {
    // The membership test shared by every copy of a set and by the sets built from it.
    std::function<bool(char32_t)> test;
};

namespace {
// LF through CR (including VT and FF), NEL, and the line and paragraph separators.
bool isNewline(char32_t c) { return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; }
// Tab plus the space-separator category; newlines are kept out so that whitespaceCharacterSet
// differs from the newline-including set.
bool isWhitespace(char32_t c) { return c == '\t' || u_charType(UChar32(c)) == U_SPACE_SEPARATOR; }

bool inAscii(char32_t c, std::string_view extra) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    // Only ASCII letters, digits and the listed punctuation are members; no code point at or above
    // 0x80 is ever a member.
    return c < 0x80 && extra.find(char(c)) != std::string_view::npos;
}
}  // namespace

namespace {
NSCharacterSet fromPredicate(std::function<bool(char32_t)> f) {
    return NSCharacterSet::characterSetWithPredicate(std::move(f));
}
}  // namespace

NSCharacterSet NSCharacterSet::characterSetWithPredicate(std::function<bool(char32_t)> isMember) {
    NSCharacterSet s;
    // The Impl is const and shared, so copying a set copies a pointer and never the predicate.
    s.impl_ = std::make_shared<const Impl>(Impl{std::move(isMember)});
    return s;
}

NSCharacterSet NSCharacterSet::whitespaceCharacterSet() { return fromPredicate(isWhitespace); }
NSCharacterSet NSCharacterSet::whitespaceAndNewlineCharacterSet() {
    return fromPredicate([](char32_t c) { return isWhitespace(c) || isNewline(c); });
}
NSCharacterSet NSCharacterSet::newlineCharacterSet() { return fromPredicate(isNewline); }
NSCharacterSet NSCharacterSet::decimalDigitCharacterSet() {
    return fromPredicate([](char32_t c) { return u_charType(UChar32(c)) == U_DECIMAL_DIGIT_NUMBER; });
}
NSCharacterSet NSCharacterSet::alphanumericCharacterSet() {
    return fromPredicate([](char32_t c) {
        auto mask = U_GET_GC_MASK(UChar32(c));
        return (mask & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
    });
}
NSCharacterSet NSCharacterSet::characterSetWithCharactersInString(std::string_view chars) {
    auto cps = codePoints(chars);
    // Sorting allows binary_search in the predicate; duplicates in chars do no harm.
    std::sort(cps.begin(), cps.end());
    return fromPredicate([cps](char32_t c) { return std::binary_search(cps.begin(), cps.end(), c); });
}
NSCharacterSet NSCharacterSet::URLQueryAllowedCharacterSet() {
    return fromPredicate([](char32_t c) { return inAscii(c, "!$&'()*+,-./:;=?@_~"); });
}
NSCharacterSet NSCharacterSet::URLFragmentAllowedCharacterSet() { return URLQueryAllowedCharacterSet(); }
NSCharacterSet NSCharacterSet::URLPathAllowedCharacterSet() {
    return fromPredicate([](char32_t c) { return inAscii(c, "!$&'()*+,-./:=@_~"); });
}
NSCharacterSet NSCharacterSet::URLHostAllowedCharacterSet() {
    return fromPredicate([](char32_t c) { return inAscii(c, "!$&'()*+,-.:;=[]_~"); });
}
NSCharacterSet NSCharacterSet::URLUserAllowedCharacterSet() {
    return fromPredicate([](char32_t c) { return inAscii(c, "!$&'()*+,-.;=_~"); });
}
NSCharacterSet NSCharacterSet::URLPasswordAllowedCharacterSet() { return URLUserAllowedCharacterSet(); }

// A default-constructed set with no Impl contains nothing.
bool NSCharacterSet::characterIsMember(char32_t c) const { return impl_ && impl_->test(c); }

NSCharacterSet NSCharacterSet::invertedSet() const {
    auto self = impl_;
    // Captures the pointer, so the inverted set stays valid after the original is gone; inverting
    // an empty set gives every code point.
    return fromPredicate([self](char32_t c) { return !(self && self->test(c)); });
}

NSCharacterSet NSCharacterSet::unionWith(const NSCharacterSet& other) const {
    auto a = impl_, b = other.impl_;
    return fromPredicate([a, b](char32_t c) { return (a && a->test(c)) || (b && b->test(c)); });
}

NSCharacterSet NSCharacterSet::minus(std::string_view chars) const {
    auto a = impl_;
    auto out = characterSetWithCharactersInString(chars);
    auto b = out.impl_;
    // b is never null here, because characterSetWithCharactersInString always builds an Impl.
    return fromPredicate([a, b](char32_t c) { return (a && a->test(c)) && !b->test(c); });
}

std::string stringByTrimmingCharactersInSet(std::string_view s, const NSCharacterSet& set) {
    auto cps = codePoints(s);
    std::size_t b = 0, e = cps.size();
    while (b < e && set.characterIsMember(cps[b])) ++b;
    while (e > b && set.characterIsMember(cps[e - 1])) --e;
    // Works on code points, so any invalid bytes left inside the kept part come back as U+FFFD.
    return fromCodePoints(std::vector<char32_t>(cps.begin() + std::ptrdiff_t(b), cps.begin() + std::ptrdiff_t(e)));
}

std::string trimWhitespace(std::string_view s) {
    return stringByTrimmingCharactersInSet(s, NSCharacterSet::whitespaceCharacterSet());
}

std::string trimWhitespaceAndNewlines(std::string_view s) {
    return stringByTrimmingCharactersInSet(s, NSCharacterSet::whitespaceAndNewlineCharacterSet());
}

// ================================================================ split, join, replace, case

std::vector<std::string> componentsSeparatedByString(std::string_view s, std::string_view separator) {
    // An empty separator gives the whole text as one part; otherwise, separators at the ends give
    // empty parts: "a,b," split by "," gives {"a", "b", ""}.
    if (separator.empty()) return {std::string(s)};
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        std::size_t at = s.find(separator, start);
        if (at == std::string_view::npos) break;
        out.emplace_back(s.substr(start, at - start));
        start = at + separator.size();
    }
    out.emplace_back(s.substr(start));
    return out;
}

std::vector<std::string> componentsSeparatedByCharactersInSet(std::string_view s, const NSCharacterSet& set) {
    // Starts with one empty part and opens a new one at each member character, so an empty input
    // gives {""} and two separators in a row give an empty part.
    std::vector<std::string> out(1);
    for (char32_t c : codePoints(s)) {
        if (set.characterIsMember(c))
            out.emplace_back();
        else
            appendUTF8(out.back(), c);
    }
    return out;
}

std::string componentsJoinedByString(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += separator;
        out += parts[i];
    }
    return out;
}

std::string stringByReplacingOccurrencesOfString(std::string_view s, std::string_view target,
                                                 std::string_view replacement, unsigned options) {
    if (target.empty()) return std::string(s);
    // The case-sensitive path is a plain byte search on the UTF-8; the case-insensitive path below
    // works per code point with simple folding and rewrites invalid bytes as U+FFFD.
    if (!(options & NSCaseInsensitiveSearch)) {
        std::string out;
        std::size_t start = 0;
        while (true) {
            std::size_t at = s.find(target, start);
            if (at == std::string_view::npos) break;
            out.append(s.substr(start, at - start));
            out.append(replacement);
            start = at + target.size();
        }
        out.append(s.substr(start));
        return out;
    }
    auto h = codePoints(s);
    auto n = codePoints(target);
    std::string out;
    for (std::size_t i = 0; i < h.size();) {
        if (matchAt(h, i, n, true)) {
            out.append(replacement);
            // After a match, i skips the whole target, so matches never overlap: replacing "aa" in
            // "aaa" changes only the first two.
            i += n.size();
        } else {
            appendUTF8(out, h[i++]);
        }
    }
    return out;
}

std::string uppercaseString(std::string_view s) {
    auto u = toICU(s);
    // Uses the root locale, so the result does not depend on the process locale.
    u.toUpper(icu::Locale::getRoot());
    return fromICU(u);
}

std::string lowercaseString(std::string_view s) {
    auto u = toICU(s);
    u.toLower(icu::Locale::getRoot());
    return fromICU(u);
}

std::string lowercaseASCII(std::string_view s) {
    std::string out(s);
    // Byte by byte; it is used here for charset names, which are ASCII.
    for (auto& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string capitalizedString(std::string_view s) {
    // First letter of every word (a run of non-space characters) upper case, the rest lower case.
    std::string out;
    bool atStart = true;
    for (char32_t c : codePoints(s)) {
        bool space = isWhitespace(c) || isNewline(c);
        if (space) {
            appendUTF8(out, c);
            atStart = true;
            continue;
        }
        // Each code point is cased on its own, and a full mapping may give more than one
        // character, as "ß" at the start of a word does.
        icu::UnicodeString u{UChar32(c)};
        if (atStart)
            u.toTitle(nullptr, icu::Locale::getRoot(), U_TITLECASE_NO_BREAK_ADJUSTMENT | U_TITLECASE_NO_LOWERCASE);
        else
            u.toLower(icu::Locale::getRoot());
        out += fromICU(u);
        atStart = false;
    }
    return out;
}

// ================================================================ encodings

namespace {

// One built-in encoding: its number, the name given back for it, and the ICU converter that
// handles it.
struct FixedEncoding {
    NSStringEncoding number;
    const char* iana;     // the name we answer
    const char* icuName;  // the converter
};

// Seeds EncodingRegistry; the numbers come from the header's encoding constants.
const FixedEncoding kFixed[] = {
    {NSASCIIStringEncoding, "us-ascii", "US-ASCII"},
    {NSJapaneseEUCStringEncoding, "euc-jp", "EUC-JP"},
    {NSUTF8StringEncoding, "utf-8", "UTF-8"},
    {NSISOLatin1StringEncoding, "iso-8859-1", "ISO-8859-1"},
    {NSShiftJISStringEncoding, "shift_jis", "Shift_JIS"},
    {NSISOLatin2StringEncoding, "iso-8859-2", "ISO-8859-2"},
    {NSUnicodeStringEncoding, "utf-16", "UTF-16"},
    {NSWindowsCP1251StringEncoding, "windows-1251", "windows-1251"},
    {NSWindowsCP1252StringEncoding, "windows-1252", "windows-1252"},
    {NSWindowsCP1253StringEncoding, "windows-1253", "windows-1253"},
    {NSWindowsCP1254StringEncoding, "windows-1254", "windows-1254"},
    {NSWindowsCP1250StringEncoding, "windows-1250", "windows-1250"},
    {NSISO2022JPStringEncoding, "iso-2022-jp", "ISO-2022-JP"},
    {NSMacOSRomanStringEncoding, "macintosh", "macintosh"},
    {NSUTF16BigEndianStringEncoding, "utf-16be", "UTF-16BE"},
    {NSUTF16LittleEndianStringEncoding, "utf-16le", "UTF-16LE"},
    {NSUTF32StringEncoding, "utf-32", "UTF-32"},
    {NSUTF32BigEndianStringEncoding, "utf-32be", "UTF-32BE"},
    {NSUTF32LittleEndianStringEncoding, "utf-32le", "UTF-32LE"},
    {NSGB2312StringEncoding, "gb2312", "GB2312"},
    {NSGBKStringEncoding, "gbk", "GBK"},
    {NSGB18030StringEncoding, "gb18030", "GB18030"},
    {NSBig5StringEncoding, "big5", "Big5"},
};

// Registry: ICU canonical converter name <-> encoding number; numbers for charsets outside the
// fixed list are assigned on first lookup.
struct EncodingRegistry {
    std::mutex mutex;
    // Keyed by ICU's canonical names and aliases, so any of ICU's spellings finds the same number.
    std::map<std::string, NSStringEncoding> byCanonical;
    std::map<NSStringEncoding, std::pair<std::string, std::string>> byNumber;  // -> (iana, icu name)
    // Numbers for charsets found by name start here and go up by one for each new charset.
    NSStringEncoding next = 0xA0000001;

    EncodingRegistry() {
        for (const auto& f : kFixed) {
            byNumber[f.number] = {f.iana, f.icuName};
            UErrorCode err = U_ZERO_ERROR;
            // Both the canonical name and the first alias map to the fixed number, so
            // encodingForIANACharSetName finds a fixed entry whichever of the two ICU returns.
            const char* canon = ucnv_getCanonicalName(f.icuName, "", &err);
            if (U_SUCCESS(err) && canon && *canon) byCanonical.emplace(canon, f.number);
            UErrorCode err2 = U_ZERO_ERROR;
            if (const char* alias = ucnv_getAlias(f.icuName, 0, &err2); U_SUCCESS(err2) && alias)
                byCanonical.emplace(alias, f.number);
        }
    }
    static EncodingRegistry& get() {
        // Never destroyed, so lookups stay usable while statics are torn down at exit.
        static EncodingRegistry& r = *new EncodingRegistry;
        return r;
    }
};

std::optional<std::string> icuNameOf(NSStringEncoding enc) {
    auto& r = EncodingRegistry::get();
    std::lock_guard lock(r.mutex);
    auto it = r.byNumber.find(enc);
    if (it == r.byNumber.end()) return std::nullopt;
    return it->second.second;
}

// Converts with ICU, stopping at the first invalid or unmappable character.
std::optional<std::string> icuDecode(const char* converter, std::string_view bytes) {
    UErrorCode err = U_ZERO_ERROR;
    UConverter* cnv = ucnv_open(converter, &err);
    if (U_FAILURE(err)) return std::nullopt;
    ucnv_setToUCallBack(cnv, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
    // A first guess of two units per byte plus slack. On overflow, ucnv_toUChars reports the
    // length it needs in n, and the converter is reset and run again at that size.
    std::u16string out(bytes.size() * 2 + 4, u'\0');
    int32_t n = ucnv_toUChars(cnv, out.data(), int32_t(out.size()), bytes.data(), int32_t(bytes.size()), &err);
    if (err == U_BUFFER_OVERFLOW_ERROR) {
        err = U_ZERO_ERROR;
        out.assign(std::size_t(n) + 1, u'\0');
        ucnv_resetToUnicode(cnv);
        n = ucnv_toUChars(cnv, out.data(), int32_t(out.size()), bytes.data(), int32_t(bytes.size()), &err);
    }
    ucnv_close(cnv);
    if (U_FAILURE(err)) return std::nullopt;
    // n is the number of UTF-16 units written, so the unused tail of the buffer goes.
    out.resize(std::size_t(n));
    // Lone surrogates (possible from UTF-16 input) are not text.
    for (std::size_t i = 0; i < out.size(); ++i) {
        char16_t c = out[i];
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= out.size() || out[i + 1] < 0xDC00 || out[i + 1] > 0xDFFF) return std::nullopt;
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return std::nullopt;
        }
    }
    return fromUTF16(out);
}

// Converts with ICU, stopping at the first character the charset cannot hold, or, with
// `references`, writing such a character as its decimal reference "&#N;".
std::optional<Bytes> icuEncode(const char* converter, std::string_view text, bool references = false) {
    UErrorCode err = U_ZERO_ERROR;
    UConverter* cnv = ucnv_open(converter, &err);
    if (U_FAILURE(err)) return std::nullopt;
    if (references)
        ucnv_setFromUCallBack(cnv, UCNV_FROM_U_CALLBACK_ESCAPE, UCNV_ESCAPE_XML_DEC, nullptr, nullptr, &err);
    else
        ucnv_setFromUCallBack(cnv, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
    auto u = toUTF16(text);
    // Four bytes per UTF-16 unit plus slack; if the output is longer, as "&#N;" references can be,
    // the retry below uses the size ICU reports.
    Bytes out(u.size() * 4 + 16);
    int32_t n = ucnv_fromUChars(cnv, reinterpret_cast<char*>(out.data()), int32_t(out.size()), u.data(),
                                int32_t(u.size()), &err);
    if (err == U_BUFFER_OVERFLOW_ERROR) {
        err = U_ZERO_ERROR;
        out.assign(std::size_t(n) + 1, 0);
        ucnv_resetFromUnicode(cnv);
        n = ucnv_fromUChars(cnv, reinterpret_cast<char*>(out.data()), int32_t(out.size()), u.data(),
                            int32_t(u.size()), &err);
    }
    ucnv_close(cnv);
    // A filled buffer without room for a terminator is still a success, since the length n is
    // known.
    if (U_FAILURE(err) && err != U_STRING_NOT_TERMINATED_WARNING) return std::nullopt;
    out.resize(std::size_t(n));
    return out;
}

}  // namespace

std::optional<NSStringEncoding> encodingForIANACharSetName(std::string_view name) {
    // Leading and trailing whitespace and ASCII case are removed before the lookups, so " UTF-8 "
    // and "utf-8" give the same number.
    std::string n = lowercaseASCII(trimWhitespace(name));
    if (n.empty()) return std::nullopt;
    UErrorCode err = U_ZERO_ERROR;
    // Standard IANA names first, then MIME names, then any alias ICU knows.
    const char* canon = ucnv_getCanonicalName(n.c_str(), "IANA", &err);
    if (U_FAILURE(err) || !canon || !*canon) {
        err = U_ZERO_ERROR;
        canon = ucnv_getCanonicalName(n.c_str(), "MIME", &err);
    }
    if (U_FAILURE(err) || !canon || !*canon) {
        err = U_ZERO_ERROR;
        canon = ucnv_getAlias(n.c_str(), 0, &err);
    }
    if (U_FAILURE(err) || !canon || !*canon) return std::nullopt;
    auto& r = EncodingRegistry::get();
    std::lock_guard lock(r.mutex);
    // A charset already known returns its number, so every alias of one charset shares a single
    // number.
    if (auto it = r.byCanonical.find(canon); it != r.byCanonical.end()) return it->second;
    // A charset outside the fixed list: make sure a converter opens, then give it a number.
    UErrorCode oerr = U_ZERO_ERROR;
    UConverter* cnv = ucnv_open(canon, &oerr);
    if (U_FAILURE(oerr)) return std::nullopt;
    ucnv_close(cnv);
    NSStringEncoding number = r.next++;
    r.byCanonical.emplace(canon, number);
    // Stores the normalised name as it was asked for, so IANACharSetNameOfEncoding gives back the
    // first spelling looked up for a new charset, not ICU's name.
    r.byNumber[number] = {n, canon};
    return number;
}

std::optional<std::string> IANACharSetNameOfEncoding(NSStringEncoding encoding) {
    auto& r = EncodingRegistry::get();
    std::lock_guard lock(r.mutex);
    auto it = r.byNumber.find(encoding);
    if (it == r.byNumber.end()) return std::nullopt;
    return it->second.first;
}

std::optional<std::string> stringWithBytes(std::string_view bytes, NSStringEncoding encoding) {
    // UTF-8, ASCII and Latin-1 are decoded here directly; every other number goes to ICU by its
    // registry name, and a number not in the registry gives nullopt.
    switch (encoding) {
        case NSUTF8StringEncoding: {
            if (!isValidUTF8(bytes)) return std::nullopt;
            // A leading byte-order mark is not part of the text.
            if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
            return std::string(bytes);
        }
        case NSASCIIStringEncoding:
            for (char c : bytes)
                if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
            return std::string(bytes);
        case NSISOLatin1StringEncoding: {
            std::string out;
            out.reserve(bytes.size());
            // In Latin-1 the byte value is the code point: 0xE9 becomes "é", written as C3 A9.
            for (char c : bytes) appendUTF8(out, static_cast<unsigned char>(c));
            return out;
        }
        default: break;
    }
    auto name = icuNameOf(encoding);
    if (!name) return std::nullopt;
    return icuDecode(name->c_str(), bytes);
}

std::optional<std::string> stringWithData(const Bytes& data, NSStringEncoding encoding) {
    return stringWithBytes(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()), encoding);
}

namespace {

// The bytes of a text in an encoding; a character it cannot hold makes the whole nullopt, or,
// with `references`, goes as its decimal reference "&#N;".
std::optional<Bytes> encodeText(std::string_view s, NSStringEncoding encoding, bool references) {
    switch (encoding) {
        case NSUTF8StringEncoding: {
            // Invalid UTF-8 does not fail; it is rewritten with U+FFFD for each bad byte.
            if (isValidUTF8(s)) return Bytes(s.begin(), s.end());
            std::string fixed = fromCodePoints(codePoints(s));
            return Bytes(fixed.begin(), fixed.end());
        }
        case NSASCIIStringEncoding:
        case NSISOLatin1StringEncoding: {
            // ASCII and Latin-1 differ only in this limit; with references, "é" (233) in ASCII
            // becomes the six bytes "&#233;".
            char32_t limit = encoding == NSASCIIStringEncoding ? 0x80 : 0x100;
            Bytes out;
            for (char32_t c : codePoints(s)) {
                if (c < limit) {
                    out.push_back(std::uint8_t(c));
                } else if (references) {
                    std::string ref = "&#" + std::to_string(std::uint32_t(c)) + ";";
                    out.insert(out.end(), ref.begin(), ref.end());
                } else {
                    return std::nullopt;
                }
            }
            return out;
        }
        default: break;
    }
    auto name = icuNameOf(encoding);
    if (!name) return std::nullopt;
    return icuEncode(name->c_str(), s, references);
}

}  // namespace

std::optional<Bytes> dataUsingEncoding(std::string_view s, NSStringEncoding encoding) {
    return encodeText(s, encoding, false);
}

std::size_t lengthOfBytesUsingEncoding(std::string_view s, NSStringEncoding encoding) {
    if (encoding == NSUTF8StringEncoding && isValidUTF8(s)) return s.size();
    auto d = dataUsingEncoding(s, encoding);
    // A text that cannot be encoded counts as 0, the same as an empty text.
    return d ? d->size() : 0;
}

// ================================================================ percent escaping

namespace {

const char kHex[] = "0123456789ABCDEF";

std::string escapeByteString(const Bytes& bytes, const std::function<bool(unsigned char)>& keep) {
    std::string out;
    out.reserve(bytes.size());
    for (std::uint8_t b : bytes) {
        // Bytes at or above 0x80 are escaped whatever keep says; hex digits are upper case, so a
        // space becomes "%20".
        if (b < 0x80 && keep(b)) {
            out += char(b);
        } else {
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 15];
        }
    }
    return out;
}

std::optional<std::string> escapeBytes(std::string_view s, NSStringEncoding encoding,
                                       const std::function<bool(unsigned char)>& keep) {
    auto bytes = dataUsingEncoding(s, encoding);
    if (!bytes) return std::nullopt;
    return escapeByteString(*bytes, keep);
}

// Characters that may appear in a URL as they are: unreserved and reserved (RFC 3986 / 2396).
bool legalInURL(unsigned char c) {
    if (std::isalnum(c)) return true;
    return std::string_view("-._~!$&'()*+,;=:@/?#[]").find(char(c)) != std::string_view::npos;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<std::string> stringByAddingPercentEncodingWithAllowedCharacters(std::string_view s,
                                                                              const NSCharacterSet& allowed,
                                                                              NSStringEncoding encoding) {
    // The allowed set is tested on byte values, so a non-ASCII character is escaped byte by byte
    // in its encoding: "é" in UTF-8 becomes "%C3%A9".
    return escapeBytes(s, encoding, [&](unsigned char c) { return allowed.characterIsMember(c); });
}

std::optional<std::string> stringByAddingPercentEscapesUsingEncoding(std::string_view s, NSStringEncoding encoding) {
    return escapeBytes(s, encoding, legalInURL);
}

std::optional<std::string> percentEscapeString(std::string_view s, std::string_view leaveUnescaped,
                                               std::string_view alsoEscape, NSStringEncoding encoding) {
    return escapeBytes(s, encoding, [&](unsigned char c) {
        // leaveUnescaped is checked first, so a character listed in both strings stays unescaped.
        if (leaveUnescaped.find(char(c)) != std::string_view::npos) return true;
        if (alsoEscape.find(char(c)) != std::string_view::npos) return false;
        return legalInURL(c);
    });
}

std::string formComponentEscape(std::string_view s, NSStringEncoding encoding) {
    auto bytes = encodeText(s, encoding, true);
    // With references, unmappable characters cannot fail, so only an encoding without a usable
    // converter falls back to UTF-8; a space is escaped as "%20", not "+".
    if (!bytes) bytes = encodeText(s, NSUTF8StringEncoding, false);   // an encoding no converter opens
    return escapeByteString(*bytes, [](unsigned char c) {
        return std::isalnum(c) || c == '*' || c == '-' || c == '.' || c == '_';
    });
}

std::string queryComponentEscape(std::string_view s) {
    // Dereferencing is fine because encodeText never returns nullopt for UTF-8.
    return *escapeBytes(s, NSUTF8StringEncoding, [](unsigned char c) {
        return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
    });
}

std::optional<std::string> stringByReplacingPercentEscapesUsingEncoding(std::string_view s,
                                                                        NSStringEncoding encoding) {
    std::string bytes;
    bytes.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            bytes += s[i];
            continue;
        }
        // A '%' needs two characters after it, so "%4" or a trailing "%" fails the whole decode,
        // as does a non-hex digit.
        if (i + 2 >= s.size()) return std::nullopt;
        int hi = hexValue(s[i + 1]), lo = hexValue(s[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        bytes += char(hi * 16 + lo);
        i += 2;
    }
    // The decoded bytes must also be valid in the encoding, or the result is nullopt.
    return stringWithBytes(bytes, encoding);
}

std::optional<std::string> stringByRemovingPercentEncoding(std::string_view s) {
    return stringByReplacingPercentEscapesUsingEncoding(s, NSUTF8StringEncoding);
}

// ================================================================ transliteration

namespace {
std::string runTransform(const char* id, std::string_view s) {
    static std::mutex mutex;
    // Transliterators are cached by id for the life of the process, and the lock stays held while
    // one runs, because the cached instance is shared.
    static std::map<std::string, std::unique_ptr<icu::Transliterator>>& cache = *new std::map<std::string, std::unique_ptr<icu::Transliterator>>;
    std::lock_guard lock(mutex);
    auto& t = cache[id];
    if (!t) {
        UErrorCode err = U_ZERO_ERROR;
        t.reset(icu::Transliterator::createInstance(icu::UnicodeString::fromUTF8(id), UTRANS_FORWARD, err));
        // A failed id leaves a null entry that is tried again on the next call, and the text comes
        // back unchanged.
        if (U_FAILURE(err)) t.reset();
    }
    if (!t) return std::string(s);
    auto u = toICU(s);
    t->transliterate(u);
    return fromICU(u);
}
}  // namespace

std::string transliterateToLatin(std::string_view s, bool stripDiacritics) {
    // Only Han characters are converted; other text passes through, and diacritics are then
    // optionally stripped.
    std::string latin = runTransform("Han-Latin", s);
    return stripDiacritics ? stringByStrippingDiacritics(latin) : latin;
}

std::string stringByStrippingDiacritics(std::string_view s) {
    // Decomposes, removes the nonspacing marks and recomposes, so "é" becomes "e".
    return runTransform("NFD; [:Nonspacing Mark:] Remove; NFC", s);
}

// ================================================================ formatting

FormatArg::FormatArg(const char* s) {
    // A null pointer becomes Nil, which %@ and %s print as "(null)".
    if (s) {
        kind_ = Kind::Text;
        text_ = s;
    } else {
        kind_ = Kind::Nil;
    }
}

FormatArg::FormatArg(const std::optional<std::string>& s) {
    if (s) {
        kind_ = Kind::Text;
        text_ = *s;
    } else {
        kind_ = Kind::Nil;
    }
}

FormatArg::FormatArg(const Value& v) {
    // The description is kept in every case; for numbers, hasNumber_ makes asText print it instead
    // of to_string.
    text_ = v.description();
    if (auto* n = v.asNumber(); n && !n->decimal) {
        hasNumber_ = true;
        // Type code 'Q' is treated as unsigned and 'f'/'d' as double; any other non-decimal code
        // is signed.
        if (n->typeCode == 'Q') {
            kind_ = Kind::Unsigned;
            u_ = static_cast<unsigned long long>(n->i);
        } else if (n->typeCode == 'f' || n->typeCode == 'd') {
            kind_ = Kind::Double;
            d_ = n->d;
        } else {
            kind_ = Kind::Signed;
            i_ = n->i;
        }
    } else if (v.isNumber()) {  // BOOLs and decimals
        hasNumber_ = true;
        if (v.isDecimal()) {
            kind_ = Kind::Double;
            d_ = v.doubleValue();
        } else {
            kind_ = Kind::Signed;
            i_ = v.longLongValue();
        }
    } else {
        kind_ = Kind::Text;
    }
}

FormatArg::FormatArg(const std::shared_ptr<NSObject>& o) : FormatArg(o.get()) {}

FormatArg::FormatArg(const NSObject* o) {
    if (o) {
        kind_ = Kind::Text;
        text_ = o->description();
        // Kept for %p; text conversions use the description.
        pointer_ = reinterpret_cast<std::uintptr_t>(o);
    } else {
        kind_ = Kind::Nil;
    }
}

long long FormatArg::asSigned() const {
    switch (kind_) {
        case Kind::Signed: return i_;
        case Kind::Unsigned: return static_cast<long long>(u_);
        case Kind::Double:
            // A double given for an integer conversion: truncated, clamped, NaN as 0 (no undefined cast).
            if (std::isnan(d_)) return 0;
            // Values at or beyond the edges of long long clamp to LLONG_MAX or LLONG_MIN instead
            // of being cast.
            if (d_ >= 9.2233720368547758e18) return LLONG_MAX;
            if (d_ <= -9.2233720368547758e18) return LLONG_MIN;
            return static_cast<long long>(d_);
        // A text argument given to an integer conversion is parsed as a number.
        case Kind::Text: return stringLongLongValue(text_);
        case Kind::Nil: return 0;
    }
    return 0;
}

unsigned long long FormatArg::asUnsigned() const {
    if (kind_ == Kind::Unsigned) return u_;
    // Negative values wrap modulo 2^64, so -1 printed with %llu gives 18446744073709551615.
    return static_cast<unsigned long long>(asSigned());
}

double FormatArg::asDouble() const {
    switch (kind_) {
        case Kind::Signed: return double(i_);
        case Kind::Unsigned: return double(u_);
        case Kind::Double: return d_;
        case Kind::Text: return stringDoubleValue(text_);
        case Kind::Nil: return 0;
    }
    return 0;
}

std::string FormatArg::asText() const {
    switch (kind_) {
        case Kind::Text: return text_;
        case Kind::Nil: return "(null)";
        case Kind::Signed: return hasNumber_ ? text_ : std::to_string(i_);
        case Kind::Unsigned: return hasNumber_ ? text_ : std::to_string(u_);
        case Kind::Double: return hasNumber_ ? text_ : formatDouble(d_);
    }
    return "";
}

namespace {

// Pads or cuts a text to a width/precision counted in UTF-16 units.
std::string padText(std::string text, int width, int precision, bool left) {
    // Precision cuts first, keeping pairs whole, and then spaces pad up to the width, both counted
    // in UTF-16 units: "é" at width 3 gets two spaces.
    if (precision >= 0) text = truncateToLength(text, std::size_t(precision), true);
    if (width > 0) {
        std::size_t len = length(text);
        if (len < std::size_t(width)) {
            std::string pad(std::size_t(width) - len, ' ');
            text = left ? text + pad : pad + text;
        }
    }
    return text;
}

}  // namespace

std::string stringWithFormatArgs(std::string_view format, std::initializer_list<FormatArg> args) {
    const FormatArg* argv = args.begin();
    const std::size_t argc = args.size();
    std::size_t next = 0;
    // An index past the end of the arguments gives null, which each conversion turns into 0 or
    // "(null)".
    auto take = [&](std::size_t index) -> const FormatArg* { return index < argc ? &argv[index] : nullptr; };

    std::string out;
    out.reserve(format.size() + 16);
    for (std::size_t i = 0; i < format.size(); ++i) {
        char ch = format[i];
        if (ch != '%') {
            out += ch;
            continue;
        }
        std::size_t start = i;
        ++i;
        if (i >= format.size()) {
            // A lone '%' at the end of the format is copied as is.
            out += '%';
            break;
        }
        if (format[i] == '%') {
            out += '%';
            continue;
        }
        // Positional argument "n$".
        std::optional<std::size_t> position;
        {
            std::size_t j = i;
            std::size_t n = 0;
            while (j < format.size() && std::isdigit(static_cast<unsigned char>(format[j]))) n = n * 10 + std::size_t(format[j++] - '0');
            // A number counts as a position only when it is non-zero and '$' follows right after
            // it; otherwise i stays put and the digits are read again as the width. "%2$@" uses
            // args[1] and does not move next.
            if (j > i && j < format.size() && format[j] == '$' && n > 0) {
                position = n - 1;
                i = j + 1;
            }
        }
        std::string flags;
        while (i < format.size() && std::string_view("-+ #0'").find(format[i]) != std::string_view::npos) {
            // The apostrophe (grouping) flag is accepted and dropped.
            if (format[i] != '\'') flags += format[i];
            ++i;
        }
        int width = -1;
        if (i < format.size() && format[i] == '*') {
            const FormatArg* a = take(next++);
            // A '*' width always takes the next sequential argument, even with a position. A
            // negative width turns into left alignment: -5 becomes the '-' flag with a width of 5.
            width = a ? int(std::clamp(a->asSigned(), -100000LL, 100000LL)) : 0;
            if (width < 0) {
                flags += '-';
                width = -width;
            }
            ++i;
        } else {
            while (i < format.size() && std::isdigit(static_cast<unsigned char>(format[i]))) {
                width = std::max(width, 0) * 10 + (format[i++] - '0');
                // Width and precision are capped at 100000, which bounds the output that snprintf
                // produces.
                if (width > 100000) width = 100000;
            }
        }
        int precision = -1;
        if (i < format.size() && format[i] == '.') {
            ++i;
            precision = 0;
            if (i < format.size() && format[i] == '*') {
                const FormatArg* a = take(next++);
                precision = a ? int(std::clamp(a->asSigned(), -1LL, 100000LL)) : 0;
                // A negative precision from '*' means no precision at all.
                if (precision < 0) precision = -1;
                ++i;
            } else {
                while (i < format.size() && std::isdigit(static_cast<unsigned char>(format[i]))) {
                    precision = precision * 10 + (format[i++] - '0');
                    if (precision > 100000) precision = 100000;
                }
            }
        }
        std::string lengthMod;
        while (i < format.size() && std::string_view("hlqLzjt").find(format[i]) != std::string_view::npos)
            lengthMod += format[i++];
        if (i >= format.size()) {
            // A spec cut short by the end of the format is copied out verbatim.
            out.append(format.substr(start));
            break;
        }
        char conv = format[i];
        bool known = std::string_view("@dDiuUxXoOfFeEgGaAcCsSp").find(conv) != std::string_view::npos;
        if (!known) {
            // An unknown conversion such as "%k" is copied literally and uses up no argument.
            out.append(format.substr(start, i - start + 1));
            continue;
        }
        const FormatArg* arg = take(position ? *position : next);
        // Positional arguments leave next alone, so positional and sequential specs can be mixed.
        if (!position) ++next;
        bool left = flags.find('-') != std::string::npos;

        // printf-style spec from the parsed pieces, with a length we choose for the C type we pass.
        auto spec = [&](const char* len, char c) {
            // Rebuilds the spec with our own length modifier: "%-5.2ld" is passed to snprintf as
            // "%-5.2lld".
            std::string f = "%" + flags;
            if (width >= 0) f += std::to_string(width);
            if (precision >= 0) f += "." + std::to_string(precision);
            return f + len + c;
        };
        auto printf1 = [&](const std::string& f, auto value) {
            // The first call measures and the second writes into a buffer of exactly that size; a
            // result of zero or an error adds nothing.
            int n = std::snprintf(nullptr, 0, f.c_str(), value);
            if (n <= 0) return;
            std::string buf(std::size_t(n) + 1, '\0');
            std::snprintf(buf.data(), buf.size(), f.c_str(), value);
            buf.resize(std::size_t(n));
            out += buf;
        };
        // Any 'l', or q, z, j, t, L, or the D, U and O conversions, keep all 64 bits; without
        // them, the value is cut to the C type's width below.
        bool wide = lengthMod.find('l') != std::string::npos || lengthMod == "q" || lengthMod == "z" ||
                    lengthMod == "j" || lengthMod == "t" || lengthMod == "L" || conv == 'D' || conv == 'U' ||
                    conv == 'O';

        switch (conv) {
            case '@':
                out += padText(arg ? arg->asText() : "(null)", width, precision, left);
                break;
            case 's':
            case 'S':
                if (!arg || arg->kind() == FormatArg::Kind::Nil)
                    out += padText("(null)", width, precision, left);
                else
                    out += padText(arg->asText(), width, precision, left);
                break;
            case 'd':
            case 'D':
            case 'i': {
                long long v = arg ? arg->asSigned() : 0;
                if (!wide) {
                    if (lengthMod == "hh") v = static_cast<signed char>(v);
                    else if (lengthMod == "h") v = static_cast<short>(v);
                    else v = static_cast<int>(static_cast<std::int32_t>(static_cast<std::uint32_t>(v)));
                }
                printf1(spec("ll", 'd'), v);
                break;
            }
            case 'u':
            case 'U':
            case 'x':
            case 'X':
            case 'o':
            case 'O': {
                unsigned long long v = arg ? arg->asUnsigned() : 0;
                if (!wide) {
                    if (lengthMod == "hh") v = static_cast<unsigned char>(v);
                    else if (lengthMod == "h") v = static_cast<unsigned short>(v);
                    else v = static_cast<std::uint32_t>(v);
                }
                // D, U and O become d, u and o, since the wide flag has already taken care of
                // their size.
                char c = conv == 'U' ? 'u' : conv == 'O' ? 'o' : conv;
                printf1(spec("ll", c), v);
                break;
            }
            case 'f':
            case 'F':
            case 'e':
            case 'E':
            case 'g':
            case 'G':
            case 'a':
            case 'A':
                // Floating conversions ignore length modifiers; the value always goes to snprintf
                // as a double.
                printf1(spec("", conv), arg ? arg->asDouble() : 0.0);
                break;
            case 'c':
            case 'C': {
                unsigned long long v = arg ? arg->asUnsigned() : 0;
                std::string text;
                // %c keeps only the low byte, read as a code point, so 0xE9 gives "é"; %C uses the
                // full value. Values out of range and surrogates become U+FFFD, and 0 prints
                // nothing.
                if (conv == 'c') v &= 0xFF;
                if (v != 0) appendUTF8(text, char32_t(v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF) ? v : 0xFFFD));
                out += padText(text, width, -1, left);
                break;
            }
            case 'p': {
                unsigned long long v = arg ? arg->asPointer() : 0;
                char buf[32];
                // Always "0x" followed by lower-case hex; only the width and '-' apply, through
                // padText.
                std::snprintf(buf, sizeof buf, "0x%llx", v);
                out += padText(buf, width, -1, left);
                break;
            }
        }
    }
    return out;
}
