// The JX decoder: what it accepts, what it refuses and with which message, where a refusal is
// reported, the limits that keep hostile input from taking the process down, and the codec's
// own collections.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "JXCodec/JSONDecoder.h"

namespace {

// Parsed pairs the decoded value with the error the decoder writes through its out-pointer, so
// each case can check both. message() yields an empty string when no error was set, so it can be
// streamed into failure output whether or not parsing failed.
struct Parsed {
    Value value;
    std::shared_ptr<NSError> error;
    std::string message() const { return error ? error->localizedDescription() : ""; }
};

// The text goes to the codec's one-shot entry point with the given option bits, and p.error is
// filled in place. It stays empty on success.
Parsed parse(const std::string& text, unsigned options = 0) {
    Parsed p;
    p.value = JXCodecDeserializing::objectFromJSONString(text, options, &p.error);
    return p;
}

// JXPlainValue turns the decoder's own collection objects into ordinary Value trees, so they
// compare with == against values built in the test. The error is dropped, so use plain only where
// the input is expected to parse.
Value plain(const std::string& text, unsigned options = 0) { return JXPlainValue(parse(text, options).value); }

// Duplicate keys keep the last value ("a" ends as 2). Whole non-negative numbers come back
// unsigned and negative ones signed. An escaped surrogate pair joins into a single character, and
// whitespace of all four kinds is skipped between any two tokens.
TEST(JXDecoder, AcceptsStrictTextsWithTheirValues) {
    struct Case { const char* text; Value expected; };
    const Case cases[] = {
        {"[]", Value(ValueArray{})},
        {" {} ", Value(ValueDictionary{})},
        {"[true,false,null]", Value::array({true, false, Value()})},
        {"[\"\",\"a\\\"\\\\\\/\\b\\f\\n\\r\\t\"]", Value::array({"", "a\"\\/\b\f\n\r\t"})},
        {"[\"\\u4e2d\\u6587\",\"岚屿\",\"\\ud83d\\ude00\"]", Value::array({"中文", "岚屿", "😀"})},
        {"{\"a\":1,\"a\":2}", Value::dictionary({{"a", Value(2ull)}})},
        {"[0,-1,1.5,-2.5e3,1E2]", Value::array({Value(0ull), Value(-1ll), 1.5, -2500.0, 100.0})},
        {"[18446744073709551615,-9223372036854775808]", Value::array({Value(18446744073709551615ull), Value(INT64_MIN)})},
        {"\r\n[\t{\"k\" : [ [ ] ] }\n]\r", Value::array({Value::dictionary({{"k", Value::array({Value(ValueArray{})})}})})},
    };
    // The error is checked before the value, so a refusal prints its message beside the text that
    // caused it.
    for (const auto& c : cases) {
        Parsed p = parse(c.text);
        EXPECT_FALSE(p.error) << c.text << ": " << p.message();
        EXPECT_EQ(JXPlainValue(p.value), c.expected) << c.text;
    }
    // the kinds of numbers: unsigned, signed, double; "-0" is a double minus zero
    Value numbers = plain("[1,-1,1.0,-0]");
    EXPECT_EQ(numbers[0].typeCode(), 'Q');
    EXPECT_EQ(numbers[1].typeCode(), 'q');
    EXPECT_EQ(numbers[2].typeCode(), 'd');
    // The sign bit is tested because -0.0 == 0.0 is true, so only signbit shows that the minus was
    // kept.
    EXPECT_TRUE(numbers[3].typeCode() == 'd' && std::signbit(numbers[3].doubleValue()));
}

TEST(JXDecoder, RefusesMalformedTextsWithExactMessages) {
    struct Case { std::string text; const char* message; unsigned options = 0; };
    // A lone scalar is refused because only '[' or '{' may open the text. "[] // c" counts as
    // trailing text because comments need JXParseOptionComments. 18446744073709551616 is one past
    // the largest unsigned 64-bit value, and -9223372036854775809 is one below INT64_MIN, so both
    // sit just outside the integer range. Messages are compared verbatim, punctuation included, so
    // any change to the decoder's wording fails these cases.
    const Case cases[] = {
        {"", "Reached the end of the buffer."},
        {"   ", "Reached the end of the buffer."},
        {"1", "Expected either '[' or '{'."},
        {"\"s\"", "Expected either '[' or '{'."},
        {"true", "Expected either '[' or '{'."},
        {"[1,]", "Expected a value, not ']"},
        {"{\"a\":1,}", "Unexpected '}'."},
        {"[,1]", "Unexpected ','."},
        {"{,}", "Unexpected ','."},
        {"{\"a\" 1}", "Expected ':'."},
        {"{\"a\":1 \"b\":2}", "Unexpected string."},
        {"{\"a\":1,2}", "Unexpected value."},
        {"{1:2}", "Expected a \"STRING\" or a '}', not '1'"},
        {"[1 2]", "Expected a comma or a ']', not '2'"},
        {"{\"a\":}", "Unexpected '}'."},
        {"[x]", "Unexpected token, wanted '{', '}', '[', ']', ',', ':', 'true', 'false', 'null', '\"STRING\"', 'NUMBER'."},
        {"[tru]", "Unexpected token, wanted '{', '}', '[', ']', ',', ':', 'true', 'false', 'null', '\"STRING\"', 'NUMBER'."},
        {"[01]", "Invalid number."},
        {"[1.]", "Invalid number."},
        {"[-]", "Invalid number."},
        {"[1e]", "Invalid number."},
        {"[18446744073709551616]", "The value '18446744073709551616' exceeded the maximum value that could be represented: 18446744073709551615."},
        {"[-9223372036854775809]", "The value '-9223372036854775809' exceeded the minimum value that could be represented: -9223372036854775808."},
        {"[1e999]", "The value '1e999' could not be represented as a 'double' due to overflow."},
        {"[\"a\tb\"]", "Invalid character < 0x20 found in string: 0x09."},
        {"[\"\\x\"]", "Invalid escape sequence found in \"\" string."},
        {"[\"\\u12G4\"]", "Unexpected character found in \\u Unicode escape sequence.  Found 'G', expected [0-9a-fA-F]."},
        {"[\"\\ud83dx\"]", "Required a second \\u Unicode escape sequence following a surrogate \\u Unicode escape sequence."},
        {"[\"\\u0000\"]", "Illegal \\u Unicode escape sequence."},
        {"[\"\\ufdd0\"]", "Illegal \\u Unicode escape sequence."},
        {"[\"\\ude00\"]", "Illegal \\u Unicode escape sequence."},
        {"[\"\xff\"]", "Illegal UTF8 sequence found in \"\" string."},
        {"[\"\xed\xa0\x80\"]", "Illegal UTF8 sequence found in \"\" string."},
        {"[\"\xef\xbf\xbe\"]", "Illegal UTF8 sequence found in \"\" string."},
        {"[\"\xe4\xb8", "End of buffer reached while parsing UTF8 in \"\" string."},
        {"[\"abc", "Reached the end of the buffer."},
        {"[1", "Reached the end of the buffer."},
        {"[] x", "A valid JSON object was parsed but there were additional non-white-space characters remaining."},
        {"[] // c", "A valid JSON object was parsed but there were additional non-white-space characters remaining."},
    };
    // A failing ASSERT ends the whole test at the first case that produced no error, since the
    // checks after it dereference p.error.
    for (const auto& c : cases) {
        Parsed p = parse(c.text, c.options);
        EXPECT_TRUE(p.value.isNull()) << c.text;
        ASSERT_TRUE(p.error) << c.text;
        EXPECT_EQ(p.message(), c.message) << c.text;
        EXPECT_EQ(p.error->domain(), JXErrorDomain);
        EXPECT_EQ(p.error->code(), -1);
    }
}

// Each option unlocks one relaxation, and this test checks them one at a time against
// otherwise-refused input.
TEST(JXDecoder, OptionsWidenTheGrammarAndErrorsSayWhere) {
    EXPECT_EQ(plain("[1, /* two */ 2] // end\n", JXParseOptionComments), Value::array({Value(1ull), Value(2ull)}));
    EXPECT_EQ(plain("[\"\\u0000\",\"\xff\"]", JXParseOptionLooseUnicode), Value::array({"\xEF\xBF\xBD", "\xEF\xBF\xBD"}));
    EXPECT_EQ(plain("[1] trailing", JXParseOptionPermitTextAfterValidJSON), Value::array({Value(1ull)}));
    Parsed p = parse("[1,\r\n2,\n\xE2\x80\xA8 x]", JXParseOptionUnicodeNewlines);
    ASSERT_TRUE(p.error);
    EXPECT_EQ(p.error->userInfo()[JXLineNumberKey].intValue(), 4);
    EXPECT_EQ(p.error->userInfo()[JXAtIndexKey].intValue(), 12);
    // An option value the decoder does not accept throws an NSException instead of returning a
    // decoder.
    EXPECT_THROW(JSONDecoder::decoderWithParseOptions(16), NSException);
    auto decoder = JSONDecoder::decoder();
    // Null input buffers count as argument misuse and throw, unlike malformed text, which only
    // returns an error.
    EXPECT_THROW(decoder->objectWithUTF8String(nullptr, 0), NSException);
    EXPECT_THROW(decoder->objectWithData(nullptr), NSException);
}

// Exactly 512 nested arrays parse, and 513 fail. The unclosed inputs would otherwise end with
// "Reached the end of the buffer.", so getting the depth message shows the limit is checked while
// opening levels, before the end is reached. The 200000-level case must fail this way rather than
// exhaust the stack.
TEST(JXDecoder, DeepNestingFailsWithoutExhaustingTheStack) {
    Parsed ok = parse(std::string(512, '[') + std::string(512, ']'));
    EXPECT_FALSE(ok.error);
    for (std::size_t depth : {513u, 200000u}) {
        Parsed p = parse(std::string(depth, '['));
        ASSERT_TRUE(p.error);
        EXPECT_EQ(p.message(), "Parsing exceeded the maximum nesting depth of 512.");
    }
    // Repeating "{\"a\":" nests dictionaries instead of arrays, so the same 512 cap must also hold
    // for object depth.
    Parsed objects = parse([] { std::string s; for (int i = 0; i < 100000; ++i) s += "{\"a\":"; return s; }());
    EXPECT_EQ(objects.message(), "Parsing exceeded the maximum nesting depth of 512.");
}

// Key i is the letter 'a'+i and holds i+1. At each size, absent keys, including the empty string,
// must come back as nullptr, and every present key must find its value.
TEST(JXDecoder, DictionariesAnswerEveryLookupAtZeroThreeAndFourEntries) {
    struct Case { const char* text; std::size_t count; };
    const Case cases[] = {{"{}", 0}, {"{\"a\":1,\"b\":2,\"c\":3}", 3}, {"{\"a\":1,\"b\":2,\"c\":3,\"d\":4}", 4}};
    for (const auto& c : cases) {
        auto d = parse(c.text).value.asObject<JXDictionary>();
        ASSERT_TRUE(d) << c.text;
        EXPECT_EQ(d->count(), c.count);
        EXPECT_GT(d->capacity(), d->count()) << c.text;   // a free slot ends every probe
        EXPECT_EQ(d->objectForKey("missing"), nullptr);
        EXPECT_EQ(d->objectForKey(""), nullptr);
        for (std::size_t i = 0; i < c.count; ++i) {
            std::string key(1, char('a' + i));
            ASSERT_TRUE(d->objectForKey(key)) << key;
            EXPECT_EQ(d->objectForKey(key)->intValue(), int(i + 1));
        }
        // The enumerator is set up by a separate init call after construction, and it must yield
        // one object per entry.
        auto e = std::make_shared<JXDictionaryEnumerator>();
        e->initWithJXDictionary(d);
        EXPECT_EQ(e->allObjects().size(), c.count);
    }
}

// Collections from a plain parse are immutable: mutators and out-of-range reads throw. alloc
// throws too, so these types can only be obtained from the decoder.
TEST(JXDecoder, CollectionsGuardTheirMutabilityAndBounds) {
    auto array = parse("[1,2]").value.asObject<JXArray>();
    ASSERT_TRUE(array);
    EXPECT_THROW(array->insertObject(Value(3), 0), NSException);
    EXPECT_THROW(array->objectAtIndex(2), NSException);
    EXPECT_THROW(array->getObjects(nullptr, 0, 1), NSException);
    EXPECT_EQ(array->copy().asObject<JXArray>(), array);   // immutable: the same object
    EXPECT_THROW(JXArray::alloc(), NSException);
    EXPECT_THROW(JXDictionary::alloc(), NSException);

    std::shared_ptr<NSError> error;
    // The mutable entry point makes collections mutable at every level, including the nested
    // "list" array.
    Value made = JXCodecDeserializing::mutableObjectFromJSONString("{\"list\":[1],\"k\":\"v\"}", 0, &error);
    auto dict = made.asObject<JXDictionary>();
    ASSERT_TRUE(dict && dict->isMutable());
    for (int i = 0; i < 40; ++i) dict->setObject(Value(i), "key" + std::to_string(i));   // grows as it fills
    dict->setObject(Value("w"), std::string("k"));
    EXPECT_EQ(dict->count(), 42u);
    EXPECT_EQ(dict->objectForKey("k")->stringValue(), "w");
    // Removing the even keys must leave the odd ones reachable, so a deletion may not cut off
    // probing for keys stored past the removed slot. 42 entries less the 20 removed leaves 22.
    for (int i = 0; i < 40; i += 2) dict->removeObjectForKey("key" + std::to_string(i));
    for (int i = 1; i < 40; i += 2) EXPECT_EQ(dict->objectForKey("key" + std::to_string(i))->intValue(), i);
    EXPECT_EQ(dict->count(), 22u);
    // A missing object or a missing key is refused with an exception rather than stored.
    EXPECT_THROW(dict->setObject(std::nullopt, std::string("x")), NSException);
    EXPECT_THROW(dict->setObject(Value(1), std::nullopt), NSException);
    auto list = dict->objectForKey("list")->asObject<JXArray>();
    ASSERT_TRUE(list && list->isMutable());
    list->insertObject(Value(0), 0);
    list->replaceObjectAtIndex(1, Value(9));
    // Inserting 0 at the front turns [1] into [0,1], and replacing index 1 gives [0,9].
    EXPECT_EQ(list->mutableCopy(), Value::array({0, 9}));
    EXPECT_TRUE(dict->copy().isDictionary());   // mutable: a platform copy
}

// 3000 objects share 7 id values and 1500 names, so the decoder keeps meeting values it has seen.
// The second round decodes with the same decoder, whose cache is already warm. For example, i=1500
// gives id 1500%7=2 and name "n0", the first name to repeat. After clearCache, a fresh parse must
// still be correct.
TEST(JXDecoder, RepeatedValuesComeBackEqualThroughTheCache) {
    auto decoder = JSONDecoder::decoder();
    std::string text = "[";
    for (int i = 0; i < 3000; ++i) text += std::string(i ? "," : "") + "{\"id\":" + std::to_string(i % 7) + ",\"name\":\"n" + std::to_string(i % 1500) + "\"}";
    text += "]";
    for (int round = 0; round < 2; ++round) {
        Value v = JXPlainValue(decoder->objectWithUTF8String(text.data(), text.size()));
        ASSERT_EQ(v.count(), 3000u);
        for (int i : {0, 1, 1499, 1500, 2999}) {
            EXPECT_EQ(v[i]["id"].intValue(), i % 7);
            EXPECT_EQ(v[i]["name"].stringValue(), "n" + std::to_string(i % 1500));
        }
    }
    decoder->clearCache();
    EXPECT_EQ(JXPlainValue(decoder->objectWithUTF8String("[\"n1\"]", 6)), Value::array({"n1"}));
}

}  // namespace
