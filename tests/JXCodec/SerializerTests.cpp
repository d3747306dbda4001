// The JX encoder: what it writes for each kind of value and option, and what it refuses.
#include <gtest/gtest.h>

#include <cmath>

#include "JXCodec/JSONDecoder.h"
#include "JXCodec/JXSerializer.h"

namespace {

std::string write(const Value& v, unsigned options = 0) { return JXCodecSerializing::JSONString(v, options).value_or("<failed>"); }

std::string failure(const Value& v) {
    std::shared_ptr<NSError> error;
    EXPECT_FALSE(JXCodecSerializing::JSONString(v, 0, &error));
    return error ? error->localizedDescription() : "";
}

// A formatter object of the delegate form: a date becomes its seconds, data its length, anything
// else an object again (which the encoder cannot take); it counts its calls.
class DateWriter : public NSObject {
public:
    Value secondsOf(const Value& object) {
        ++calls;
        if (object.asDate()) return Value(*object.asDate());
        if (object.isData()) return Value(static_cast<long long>(object.asData()->size()));
        return Value(std::make_shared<NSObject>());
    }
    int calls = 0;
};
class Stranger : public NSObject {};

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
    std::shared_ptr<NSError> error;
    EXPECT_FALSE(JXSerializer::serializeObject(Value::array({}), 0, 8, nullptr, nullptr, nullptr, &error));
    EXPECT_EQ(error->localizedDescription(), "Unknown encode as type.");
    // the same object twice is written twice in full
    Value shared = Value::dictionary({{"a", 1}});
    EXPECT_EQ(write(Value::array({shared, shared})), "[{\"a\":1},{\"a\":1}]");
}

// Objects the encoder does not know go to the block, or to the delegate's selector; what comes
// back is written in their place, and a delegate that cannot answer stops the call at once.
TEST(JXSerializer, UnsupportedObjectsGoToTheBlockOrTheDelegatesSelector) {
    const Value object = Value::dictionary({{"when", Value::date(86400)}, {"list", Value::array({Value::data({1, 2, 3})})}});
    auto delegate = std::make_shared<DateWriter>();
    EXPECT_EQ(JXCodecSerializing::JSONStringWithOptions(object, 0, delegate, &DateWriter::secondsOf), "{\"when\":86400,\"list\":[3]}");
    auto bytes = JXCodecSerializing::JSONDataWithOptions(object, JXSerializeOptionPretty, delegate, &DateWriter::secondsOf);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "{\n  \"list\": [\n    3\n  ],\n  \"when\": 86400\n}");
    EXPECT_EQ(delegate->calls, 4);

    JXSerializer::Block asText = [](const Value& v) { return Value(v.isData() ? "data" : "date"); };
    EXPECT_EQ(JXCodecSerializing::JSONStringWithOptions(object, 0, asText), "{\"when\":\"date\",\"list\":[\"data\"]}");
    auto viaBlock = JXCodecSerializing::JSONDataWithOptions(Value::array({Value::data({1})}), 0, asText);
    ASSERT_TRUE(viaBlock);
    EXPECT_EQ(std::string(viaBlock->begin(), viaBlock->end()), "[\"data\"]");

    // what the formatter answers must itself be writable; nothing (null) fails as the original
    std::shared_ptr<NSError> error;
    EXPECT_FALSE(JXCodecSerializing::JSONStringWithOptions(Value::array({Value(std::make_shared<Stranger>())}), 0, delegate,
                                                           &DateWriter::secondsOf, &error));
    EXPECT_EQ(error->localizedDescription(), "Unable to serialize object class NSObject that was returned by the unsupported class "
                                             "formatter.  Original object class was Stranger.");
    JXSerializer::Block nothing = [](const Value&) { return Value(); };
    EXPECT_FALSE(JXCodecSerializing::JSONStringWithOptions(Value::array({Value::date(1)}), 0, nothing, &error));
    EXPECT_EQ(error->localizedDescription(), "Unable to serialize object class NSDate.");

    // a delegate without a selector, or one that does not answer it, is an argument error
    struct Misuse { std::shared_ptr<NSObject> delegate; JXSelector selector; const char* reason; };
    const Misuse misuses[] = {
        {delegate, nullptr, "The delegate argument is not NULL, but the selector argument is NULL."},
        {std::make_shared<Stranger>(), &DateWriter::secondsOf,
         "The serializeUnsupportedClassesUsingDelegate: delegate does not respond to the selector argument."},
    };
    for (const auto& m : misuses) {
        try {
            JXCodecSerializing::JSONStringWithOptions(object, 0, m.delegate, m.selector);
            ADD_FAILURE() << "no exception for: " << m.reason;
        } catch (const NSException& e) {
            EXPECT_EQ(e.name(), NSInvalidArgumentException);
            EXPECT_EQ(e.reason(), m.reason);
        }
    }
}

}  // namespace
