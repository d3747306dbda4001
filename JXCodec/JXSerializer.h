#pragma once
// The JX codec's encoder: values (strings, numbers, booleans, null, arrays and dictionaries,
// the codec's own collections included) as UTF-8 JSON text or bytes. Every failure answers
// nothing and the first error in the "JXErrorDomain" (code -1). Nothing is cached between the
// parts of one call, so an object's text is always its own.
#include <cstddef>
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

// A selector of the unsupported-class formatter's delegate form: a member function
// `Value method(const Value& object)` of some class. A delegate answers it when it is an object
// of that class.
class JXSelector {
public:
    JXSelector() = default;
    JXSelector(std::nullptr_t) {}
    template <class T>
    JXSelector(Value (T::*method)(const Value&))
        : answers_([](const NSObject& target) { return dynamic_cast<const T*>(&target) != nullptr; }),
          call_([method](NSObject& target, const Value& object) { return (dynamic_cast<T&>(target).*method)(object); }) {}

    explicit operator bool() const { return bool(call_); }
    bool isAnsweredBy(const NSObject& target) const { return answers_ && answers_(target); }
    // Calls the delegate's method; the delegate must answer the selector.
    Value operator()(NSObject& target, const Value& object) const { return call_(target, object); }

private:
    std::function<bool(const NSObject&)> answers_;
    std::function<Value(NSObject&, const Value&)> call_;
};

class JXSerializer : public NSObject {
public:
    // The block form of the formatter: turns an object the encoder does not know into one it
    // does (or a null value: failure).
    using Block = std::function<Value(const Value& object)>;

    // The text (encode-as 2) or bytes (1) of the object; nullopt and `error` on failure. An object
    // the encoder does not know goes to the block, else to the delegate's selector. Raises an
    // argument exception for a delegate without a selector, or one that does not answer it.
    static std::optional<std::string> serializeObject(const Value& object, unsigned options, unsigned encodeOption,
                                                      const Block& block, const std::shared_ptr<NSObject>& delegate,
                                                      const JXSelector& selector, std::shared_ptr<NSError>* error);
};

// The category entry points. Arrays and dictionaries (the codec's own included):
namespace JXCodecSerializing {
std::optional<std::string> JSONString(const Value& object, unsigned options = 0, std::shared_ptr<NSError>* error = nullptr);
std::optional<Bytes> JSONData(const Value& object, unsigned options = 0, std::shared_ptr<NSError>* error = nullptr);
// ... with the delegate form of the formatter,
std::optional<std::string> JSONStringWithOptions(const Value& object, unsigned options, const std::shared_ptr<NSObject>& delegate,
                                                 const JXSelector& selector, std::shared_ptr<NSError>* error = nullptr);
std::optional<Bytes> JSONDataWithOptions(const Value& object, unsigned options, const std::shared_ptr<NSObject>& delegate,
                                         const JXSelector& selector, std::shared_ptr<NSError>* error = nullptr);
// ... or with the block form.
std::optional<std::string> JSONStringWithOptions(const Value& object, unsigned options, const JXSerializer::Block& block,
                                                 std::shared_ptr<NSError>* error = nullptr);
std::optional<Bytes> JSONDataWithOptions(const Value& object, unsigned options, const JXSerializer::Block& block,
                                         std::shared_ptr<NSError>* error = nullptr);
// A string on its own, with or without its quotes.
std::optional<std::string> JSONStringWithOptions(const std::string& text, unsigned options, bool includeQuotes,
                                                 std::shared_ptr<NSError>* error = nullptr);
std::optional<Bytes> JSONDataWithOptions(const std::string& text, unsigned options, bool includeQuotes,
                                         std::shared_ptr<NSError>* error = nullptr);
}  // namespace JXCodecSerializing
