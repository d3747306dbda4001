#pragma once
// JSON text -> values. Numbers become exact decimals, true/false BOOL numbers, null the null
// value, objects insertion-ordered dictionaries.
#include <optional>
#include <string>
#include <string_view>

#include "Class/JSON/LJJsonBase.h"
#include "platform/foundation/Value.h"

class LJJsonParser : public LJJsonBase {
public:
    // A top-level array or object; nullopt on error (see errorTrace()). A scalar gives error 4.
    std::optional<Value> objectWithString(std::optional<std::string_view> text);
    // Any single JSON value. nullopt input (nil) gives error 12.
    std::optional<Value> fragmentWithString(std::optional<std::string_view> text);

private:
    bool parseValue(Value& out);
    bool parseArray(Value& out);
    bool parseObject(Value& out);
    bool parseString(std::string& out);
    bool parseNumber(Value& out);
    bool parseUnicodeEscape(std::string& out);
    bool parseHexQuad(unsigned& out);
    void skipWhitespace();

    const char* c_ = nullptr;     // read position
    const char* end_ = nullptr;
};
