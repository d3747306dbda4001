#pragma once
// The JX codec's decoder: strict UTF-8 JSON (an object or an array at the top) into values,
// with the codec's own collections (JXCollections.h). Parse errors never raise: the result is
// a null value and the first error comes back in the "JXErrorDomain" (code -1) with the
// message, the byte offset ("JXAtIndexKey") and the line ("JXLineNumberKey"). Repeated keys and
// values are reused through a cache of 1024 entries. Nesting deeper than 512 levels fails.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "JXCodec/JXCollections.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSObject.h"
#include "platform/foundation/Value.h"

inline const std::string JXErrorDomain = "JXErrorDomain";
inline const std::string JXAtIndexKey = "JXAtIndexKey";
inline const std::string JXLineNumberKey = "JXLineNumberKey";

// Parse options (a bit set; 0 is strict).
enum : unsigned {
    JXParseOptionStrict = 0,
    JXParseOptionComments = 1,             // "//" and "/* */" count as white space
    JXParseOptionUnicodeNewlines = 2,      // U+2028, U+2029 and NEL end lines
    JXParseOptionLooseUnicode = 4,         // illegal UTF-8 and code points become U+FFFD
    JXParseOptionPermitTextAfterValidJSON = 8,
    JXParseOptionValidFlags = 15,
};

class JSONDecoder : public NSObject {
public:
    static constexpr int kMaxDepth = 512;

    static std::shared_ptr<JSONDecoder> decoder();
    // Options above 15 raise "Invalid parse options.".
    static std::shared_ptr<JSONDecoder> decoderWithParseOptions(unsigned options);
    void init() { initWithParseOptions(0); }
    void initWithParseOptions(unsigned options);
    ~JSONDecoder() override;

    // A null pointer raises "The string argument is NULL."; null data "The jsonData argument is NULL.".
    Value objectWithUTF8String(const char* bytes, std::size_t length, std::shared_ptr<NSError>* error = nullptr);
    Value objectWithData(const Bytes* data, std::shared_ptr<NSError>* error = nullptr);
    Value mutableObjectWithUTF8String(const char* bytes, std::size_t length, std::shared_ptr<NSError>* error = nullptr);
    Value mutableObjectWithData(const Bytes* data, std::shared_ptr<NSError>* error = nullptr);
    // Older names of the same.
    Value parseUTF8String(const char* bytes, std::size_t length, std::shared_ptr<NSError>* error = nullptr) {
        return objectWithUTF8String(bytes, length, error);
    }
    Value parseJSONData(const Bytes* data, std::shared_ptr<NSError>* error = nullptr) { return objectWithData(data, error); }
    void clearCache();

    unsigned parseOptions() const { return options_; }

    struct CacheEntry {
        std::uint32_t hash = 0;
        std::uint32_t type = 0;
        std::string bytes;
        Value object;
        bool used = false;
    };

private:
    friend struct JXParser;
    Value parse(const char* bytes, std::size_t length, bool mutableCollections, std::shared_ptr<NSError>* error);
    unsigned options_ = 0;
    std::unique_ptr<std::array<CacheEntry, 1024>> cache_;
    std::array<std::uint8_t, 1024> age_{};
    std::uint32_t prng_ = 1;
};

// The text and data entry points: each makes a decoder for the call.
namespace JXCodecDeserializing {
Value objectFromJSONString(const std::string& text, unsigned options = 0, std::shared_ptr<NSError>* error = nullptr);
Value mutableObjectFromJSONString(const std::string& text, unsigned options = 0, std::shared_ptr<NSError>* error = nullptr);
Value objectFromJSONData(const Bytes& data, unsigned options = 0, std::shared_ptr<NSError>* error = nullptr);
Value mutableObjectFromJSONData(const Bytes& data, unsigned options = 0, std::shared_ptr<NSError>* error = nullptr);
}  // namespace JXCodecDeserializing
