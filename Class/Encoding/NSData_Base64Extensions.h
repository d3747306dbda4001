#pragma once
// Standard Base64 (RFC 4648 alphabet, "=" padding) over byte buffers.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Value.h"

enum LJBase64Options : unsigned {
    LJBase64LineBreaks = 1,       // CR LF after every 76th output character
    LJBase64NullTerminate = 2,    // a zero byte after the text
};

// Encoded length for n input bytes (line breaks and terminating zero included when asked).
std::size_t LJBase64EncodedLength(std::size_t inputLength, unsigned options);
// Writes the text into out (capacity in *outLength, replaced by the exact length).
// Answers the written length, or -1 when the capacity is too small.
long LJBase64Encode(const std::uint8_t* input, std::size_t inputLength, char* out, std::size_t* outLength,
                    unsigned options);
// Capacity that decoding a text of this length may need: ceil(length / 4) * 3.
std::size_t LJBase64DecodedCapacity(std::size_t textLength);
// Reads until the end or the first "=", skipping white space and characters outside the
// alphabet. Answers the written length, or -1 when the capacity is too small.
long LJBase64Decode(const char* text, std::size_t textLength, std::uint8_t* out, std::size_t* outLength);

// The category on data.
std::optional<std::string> asBase64EncodedString(const Bytes& data, unsigned options);
inline std::optional<std::string> asBase64EncodedString(const Bytes& data) {
    return asBase64EncodedString(data, LJBase64LineBreaks);
}
std::optional<Bytes> asBase64EncodedData(const Bytes& data, unsigned options);
inline std::optional<Bytes> asBase64EncodedData(const Bytes& data) { return asBase64EncodedData(data, LJBase64LineBreaks); }
std::optional<Bytes> dataWithBase64EncodedString(std::string_view text);
