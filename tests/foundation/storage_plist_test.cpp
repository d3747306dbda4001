// XML property lists: every type round-trips; malformed or unsafe input fails cleanly.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/PropertyList.h"
#include "tests/foundation/storage_support.h"

namespace {

// Builds a dictionary with one entry for each kind and edge case: markup characters and emoji in
// text, empty text, the largest signed and unsigned 64-bit integers, a tiny real, both BOOLs,
// whole and negative fractional dates, data containing markup bytes, empty data, nested and empty
// containers, and an empty key. The round-trip, file and binary tests all share it.
Value everyType() {
    ValueDictionary d;
    d.set("text", Value("岚屿 <&> \"q\" 'a'\r\n\ttab 😀"));
    d.set("empty text", Value(""));
    d.set("int", Value(-42));
    d.set("big", Value(9223372036854775807LL));
    // This value is above the signed 64-bit range, so it checks that the unsigned kind is kept.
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
    // On failure the reason is put into error, which the assertion message prints.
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
    // Keys come back in insertion order, not sorted.
    EXPECT_EQ(back->asDictionary()->keys(), original.asDictionary()->keys());  // order kept

    // Exact decimals without a fraction are integers; others reals.
    auto decimals = propertyListFromXML(*propertyListToXML(Value::array({*Value::decimal("12"), *Value::decimal("0.5")})));
    ASSERT_TRUE(decimals);
    EXPECT_NE(propertyListToXML(*Value::decimal("12"))->find("<integer>12</integer>"), std::string::npos);
    EXPECT_EQ((*decimals)[1].doubleValue(), 0.5);

    // NaN never equals itself, so the round trip is checked with isnan rather than ==.
    auto nan = propertyListFromXML(*propertyListToXML(Value(std::nan(""))));
    ASSERT_TRUE(nan);
    EXPECT_TRUE(std::isnan(nan->doubleValue()));
}

// Covers these accepted spellings: hex with surrounding spaces (0x10 reads as 16), a real with an
// exponent, a leading zero read as decimal (010 reads as 10, not 8), base64 split over lines with
// whitespace, and CDATA text taken as written.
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

// Every input must fail, and each must also give a non-empty reason.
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
    // The error string is fresh for each case, so a reason left over from an earlier case cannot
    // satisfy the check.
    for (const char* text : cases) {
        std::string error;
        EXPECT_FALSE(propertyListFromXML(text, &error)) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
}

// Each of these is refused both by isPropertyList and by the writer, and the writer gives a
// reason: a null, a null inside an array, an arbitrary object, a control character in text,
// invalid UTF-8, and a control character in a key.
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

using StoragePropertyListFiles = TempHomeTest;

TEST_F(StoragePropertyListFiles, WriteAndRead) {
    const std::string folder = scratch("plist");
    const std::string dictPath = folder + "/d.plist";
    ASSERT_TRUE(writePropertyListToFile(everyType(), dictPath, true));
    auto dict = dictionaryWithContentsOfFile(dictPath);
    ASSERT_TRUE(dict);
    EXPECT_EQ(Value(*dict), everyType());
    std::string error;
    // A file holding a dictionary does not read as an array, and the error says why.
    EXPECT_FALSE(arrayWithContentsOfFile(dictPath, &error));
    EXPECT_FALSE(error.empty());

    ASSERT_TRUE(writePropertyListToFile(Value::array({Value("a")}), folder + "/a.plist", false));
    EXPECT_EQ(arrayWithContentsOfFile(folder + "/a.plist")->size(), 1u);

    // A refused value leaves the earlier file as it was.
    EXPECT_FALSE(writePropertyListToFile(Value::array({Value()}), dictPath, true));
    EXPECT_TRUE(dictionaryWithContentsOfFile(dictPath));
    EXPECT_FALSE(dictionaryWithContentsOfFile(folder + "/missing.plist"));

    // The default format written by the serializer must read back equal.
    auto data = NSPropertyListSerialization::dataWithPropertyList(everyType());
    ASSERT_TRUE(data);
    EXPECT_EQ(*NSPropertyListSerialization::propertyListWithData(*data), everyType());
}

namespace {

// A binary property list from raw object bytes: offsets of each object, top object 0.
Bytes binaryPlist(const std::vector<Bytes>& objects) {
    // The file starts with the bplist00 header. The objects follow in order, then a one-byte
    // offset for each, then the 32-byte trailer. The top object index, bytes 16 to 23, stays zero.
    // Because offsets are single bytes, the objects must end within the first 256 bytes.
    Bytes out{'b', 'p', 'l', 'i', 's', 't', '0', '0'};
    std::vector<std::uint8_t> offsets;
    for (const Bytes& o : objects) {
        offsets.push_back(std::uint8_t(out.size()));
        out.insert(out.end(), o.begin(), o.end());
    }
    std::uint8_t table = std::uint8_t(out.size());
    out.insert(out.end(), offsets.begin(), offsets.end());
    Bytes trailer(32, 0);
    trailer[6] = 1;  // offset size
    trailer[7] = 1;  // reference size
    // The object count and the table offset fill only the low byte of their 8-byte big-endian
    // fields, which fits the small inputs used here.
    trailer[15] = std::uint8_t(objects.size());
    trailer[31] = table;
    out.insert(out.end(), trailer.begin(), trailer.end());
    return out;
}

}  // namespace

// Dates both forms hold: the years 1 to 9999, the ones the XML form's four digits can write.
TEST(StoragePropertyList, DatesOutsideTheYearsOneTo9999AreRefused) {
    auto binaryDate = [](double sinceEpoch) {
        double d = sinceEpoch - 978307200.0;   // the binary form counts from 2001
        std::uint64_t bits;
        std::memcpy(&bits, &d, 8);
        Bytes object{0x33};
        // The real is written big-endian, most significant byte first.
        for (int shift = 56; shift >= 0; shift -= 8) object.push_back(std::uint8_t(bits >> shift));
        return binaryPlist({object});
    };
    // Infinities, NaN and huge values sit alongside the exact first value past each end of the
    // range.
    const double outside[] = {1e300, -1e300, std::nan(""), INFINITY, -INFINITY,
                              253402300800.0,    // 10000-01-01T00:00:00Z
                              -62135596800.5};   // half a second before the year 1
    for (double t : outside) {
        SCOPED_TRACE(t);
        const Value v = Value::array({Value::date(t)});
        EXPECT_FALSE(isPropertyList(v));
        EXPECT_FALSE(NSPropertyListSerialization::dataWithPropertyList(v, NSPropertyListXMLFormat_v1_0));
        EXPECT_FALSE(NSPropertyListSerialization::dataWithPropertyList(v, NSPropertyListBinaryFormat_v1_0));
        std::string error;
        // The binary reader refuses the same dates, so neither form can bring such a date in.
        EXPECT_FALSE(NSPropertyListSerialization::propertyListWithData(binaryDate(t), &error));
        EXPECT_FALSE(error.empty());
    }
    // Year 0000, a leap second and a five-digit year are all refused by the XML reader.
    for (const char* text : {"0000-12-31T00:00:00Z", "9999-12-31T23:59:60Z", "10000-01-01T00:00:00Z"}) {
        const std::string xml = std::string("<plist><date>") + text + "</date></plist>";
        EXPECT_FALSE(propertyListFromXML(xml)) << text;
    }
    // The first and the last second round-trip in both forms.
    for (double t : {-62135596800.0, 253402300799.5}) {
        const Value v = Value::array({Value::date(t)});
        for (auto format : {NSPropertyListXMLFormat_v1_0, NSPropertyListBinaryFormat_v1_0}) {
            auto data = NSPropertyListSerialization::dataWithPropertyList(v, format);
            ASSERT_TRUE(data) << t;
            EXPECT_EQ(NSPropertyListSerialization::propertyListWithData(*data), v) << t;
        }
    }
    // Writing the first second must give the same XML as reading and rewriting its text form.
    EXPECT_EQ(*propertyListToXML(Value::date(-62135596800.0)),
              *propertyListToXML(*propertyListFromXML("<plist><date>0001-01-01T00:00:00Z</date></plist>")));
}

TEST(StoragePropertyList, BinaryFormRoundTripsAndRefusesDamage) {
    Value v = everyType();
    // Control characters are refused in the XML form but accepted here.
    v.set("control characters", Value("bell\x07 and \x01"));  // fine in the binary form
    ValueArray many;
    // 300 objects are more than one byte can index, so object references must be wider than one
    // byte.
    for (int i = 0; i < 300; ++i) many.push_back(Value("item " + std::to_string(i) + " 项"));  // wide references
    v.set("many", Value(std::move(many)));
    // A 70000-character text needs a length wider than 16 bits.
    v.set("long text", Value(std::string(70000, 'z')));
    // This value is below the 32-bit range, so it checks the wide signed integer encoding.
    v.set("negative", Value(-5000000000LL));
    std::string error;
    auto data = NSPropertyListSerialization::dataWithPropertyList(v, NSPropertyListBinaryFormat_v1_0, &error);
    ASSERT_TRUE(data) << error;
    EXPECT_EQ(std::string(data->begin(), data->begin() + 8), "bplist00");
    auto back = NSPropertyListSerialization::propertyListWithData(*data, &error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(*back, v);
    EXPECT_TRUE((*back)["yes"].isBool());
    EXPECT_EQ((*back)["unsigned max"].unsignedLongLongValue(), 18446744073709551615ULL);

    // A null is refused in the binary form too.
    EXPECT_FALSE(NSPropertyListSerialization::dataWithPropertyList(Value::array({Value()}),
                                                                   NSPropertyListBinaryFormat_v1_0));

    // The chain: each array refers twice to the next, which would expand to 2^40 items.
    std::vector<Bytes> chain;
    // 40 arrays of two references each, all pointing to the next array, end in a one-character
    // text. The reader must refuse this chain.
    for (int i = 0; i < 40; ++i) chain.push_back({0xA2, std::uint8_t(i + 1), std::uint8_t(i + 1)});
    chain.push_back({0x51, 'x'});
    std::vector<Bytes> damaged[] = {
        {{0xA1, 0x00}},             // an array holding itself
        {{0xA1, 0x05}},             // a reference past the objects
        {{0x5F, 0x10, 0xFF, 'a'}},  // a length past the end
        {{0xD1, 0x01, 0x01}, {0x10, 0x01}},  // a key that is not a text
        {{0x62, 0xD8, 0x00, 0x00, 0x41}},    // a lone surrogate
        {{0x77}},                   // an unknown marker
        chain,
    };
    for (const auto& objects : damaged) {
        error.clear();
        EXPECT_FALSE(NSPropertyListSerialization::propertyListWithData(binaryPlist(objects), &error));
        EXPECT_FALSE(error.empty());
    }
    // Cut in half, the file loses its offset table and trailer.
    Bytes truncated(data->begin(), data->begin() + std::ptrdiff_t(data->size() / 2));
    EXPECT_FALSE(NSPropertyListSerialization::propertyListWithData(truncated));
    Bytes header{'b', 'p', 'l', 'i', 's', 't', '0', '0'};
    EXPECT_FALSE(NSPropertyListSerialization::propertyListWithData(header));
    // A minimal valid file reads back, so the damaged cases fail because of their damage, not
    // because of the builder's framing.
    EXPECT_EQ(*NSPropertyListSerialization::propertyListWithData(binaryPlist({{0x51, 'x'}})), Value("x"));
}
