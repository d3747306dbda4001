#pragma once
// The JX codec's encoder: values (strings, numbers, booleans, null, arrays and dictionaries,
// the codec's own collections included) as UTF-8 JSON text or bytes. Every failure answers
// nothing and the first error in the "JXErrorDomain" (code -1). Nothing is cached between the
// parts of one call, so an object's text is always its own.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/NSError.h"
#include "platform/foundation/NSObject.h"
#include "platform/foundation/Value.h"

// Serialize options.
enum : unsigned {
    JXSerializeOptionNone = 0,
    JXSerializeOptionPretty = 1,          // sorted keys, a line and two spaces per level, ": "
    JXSerializeOptionEscapeUnicode = 2,   // every non-ASCII character as \u escapes
    JXSerializeOptionEscapeForwardSlashes = 16,
};
// Encode-as bits.
enum : unsigned {
    JXEncodeAsData = 1, JXEncodeAsString = 2, JXEncodeCollection = 8, JXEncodeStringOnly = 16, JXEncodeNoQuotes = 32,
};

class JXSerializer : public NSObject {
public:
    // Turns an object the encoder does not know into one it does (or a null value: failure).
    using Formatter = std::function<Value(const Value& object)>;

    // The text (encode-as 2) or bytes (1) of the object; nullopt and `error` on failure.
    static std::optional<std::string> serializeObject(const Value& object, unsigned options, unsigned encodeOption,
                                                      const Formatter& formatter, std::shared_ptr<NSError>* error);
};

// The category entry points.
namespace JXCodecSerializing {
std::optional<std::string> JSONString(const Value& object, unsigned options = 0, std::shared_ptr<NSError>* error = nullptr,
                                      const JXSerializer::Formatter& formatter = nullptr);
std::optional<Bytes> JSONData(const Value& object, unsigned options = 0, std::shared_ptr<NSError>* error = nullptr,
                              const JXSerializer::Formatter& formatter = nullptr);
// A string on its own, with or without its quotes.
std::optional<std::string> JSONStringWithOptions(const std::string& text, unsigned options, bool includeQuotes,
                                                 std::shared_ptr<NSError>* error = nullptr);
}  // namespace JXCodecSerializing
