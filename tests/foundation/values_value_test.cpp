#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/foundation/NSString.h"
#include "platform/foundation/Value.h"

namespace {

TEST(ValuesValue, TextConversionsFollowLeadingNumber) {
    struct Case { const char* text; int i; double d; bool b; };
    const Case cases[] = {
        {"12abc", 12, 12, true},     {"abc", 0, 0, false},       {"  -5", -5, -5, true},
        {"3.9", 3, 3.9, true},       {"1e3", 1, 1000, true},     {"", 0, 0, false},
        {"YES", 0, 0, true},         {"yes", 0, 0, true},        {"true", 0, 0, true},
        {"no", 0, 0, false},         {"0", 0, 0, false},         {"007", 7, 7, true},
        {"-1", -1, -1, true},        {"+0.5", 0, 0.5, false},    {"99999999999", 2147483647, 99999999999.0, true},
    };
    for (const auto& c : cases) {
        Value v(c.text);
        EXPECT_EQ(v.intValue(), c.i) << c.text;
        EXPECT_DOUBLE_EQ(v.doubleValue(), c.d) << c.text;
        EXPECT_EQ(v.boolValue(), c.b) << c.text;
    }
}

TEST(ValuesValue, NumberConversions) {
    EXPECT_EQ(Value(3.7).intValue(), 3);
    EXPECT_EQ(Value(-3.7).intValue(), -3);
    EXPECT_TRUE(Value(0.5).boolValue());
    EXPECT_FALSE(Value(0).boolValue());
    EXPECT_EQ(Value(true).intValue(), 1);
    EXPECT_EQ(Value(true).stringValue(), "1");
    EXPECT_EQ(Value(2.5).stringValue(), "2.5");
    EXPECT_EQ(Value(0.1).stringValue(), "0.1");
    EXPECT_EQ(Value(3.14f).stringValue(), "3.14");
    EXPECT_EQ(Value(18446744073709551615ULL).stringValue(), "18446744073709551615");
    EXPECT_EQ(Value(18446744073709551615ULL).unsignedLongLongValue(), 18446744073709551615ULL);
    // Non-numbers convert to nothing.
    EXPECT_EQ(Value::array({1, 2}).intValue(), 0);
    EXPECT_FALSE(Value().boolValue());
}

// Reals print with the fewest digits that read back, in plain notation up to 16 digits before the
// point and exponent form beyond, the same through stringValue, "%@" and the JSON writer.
TEST(ValuesValue, RealsPrintShortestPlainWhereThePlatformDoes) {
    struct Case { double d; const char* text; };
    const Case cases[] = {
        {100.0, "100"}, {120.0, "120"}, {1500.0, "1500"}, {-1500.0, "-1500"}, {0.0, "0"}, {-0.0, "-0"},
        {2.5, "2.5"}, {0.1, "0.1"}, {1.0 / 3, "0.3333333333333333"}, {0.0001, "0.0001"},
        {0.00001, "1e-05"}, {0.000015, "1.5e-05"}, {123456.789, "123456.789"},
        {1e16, "10000000000000000"}, {1e17, "1e+17"}, {1e20, "1e+20"}, {1.5e300, "1.5e+300"},
        {9007199254740993.0, "9007199254740992"}, {5e-324, "5e-324"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Value(c.d).stringValue(), c.text);
        EXPECT_EQ(stringWithFormat("%@", Value(c.d)), c.text);
        EXPECT_EQ(std::strtod(c.text, nullptr), c.d);
    }
    struct FloatCase { float f; const char* text; };
    const FloatCase floats[] = {
        {100.0f, "100"}, {1500.0f, "1500"}, {3.14f, "3.14"}, {16777216.0f, "16777216"},
        {123456789.0f, "123456790"}, {1e9f, "1e+09"}, {0.00001f, "1e-05"},
    };
    for (const auto& c : floats) EXPECT_EQ(Value(c.f).stringValue(), c.text);
}

TEST(ValuesValue, ExactDecimalsKeepTheirDigits) {
    struct Case { const char* text; const char* canonical; };
    const Case cases[] = {
        {"12.50", "12.5"}, {"0.1", "0.1"}, {"1e2", "100"}, {"-0.000", "0"},
        {"123456789012345678901234567890", "123456789012345678901234567890"},
        {"0.30000000000000000001", "0.30000000000000000001"}, {"2.5E-3", "0.0025"},
    };
    for (const auto& c : cases) {
        auto v = Value::decimal(c.text);
        ASSERT_TRUE(v) << c.text;
        EXPECT_TRUE(v->isDecimal());
        EXPECT_EQ(v->stringValue(), c.canonical) << c.text;
    }
    for (const char* bad : {"", "-", "abc", "1e", "1.2.3", "1 "}) EXPECT_FALSE(Value::decimal(bad)) << bad;
    // Absurd exponents saturate, and the canonical text reads back to itself.
    for (const char* huge : {"9.09e9999999999990999999999133", "1e-99999999999999999999", "123e1000000000000015"}) {
        auto v = Value::decimal(huge);
        ASSERT_TRUE(v) << huge;
        auto again = Value::decimal(v->stringValue());
        ASSERT_TRUE(again) << v->stringValue();
        EXPECT_EQ(again->stringValue(), v->stringValue()) << huge;
    }
    EXPECT_EQ(*Value::decimal("1.0"), *Value::decimal("1"));
    EXPECT_EQ(*Value::decimal("1.0"), Value(1));
    EXPECT_NE(*Value::decimal("0.30000000000000000001"), *Value::decimal("0.3"));
    EXPECT_EQ(Value::decimal("42.9")->intValue(), 42);
}

TEST(ValuesValue, DeepEqualityAndCopy) {
    Value a = Value::dictionary({{"x", 1}, {"y", Value::array({"a", 2.0, true})}});
    Value b = Value::dictionary({{"y", Value::array({"a", 2, 1})}, {"x", 1.0}});
    EXPECT_EQ(a, b);  // order-free dictionaries, numbers and BOOLs by value
    EXPECT_NE(Value::array({1, 2}), Value::array({2, 1}));
    EXPECT_NE(Value("1"), Value(1));
    EXPECT_NE(Value(), Value(0));
    EXPECT_EQ(Value::data({1, 2}), Value::data({1, 2}));

    Value copy = a;
    copy.asDictionary()->get("y")->append("more");
    EXPECT_NE(copy, a);                 // the copy is deep
    EXPECT_EQ(a["y"].count(), 3u);
    EXPECT_TRUE(a["missing"]["deeper"][5].isNull());
}

TEST(ValuesValue, Description) {
    Value v = Value::dictionary({{"a", 1}, {"b c", "x y"}, {"list", Value::array({"w", Value::data({1, 2, 3, 4, 5})})}});
    EXPECT_EQ(v.description(),
              "{\n    a = 1;\n    \"b c\" = \"x y\";\n    list = (\n        w,\n        <01020304 05>\n    );\n}");
    EXPECT_EQ(Value("plain text").description(), "plain text");
    EXPECT_EQ(Value().description(), "<null>");
}

}  // namespace
