/*
 * Writes a Value tree as JSON text into one growing string. stringWithObject and
 * stringWithFragment reset the trace and counters, then appendValue dispatches on the value's
 * type. appendArray and appendDictionary call appendValue back for each member, and appendString
 * quotes text. depth_ limits nesting and sets the indent in human-readable mode, while proxyHops_
 * separately limits how many proxy objects are followed inside one another. A failure adds an
 * error and stops the write; a dictionary adds one more naming the key.
 */
#include "Class/JSON/LJJsonWriter.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/NSString.h"

namespace {
// Class names as the platform reports them, for the "not supported" message.
std::string classNameOfValue(const Value& value) {
    switch (value.type()) {
        case Value::Type::Data: return "NSConcreteData";
        case Value::Type::Date: return "__NSDate";
        case Value::Type::Object: {
            auto o = value.asObject();
            return o ? o->className() : "nil";
        }
        default: return "NSObject";
    }
}

struct EscapeTable {
    bool escape[256] = {};
    constexpr EscapeTable() {
        for (int i = 0; i < 0x20; ++i) escape[i] = true;
        escape[static_cast<unsigned char>('"')] = true;
        escape[static_cast<unsigned char>('\\')] = true;
    }
};
constexpr EscapeTable kEscape;
}  // namespace

std::optional<std::string> LJJsonWriter::stringWithObject(const Value& value) {
    clearErrorTrace();
    depth_ = 0;
    proxyHops_ = 0;
    const Value* top = &value;
    // Holds the proxy's answer for as long as top points at it.
    Value proxied;
    if (value.isObject()) {
        // Only one proxy is resolved here. An answer that is itself a proxy object fails the check
        // below with error 4.
        if (auto proxy = std::dynamic_pointer_cast<LJJsonProxy>(value.asObject())) {
            proxied = proxy->proxyForJson();
            top = &proxied;
        }
    }
    if (!top->isArray() && !top->isDictionary()) {
        addErrorWithCode(LJJsonErrorFragment, "Not valid type for JSON");
        return std::nullopt;
    }
    std::string out;
    out.reserve(128);
    if (!appendValue(*top, out)) return std::nullopt;
    return out;
}

std::optional<std::string> LJJsonWriter::stringWithFragment(const Value& value) {
    clearErrorTrace();
    depth_ = 0;
    proxyHops_ = 0;
    std::string out;
    out.reserve(128);
    if (!appendValue(value, out)) return std::nullopt;
    return out;
}

void LJJsonWriter::appendIndent(std::string& out) {
    out += '\n';
    // Two spaces per level: at depth 2 this appends a newline and four spaces.
    out.append(2 * std::size_t(depth_), ' ');
}

bool LJJsonWriter::appendValue(const Value& value, std::string& out) {
    switch (value.type()) {
        case Value::Type::Dictionary: return appendDictionary(*value.asDictionary(), out);
        case Value::Type::Array: return appendArray(*value.asArray(), out);
        case Value::Type::String: appendString(*value.asString(), out); return true;
        case Value::Type::Null: out += "null"; return true;
        case Value::Type::Bool: out += value.boolValue() ? "true" : "false"; return true;
        case Value::Type::Number: {
            const Value::Number* n = value.asNumber();
            // Non-decimal numbers with type code 'c' are written as true or false, not as digits.
            if (n->typeCode == 'c' && !n->decimal) {
                out += n->i ? "true" : "false";
                return true;
            }
            if (!n->decimal && (n->typeCode == 'f' || n->typeCode == 'd') && !std::isfinite(n->d)) {
                // NaN and infinity have no JSON form.
                addErrorWithCode(LJJsonErrorUnsupported,
                                 "JSON serialisation not supported for " + value.stringValue() + " (not a finite number)");
                return false;
            }
            out += value.stringValue();
            return true;
        }
        case Value::Type::Object: {
            auto proxy = std::dynamic_pointer_cast<LJJsonProxy>(value.asObject());
            if (proxy) {
                Value proxied = proxy->proxyForJson();
                // A proxy that answers itself would recurse forever, so that case falls through to
                // the unsupported error.
                if (!(proxied.isObject() && proxied.asObject() == value.asObject())) {
                    // Proxies that answer each other end at the nesting limit.
                    unsigned limit = maxDepth() ? maxDepth() : 512;
                    if (proxyHops_ + 1 > limit) {
                        addErrorWithCode(LJJsonErrorDepth, "Nested too deep");
                        return false;
                    }
                    ++proxyHops_;
                    bool ok = appendValue(proxied, out);
                    --proxyHops_;
                    return ok;
                }
            }
            [[fallthrough]];
        }
        default:
            // Every type not handled above lands here and is named by classNameOfValue.
            addErrorWithCode(LJJsonErrorUnsupported, "JSON serialisation not supported for " + classNameOfValue(value));
            return false;
    }
}

bool LJJsonWriter::appendArray(const ValueArray& array, std::string& out) {
    unsigned limit = maxDepth();
    if (limit && depth_ + 1 > limit) {
        addErrorWithCode(LJJsonErrorDepth, "Nested too deep");
        return false;
    }
    ++depth_;
    bool human = humanReadable();
    out += '[';
    bool first = true;
    for (const Value& element : array) {
        // The comma goes before every element except the first, and the indent after it. In
        // human-readable mode [1,2] becomes "[", "  1,", "  2", "]" on four lines.
        if (!first) out += ',';
        first = false;
        if (human) appendIndent(out);
        if (!appendValue(element, out)) return false;
    }
    --depth_;
    // depth_ is lowered first so the closing bracket lines up with the opening one's level; an
    // empty array stays [].
    if (human && !array.empty()) appendIndent(out);
    out += ']';
    return true;
}

bool LJJsonWriter::appendDictionary(const ValueDictionary& dict, std::string& out) {
    unsigned limit = maxDepth();
    if (limit && depth_ + 1 > limit) {
        addErrorWithCode(LJJsonErrorDepth, "Nested too deep");
        return false;
    }
    ++depth_;
    bool human = humanReadable();
    std::vector<const ValueDictionary::Entry*> entries;
    entries.reserve(dict.size());
    for (const auto& e : dict) entries.push_back(&e);
    if (sortKeys()) {
        // stable_sort keeps insertion order among keys that compare as equal.
        std::stable_sort(entries.begin(), entries.end(), [](auto* a, auto* b) {
            return compare(a->first, b->first) == NSOrderedAscending;
        });
    }
    out += '{';
    bool first = true;
    for (const auto* e : entries) {
        if (!first) out += ',';
        first = false;
        if (human) appendIndent(out);
        appendString(e->first, out);
        out += human ? " : " : ":";
        if (!appendValue(e->second, out)) {
            // A value error gets a second error naming the key, chained to the value's own error.
            addErrorWithCode(LJJsonErrorUnsupported, "Unsupported value for key " + e->first + " in object");
            return false;
        }
    }
    --depth_;
    if (human && !dict.empty()) appendIndent(out);
    out += '}';
    return true;
}

void LJJsonWriter::appendString(std::string_view s, std::string& out) {
    out += '"';
    bool needsEscape = false;
    for (char ch : s) {
        // A first pass looks for any byte that needs escaping, so plain strings are copied in one
        // append.
        if (kEscape.escape[static_cast<unsigned char>(ch)]) {
            needsEscape = true;
            break;
        }
    }
    if (!needsEscape) {
        out.append(s);
    } else {
        for (char ch : s) {
            switch (ch) {
                case '"': out += "\\\""; break;
                case '\\': out += "\\\\"; break;
                case '\b': out += "\\b"; break;
                case '\t': out += "\\t"; break;
                case '\n': out += "\\n"; break;
                case '\f': out += "\\f"; break;
                case '\r': out += "\\r"; break;
                default:
                    if (static_cast<unsigned char>(ch) < 0x20) {
                        static const char* hex = "0123456789abcdef";
                        out += "\\u00";
                        out += hex[(ch >> 4) & 0xF];
                        out += hex[ch & 0xF];
                    } else {
                        out += ch;
                    }
            }
        }
    }
    out += '"';
}
