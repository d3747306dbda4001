/*
 * Exercises the JSON parser, the writer and their facades: which texts parse or fail and with
 * which error code and message, how each failure chains its cause into an error trace that a later
 * call clears, the 512-level depth limit on both sides, how numbers, Unicode, key order and
 * proxies come out, and what the logging helpers write on failure. Each test builds its own parser
 * or writer, so no trace carries over from one test to the next.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <string>

#include "Class/JSON/LJJSON.h"
#include "platform/foundation/NSLog.h"

namespace {

struct ParseCase {
    const char* text;
    bool fragment;        // fragmentWithString instead of objectWithString
    long code;            // 0: must parse
    const char* message;  // last message of the trace (or a description of the result)
};

// Accept/reject rules with the code and message of the last error in the trace.
const ParseCase kParseCases[] = {
    {"[1 2]", false, 0, "missing comma accepted"},
    {"{}", false, 0, "empty object"},
    {" \t\n\v\f\r[]\r\n ", false, 0, "white space around"},
    {"\"abc\"", true, 0, "string fragment"},
    {"null", true, 0, "null fragment"},
    {"\"abc\"", false, 4, "Valid fragment, but not JSON"},
    {"[1,]", false, 9, "Trailing comma disallowed in array"},
    {"{\"a\":1,}", false, 9, "Trailing comma disallowed in object"},
    {"{} x", false, 10, "Garbage after JSON"},
    {"[]]", false, 10, "Garbage after JSON"},
    {"01", true, 2, "Leading 0 disallowed in number"},
    {"-", true, 2, "No digits after initial minus"},
    {"+1", true, 2, "Leading + disallowed in number"},
    {"1.", true, 2, "No digits after decimal point"},
    {"1e+", true, 2, "No digits after exponent"},
    {"tru", true, 3, "Expected 'true'"},
    {"fals", true, 3, "Expected 'false'"},
    {"nul", true, 3, "Expected 'null'"},
    {"x", true, 3, "Unrecognised leading character"},
    {"[1,,2]", false, 3, "Expected value while parsing array"},
    {"{1:2}", false, 3, "Object key string expected"},
    {"{\"a\" 1}", false, 3, "Expected ':' separating key and value"},
    {"{\"a\":}", false, 3, "Object value expected for key: a"},
    {"\"a\tb\"", true, 5, "Unescaped control character '0x9'"},
    {"\"\\q\"", true, 8, "Illegal escape sequence '0x71'"},
    {"\"\\uDC00\"", true, 6, "Invalid high character in surrogate pair"},
    {"\"\\uD83D\"", true, 6, "Missing low character in surrogate pair"},
    {"\"\\uD83D\\u0041\"", true, 6, "Invalid low surrogate char"},
    {"\"\\u12G4\"", true, 6, "Missing hex digit in quad"},
    {"\"\\u12", true, 6, "Missing hex quad"},
    {"\"\xff\"", true, 6, "Broken unicode character"},
    {"", true, 11, "Unexpected end of string"},
    {"[1", false, 11, "End of input while parsing array"},
    {"{\"a\":1", false, 11, "End of input while parsing object"},
    {"\"abc", true, 11, "Unexpected EOF while parsing string"},
};

TEST(JsonCodec, ParserAcceptsAndRejectsWithItsMessages) {
    for (const auto& c : kParseCases) {
        SCOPED_TRACE(c.text);
        LJJsonParser parser;
        // Fragment cases may have a bare string, number or literal at the top; object cases must
        // have an array or object there.
        auto out = c.fragment ? parser.fragmentWithString(std::string_view(c.text))
                              : parser.objectWithString(std::string_view(c.text));
        if (c.code == 0) {
            EXPECT_TRUE(out.has_value());
            EXPECT_FALSE(parser.errorTrace().has_value());
            continue;
        }
        ASSERT_FALSE(out.has_value());
        ASSERT_TRUE(parser.errorTrace().has_value());
        // Only the last error of the trace is compared: it is the outermost symptom, and the cause
        // sits earlier in the trace.
        const auto& last = parser.errorTrace()->back();
        EXPECT_EQ(last->domain(), LJJsonErrorDomain);
        EXPECT_EQ(last->code(), c.code);
        EXPECT_EQ(last->localizedDescription(), c.message);
    }
}

TEST(JsonCodec, ErrorTraceChainsCauseToSymptomAndIsClearedPerCall) {
    LJJsonParser parser;
    // The failure starts at 'x', is reported again by the array, then by the object for key "a",
    // giving three errors from cause to symptom.
    EXPECT_FALSE(parser.objectWithString(std::string_view("{\"a\":[x]}")).has_value());
    const auto& trace = *parser.errorTrace();
    ASSERT_EQ(trace.size(), 3u);
    EXPECT_EQ(trace[0]->localizedDescription(), "Unrecognised leading character");
    EXPECT_EQ(trace[1]->localizedDescription(), "Expected value while parsing array");
    EXPECT_EQ(trace[2]->localizedDescription(), "Object value expected for key: a");
    EXPECT_EQ(trace[2]->underlyingError(), trace[1]);
    EXPECT_EQ(trace[1]->underlyingError(), trace[0]);
    EXPECT_EQ(trace[0]->underlyingError(), nullptr);

    // A successful call leaves no trace at all, not an empty one.
    EXPECT_TRUE(parser.objectWithString(std::string_view("[]")).has_value());
    EXPECT_FALSE(parser.errorTrace().has_value());
    // A missing input fails with its own nil-input code rather than as an empty text.
    EXPECT_FALSE(parser.fragmentWithString(std::nullopt).has_value());
    EXPECT_EQ(parser.errorTrace()->back()->code(), LJJsonErrorNilInput);
}

TEST(JsonCodec, ParsedValuesKeepExactNumbersUnicodeAndOrder) {
    auto v = JSONValue(R"({"b":0.1,"a":[true,false,null,-0,12345678901234567890,1E2],"s":"\ud83d\ude00\u00e9\/\"","b":"again"})");
    ASSERT_TRUE(v);
    EXPECT_EQ((*v)["b"], Value("again"));   // a later duplicate wins, in the first key's place
    EXPECT_EQ(v->asDictionary()->keys(), (std::vector<std::string>{"b", "a", "s"}));
    const Value& a = (*v)["a"];
    // Booleans come back with type code 'c', so they stay apart from the integers 0 and 1.
    EXPECT_EQ(a[0].typeCode(), 'c');
    EXPECT_TRUE(a[0].boolValue());
    EXPECT_FALSE(a[1].boolValue());
    EXPECT_TRUE(a[2].isNull());
    EXPECT_EQ(a[3].stringValue(), "0");
    // 12345678901234567890 does not fit in 64 bits, so it is kept as a decimal and written back
    // digit for digit.
    EXPECT_TRUE(a[4].isDecimal());
    EXPECT_EQ(a[4].stringValue(), "12345678901234567890");
    // 1E2 is read as the number 100.
    EXPECT_EQ(a[5].stringValue(), "100");
    EXPECT_EQ(JSONValue("[0.1]")->operator[](0).stringValue(), "0.1");
    EXPECT_EQ((*v)["s"], Value("\xF0\x9F\x98\x80\xC3\xA9/\""));
}

TEST(JsonCodec, DepthLimitIs512ByDefaultAndCanBeLifted) {
    // nested(3) is "[[[]]]": each level adds one bracket at each end.
    auto nested = [](int levels) { return std::string(std::size_t(levels), '[') + std::string(std::size_t(levels), ']'); };
    LJJsonParser parser;
    EXPECT_TRUE(parser.objectWithString(nested(512)).has_value());
    // 512 levels parse, 513 fail, and the depth error is the first entry of the trace.
    EXPECT_FALSE(parser.objectWithString(nested(513)).has_value());
    EXPECT_EQ(parser.errorTrace()->front()->localizedDescription(), "Nested too deep");
    // A maximum depth of 0 turns the check off.
    parser.setMaxDepth(0);
    EXPECT_TRUE(parser.objectWithString(nested(600)).has_value());   // past the default, within a sanitizer build's stack

    Value deep = Value::array({});
    // Starting from one empty array and wrapping it 512 times gives 513 levels, one past the
    // writer's limit; deep[0] has 512 levels and is written.
    for (int i = 0; i < 512; ++i) deep = Value::array({deep});   // 513 levels
    LJJsonWriter writer;
    EXPECT_FALSE(writer.stringWithObject(deep).has_value());
    EXPECT_EQ(writer.errorTrace()->front()->code(), LJJsonErrorDepth);
    EXPECT_TRUE(writer.stringWithObject(deep[0]).has_value());
}

// A proxy stands in for itself with a one-entry dictionary, which the writer then writes like any
// other value.
class Proxied : public NSObject, public LJJsonProxy {
public:
    Value proxyForJson() const override { return Value::dictionary({{"p", 1}}); }
};

TEST(JsonCodec, WriterTypesEscapesAndErrors) {
    struct Case {
        Value value;
        const char* json;   // nullptr: must fail
        const char* message;
    };
    const Case cases[] = {
        {Value::array({true, 1, 2.5, Value(), "x"}), "[true,1,2.5,null,\"x\"]", nullptr},
        // Whole reals are written plainly, not in exponent form.
        {Value::array({100.0, 1500.0, 1e20}), "[100,1500,1e+20]", nullptr},
        {Value::array({Value::charNumber(0), *Value::decimal("0.10")}), "[false,0.1]", nullptr},
        // A float is written as its own shortest text, not through a double.
        {Value::array({3.14f, 0.1f, 1e-45f, 16777217.0f, 3.4028235e38f, -2.5f}),
         "[3.14,0.1,1e-45,16777216,3.4028235e+38,-2.5]", nullptr},
        {Value::array({"\t\xC3\xA9/\"\\\x01"}), "[\"\\t\xC3\xA9/\\\"\\\\\\u0001\"]", nullptr},
        {Value::array({Value(std::make_shared<Proxied>())}), "[{\"p\":1}]", nullptr},
        {Value("text"), nullptr, "Not valid type for JSON"},
        {Value::array({Value::data({1})}), nullptr, "JSON serialisation not supported for NSConcreteData"},
        {Value::dictionary({{"k", Value::date(0)}}), nullptr, "Unsupported value for key k in object"},
        {Value::array({std::nan("")}), nullptr, nullptr},
        {Value::array({1.0 / 0.0}), nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.description());
        LJJsonWriter writer;
        auto out = writer.stringWithObject(c.value);
        if (c.json) {
            ASSERT_TRUE(out);
            EXPECT_EQ(*out, c.json);
        } else {
            EXPECT_FALSE(out);
            ASSERT_TRUE(writer.errorTrace());
            if (c.message) {
                EXPECT_EQ(writer.errorTrace()->back()->localizedDescription(), c.message);
            }
        }
    }
    // The fragment writer accepts a bare string or boolean and escapes the newline.
    LJJsonWriter writer;
    EXPECT_EQ(*writer.stringWithFragment(Value("a\nb")), "\"a\\nb\"");
    EXPECT_EQ(*writer.stringWithFragment(Value(true)), "true");
}

// Two proxies that stand for each other.
class Echo : public NSObject, public LJJsonProxy {
public:
    // The two proxies point at each other through weak pointers, since shared pointers held both
    // ways would keep both objects alive for ever.
    std::weak_ptr<NSObject> other;
    // Each proxy answers with the other, so the writer keeps unwrapping until it reaches its depth
    // limit, not an endless loop.
    Value proxyForJson() const override { return Value(other.lock()); }
};

TEST(JsonCodec, ProxiesThatAnswerEachOtherStopAtTheLimit) {
    auto a = std::make_shared<Echo>(), b = std::make_shared<Echo>();
    a->other = b;
    b->other = a;
    LJJsonWriter writer;
    EXPECT_FALSE(writer.stringWithObject(Value::array({Value(a)})));
    EXPECT_EQ(writer.errorTrace()->front()->code(), LJJsonErrorDepth);
    writer.setHumanReadable(true);
    // Human-readable output indents by two spaces and puts " : " between key and value.
    EXPECT_EQ(*writer.stringWithObject(Value::array({Value(std::make_shared<Proxied>())})), "[\n  {\n    \"p\" : 1\n  }\n]");
}

TEST(JsonCodec, WriterSortsKeysAndWritesHumanReadable) {
    LJJsonWriter writer;
    // Key sorting puts "a" before "b" although the dictionary lists "b" first.
    writer.setSortKeys(true);
    writer.setHumanReadable(true);
    Value v = Value::dictionary({{"b", Value::array({1})}, {"a", Value::dictionary({})}});
    EXPECT_EQ(*writer.stringWithObject(v), "{\n  \"a\" : {},\n  \"b\" : [\n    1\n  ]\n}");
    writer.setHumanReadable(false);
    EXPECT_EQ(*writer.stringWithObject(v), "{\"a\":{},\"b\":[1]}");
}

TEST(JsonCodec, RoundTripAndFacade) {
    Value v = Value::dictionary({{"method", "getAqi"}, {"params", Value::array({Value::dictionary({{"area", "浦东"}})})}, {"id", 1}});
    EXPECT_EQ(*JSONRepresentation(v), "{\"method\":\"getAqi\",\"params\":[{\"area\":\"浦东\"}],\"id\":1}");
    // Writing and then parsing again gives a value equal to the one written, Chinese text
    // included.
    EXPECT_EQ(*JSONValue(*JSONRepresentation(v)), v);

    LJJSON json;
    EXPECT_EQ(json.maxDepth(), 512u);
    std::shared_ptr<NSError> error;
    // The facade refuses a bare number unless fragments are allowed through the overload with the
    // true argument.
    EXPECT_FALSE(json.objectWithString(std::string_view("1"), &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), LJJsonErrorFragment);
    EXPECT_EQ(*json.objectWithString(std::string_view("1"), true, nullptr), Value(1));
    // With no error pointer the failure is still kept in the facade's own trace.
    EXPECT_FALSE(json.objectWithString(std::string_view("[")));
    ASSERT_TRUE(json.errorTrace());
    EXPECT_EQ(json.errorTrace()->back()->code(), LJJsonErrorEndOfInput);
}

TEST(JsonCodec, CategoriesLogTheirFailure) {
    std::vector<std::string> lines;
    // setLogSink returns the sink it replaces, which is put back before the checks so that a
    // failing check still leaves logging as it was.
    auto old = setLogSink([&](const std::string& line) { lines.push_back(line); });
    // Of the four calls only the two failures log, one line each; a parse of a lone fragment fails
    // here but succeeds through the fragment helper.
    EXPECT_FALSE(JSONValue("\"lone\""));
    EXPECT_TRUE(JSONFragmentValue("\"lone\""));
    EXPECT_FALSE(JSONRepresentation(Value(3)));
    EXPECT_EQ(*JSONFragment(Value(3)), "3");
    setLogSink(old);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("-JSONValue failed. Error trace is: ", 0), 0u);
    EXPECT_NE(lines[0].find("Valid fragment, but not JSON"), std::string::npos);
    EXPECT_EQ(lines[1].rfind("-JSONRepresentation failed. Error trace is: ", 0), 0u);
}

// Every error of a deep reply chains the one before it: the log shows each once, on its own line,
// and a long trace is cut short.
TEST(JsonCodec, DeepNestingLogsOneShortTrace) {
    std::vector<std::string> lines;
    auto old = setLogSink([&](const std::string& line) { lines.push_back(line); });
    // 600 opening brackets pass the 512-level limit, so the trace holds the depth error and one
    // chained error for each open level, far more than the ten the log shows.
    EXPECT_FALSE(JSONValue(std::string(600, '[')));
    setLogSink(old);
    ASSERT_EQ(lines.size(), 1u);
    const std::string& log = lines[0];
    EXPECT_LT(log.size(), 2000u);
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 12);   // "(", ten errors, the gap, ")"
    EXPECT_NE(log.find("\"Nested too deep\""), std::string::npos);
    EXPECT_NE(log.find(" more errors"), std::string::npos);
    EXPECT_EQ(log.find("UserInfo"), std::string::npos);
}

}  // namespace
