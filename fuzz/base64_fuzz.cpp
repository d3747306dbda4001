// The Base64 reader and writer over byte buffers: any text decodes to what a plain reading of its
// alphabet characters (up to the first "=") gives, into a buffer of any capacity without writing
// past it; any bytes written with any options read back to themselves, in lines of at most 76
// characters.
#include <memory>

#include "Class/Encoding/NSData_Base64Extensions.h"
#include "fuzz/FuzzSupport.h"

namespace {
// The reading the reader must agree with, written the slow way.
Bytes plainReading(std::string_view text) {
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::vector<unsigned> sextets;
    for (char c : text) {
        if (c == '=') break;
        auto at = alphabet.find(c);
        if (at != std::string::npos) sextets.push_back(unsigned(at));
    }
    std::string bits;
    for (unsigned s : sextets)
        for (int b = 5; b >= 0; --b) bits += char('0' + ((s >> b) & 1));
    Bytes out;
    for (std::size_t i = 0; i + 8 <= bits.size(); i += 8) out.push_back(std::uint8_t(std::stoul(bits.substr(i, 8), nullptr, 2)));
    return out;   // left-over bits (a lone trailing sextet, the low bits of a last group) are dropped
}

void read(FuzzedDataProvider& fdp) {
    std::size_t capacity = fdp.ConsumeIntegralInRange<std::size_t>(0, 64);
    bool exact = fdp.ConsumeBool();
    std::string text = fdp.ConsumeRemainingBytesAsString();
    Bytes expected = plainReading(text);
    auto decoded = dataWithBase64EncodedString(text);
    FUZZ_CHECK(decoded && *decoded == expected,
               "decoded " + std::to_string(decoded ? decoded->size() : 0) + " bytes, expected " +
                   std::to_string(expected.size()) + "\n" + text);
    FUZZ_CHECK(expected.size() <= LJBase64DecodedCapacity(text.size()), text);
    // A buffer of its own size on the heap, so that a write past it is seen.
    if (exact) capacity = expected.size();
    auto buffer = std::make_unique<std::uint8_t[]>(capacity ? capacity : 1);
    std::size_t length = capacity;
    long n = LJBase64Decode(text.data(), text.size(), capacity ? buffer.get() : nullptr, &length);
    if (capacity >= expected.size()) {
        FUZZ_CHECK(n == long(expected.size()) && length == expected.size() &&
                       std::equal(expected.begin(), expected.end(), buffer.get()),
                   "with room for " + std::to_string(capacity) + " bytes\n" + text);
    } else {
        FUZZ_CHECK(n == -1, "decoded " + std::to_string(n) + " bytes into room for " + std::to_string(capacity));
    }
}

void write(FuzzedDataProvider& fdp) {
    unsigned options = fdp.ConsumeIntegralInRange<unsigned>(0, 3);
    auto bytes = fdp.ConsumeRemainingBytes<std::uint8_t>();
    Bytes data(bytes.begin(), bytes.end());
    auto text = asBase64EncodedString(data, options);
    FUZZ_CHECK(text, "no text");
    std::size_t expectedLength = LJBase64EncodedLength(data.size(), options & ~unsigned(LJBase64NullTerminate));
    FUZZ_CHECK(text->size() == expectedLength, std::to_string(text->size()) + " characters, " +
                                                  std::to_string(expectedLength) + " announced");
    std::size_t column = 0;
    for (char c : *text) {
        if (c == '\r' || c == '\n') {
            FUZZ_CHECK(options & LJBase64LineBreaks, "a line break without the option");
            column = 0;
            continue;
        }
        FUZZ_CHECK(!(options & LJBase64LineBreaks) || ++column <= 76, "a line over 76 characters");
    }
    auto back = dataWithBase64EncodedString(*text);
    FUZZ_CHECK(back && *back == data, *text);
    // Too little room is refused.
    if (expectedLength > 0) {
        std::size_t room = expectedLength - 1;
        auto out = std::make_unique<char[]>(room ? room : 1);
        FUZZ_CHECK(LJBase64Encode(data.data(), data.size(), out.get(), &room, options & ~unsigned(LJBase64NullTerminate)) == -1,
                   "written into too little room");
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider fdp(data, size);
    if (fdp.ConsumeBool()) read(fdp);
    else write(fdp);
    return 0;
}
