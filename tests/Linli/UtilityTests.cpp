// The client's toolbox: the signature, the two encodings, addresses, dates and the log mask.
#include <gtest/gtest.h>

#include "Class/Linli/LOUtility.h"
#include "platform/foundation/RunLoop.h"

TEST(LinliUtility, SignatureCoversTheSortedTextValuesAndTheSecret) {
    // Eight text parameters, including api_key, session_key and call_id, all of which go into the
    // signature.
    ValueDictionary params{{"v", Value("3.0")},           {"status", Value("hello")},   {"method", Value("status.set")},
                           {"xl_ss", Value("1")},          {"format", Value("json")},    {"session_key", Value("SK-1")},
                           {"call_id", Value("1700000000")}, {"api_key", Value("a118e1dba48f6cab2329983e5e792f5c")}};
    // The digest is compared against a fixed value, so any change to the ordering, joining or
    // hashing breaks this test.
    EXPECT_EQ(LOUtility::generateSig(params, "SECRET-1"), "6f18075e16892a3ded169b0457b5ee60");
    // A picture never enters the signature; names sort without regard to case.
    params.set("upload", Value(std::shared_ptr<NSObject>(std::make_shared<NSObject>())));
    EXPECT_EQ(LOUtility::generateSig(params, "SECRET-1"), "6f18075e16892a3ded169b0457b5ee60");
    ValueDictionary mixed{{"b", Value("2")}, {"A", Value("1")}};
    // The expected digest is computed over "A=1b=2S": each name=value pair is appended with no
    // separator, and the secret comes last before md5HexDigest.
    EXPECT_EQ(LOUtility::generateSig(mixed, "S"), LOUtility::md5HexDigest("A=1b=2S"));
}

TEST(LinliUtility, TheTwoEncodings) {
    // form is the expected output of encodeString and strict the expected output of strictEncode
    // for the same text.
    struct Case { std::string text, form, strict; };
    const Case cases[] = {
        {"a=b", "a%3Db", "a%3Db"},
        {"a b", "a%20b", "a%20b"},
        {"x&y+z,/:;?@", "x%26y%2Bz%2C%2F%3A%3B%3F%40", "x%26y%2Bz%2C%2F%3A%3B%3F%40"},
        {"-_.!~*'()$", "-_.!~*'()$", "-_.%21~%2A%27%28%29%24"},
        {"\t\n\"#<>", "%09%0A%22%23%3C%3E", "%09%0A%22%23%3C%3E"},
        {"邻", "%E9%82%BB", "%E9%82%BB"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LOUtility::encodeString(c.text), c.form) << c.text;
        EXPECT_EQ(LOUtility::strictEncode(c.text), c.strict) << c.text;
    }
}

TEST(LinliUtility, AddressesAndParameters) {
    // Pairs without exactly one '=' (c=1=2 and d) are dropped, and values are percent-decoded. The
    // repeated a keeps its first place among the keys but takes the last value, 3.
    auto p = LOUtility::parseURLParams("a=1&b=x%20y&c=1=2&d&a=3");
    EXPECT_EQ(p.keys(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(p.get("a")->stringValue(), "3");
    EXPECT_EQ(p.get("b")->stringValue(), "x y");

    ValueDictionary q{{"display", Value("touch")}, {"scope", Value("a,b")}};
    // A '?' is added, then the pairs in dictionary order, with values encoded so the comma becomes
    // %2C.
    EXPECT_EQ(LOUtility::generateURL("http://h/p", &q), "http://h/p?display=touch&scope=a%2Cb");
    ValueDictionary empty;
    // An empty dictionary still adds the '?', while nullptr leaves the address untouched.
    EXPECT_EQ(LOUtility::generateURL("http://h/p", &empty), "http://h/p?");
    EXPECT_EQ(LOUtility::generateURL("http://h/p", nullptr), "http://h/p");

    // The value is read from the fragment and decoded (%7C becomes |); a name that is absent gives
    // nullopt.
    EXPECT_EQ(LOUtility::getValueStringFromUrl("x#access_token=T%7C1&expires_in=5", "access_token"), std::optional<std::string>("T|1"));
    EXPECT_EQ(LOUtility::getValueStringFromUrl("x#a=1", "expires_in"), std::nullopt);
    // The id is the part after the '-' in the token; a token without that shape gives nullopt.
    EXPECT_EQ(LOUtility::userIdFromToken(std::string("580462|6.ab.2592000.17-428201")), std::optional<std::string>("428201"));
    EXPECT_EQ(LOUtility::userIdFromToken(std::string("ATTACKER")), std::nullopt);
}

TEST(LinliUtility, DatesFromExpiry) {
    // Pinning the clock at 1000 makes every derived expiry an exact number.
    Clock::useTestClock(1000);
    EXPECT_EQ(LOUtility::getDateFromString(Value()), std::nullopt);
    // "0" means no expiry, so the result is kDistantFuture. Any other value counts seconds from
    // now, whether it comes as text ("60" gives 1060) or as a number (30 gives 1030).
    EXPECT_EQ(LOUtility::getDateFromString(Value("0")), LOUtility::kDistantFuture);
    EXPECT_EQ(LOUtility::getDateFromString(Value("60")), 1060.0);
    EXPECT_EQ(LOUtility::getDateFromString(Value(30)), 1030.0);
    Clock::useRealClock();
}

TEST(LinliUtility, TheLogMaskHidesEverySecretValue) {
    const std::pair<std::string, std::string> cases[] = {
        {"http://g/cb#access_token=580462%7C6.ab-1&expires_in=5", "http://g/cb#access_token=******&expires_in=5"},
        {"{\"session_key\":\"SK-1\",\"session_secret\":\"abc\"}", "{\"session_key\":\"******\",\"session_secret\":\"******\"}"},
        {"sig=0123&app_encode=aa&fix_encode=bb&payResultEncode=cc&method=x",
         "sig=******&app_encode=******&fix_encode=******&payResultEncode=******&method=x"},
        {"design=1&xsig=2", "design=1&xsig=2"},
    };
    // Each listed name, in query or JSON form, has its value replaced by six stars. Names that
    // merely contain one of them, such as xsig and design, are left alone.
    for (const auto& [text, masked] : cases) EXPECT_EQ(LOUtility::maskSecrets(text), masked);
}
