#pragma once
// Text helpers on UTF-8 std::string with the platform's string semantics: lengths, indices and
// ranges count UTF-16 code units (an emoji outside the BMP counts 2).
//
// Out-of-range rule: substringFromIndex / substringToIndex / substringWithRange / characterAtIndex
// throw NSException(NSRangeException) for an index or range beyond the length, as the platform
// does. The *Clamped variants clamp instead, for callers that want "at most N".
// An index that falls inside a surrogate pair splits it; the lone half cannot be UTF-8 and is
// dropped from the result (use truncateToLength with keepPairs to cut before the pair instead).
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/foundation/NSObject.h"
#include "platform/foundation/Value.h"

// ---- ranges and indices (UTF-16 code units) ----
inline constexpr std::size_t NSNotFound = static_cast<std::size_t>(INT64_MAX);

struct NSRange {
    std::size_t location = NSNotFound;
    std::size_t length = 0;
    bool found() const { return location != NSNotFound; }
    bool operator==(const NSRange&) const = default;
};
inline NSRange NSMakeRange(std::size_t location, std::size_t length) { return {location, length}; }

// Number of UTF-16 code units (the platform's length).
std::size_t length(std::string_view s);
// The UTF-16 code unit at index; throws NSRangeException past the end.
char16_t characterAtIndex(std::string_view s, std::size_t index);

std::string substringFromIndex(std::string_view s, std::size_t from);   // throws past the end
std::string substringToIndex(std::string_view s, std::size_t to);       // throws past the end
std::string substringWithRange(std::string_view s, NSRange range);      // throws past the end
std::string substringFromIndexClamped(std::string_view s, std::size_t from);
std::string substringToIndexClamped(std::string_view s, std::size_t to);
std::string substringWithRangeClamped(std::string_view s, NSRange range);
// At most maxLength UTF-16 units. keepPairs: never split a surrogate pair (the cut moves before
// it, so the result may be one unit shorter); otherwise the half pair is dropped.
std::string truncateToLength(std::string_view s, std::size_t maxLength, bool keepPairs = true);

// UTF-8 <-> UTF-16 (invalid UTF-8 input sequences become U+FFFD).
std::u16string toUTF16(std::string_view s);
std::string fromUTF16(std::u16string_view s);
// True when the bytes are well-formed UTF-8.
bool isValidUTF8(std::string_view s);
// Appends the UTF-8 encoding of one code point.
void appendUTF8(std::string& out, char32_t codePoint);
// Decodes the well-formed UTF-8 sequence at s[i] and moves i past it; on a broken sequence
// returns -1 and moves i one byte on.
long decodeUTF8(std::string_view s, std::size_t& i);

// ---- searching and comparing ----
enum NSStringCompareOptions : unsigned {
    NSCaseInsensitiveSearch = 1,
    NSLiteralSearch = 2,
    NSBackwardsSearch = 4,
    NSAnchoredSearch = 8,
    NSNumericSearch = 64,
};
enum class NSComparisonResult : int { NSOrderedAscending = -1, NSOrderedSame = 0, NSOrderedDescending = 1 };
using enum NSComparisonResult;

// Range (UTF-16 units) of the first occurrence; {NSNotFound, 0} when absent or when the needle is empty.
NSRange rangeOfString(std::string_view s, std::string_view needle, unsigned options = 0);
bool containsString(std::string_view s, std::string_view needle);
// Literal compare by UTF-16 code units (the platform's compare:).
NSComparisonResult compare(std::string_view a, std::string_view b, unsigned options = 0);
NSComparisonResult caseInsensitiveCompare(std::string_view a, std::string_view b);
bool isEqualToString(std::string_view a, std::string_view b);
bool hasPrefix(std::string_view s, std::string_view prefix);
bool hasSuffix(std::string_view s, std::string_view suffix);

// ---- character sets and trimming ----
// A set of Unicode code points: a predicate, so the platform's named sets can be expressed.
class NSCharacterSet {
public:
    static NSCharacterSet whitespaceCharacterSet();             // space, tab, Unicode Zs
    static NSCharacterSet whitespaceAndNewlineCharacterSet();   // + LF, CR, VT, FF, NEL, LS, PS
    static NSCharacterSet newlineCharacterSet();
    static NSCharacterSet decimalDigitCharacterSet();
    static NSCharacterSet alphanumericCharacterSet();
    static NSCharacterSet characterSetWithCharactersInString(std::string_view chars);
    static NSCharacterSet characterSetWithPredicate(std::function<bool(char32_t)> isMember);
    // The sets the platform uses for URL parts (characters allowed unescaped).
    static NSCharacterSet URLQueryAllowedCharacterSet();
    static NSCharacterSet URLPathAllowedCharacterSet();
    static NSCharacterSet URLFragmentAllowedCharacterSet();
    static NSCharacterSet URLHostAllowedCharacterSet();
    static NSCharacterSet URLUserAllowedCharacterSet();
    static NSCharacterSet URLPasswordAllowedCharacterSet();

    bool characterIsMember(char32_t c) const;
    NSCharacterSet invertedSet() const;
    NSCharacterSet unionWith(const NSCharacterSet& other) const;
    NSCharacterSet minus(std::string_view chars) const;   // the set without these characters

private:
    struct Impl;
    std::shared_ptr<const Impl> impl_;
};

std::string stringByTrimmingCharactersInSet(std::string_view s, const NSCharacterSet& set);
std::string trimWhitespace(std::string_view s);              // spaces and tabs
std::string trimWhitespaceAndNewlines(std::string_view s);

// ---- splitting, joining, replacing, case ----
// The platform's componentsSeparatedByString: empty pieces kept; "" gives [""]; an empty separator gives [s].
std::vector<std::string> componentsSeparatedByString(std::string_view s, std::string_view separator);
std::vector<std::string> componentsSeparatedByCharactersInSet(std::string_view s, const NSCharacterSet& set);
std::string componentsJoinedByString(const std::vector<std::string>& parts, std::string_view separator);
std::string stringByReplacingOccurrencesOfString(std::string_view s, std::string_view target,
                                                 std::string_view replacement, unsigned options = 0);
std::string uppercaseString(std::string_view s);   // full Unicode case mapping, locale independent
std::string lowercaseString(std::string_view s);
// Only the ASCII letters to lower case, every other byte as it is: for the names and keywords of
// protocols and formats (schemes, hosts, header names and values, file extensions).
std::string lowercaseASCII(std::string_view s);
std::string capitalizedString(std::string_view s);

// ---- encodings ----
using NSStringEncoding = unsigned long;
inline constexpr NSStringEncoding NSASCIIStringEncoding = 1;
inline constexpr NSStringEncoding NSNEXTSTEPStringEncoding = 2;
inline constexpr NSStringEncoding NSJapaneseEUCStringEncoding = 3;
inline constexpr NSStringEncoding NSUTF8StringEncoding = 4;
inline constexpr NSStringEncoding NSISOLatin1StringEncoding = 5;
inline constexpr NSStringEncoding NSSymbolStringEncoding = 6;
inline constexpr NSStringEncoding NSNonLossyASCIIStringEncoding = 7;
inline constexpr NSStringEncoding NSShiftJISStringEncoding = 8;
inline constexpr NSStringEncoding NSISOLatin2StringEncoding = 9;
inline constexpr NSStringEncoding NSUnicodeStringEncoding = 10;   // UTF-16 with a byte-order mark
inline constexpr NSStringEncoding NSWindowsCP1251StringEncoding = 11;
inline constexpr NSStringEncoding NSWindowsCP1252StringEncoding = 12;
inline constexpr NSStringEncoding NSWindowsCP1253StringEncoding = 13;
inline constexpr NSStringEncoding NSWindowsCP1254StringEncoding = 14;
inline constexpr NSStringEncoding NSWindowsCP1250StringEncoding = 15;
inline constexpr NSStringEncoding NSISO2022JPStringEncoding = 21;
inline constexpr NSStringEncoding NSMacOSRomanStringEncoding = 30;
inline constexpr NSStringEncoding NSUTF16StringEncoding = NSUnicodeStringEncoding;
inline constexpr NSStringEncoding NSUTF16BigEndianStringEncoding = 0x90000100;
inline constexpr NSStringEncoding NSUTF16LittleEndianStringEncoding = 0x94000100;
inline constexpr NSStringEncoding NSUTF32StringEncoding = 0x8c000100;
inline constexpr NSStringEncoding NSUTF32BigEndianStringEncoding = 0x98000100;
inline constexpr NSStringEncoding NSUTF32LittleEndianStringEncoding = 0x9c000100;
// Chinese encodings as the platform numbers them (0x80000000 | core-foundation number).
inline constexpr NSStringEncoding NSGB2312StringEncoding = 0x80000930;     // EUC-CN / GB2312
inline constexpr NSStringEncoding NSGBKStringEncoding = 0x80000631;
inline constexpr NSStringEncoding NSGB18030StringEncoding = 0x80000632;
inline constexpr NSStringEncoding NSBig5StringEncoding = 0x80000A03;

// The encoding of an IANA character-set name (case-insensitive, aliases accepted, e.g. "utf-8",
// "ISO-8859-1", "gbk", "latin1"); nullopt when no converter knows the name. Any charset ICU can
// convert gets a number (a fixed one above, or one assigned on first lookup for the process).
std::optional<NSStringEncoding> encodingForIANACharSetName(std::string_view name);
// The IANA name of an encoding ("utf-8", "iso-8859-1", "gbk"); nullopt for an unknown number.
std::optional<std::string> IANACharSetNameOfEncoding(NSStringEncoding encoding);

// Text from bytes in an encoding; nullopt when the bytes are not valid in it (UTF-8 and ASCII
// fail on any invalid byte; ISO Latin-1 never fails) or the encoding is unknown.
std::optional<std::string> stringWithData(const Bytes& data, NSStringEncoding encoding);
std::optional<std::string> stringWithBytes(std::string_view bytes, NSStringEncoding encoding);
// Bytes of a text in an encoding; nullopt when a character cannot be represented (no lossy conversion).
std::optional<Bytes> dataUsingEncoding(std::string_view s, NSStringEncoding encoding);
// Byte length in the encoding; 0 when it cannot be converted.
std::size_t lengthOfBytesUsingEncoding(std::string_view s, NSStringEncoding encoding);

// ---- percent escaping ----
// Escapes every byte of the text in the encoding (as %XX, upper-case hex) except the characters
// in `allowed` (ASCII only are left as they are). nullopt when the text cannot be converted.
std::optional<std::string> stringByAddingPercentEncodingWithAllowedCharacters(
    std::string_view s, const NSCharacterSet& allowed, NSStringEncoding encoding = NSUTF8StringEncoding);
// The platform's loose URL escaping: escapes what is never legal in a URL (controls, space, '"',
// '%', '<', '>', '\\', '^', '`', '{', '|', '}', non-ASCII) and leaves the rest, including '#', '?',
// '&', '/', ':', '[', ']'. A percent sign is always escaped.
std::optional<std::string> stringByAddingPercentEscapesUsingEncoding(std::string_view s,
                                                                     NSStringEncoding encoding);
// As above, but the characters in `alsoEscape` are escaped too and those in `leaveUnescaped` are
// left as they are (the core-foundation form with both character lists).
std::optional<std::string> percentEscapeString(std::string_view s, std::string_view leaveUnescaped,
                                               std::string_view alsoEscape, NSStringEncoding encoding);
// Escaping for one query-string name or value: everything but ALPHA DIGIT - . _ ~ is escaped.
std::string queryComponentEscape(std::string_view s);
// Escaping for one name or value of an HTML form sent in an encoding, as browsers send it: the
// text's bytes in that encoding (a character it cannot hold as its decimal reference "&#N;"; UTF-8
// for an encoding no converter opens), every byte but ALPHA DIGIT * - . _ escaped (a space %20).
std::string formComponentEscape(std::string_view s, NSStringEncoding encoding);
// Undoes %XX escapes, decoding the bytes in the encoding; nullopt for a malformed escape or bytes
// that are invalid in the encoding.
std::optional<std::string> stringByReplacingPercentEscapesUsingEncoding(std::string_view s,
                                                                        NSStringEncoding encoding);
std::optional<std::string> stringByRemovingPercentEncoding(std::string_view s);

// ---- transliteration ----
// Han characters (and other scripts) to Latin letters, as the platform's Mandarin-to-Latin
// transform: "浦东" -> "pǔ dōng". stripDiacritics removes the tone marks: "pu dong".
std::string transliterateToLatin(std::string_view s, bool stripDiacritics = false);
// Removes combining marks after canonical decomposition ("pǔ" -> "pu").
std::string stringByStrippingDiacritics(std::string_view s);

// ---- formatting ----
// One argument of stringWithFormat: numbers, texts, optional texts (nil prints "(null)"),
// values and objects (their description). Made implicitly from the argument.
class FormatArg {
public:
    enum class Kind { Signed, Unsigned, Double, Text, Nil };

    FormatArg(bool v) : kind_(Kind::Signed), i_(v) {}
    FormatArg(char v) : kind_(Kind::Signed), i_(v) {}
    FormatArg(signed char v) : kind_(Kind::Signed), i_(v) {}
    FormatArg(unsigned char v) : kind_(Kind::Unsigned), u_(v) {}
    FormatArg(short v) : kind_(Kind::Signed), i_(v) {}
    FormatArg(unsigned short v) : kind_(Kind::Unsigned), u_(v) {}
    FormatArg(char16_t v) : kind_(Kind::Unsigned), u_(v) {}
    FormatArg(int v) : kind_(Kind::Signed), i_(v) {}
    FormatArg(long v) : kind_(Kind::Signed), i_(v) {}
    FormatArg(long long v) : kind_(Kind::Signed), i_(v) {}
    FormatArg(unsigned v) : kind_(Kind::Unsigned), u_(v) {}
    FormatArg(unsigned long v) : kind_(Kind::Unsigned), u_(v) {}
    FormatArg(unsigned long long v) : kind_(Kind::Unsigned), u_(v) {}
    FormatArg(float v) : kind_(Kind::Double), d_(v) {}
    FormatArg(double v) : kind_(Kind::Double), d_(v) {}
    FormatArg(const char* s);                      // nullptr prints "(null)"
    FormatArg(const std::string& s) : kind_(Kind::Text), text_(s) {}
    FormatArg(std::string_view s) : kind_(Kind::Text), text_(s) {}
    FormatArg(const std::optional<std::string>& s);
    FormatArg(std::nullptr_t) : kind_(Kind::Nil) {}
    FormatArg(const Value& v);                     // numbers also work with %d/%f; text with %@
    FormatArg(const std::shared_ptr<NSObject>& o); // description; empty prints "(null)"; %p its address
    FormatArg(const NSObject* o);                  // the same for a plain pointer (e.g. this)
    FormatArg(const void* p) : kind_(Kind::Unsigned), u_(reinterpret_cast<std::uintptr_t>(p)), pointer_(u_) {}
    template <class T, class = std::enable_if_t<std::is_base_of_v<NSObject, T>>>
    FormatArg(const std::shared_ptr<T>& o) : FormatArg(std::shared_ptr<NSObject>(o)) {}
    template <class T, class = std::enable_if_t<std::is_base_of_v<NSObject, T>>>
    FormatArg(const std::weak_ptr<T>& o) : FormatArg(std::shared_ptr<NSObject>(o.lock())) {}

    Kind kind() const { return kind_; }
    long long asSigned() const;
    unsigned long long asUnsigned() const;
    double asDouble() const;
    std::string asText() const;    // what %@ prints
    unsigned long long asPointer() const { return pointer_ ? pointer_ : asUnsigned(); }   // what %p prints

private:
    Kind kind_;
    long long i_ = 0;
    unsigned long long u_ = 0;
    double d_ = 0;
    std::string text_;
    unsigned long long pointer_ = 0;
    bool hasNumber_ = false;       // a Value that is a number and prints as text with %@
};

// The platform's format rules: %@ (description; nil "(null)"), %d %i %u %ld %li %lu %lld %lli %llu
// %qd %qu %zd %zu %hd %hu, %f %F %e %E %g %G %a, %x %X %o with l/ll, %c %C, %s %S, %p, %%; flags
// "-+ #0", width and precision (also "*"), and positional "%1$@". An argument never becomes a
// format. A missing argument prints as 0 / "(null)"; an unknown conversion is copied as is.
std::string stringWithFormatArgs(std::string_view format, std::initializer_list<FormatArg> args);
template <class... Args>
std::string stringWithFormat(std::string_view format, const Args&... args) {
    return stringWithFormatArgs(format, {FormatArg(args)...});
}
