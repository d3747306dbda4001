// The JX encoder: what it writes for each kind of value and option, and what it refuses.
#include <gtest/gtest.h>

#include <cmath>

#include "JXCodec/JSONDecoder.h"
#include "JXCodec/JXSerializer.h"

namespace {

std::string write(const Value& v, unsigned options = 0) { return JXCodecSerializing::JSONString(v, options).value_or("<failed>"); }

std::string failure(const Value& v, const JXSerializer::Formatter& f = nullptr) {
    std::shared_ptr<NSError> error;
    EXPECT_FALSE(JXCodecSerializing::JSONString(v, 0, &error, f));
    return error ? error->localizedDescription() : "";
}

TEST(JXSerializer, WritesValuesByTheirOptions) {
    struct Case { Value value; unsigned options; const char* expected; };
    const Case cases[] = {
        {Value::array({true, false, Value(), 1, Value(-2ll), Value(18446744073709551615ull), 0.1}), 0,
         "[true,false,null,1,-2,18446744073709551615,0.10000000000000001]"},
        {Value::array({"a/b\"\\\n\x01"}), 0, "[\"a/b\\\"\\\\\\n\\u0001\"]"},
        {Value::array({"a/b"}), JXSerializeOptionEscapeForwardSlashes, "[\"a\\/b\"]"},
        {Value::array({"中😀"}), 0, "[\"中😀\"]"},
        {Value::array({"中😀"}), JXSerializeOptionEscapeUnicode, "[\"\\u4e2d\\ud83d\\ude00\"]"},
        {Value::dictionary({{"b", 1}, {"a", Value::array({2})}}), JXSerializeOptionPretty, "{\n  \"a\": [\n    2\n  ],\n  \"b\": 1\n}"},
        {Value::dictionary({{"b", 1}, {"a", 2}}), 0, "{\"b\":1,\"a\":2}"},
    };
    for (const auto& c : cases) EXPECT_EQ(write(c.value, c.options), c.expected);
    // the decoder's own collections read back the same
    Value parsed = JXCodecDeserializing::objectFromJSONString("{\"k\":[1,\"x\",{\"n\":null}]}");
    EXPECT_EQ(JXPlainValue(JXCodecDeserializing::objectFromJSONString(write(parsed))), JXPlainValue(parsed));
    EXPECT_EQ(JXCodecSerializing::JSONStringWithOptions("a\"b", 0, false), "a\\\"b");
    EXPECT_EQ(JXCodecSerializing::JSONStringWithOptions("ab", 0, true), "\"ab\"");
}

TEST(JXSerializer, RefusesWhatJSONCannotHold) {
    EXPECT_EQ(failure(Value::array({INFINITY})), "Floating point values must be finite.  JSON does not support NaN or Infinity.");
    EXPECT_EQ(failure(Value("text")), "Unable to serialize object class NSString, expected a NSArray or NSDictionary.");
    EXPECT_EQ(failure(Value::array({Value::data({1})})), "Unable to serialize object class NSData.");
    EXPECT_EQ(failure(Value::array({"\xff"})), "Error converting UTF8.");
    auto asText = [](const Value&) { return Value("data"); };
    EXPECT_EQ(JXCodecSerializing::JSONString(Value::array({Value::data({1})}), 0, nullptr, asText), "[\"data\"]");
    std::shared_ptr<NSError> error;
    EXPECT_FALSE(JXSerializer::serializeObject(Value::array({}), 0, 8, nullptr, &error));
    EXPECT_EQ(error->localizedDescription(), "Unknown encode as type.");
    // the same object twice is written twice in full
    Value shared = Value::dictionary({{"a", 1}});
    EXPECT_EQ(write(Value::array({shared, shared})), "[{\"a\":1},{\"a\":1}]");
}

}  // namespace
