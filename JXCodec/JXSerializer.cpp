/*
 * Turns values into JSON text. serializeObject checks the arguments and encode bits, picks a
 * formatter for unsupported classes, and hands the value to a Writer that appends to one string.
 * Writer::value dispatches by type to number, string, array and dictionary, which recurse back
 * into value and track depth for both the nesting limit and pretty-print indentation. A failure
 * stores its message if none is stored yet and returns false up the chain; serializeObject then
 * reports it as an NSError in JXErrorDomain with code -1. The JXCodecSerializing functions fix the
 * encode bits and, for data, copy the text into bytes.
 */
#include "JXCodec/JXSerializer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

#include "JXCodec/JXCollections.h"
#include "platform/foundation/NSString.h"

namespace {

// The class name the platform would give the value.
std::string classOf(const Value& v) {
    // Bools report NSNumber, like numbers. Objects report their own className, so codec
    // collections name themselves.
    switch (v.type()) {
    case Value::Type::Null: return "NSNull";
    case Value::Type::Bool:
    case Value::Type::Number: return "NSNumber";
    case Value::Type::String: return "NSString";
    case Value::Type::Data: return "NSData";
    case Value::Type::Date: return "NSDate";
    case Value::Type::Array: return "NSArray";
    case Value::Type::Dictionary: return "NSDictionary";
    default: return v.asObject() ? v.asObject()->className() : "NSObject";
    }
}

// State for one serialization: out grows as values are written, error holds the first failure, and
// depth counts open collections. formatter is a reference, so the function it names must outlive
// the Writer.
struct Writer {
    unsigned options;
    const std::function<Value(const Value&)>& formatter;
    std::string out;
    std::string error;
    int depth = 0;

    // Keeps an earlier message if one is set, and returns false so callers can return its result
    // directly.
    bool fail(std::string message) {
        if (error.empty()) error = std::move(message);
        return false;
    }
    // Starts a pretty-printed line indented two spaces per open collection.
    void newline() {
        out += '\n';
        out.append(std::size_t(depth) * 2, ' ');
    }
    void hex4(unsigned v) {
        char b[8];
        std::snprintf(b, sizeof b, "\\u%4.4x", v & 0xFFFF);
        out += b;
    }

    bool string(const std::string& s, bool quotes) {
        if (quotes) out += '"';
        for (std::size_t i = 0; i < s.size();) {
            unsigned char c = s[i];
            if (c < 0x80) {
                switch (c) {
                case '"': out += "\\\""; break;
                case '\\': out += "\\\\"; break;
                case '/': out += (options & JXSerializeOptionEscapeForwardSlashes) ? "\\/" : "/"; break;
                case '\b': out += "\\b"; break;
                case '\t': out += "\\t"; break;
                case '\n': out += "\\n"; break;
                case '\f': out += "\\f"; break;
                case '\r': out += "\\r"; break;
                default:
                    // Other control bytes below 0x20 have no short escape and go out through hex4.
                    if (c < 0x20) hex4(c);
                    else out += char(c);
                }
                ++i;
                continue;
            }
            // The lead byte gives the sequence length. A continuation byte (0x80 to 0xBF) in lead
            // position gives 0 and fails, as does a sequence cut off by the end of the string.
            int len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
            if (len == 0 || i + len > s.size()) return fail("Error converting UTF8.");
            // Keeps the lead byte's payload bits: 0x7F >> len is 0x1F, 0x0F or 0x07 for 2, 3 or 4
            // bytes. Example: C3 A9 gives 0x03, then (0x03 << 6) | 0x29 = 0xE9.
            std::uint32_t cp = c & (0x7F >> len);
            for (int k = 1; k < len; ++k) {
                unsigned char n = s[i + k];
                if ((n & 0xC0) != 0x80) return fail("Error converting UTF8.");
                cp = (cp << 6) | (n & 0x3F);
            }
            if (options & JXSerializeOptionEscapeUnicode) {
                // Above 0xFFFF the code point becomes a surrogate pair. For U+1F600, subtracting
                // 0x10000 leaves 0xF600, giving 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 =
                // 0xDE00.
                if (cp > 0xFFFF) {
                    cp -= 0x10000;
                    hex4(0xD800 + (cp >> 10));
                    hex4(0xDC00 + (cp & 0x3FF));
                } else {
                    hex4(cp);
                }
            } else {
                // Without the option, the checked bytes are copied through unchanged.
                out.append(s, i, len);
            }
            i += len;
        }
        if (quotes) out += '"';
        return true;
    }

    bool number(const Value& v) {
        // Bools are tested first so they print as true or false rather than as numbers.
        if (v.isBool()) {
            out += v.boolValue() ? "true" : "false";
            return true;
        }
        const Value::Number* n = v.asNumber();
        if (!n) return fail("Unable to get scalar value from number object.");
        // Decimal numbers are written from their stored text exactly.
        if (n->decimal) {
            out += n->decimalText;
            return true;
        }
        char b[40];
        switch (n->typeCode) {
        // The type code picks the format: signed codes through long long, 'Q' as unsigned, and
        // floats with 17 significant digits, enough for a double to read back as the same value.
        case 'c': case 'i': case 'l': case 'q':
            std::snprintf(b, sizeof b, "%lld", (long long)n->i);
            break;
        case 'Q':
            std::snprintf(b, sizeof b, "%llu", (unsigned long long)n->i);
            break;
        case 'f': case 'd':
            if (!std::isfinite(n->d)) return fail("Floating point values must be finite.  JSON does not support NaN or Infinity.");
            std::snprintf(b, sizeof b, "%.17g", n->d);
            break;
        default:
            // An unknown code fails with the code shown both as a character and in hex.
            std::snprintf(b, sizeof b, "'%c' / 0x%2.2x", n->typeCode, unsigned((unsigned char)n->typeCode));
            return fail(std::string("NSNumber conversion error, unknown type.  Type: ") + b);
        }
        out += b;
        return true;
    }

    bool value(const Value& v, bool formatted = false) {
        // depth is the number of collections already opened, so an element nested inside 513
        // collections fails.
        if (depth > 512) return fail("Parsing exceeded the maximum nesting depth of 512.");
        switch (v.type()) {
        case Value::Type::Null: out += "null"; return true;
        case Value::Type::Bool:
        case Value::Type::Number: return number(v);
        case Value::Type::String: return string(*v.asString(), true);
        case Value::Type::Array: return array(*v.asArray());
        // Platform dictionaries are written in their own iteration order, unless pretty printing
        // sorts them.
        case Value::Type::Dictionary: {
            std::vector<std::pair<std::string, const Value*>> pairs;
            for (const auto& [k, x] : *v.asDictionary()) pairs.emplace_back(k, &x);
            return dictionary(pairs);
        }
        case Value::Type::Object:
            // Codec collections are walked directly; dictionaries are walked in slot order.
            if (auto a = v.asObject<JXArray>()) return array(a->objects());
            if (auto d = v.asObject<JXDictionary>()) {
                std::vector<std::pair<std::string, const Value*>> pairs;
                for (const auto& e : d->slots())
                    if (e.used) pairs.emplace_back(e.key, &e.object);
                return dictionary(pairs);
            }
            // Any other object joins data, dates and unknown types on the formatter path.
            [[fallthrough]];
        default: {
            std::string cls = classOf(v);
            // formatted marks a value the formatter itself returned. Such a value is not offered
            // to the formatter again, and it fails with its own message.
            if (!formatter || formatted) {
                if (formatted) return fail("Unable to serialize object class " + cls + " that was returned by the unsupported class formatter.");
                return fail("Unable to serialize object class " + cls + ".");
            }
            Value replaced = formatter(v);
            if (replaced.isNull()) return fail("Unable to serialize object class " + cls + ".");
            // The replacement must be something value can write: not data, not a date, and not an
            // object other than the codec collections.
            bool known = !(replaced.isObject() && !replaced.asObject<JXArray>() && !replaced.asObject<JXDictionary>()) &&
                         !replaced.isData() && !replaced.isDate();
            if (!known)
                return fail("Unable to serialize object class " + classOf(replaced) +
                            " that was returned by the unsupported class formatter.  Original object class was " + cls + ".");
            // formatted applies only to the replacement itself. Values inside a returned array or
            // dictionary are offered to the formatter again.
            return value(replaced, true);
        }
        }
    }

    bool array(const std::vector<Value>& items) {
        out += '[';
        ++depth;
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (i) out += ',';
            // In pretty mode each element starts its own line after the comma. An empty collection
            // stays [] with no line break.
            if (options & JXSerializeOptionPretty) newline();
            if (!value(items[i])) return false;
        }
        // depth drops before the closing newline, so the bracket is indented one level less than
        // the elements.
        --depth;
        if ((options & JXSerializeOptionPretty) && !items.empty()) newline();
        out += ']';
        return true;
    }

    // Pairs are taken by value, so the sort (pretty mode only, by byte order of the keys) changes
    // a private copy.
    bool dictionary(std::vector<std::pair<std::string, const Value*>> pairs) {
        if (options & JXSerializeOptionPretty)
            std::sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        out += '{';
        ++depth;
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            if (i) out += ',';
            if (options & JXSerializeOptionPretty) newline();
            // Keys go through the same escaping, so invalid UTF-8 in a key fails too.
            if (!string(pairs[i].first, true)) return false;
            out += (options & JXSerializeOptionPretty) ? ": " : ":";
            if (!value(*pairs[i].second)) return false;
        }
        --depth;
        if ((options & JXSerializeOptionPretty) && !pairs.empty()) newline();
        out += '}';
        return true;
    }
};

std::shared_ptr<NSError> makeError(const std::string& message) {
    ValueDictionary info;
    info.set(NSLocalizedDescriptionKey, message);
    return NSError::errorWithDomain("JXErrorDomain", -1, Value(std::move(info)));
}

}  // namespace

std::optional<std::string> JXSerializer::serializeObject(const Value& object, unsigned options, unsigned encodeOption,
                                                         const Block& block, const std::shared_ptr<NSObject>& delegate,
                                                         const JXSelector& selector, std::shared_ptr<NSError>* error) {
    // Misuse of the delegate arguments raises, while problems with the content come back as an
    // NSError and nullopt.
    if (delegate && !selector)
        NSException::raise(NSInvalidArgumentException, "The delegate argument is not NULL, but the selector argument is NULL.");
    if (delegate && !selector.isAnsweredBy(*delegate))
        NSException::raise(NSInvalidArgumentException,
                           "The serializeUnsupportedClassesUsingDelegate: delegate does not respond to the selector argument.");
    auto failed = [&](const std::string& message) -> std::optional<std::string> {
        if (error) *error = makeError(message);
        return std::nullopt;
    };
    // Either output kind must be requested. The remaining encode bits narrow which top-level
    // values are accepted.
    if (!(encodeOption & (JXEncodeAsData | JXEncodeAsString))) return failed("Unknown encode as type.");
    // Both platform collections and the codec's own collections count for JXEncodeCollection.
    bool collection = object.isArray() || object.isDictionary() || object.asObject<JXArray>() || object.asObject<JXDictionary>();
    std::string cls = classOf(object);
    if ((encodeOption & JXEncodeCollection) && !collection)
        return failed("Unable to serialize object class " + cls + ", expected a NSArray or NSDictionary.");
    if ((encodeOption & JXEncodeStringOnly) && !object.isString())
        return failed("Unable to serialize object class " + cls + ", expected a NSString.");
    // The formatter for this call: the block, else the delegate's selector (held for the call).
    std::function<Value(const Value&)> formatter;
    // A block takes precedence over a delegate. With neither, formatter stays empty and any
    // unsupported class fails.
    if (block) formatter = block;
    else if (delegate) formatter = [&delegate, &selector](const Value& v) { return selector(*delegate, v); };
    Writer w{options, formatter, {}, {}, 0};
    // Top-level strings skip value() so that JXEncodeNoQuotes can drop the quotes. Everything else
    // goes through value(), which always quotes strings.
    bool ok = object.isString() ? w.string(*object.asString(), !(encodeOption & JXEncodeNoQuotes)) : w.value(object);
    if (!ok) return failed(w.error);
    // On success, any error the caller's pointer held is cleared.
    if (error) error->reset();
    return std::move(w.out);
}

namespace JXCodecSerializing {
namespace {
// Copies the text into bytes, passing a failure through as nullopt.
std::optional<Bytes> asBytes(std::optional<std::string> text) {
    if (!text) return std::nullopt;
    return Bytes(text->begin(), text->end());
}
// Encode bits for collection output as text or as data. stringEncoding builds the bits for
// top-level string output.
constexpr unsigned kCollectionText = JXEncodeAsString | JXEncodeCollection, kCollectionBytes = JXEncodeAsData | JXEncodeCollection;
unsigned stringEncoding(unsigned as, bool includeQuotes) { return as | JXEncodeStringOnly | (includeQuotes ? 0u : JXEncodeNoQuotes); }
}  // namespace

// No formatter is given, so any unsupported class fails.
std::optional<std::string> JSONString(const Value& object, unsigned options, std::shared_ptr<NSError>* error) {
    return JXSerializer::serializeObject(object, options, kCollectionText, nullptr, nullptr, nullptr, error);
}
std::optional<Bytes> JSONData(const Value& object, unsigned options, std::shared_ptr<NSError>* error) {
    return asBytes(JXSerializer::serializeObject(object, options, kCollectionBytes, nullptr, nullptr, nullptr, error));
}
// Delegate variants: serializeObject raises if the delegate comes without a selector it answers.
std::optional<std::string> JSONStringWithOptions(const Value& object, unsigned options, const std::shared_ptr<NSObject>& delegate,
                                                 const JXSelector& selector, std::shared_ptr<NSError>* error) {
    return JXSerializer::serializeObject(object, options, kCollectionText, nullptr, delegate, selector, error);
}
std::optional<Bytes> JSONDataWithOptions(const Value& object, unsigned options, const std::shared_ptr<NSObject>& delegate,
                                         const JXSelector& selector, std::shared_ptr<NSError>* error) {
    return asBytes(JXSerializer::serializeObject(object, options, kCollectionBytes, nullptr, delegate, selector, error));
}
std::optional<std::string> JSONStringWithOptions(const Value& object, unsigned options, const JXSerializer::Block& block,
                                                 std::shared_ptr<NSError>* error) {
    return JXSerializer::serializeObject(object, options, kCollectionText, block, nullptr, nullptr, error);
}
std::optional<Bytes> JSONDataWithOptions(const Value& object, unsigned options, const JXSerializer::Block& block,
                                         std::shared_ptr<NSError>* error) {
    return asBytes(JXSerializer::serializeObject(object, options, kCollectionBytes, block, nullptr, nullptr, error));
}
// String variants accept only the text itself; includeQuotes false adds JXEncodeNoQuotes.
std::optional<std::string> JSONStringWithOptions(const std::string& text, unsigned options, bool includeQuotes,
                                                 std::shared_ptr<NSError>* error) {
    return JXSerializer::serializeObject(Value(text), options, stringEncoding(JXEncodeAsString, includeQuotes), nullptr, nullptr,
                                         nullptr, error);
}
std::optional<Bytes> JSONDataWithOptions(const std::string& text, unsigned options, bool includeQuotes,
                                         std::shared_ptr<NSError>* error) {
    return asBytes(JXSerializer::serializeObject(Value(text), options, stringEncoding(JXEncodeAsData, includeQuotes), nullptr,
                                                 nullptr, nullptr, error));
}
}  // namespace JXCodecSerializing
