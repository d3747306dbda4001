/*
 * Checks the string helpers against the platform string behaviour: lengths and indices in UTF-16
 * code units, search and comparison options, trimming and splitting, byte encodings and charset
 * names, percent escaping, transliteration, printf-style formatting and the log sink. Out-of-range
 * index calls raise NSException named NSRangeException, while the Clamped variants cut at the
 * string's end. Conversions that can fail report it with an empty or false result instead of
 * throwing.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "platform/foundation/NSError.h"
#include "platform/foundation/NSLog.h"
#include "platform/foundation/NSString.h"

namespace {

TEST(ValuesString, LengthsAndIndicesCountUTF16Units) {
    struct Case { const char* text; std::size_t length; };
    const Case cases[] = {
        {"", 0}, {"abc", 3}, {"中文", 2}, {"😀", 2}, {"a😀b", 4},
        {"👨‍👩‍👧", 8},  // three emoji joined by two zero-width joiners
    };
    // Characters outside the Basic Multilingual Plane count as two units each, so 😀 is 2 and a😀b
    // is 4.
    for (const auto& c : cases) EXPECT_EQ(length(c.text), c.length) << c.text;

    // Index 1 of a😀 is the first unit of the emoji's surrogate pair, not a whole character.
    EXPECT_EQ(characterAtIndex("a😀", 1), char16_t(0xD83D));
    // Range (1,2) spans exactly both units of the emoji.
    EXPECT_EQ(substringWithRange("a😀b", NSMakeRange(1, 2)), "😀");
    EXPECT_EQ(substringFromIndex("中文字", 1), "文字");
    // An index equal to the length is allowed and returns the whole string.
    EXPECT_EQ(substringToIndex("中文字", 3), "中文字");
    // Past the end throws like the platform; the clamped forms cut.
    EXPECT_THROW(substringToIndex("abc", 4), NSException);
    EXPECT_THROW(substringFromIndex("abc", 4), NSException);
    // Range 2+2 ends at 4, one past the length of 3.
    EXPECT_THROW(substringWithRange("abc", NSMakeRange(2, 2)), NSException);
    EXPECT_THROW(characterAtIndex("abc", 3), NSException);
    // The exception is caught so that its name is checked as well as its type.
    try {
        substringToIndex("abc", 9);
    } catch (const NSException& e) {
        EXPECT_EQ(e.name(), NSRangeException);
    }
    EXPECT_EQ(substringToIndexClamped("abc", 9), "abc");
    EXPECT_EQ(substringFromIndexClamped("abc", 9), "");
    // Range (4,9) would end at 13; the clamped form keeps only units 4 and 5.
    EXPECT_EQ(substringWithRangeClamped("abcdef", NSMakeRange(4, 9)), "ef");

    // Truncation never leaves half a pair.
    EXPECT_EQ(truncateToLength("ab😀c", 3), "ab");
    EXPECT_EQ(truncateToLength("ab😀c", 4), "ab😀");
    EXPECT_EQ(truncateToLength("ab", 5), "ab");
    // 'a' plus a surrogate pair gives three units; the next line round-trips through that form.
    EXPECT_EQ(toUTF16("a😀").size(), 3u);
    EXPECT_EQ(fromUTF16(toUTF16("中😀x")), "中😀x");
}

TEST(ValuesString, SearchCompareTrimSplit) {
    // The needle is found at unit 6 only when case is ignored; the default search is
    // case-sensitive.
    EXPECT_EQ(rangeOfString("Hello World", "WORLD", NSCaseInsensitiveSearch), NSMakeRange(6, 5));
    EXPECT_FALSE(rangeOfString("Hello World", "WORLD").found());
    // Offsets are in UTF-16 units, so ab starts at 2, after the emoji.
    EXPECT_EQ(rangeOfString("😀ab", "ab"), NSMakeRange(2, 2));
    // A backwards search reports the last match, at 2 rather than 0.
    EXPECT_EQ(rangeOfString("abab", "ab", NSBackwardsSearch), NSMakeRange(2, 2));
    EXPECT_FALSE(rangeOfString("abc", "").found());
    // An anchored search only matches at the start, and xabc starts with x.
    EXPECT_FALSE(rangeOfString("xabc", "ab", NSAnchoredSearch).found());

    EXPECT_EQ(caseInsensitiveCompare("abc", "ABD"), NSOrderedAscending);
    // Case folding expands ß to ss, so the strings compare equal despite their different lengths.
    EXPECT_EQ(caseInsensitiveCompare("Straße", "STRASSE"), NSOrderedSame);
    EXPECT_EQ(caseInsensitiveCompare("HeLLo", "hello"), NSOrderedSame);
    // Without options the comparison is case-sensitive by code unit, so 'a' sorts after 'B'.
    EXPECT_EQ(compare("a", "B"), NSOrderedDescending);
    EXPECT_EQ(compare("ab", "abc"), NSOrderedAscending);
    // A numeric search compares digit runs as numbers, putting 10 after 9.
    EXPECT_EQ(compare("file10", "file9", NSNumericSearch), NSOrderedDescending);
    EXPECT_TRUE(hasPrefix("http://x", "http"));
    EXPECT_FALSE(hasPrefix("abc", ""));  // the platform answers NO for an empty prefix
    EXPECT_TRUE(hasSuffix("a.png", ".png"));

    // Only spaces and tabs are trimmed here, so the trailing newline survives.
    EXPECT_EQ(trimWhitespace(" \t hi \n"), "hi \n");
    // This variant also strips CR, LF and the ideographic space U+3000.
    EXPECT_EQ(trimWhitespaceAndNewlines(" \t hi \r\n\u3000"), "hi");
    EXPECT_EQ(stringByTrimmingCharactersInSet("--a-b--", NSCharacterSet::characterSetWithCharactersInString("-")),
              "a-b");

    using V = std::vector<std::string>;
    // Adjacent separators yield an empty component; an empty input gives one empty piece and a
    // lone separator gives two.
    EXPECT_EQ(componentsSeparatedByString("a,,b", ","), (V{"a", "", "b"}));
    EXPECT_EQ(componentsSeparatedByString("", ","), (V{""}));
    EXPECT_EQ(componentsSeparatedByString(",", ","), (V{"", ""}));
    EXPECT_EQ(componentsSeparatedByString("a::b", "::"), (V{"a", "b"}));
    EXPECT_EQ(componentsSeparatedByCharactersInSet("a b\nc", NSCharacterSet::whitespaceAndNewlineCharacterSet()),
              (V{"a", "b", "c"}));
    // Empty parts are kept, which produces back-to-back separators.
    EXPECT_EQ(componentsJoinedByString({"a", "", "b"}, "<br>"), "a<br><br>b");
    EXPECT_EQ(stringByReplacingOccurrencesOfString("aXbXc", "X", "--"), "a--b--c");
    // With a case-insensitive search, both X and x match and are removed.
    EXPECT_EQ(stringByReplacingOccurrencesOfString("aXbxc", "x", "", NSCaseInsensitiveSearch), "abc");
    // Uppercasing expands ß to SS and keeps the accent on É.
    EXPECT_EQ(uppercaseString("straße é"), "STRASSE É");
    EXPECT_EQ(lowercaseString("ÀB"), "àb");
    EXPECT_EQ(capitalizedString("hello wORLD"), "Hello World");
}

TEST(ValuesString, DecodingFailsOnInvalidBytes) {
    struct Case { std::string bytes; NSStringEncoding enc; std::optional<std::string> text; };
    const Case cases[] = {
        {"h\xC3\xA9", NSUTF8StringEncoding, "hé"},
        {"\xFF", NSUTF8StringEncoding, std::nullopt},
        {"\xC0\xAF", NSUTF8StringEncoding, std::nullopt},          // overlong
        {"\xED\xA0\x80", NSUTF8StringEncoding, std::nullopt},      // encoded surrogate
        {"\xE4\xB8", NSUTF8StringEncoding, std::nullopt},          // cut short
        {"\xF4\x90\x80\x80", NSUTF8StringEncoding, std::nullopt},  // beyond U+10FFFF
        {"\xE9t\xE9", NSISOLatin1StringEncoding, "été"},
        {"\x80", NSASCIIStringEncoding, std::nullopt},
        {"\xD6\xD0\xCE\xC4", NSGBKStringEncoding, "中文"},
        {"\xD6", NSGBKStringEncoding, std::nullopt},
        {std::string("\xFF\xFE" "A\0", 4), NSUnicodeStringEncoding, "A"},
        {std::string("\x00\xD8", 2), NSUTF16LittleEndianStringEncoding, std::nullopt},  // lone surrogate
    };
    // Invalid, overlong, surrogate, truncated or out-of-range byte sequences give no string at
    // all.
    for (const auto& c : cases) EXPECT_EQ(stringWithBytes(c.bytes, c.enc), c.text) << c.bytes;

    // Latin-1 encodes é as one byte; the next two inputs cannot be represented, so they yield
    // nothing.
    EXPECT_EQ(dataUsingEncoding("é", NSISOLatin1StringEncoding), (Bytes{0xE9}));
    EXPECT_FALSE(dataUsingEncoding("é", NSASCIIStringEncoding));
    EXPECT_FALSE(dataUsingEncoding("中", NSISOLatin1StringEncoding));
    EXPECT_EQ(dataUsingEncoding("中文", NSGBKStringEncoding), (Bytes{0xD6, 0xD0, 0xCE, 0xC4}));
    // Two three-byte UTF-8 characters plus one ASCII byte give 7.
    EXPECT_EQ(lengthOfBytesUsingEncoding("中文a", NSUTF8StringEncoding), 7u);
    // An encoding that cannot represent the text reports a length of zero.
    EXPECT_EQ(lengthOfBytesUsingEncoding("中", NSASCIIStringEncoding), 0u);
}

TEST(ValuesString, CharsetNames) {
    struct Case { const char* name; std::optional<NSStringEncoding> enc; };
    const Case cases[] = {
        {"utf-8", NSUTF8StringEncoding}, {"UTF8", NSUTF8StringEncoding},
        {"ISO-8859-1", NSISOLatin1StringEncoding}, {"latin1", NSISOLatin1StringEncoding},
        {"us-ascii", NSASCIIStringEncoding}, {"GBK", NSGBKStringEncoding},
        {"gb18030", NSGB18030StringEncoding}, {"Big5", NSBig5StringEncoding},
        {"no-such-charset", std::nullopt}, {"", std::nullopt},
    };
    // Lookup ignores case and accepts aliases such as UTF8 and latin1; unknown and empty names
    // give nothing.
    for (const auto& c : cases) EXPECT_EQ(encodingForIANACharSetName(c.name), c.enc) << c.name;
    EXPECT_EQ(IANACharSetNameOfEncoding(NSUTF8StringEncoding), "utf-8");
    EXPECT_EQ(IANACharSetNameOfEncoding(NSISOLatin1StringEncoding), "iso-8859-1");
    // A number the table does not know has no name.
    EXPECT_FALSE(IANACharSetNameOfEncoding(0x12345));

    // A charset outside the fixed list gets a stable number that converts both ways.
    auto koi = encodingForIANACharSetName("KOI8-R");
    ASSERT_TRUE(koi);
    // The assigned number is the same whichever case the name uses, and it maps back to the
    // lowercase name.
    EXPECT_EQ(encodingForIANACharSetName("koi8-r"), koi);
    EXPECT_EQ(IANACharSetNameOfEncoding(*koi), "koi8-r");
    EXPECT_EQ(stringWithBytes("\xF0", *koi), "П");
}

TEST(ValuesString, PercentEscaping) {
    // This form leaves the delimiters #, ? and = alone but escapes the space, the percent sign,
    // the quote and the UTF-8 bytes of 中.
    EXPECT_EQ(stringByAddingPercentEscapesUsingEncoding("a b#c?d=中%\"", NSUTF8StringEncoding),
              "a%20b#c?d=%E4%B8%AD%25%22");
    // The third argument forces escaping of reserved characters, including ~ and /.
    EXPECT_EQ(percentEscapeString("a&b=c d/é~", "", "!*'();:@&=+$,/?%#[]~", NSUTF8StringEncoding),
              "a%26b%3Dc%20d%2F%C3%A9%7E");
    // The second argument lists characters to leave unescaped, so the space stays.
    EXPECT_EQ(percentEscapeString("a b", " ", "", NSUTF8StringEncoding), "a b");
    EXPECT_EQ(stringByAddingPercentEscapesUsingEncoding("é", NSISOLatin1StringEncoding), "%E9");
    EXPECT_FALSE(stringByAddingPercentEscapesUsingEncoding("中", NSISOLatin1StringEncoding));
    // The path set keeps / but escapes ? and the space.
    EXPECT_EQ(stringByAddingPercentEncodingWithAllowedCharacters("a/b?c d", NSCharacterSet::URLPathAllowedCharacterSet()),
              "a/b%3Fc%20d");
    // Query escaping turns + into %2B so it is not read back as a space, and it keeps ~.
    EXPECT_EQ(queryComponentEscape("a+b c~&="), "a%2Bb%20c~%26%3D");

    struct Case { const char* in; std::optional<std::string> out; };
    const Case cases[] = {
        {"%E4%b8%AD+x", "中+x"}, {"plain", "plain"}, {"%zz", std::nullopt},
        {"%E4%B8", std::nullopt}, {"100%", std::nullopt}, {"%4", std::nullopt},
    };
    // Decoding accepts mixed-case hex and leaves + alone; a bad hex digit, an incomplete UTF-8
    // sequence, a trailing % or a single digit each give no result.
    for (const auto& c : cases)
        EXPECT_EQ(stringByReplacingPercentEscapesUsingEncoding(c.in, NSUTF8StringEncoding), c.out) << c.in;
    // Escapes decode through the given encoding, so %E9 becomes é in Latin-1.
    EXPECT_EQ(stringByReplacingPercentEscapesUsingEncoding("%E9", NSISOLatin1StringEncoding), "é");
}

TEST(ValuesString, Pinyin) {
    // Hanzi become spaced pinyin with tone marks; passing true strips the marks.
    EXPECT_EQ(transliterateToLatin("浦东"), "pǔ dōng");
    EXPECT_EQ(transliterateToLatin("浦东", true), "pu dong");
    EXPECT_EQ(stringByStrippingDiacritics("Ünïcödé"), "Unicode");
    EXPECT_EQ(transliterateToLatin("abc"), "abc");
}

// Overrides description so that %@ prints a known marker.
struct Described : NSObject {
    std::string description() const override { return "<Described>"; }
};

TEST(ValuesString, FormatRules) {
    // An empty optional and a null shared_ptr both print as (null) under %@.
    std::optional<std::string> nil;
    std::shared_ptr<Described> none;
    std::shared_ptr<Described> obj = std::make_shared<Described>();
    struct Case { std::string got, want; };
    // %.0f rounds halves to even, giving 2 and 4. %d keeps the low 32 bits of 4294967297 = 2^32+1,
    // giving 1. A width of INT_MIN is capped at 100000 characters. With %lld, 1e30 saturates, NaN
    // gives 0 and 2.9 truncates to 2. Value(2.25) under %.1f also rounds to even.
    const Case cases[] = {
        {stringWithFormat("%@", nil), "(null)"},
        {stringWithFormat("%@|%@", none, obj), "(null)|<Described>"},
        {stringWithFormat("%d", 42), "42"},
        {stringWithFormat("%d", -7), "-7"},
        {stringWithFormat("%i%%", 5), "5%"},
        {stringWithFormat("%f", 1.5), "1.500000"},
        {stringWithFormat("%.0f", 2.5), "2"},
        {stringWithFormat("%.0f", 3.5), "4"},
        {stringWithFormat("%.2f", 3.14159), "3.14"},
        {stringWithFormat("%g", 31.2304), "31.2304"},
        {stringWithFormat("%g", 121.4737), "121.474"},
        {stringWithFormat("%g", 1e-5), "1e-05"},
        {stringWithFormat("%e", 1234.5), "1.234500e+03"},
        {stringWithFormat("%llu", 18446744073709551615ULL), "18446744073709551615"},
        {stringWithFormat("%lld", -9223372036854775807LL - 1), "-9223372036854775808"},
        {stringWithFormat("%d", 4294967297LL), "1"},          // plain %d takes 32 bits
        {stringWithFormat("%ld", 4294967297LL), "4294967297"},
        {stringWithFormat("%u", -1), "4294967295"},
        {stringWithFormat("%lu", std::size_t(7)), "7"},
        {stringWithFormat("%x/%X/%02X", 255, 255, 10), "ff/FF/0A"},
        {stringWithFormat("[%5d][%-5d][%05d][%+d]", 42, 42, 42, 42), "[   42][42   ][00042][+42]"},
        {stringWithFormat("[%*d]", 4, 7), "[   7]"},
        {stringWithFormat("[%*d]", -3, 7), "[7  ]"},
        {std::to_string(stringWithFormat("%*d", INT_MIN, 7).size()), "100000"},  // widths are bounded
        {stringWithFormat("%lld|%lld|%d", 1e30, std::nan(""), 2.9), "9223372036854775807|0|2"},
        {stringWithFormat("%c%c", 'o', 'k'), "ok"},
        {stringWithFormat("%s|%s", "c text", std::string("std")), "c text|std"},
        {stringWithFormat("%@", std::string("100%d")), "100%d"},   // arguments are never formats
        {stringWithFormat("%@=%@", "k", 5), "k=5"},
        {stringWithFormat("%@ %d %.1f", Value(7), Value(7), Value(2.25)), "7 7 2.2"},
        {stringWithFormat("%@", Value::array({1, "a b"})), "(\n    1,\n    \"a b\"\n)"},
        {stringWithFormat("%2$@-%1$@", "a", "b"), "b-a"},
        {stringWithFormat("%d %@", 1), "1 (null)"},            // missing argument
        {stringWithFormat("100%"), "100%"},
        {stringWithFormat("%k", 1), "%k"},
        {stringWithFormat("%d-%d-%d", 2014, 3, 7), "2014-3-7"},
        {stringWithFormat("%@%@", "最后更新: ", "05-31"), "最后更新: 05-31"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want);

    // snprintf gives the reference %p text for the same object.
    char addr[32];
    std::snprintf(addr, sizeof addr, "%p", static_cast<const void*>(obj.get()));
    // %p prints the same address for a shared_ptr as for its raw pointer, and %@ of a raw pointer
    // uses description.
    EXPECT_EQ(stringWithFormat("%@ %p", obj->className(), obj), std::string("Described ") + addr);
    EXPECT_EQ(stringWithFormat("%@ %p", obj->className(), obj.get()), std::string("Described ") + addr);
    EXPECT_EQ(stringWithFormat("%@", obj.get()), "<Described>");
}

TEST(ValuesString, LogSinkCapturesLines) {
    std::vector<std::string> lines;
    // setLogSink returns the previous sink, which is restored below so that later tests log
    // normally.
    LogSink old = setLogSink([&](const std::string& s) { lines.push_back(s); });
    // NSLog formats its arguments, while NSLogText passes its text through untouched.
    NSLog("error opening!: %d", 14);
    NSLogText("%d stays as is");
    LogSink mine = setLogSink(old);
    // The sink handed back when restoring is the lambda installed above.
    EXPECT_TRUE(mine);
    EXPECT_EQ(lines, (std::vector<std::string>{"error opening!: 14", "%d stays as is"}));
}

}  // namespace
