// XML property lists: every type round-trips; malformed or unsafe input fails cleanly.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/PropertyList.h"
#include "tests/foundation/storage_support.h"

namespace {

Value everyType() {
    ValueDictionary d;
    d.set("text", Value("岚屿 <&> \"q\" 'a'\r\n\ttab 😀"));
    d.set("empty text", Value(""));
    d.set("int", Value(-42));
    d.set("big", Value(9223372036854775807LL));
    d.set("unsigned max", Value(18446744073709551615ULL));
    d.set("real", Value(3.25));
    d.set("tiny", Value(1e-300));
    d.set("yes", Value(true));
    d.set("no", Value(false));
    d.set("date", Value::date(1700000000));
    d.set("fractional date", Value::date(-12.5));
    d.set("data", Value::data(Bytes{0, 1, 2, 0xFE, 0xFF, '<', '&'}));
    d.set("long data", Value::data(Bytes(200, 0x5A)));
    d.set("empty data", Value::data({}));
    d.set("list", Value::array({Value(1), Value("two"), Value::array({}), Value(ValueDictionary{})}));
    d.set("nested", Value::dictionary({{"inner", Value::dictionary({{"k", Value(2.5)}})}}));
    d.set("", Value("empty key"));
    return Value(std::move(d));
}

}  // namespace

TEST(StoragePropertyList, EveryTypeRoundTrips) {
    const Value original = everyType();
    std::string error;
    auto xml = propertyListToXML(original, &error);
    ASSERT_TRUE(xml) << error;
    auto back = propertyListFromXML(*xml, &error);
    ASSERT_TRUE(back) << error << "\n" << *xml;
    EXPECT_EQ(*back, original) << *xml;
    // Kinds survive, not only values: BOOLs stay BOOLs, integers stay integers.
    EXPECT_TRUE((*back)["yes"].isBool());
    EXPECT_FALSE((*back)["int"].isBool());
    EXPECT_EQ((*back)["unsigned max"].unsignedLongLongValue(), 18446744073709551615ULL);
    EXPECT_EQ((*back)["text"].stringValue(), original["text"].stringValue());
    EXPECT_EQ(back->asDictionary()->keys(), original.asDictionary()->keys());  // order kept

    // Exact decimals without a fraction are integers; others reals.
    auto decimals = propertyListFromXML(*propertyListToXML(Value::array({*Value::decimal("12"), *Value::decimal("0.5")})));
    ASSERT_TRUE(decimals);
    EXPECT_NE(propertyListToXML(*Value::decimal("12"))->find("<integer>12</integer>"), std::string::npos);
    EXPECT_EQ((*decimals)[1].doubleValue(), 0.5);

    auto nan = propertyListFromXML(*propertyListToXML(Value(std::nan(""))));
    ASSERT_TRUE(nan);
    EXPECT_TRUE(std::isnan(nan->doubleValue()));
}

TEST(StoragePropertyList, ReadsCommonSpellings) {
    auto v = propertyListFromXML(
        "<?xml version=\"1.0\"?>\n<!DOCTYPE plist>\n<plist version=\"1.0\"><!-- note -->\n"
        "<dict><key>a</key><integer> 0x10 </integer><key>b</key><real>1e3</real>"
        "<key>leading zero</key><integer>010</integer><key>c</key><data>\n  AAEC\n  /w==\n</data><key>d</key><string><![CDATA[<raw>]]></string></dict></plist>");
    ASSERT_TRUE(v);
    EXPECT_EQ((*v)["a"].intValue(), 16);
    EXPECT_EQ((*v)["b"].doubleValue(), 1000);
    EXPECT_EQ((*v)["leading zero"].intValue(), 10);
    EXPECT_EQ(*(*v)["c"].asData(), (Bytes{0, 1, 2, 0xFF}));
    EXPECT_EQ((*v)["d"].stringValue(), "<raw>");
}

TEST(StoragePropertyList, MalformedInputFailsWithAReason) {
    const char* cases[] = {
        "",
        "not xml at all",
        "<plist><dict><key>a</key><string>x</string>",                  // truncated
        "<other><string>x</string></other>",                             // not a property list
        "<plist></plist>",                                               // no value
        "<plist><string>a</string><string>b</string></plist>",           // two values
        "<plist><dict><key>a</key></dict></plist>",                      // key without value
        "<plist><dict><string>a</string><string>b</string></dict></plist>",
        "<plist><integer>12x</integer></plist>",
        "<plist><integer>99999999999999999999</integer></plist>",
        "<plist><real>fast</real></plist>",
        "<plist><date>2026-13-01T00:00:00Z</date></plist>",
        "<plist><date>yesterday</date></plist>",
        "<plist><data>!!!!</data></plist>",
        "<plist><blob/></plist>",
        "<plist><array>loose text<string>a</string></array></plist>",
        // Entity tricks: nothing is expanded or fetched.
        "<!DOCTYPE plist [<!ENTITY x \"boom\">]><plist><string>&x;</string></plist>",
        "<!DOCTYPE plist [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><plist><string>&x;</string></plist>",
    };
    for (const char* text : cases) {
        std::string error;
        EXPECT_FALSE(propertyListFromXML(text, &error)) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
}

TEST(StoragePropertyList, RefusesValuesItCannotHold) {
    const Value cases[] = {
        Value(),
        Value::array({Value(1), Value()}),
        Value(std::make_shared<NSObject>()),
        Value("bell\x07"),
        Value(std::string("bad \xC3\x28 utf8")),
        Value::dictionary({{"key\x01", Value(1)}}),
    };
    for (const Value& v : cases) {
        std::string error;
        EXPECT_FALSE(isPropertyList(v));
        EXPECT_FALSE(propertyListToXML(v, &error));
        EXPECT_FALSE(error.empty());
    }
}

TEST_F(TempHomeTest, PropertyListFiles) {
    const std::string folder = scratch("plist");
    const std::string dictPath = folder + "/d.plist";
    ASSERT_TRUE(writePropertyListToFile(everyType(), dictPath, true));
    auto dict = dictionaryWithContentsOfFile(dictPath);
    ASSERT_TRUE(dict);
    EXPECT_EQ(Value(*dict), everyType());
    std::string error;
    EXPECT_FALSE(arrayWithContentsOfFile(dictPath, &error));
    EXPECT_FALSE(error.empty());

    ASSERT_TRUE(writePropertyListToFile(Value::array({Value("a")}), folder + "/a.plist", false));
    EXPECT_EQ(arrayWithContentsOfFile(folder + "/a.plist")->size(), 1u);

    // A refused value leaves the earlier file as it was.
    EXPECT_FALSE(writePropertyListToFile(Value::array({Value()}), dictPath, true));
    EXPECT_TRUE(dictionaryWithContentsOfFile(dictPath));
    EXPECT_FALSE(dictionaryWithContentsOfFile(folder + "/missing.plist"));

    auto data = NSPropertyListSerialization::dataWithPropertyList(everyType());
    ASSERT_TRUE(data);
    EXPECT_EQ(*NSPropertyListSerialization::propertyListWithData(*data), everyType());
}
