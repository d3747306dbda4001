/*
 * Turns JSON text into Values by recursive descent over the pointer pair c_ and end_, which each
 * reader advances past what it consumed. fragmentWithString resets the trace and depth, then
 * parseValue dispatches on the first non-space byte to the array, object, string, number and
 * literal readers. Arrays and objects call parseValue again for each member. A failing reader adds
 * its own error and returns false, and most enclosing readers add another, so the trace runs from
 * the innermost cause outward. depth_ counts the arrays and objects currently open and is checked
 * against maxDepth().
 */
#include "Class/JSON/LJJsonParser.h"

#include <cstring>

#include "platform/foundation/NSString.h"

namespace {

// Bytes that end a run of ordinary string bytes: '"', '\\' and the control bytes 0x00-0x1F.
struct StopTable {
    bool stop[256] = {};
    constexpr StopTable() {
        for (int i = 0; i < 0x20; ++i) stop[i] = true;
        stop[static_cast<unsigned char>('"')] = true;
        stop[static_cast<unsigned char>('\\')] = true;
    }
};
// Built at compile time, so the per-byte test in parseString is a single array lookup.
constexpr StopTable kStop;

inline bool isJsonSpace(char ch) {
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\v' || ch == '\f' || ch == '\r';
}

inline int hexDigit(char ch) {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    return -1;
}

}  // namespace

// A successful parse leaves the trace empty, so for a scalar the fragment error is the only entry.
std::optional<Value> LJJsonParser::objectWithString(std::optional<std::string_view> text) {
    auto value = fragmentWithString(text);
    if (!value) return std::nullopt;
    if (!value->isArray() && !value->isDictionary()) {
        addErrorWithCode(LJJsonErrorFragment, "Valid fragment, but not JSON");
        return std::nullopt;
    }
    return value;
}

std::optional<Value> LJJsonParser::fragmentWithString(std::optional<std::string_view> text) {
    // depth_ is reset here because readers that fail return without lowering it.
    clearErrorTrace();
    depth_ = 0;
    if (!text) {
        addErrorWithCode(LJJsonErrorNilInput, "Input was 'nil'");
        return std::nullopt;
    }
    c_ = text->data();
    end_ = c_ + text->size();
    Value out;
    if (!parseValue(out)) return std::nullopt;
    // Whitespace after the value is allowed; any other leftover byte, such as the x in [1]x, gives
    // error 10.
    skipWhitespace();
    if (c_ != end_) {
        addErrorWithCode(LJJsonErrorGarbage, "Garbage after JSON");
        return std::nullopt;
    }
    return out;
}

void LJJsonParser::skipWhitespace() {
    while (c_ < end_ && isJsonSpace(*c_)) ++c_;
}

bool LJJsonParser::parseValue(Value& out) {
    skipWhitespace();
    if (c_ >= end_) {
        addErrorWithCode(LJJsonErrorEndOfInput, "Unexpected end of string");
        return false;
    }
    // The first non-space byte picks the reader. Only '-' and digits can begin a number, and a
    // leading '+' gets its own number error.
    switch (*c_) {
        case '{': return parseObject(out);
        case '[': return parseArray(out);
        case '"': {
            ++c_;
            std::string s;
            if (!parseString(s)) return false;
            out = Value(std::move(s));
            return true;
        }
        case '-':
        case '0': case '1': case '2': case '3': case '4':
        case '5': case '6': case '7': case '8': case '9':
            return parseNumber(out);
        case 't':
            // Literals must match exactly within the bytes that remain, so "tru" at the very end
            // gives the syntax error.
            if (end_ - c_ >= 4 && std::memcmp(c_, "true", 4) == 0) {
                c_ += 4;
                out = Value(true);
                return true;
            }
            addErrorWithCode(LJJsonErrorSyntax, "Expected 'true'");
            return false;
        case 'f':
            if (end_ - c_ >= 5 && std::memcmp(c_, "false", 5) == 0) {
                c_ += 5;
                out = Value(false);
                return true;
            }
            addErrorWithCode(LJJsonErrorSyntax, "Expected 'false'");
            return false;
        case 'n':
            if (end_ - c_ >= 4 && std::memcmp(c_, "null", 4) == 0) {
                c_ += 4;
                out = Value();
                return true;
            }
            addErrorWithCode(LJJsonErrorSyntax, "Expected 'null'");
            return false;
        case '+':
            addErrorWithCode(LJJsonErrorNumber, "Leading + disallowed in number");
            return false;
        default:
            addErrorWithCode(LJJsonErrorSyntax, "Unrecognised leading character");
            return false;
    }
}

bool LJJsonParser::parseArray(Value& out) {
    ++c_;   // '['
    unsigned limit = maxDepth();
    // With maxDepth 2, "[[[" fails at the third '[' because depth_ is already 2; a limit of 0
    // skips the test.
    if (limit && depth_ + 1 > limit) {
        addErrorWithCode(LJJsonErrorDepth, "Nested too deep");
        return false;
    }
    ++depth_;
    ValueArray array;
    array.reserve(8);
    while (true) {
        skipWhitespace();
        // Running out of input inside the array leaves the loop for the end-of-input error below.
        if (c_ >= end_) break;
        if (*c_ == ']') {
            ++c_;
            --depth_;
            out = Value(std::move(array));
            return true;
        }
        Value element;
        if (!parseValue(element)) {
            // Wraps the element's own error. For [1, x] the trace holds "Unrecognised leading
            // character" and then this error, chained to it.
            addErrorWithCode(LJJsonErrorSyntax, "Expected value while parsing array");
            return false;
        }
        array.push_back(std::move(element));
        skipWhitespace();
        if (c_ < end_ && *c_ == ',') {
            ++c_;
            skipWhitespace();
            // After a comma, whitespace followed by ']' is refused: [1, ] gives error 9.
            if (c_ < end_ && *c_ == ']') {
                addErrorWithCode(LJJsonErrorTrailingComma, "Trailing comma disallowed in array");
                return false;
            }
        }
    }
    addErrorWithCode(LJJsonErrorEndOfInput, "End of input while parsing array");
    return false;
}

bool LJJsonParser::parseObject(Value& out) {
    ++c_;   // '{'
    unsigned limit = maxDepth();
    if (limit && depth_ + 1 > limit) {
        addErrorWithCode(LJJsonErrorDepth, "Nested too deep");
        return false;
    }
    ++depth_;
    ValueDictionary dict;
    while (true) {
        skipWhitespace();
        if (c_ >= end_) break;
        if (*c_ == '}') {
            ++c_;
            --depth_;
            out = Value(std::move(dict));
            return true;
        }
        // Keys must be quoted strings, so a bare word such as {a:1} stops here.
        if (*c_ != '"') {
            addErrorWithCode(LJJsonErrorSyntax, "Object key string expected");
            return false;
        }
        ++c_;
        std::string key;
        if (!parseString(key)) {
            addErrorWithCode(LJJsonErrorSyntax, "Object key string expected");
            return false;
        }
        skipWhitespace();
        if (c_ >= end_ || *c_ != ':') {
            addErrorWithCode(LJJsonErrorSyntax, "Expected ':' separating key and value");
            return false;
        }
        ++c_;
        Value value;
        if (!parseValue(value)) {
            // The key goes into the message, so the chained error shows which member's value
            // failed.
            addErrorWithCode(LJJsonErrorSyntax, "Object value expected for key: " + key);
            return false;
        }
        dict.set(std::move(key), std::move(value));
        skipWhitespace();
        if (c_ < end_ && *c_ == ',') {
            ++c_;
            skipWhitespace();
            // The same rule as for arrays: {"a":1,} is refused with error 9.
            if (c_ < end_ && *c_ == '}') {
                addErrorWithCode(LJJsonErrorTrailingComma, "Trailing comma disallowed in object");
                return false;
            }
        }
    }
    addErrorWithCode(LJJsonErrorEndOfInput, "End of input while parsing object");
    return false;
}

// Called after the opening quotation mark; leaves c_ after the closing one.
bool LJJsonParser::parseString(std::string& out) {
    out.reserve(16);
    while (c_ < end_) {
        // One run of ordinary bytes, copied in one piece.
        const char* run = c_;
        bool highBytes = false;
        // A run ends at the first stop byte or at end_. highBytes records whether any byte was
        // 0x80 or above, so pure ASCII runs skip the UTF-8 check.
        while (c_ < end_ && !kStop.stop[static_cast<unsigned char>(*c_)]) {
            highBytes |= static_cast<unsigned char>(*c_) >= 0x80;
            ++c_;
        }
        if (c_ > run) {
            // Checking a whole run works because stop bytes are ASCII and never occur inside a
            // valid multi-byte sequence, so a run cannot split a character.
            if (highBytes && !isValidUTF8(std::string_view(run, std::size_t(c_ - run)))) {
                addErrorWithCode(LJJsonErrorUnicode, "Broken unicode character");
                return false;
            }
            out.append(run, std::size_t(c_ - run));
        }
        if (c_ >= end_) break;
        // Only '"', a backslash or a byte below 0x20 can end a run. The last of these falls
        // through to error 5; for example, a raw tab reports '0x9'.
        char ch = *c_;
        if (ch == '"') {
            ++c_;
            return true;
        }
        if (ch == '\\') {
            ++c_;
            // A backslash as the final byte falls through to the end-of-input error.
            if (c_ >= end_) break;
            char e = *c_++;
            switch (e) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/': out += '/'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u':
                    if (!parseUnicodeEscape(out)) return false;
                    break;
                default:
                    addErrorWithCode(LJJsonErrorEscape,
                                     stringWithFormat("Illegal escape sequence '0x%x'", unsigned(static_cast<unsigned char>(e))));
                    return false;
            }
            continue;
        }
        // A raw control byte (NUL included).
        addErrorWithCode(LJJsonErrorControlCharacter,
                         stringWithFormat("Unescaped control character '0x%x'", unsigned(static_cast<unsigned char>(ch))));
        return false;
    }
    addErrorWithCode(LJJsonErrorEndOfInput, "Unexpected EOF while parsing string");
    return false;
}

bool LJJsonParser::parseHexQuad(unsigned& out) {
    // Fewer than four remaining bytes is an error before any digit is read, so c_[i] never passes
    // end_.
    if (end_ - c_ < 4) {
        addErrorWithCode(LJJsonErrorUnicode, "Missing hex quad");
        return false;
    }
    unsigned v = 0;
    for (int i = 0; i < 4; ++i) {
        int d = hexDigit(c_[i]);
        if (d < 0) {
            addErrorWithCode(LJJsonErrorUnicode, "Missing hex digit in quad");
            return false;
        }
        // Digits accumulate high first: "00e9" gives 0, 0, 14 and then 233.
        v = v * 16 + unsigned(d);
    }
    // c_ advances only after all four digits have proved valid.
    c_ += 4;
    out = v;
    return true;
}

// After "\u": one UTF-16 unit, or a surrogate pair written as two escapes.
bool LJJsonParser::parseUnicodeEscape(std::string& out) {
    unsigned hi = 0;
    if (!parseHexQuad(hi)) return false;
    // Values outside D800 to DFFF are whole characters and are appended as UTF-8 directly.
    if (hi < 0xD800 || hi > 0xDFFF) {
        appendUTF8(out, hi);
        return true;
    }
    // A low surrogate with no high one before it is refused.
    if (hi >= 0xDC00) {
        addErrorWithCode(LJJsonErrorUnicode, "Invalid high character in surrogate pair");
        return false;
    }
    if (end_ - c_ < 2 || c_[0] != '\\' || c_[1] != 'u') {
        addErrorWithCode(LJJsonErrorUnicode, "Missing low character in surrogate pair");
        return false;
    }
    c_ += 2;
    unsigned lo = 0;
    if (!parseHexQuad(lo)) return false;
    if (lo < 0xDC00 || lo > 0xDFFF) {
        addErrorWithCode(LJJsonErrorUnicode, "Invalid low surrogate char");
        return false;
    }
    // D83D followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    appendUTF8(out, 0x10000 + ((hi - 0xD800) << 10) + (lo - 0xDC00));
    return true;
}

bool LJJsonParser::parseNumber(Value& out) {
    const char* start = c_;
    bool negative = false;
    if (*c_ == '-') {
        negative = true;
        ++c_;
        // A lone "-" or "-x" has no digits and fails here.
        if (c_ >= end_ || *c_ < '0' || *c_ > '9') {
            addErrorWithCode(LJJsonErrorNumber, "No digits after initial minus");
            return false;
        }
    }
    bool simple = true;   // a plain integer small enough to keep as it is written
    if (*c_ == '0') {
        ++c_;
        // After a leading 0, another digit is refused, so "01" fails while "0" and "0.5" pass.
        if (c_ < end_ && *c_ >= '0' && *c_ <= '9') {
            addErrorWithCode(LJJsonErrorNumber, "Leading 0 disallowed in number");
            return false;
        }
        if (negative) simple = false;   // "-0" is written "0"
    } else {
        while (c_ < end_ && *c_ >= '0' && *c_ <= '9') ++c_;
    }
    if (c_ < end_ && *c_ == '.') {
        simple = false;
        ++c_;
        if (c_ >= end_ || *c_ < '0' || *c_ > '9') {
            addErrorWithCode(LJJsonErrorNumber, "No digits after decimal point");
            return false;
        }
        while (c_ < end_ && *c_ >= '0' && *c_ <= '9') ++c_;
    }
    if (c_ < end_ && (*c_ == 'e' || *c_ == 'E')) {
        simple = false;
        ++c_;
        if (c_ < end_ && (*c_ == '-' || *c_ == '+')) ++c_;
        if (c_ >= end_ || *c_ < '0' || *c_ > '9') {
            addErrorWithCode(LJJsonErrorNumber, "No digits after exponent");
            return false;
        }
        while (c_ < end_ && *c_ >= '0' && *c_ <= '9') ++c_;
    }
    std::string_view text(start, std::size_t(c_ - start));
    std::size_t digits = text.size() - (negative ? 1 : 0);
    // Eighteen digits always fit in int64 (the largest is 999999999999999999), so the loop cannot
    // overflow. For example, "-42" gives v = 42 and i = -42.
    if (simple && digits <= 18) {
        Value::Number n;
        n.typeCode = 'd';
        n.decimal = true;
        std::int64_t v = 0;
        for (char ch : text.substr(negative ? 1 : 0)) v = v * 10 + (ch - '0');
        n.i = negative ? -v : v;
        n.d = double(n.i);
        n.decimalText.assign(text);
        out = Value::number(std::move(n));
        return true;
    }
    // Fractions, exponents, "-0" and integers of 19 or more digits go to Value::decimal with their
    // text; if it fails, the result is error 2.
    auto decimal = Value::decimal(text);
    if (!decimal) {
        addErrorWithCode(LJJsonErrorNumber, "Failed creating decimal instance");
        return false;
    }
    out = std::move(*decimal);
    return true;
}
