/*
 * Encodes and decodes Base64 using buffers the caller supplies, and wraps both directions for
 * Bytes. A caller sizes the buffer with LJBase64EncodedLength or LJBase64DecodedCapacity, passes
 * its capacity in *outLength and gets back the written length in the same place; the wrappers do
 * exactly this and then trim. Decoding looks each character up in a table built at compile time.
 */
#include "Class/Encoding/NSData_Base64Extensions.h"

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::size_t kLineLength = 76;

// Every entry starts at -1, and only the 64 alphabet characters get their 6-bit values. "=" stays
// -1, but the decoder tests for it before the lookup.
struct DecodeTable {
    signed char value[256];
    constexpr DecodeTable() : value() {
        for (int i = 0; i < 256; ++i) value[i] = -1;
        for (int i = 0; i < 64; ++i) value[static_cast<unsigned char>(kAlphabet[i])] = static_cast<signed char>(i);
    }
};
constexpr DecodeTable kDecode;
}  // namespace

std::size_t LJBase64EncodedLength(std::size_t inputLength, unsigned options) {
    // Input is taken in groups of three bytes, rounded up, with four characters per group; for
    // example, 4 bytes make 2 groups, which is 8 characters.
    std::size_t length = (inputLength + 2) / 3 * 4;
    // Adds one CR LF for every full 76 characters. For example, 57 bytes give 76 characters plus
    // 2, which is 78; a text of exactly 76 characters also ends with CR LF.
    if (options & LJBase64LineBreaks) length += length / kLineLength * 2;
    if (options & LJBase64NullTerminate) length += 1;
    return length;
}

long LJBase64Encode(const std::uint8_t* input, std::size_t inputLength, char* out, std::size_t* outLength,
                    unsigned options) {
    std::size_t needed = LJBase64EncodedLength(inputLength, options);
    // A null out is accepted only when nothing at all is to be written.
    if (!outLength || *outLength < needed || (needed && !out)) return -1;
    bool lineBreaks = options & LJBase64LineBreaks;
    std::size_t w = 0, column = 0;
    auto put = [&](char ch) {
        out[w++] = ch;
        if (lineBreaks && ++column == kLineLength) {
            out[w++] = '\r';
            out[w++] = '\n';
            column = 0;
        }
    };
    std::size_t i = 0;
    for (; i + 3 <= inputLength; i += 3) {
        // Packs three bytes into a 24-bit value, which is then cut into four 6-bit indices, high
        // bits first.
        unsigned v = unsigned(input[i]) << 16 | unsigned(input[i + 1]) << 8 | input[i + 2];
        put(kAlphabet[(v >> 18) & 63]);
        put(kAlphabet[(v >> 12) & 63]);
        put(kAlphabet[(v >> 6) & 63]);
        put(kAlphabet[v & 63]);
    }
    std::size_t rest = inputLength - i;
    if (rest) {
        // One leftover byte gives two characters and "=="; two bytes give three characters and
        // "=". For example, "M" encodes as "TQ==".
        unsigned v = unsigned(input[i]) << 16 | (rest == 2 ? unsigned(input[i + 1]) << 8 : 0u);
        put(kAlphabet[(v >> 18) & 63]);
        put(kAlphabet[(v >> 12) & 63]);
        put(rest == 2 ? kAlphabet[(v >> 6) & 63] : '=');
        put('=');
    }
    // The terminator comes after any line breaks and is counted in the answered length.
    if (options & LJBase64NullTerminate) out[w++] = '\0';
    *outLength = w;
    return long(w);
}

// For example, 8 characters give 6 bytes. Skipped characters are counted too, so the result is at
// least the decoded size.
std::size_t LJBase64DecodedCapacity(std::size_t textLength) { return (textLength + 3) / 4 * 3; }

long LJBase64Decode(const char* text, std::size_t textLength, std::uint8_t* out, std::size_t* outLength) {
    if (!outLength) return -1;
    std::size_t capacity = *outLength;
    std::size_t w = 0;
    unsigned acc = 0;
    int have = 0;
    for (std::size_t i = 0; i < textLength; ++i) {
        char ch = text[i];
        if (ch == '=') break;
        signed char v = kDecode.value[static_cast<unsigned char>(ch)];
        if (v < 0) continue;   // white space and characters outside the alphabet
        acc = acc << 6 | unsigned(v);
        if (++have == 4) {
            // Capacity is checked before the whole group is written, so a failure never leaves a
            // partial group.
            if (w + 3 > capacity) return -1;
            out[w++] = std::uint8_t(acc >> 16);
            out[w++] = std::uint8_t(acc >> 8);
            out[w++] = std::uint8_t(acc);
            acc = 0;
            have = 0;
        }
    }
    if (have >= 2) {   // a trailing group of 2 or 3 gives 1 or 2 bytes; left-over bits are dropped
        // Three leftover characters give 2 bytes and two give 1. A single leftover character is
        // not written at all.
        std::size_t n = std::size_t(have - 1);
        if (w + n > capacity) return -1;
        // Shifts the partial group to the top, as if it were padded with zero sextets.
        acc <<= 6 * (4 - have);
        out[w++] = std::uint8_t(acc >> 16);
        if (n == 2) out[w++] = std::uint8_t(acc >> 8);
    }
    *outLength = w;
    return long(w);
}

std::optional<Bytes> asBase64EncodedData(const Bytes& data, unsigned options) {
    std::size_t length = LJBase64EncodedLength(data.size(), options);
    Bytes out(length);
    if (LJBase64Encode(data.data(), data.size(), reinterpret_cast<char*>(out.data()), &length, options) < 0)
        return std::nullopt;
    out.resize(length);
    return out;
}

std::optional<std::string> asBase64EncodedString(const Bytes& data, unsigned options) {
    // Adding the terminator makes the last byte a zero, which is then dropped when the string is
    // built.
    auto bytes = asBase64EncodedData(data, options | LJBase64NullTerminate);
    if (!bytes) return std::nullopt;
    return std::string(bytes->begin(), bytes->end() - 1);   // the zero byte ends the text
}

std::optional<Bytes> dataWithBase64EncodedString(std::string_view text) {
    std::size_t length = LJBase64DecodedCapacity(text.size());
    Bytes out(length);
    // The capacity comes from the whole text length, so it is at least what decoding writes.
    if (LJBase64Decode(text.data(), text.size(), out.data(), &length) < 0) return std::nullopt;
    out.resize(length);
    return out;
}
