#include <gtest/gtest.h>

#include "platform/network/HTTPChunkedDecoder.h"

namespace {

struct Decoded {
    HTTPChunkedDecoder::Result result;
    std::string body, rest;
};

// The bytes fed in pieces of `piece` bytes (0: all at once).
Decoded decode(const std::string& input, std::size_t piece) {
    HTTPChunkedDecoder decoder;
    Decoded d{HTTPChunkedDecoder::Result::NeedMore, "", ""};
    std::size_t step = piece ? piece : input.size();
    for (std::size_t at = 0; at < input.size() && d.result == HTTPChunkedDecoder::Result::NeedMore; at += step) {
        std::string_view data = std::string_view(input).substr(at, step);
        d.result = decoder.decode(data, [&](std::string_view bytes) { d.body.append(bytes); });
        d.rest = std::string(data) + (at + step < input.size() ? input.substr(at + step) : "");
    }
    return d;
}

TEST(ChunkedDecoder, SameBodyAndVerdictHoweverTheBytesArrive) {
    using R = HTTPChunkedDecoder::Result;
    const std::string longExtension = "5;" + std::string(9000, 'x') + "\r\nhello\r\n0\r\n\r\n";
    struct Case { const char* name; std::string input; R result; std::string body, rest; };
    const std::vector<Case> cases = {
        {"extensions, blanks, a trailer and what follows", "5;a=b\r\nhello\r\n3 \r\n, w\r\n0\r\nX: y\r\n\r\nNEXT",
         R::Finished, "hello, w", "NEXT"},
        {"bare line feeds and upper-case hex", "A\nabcdefghij\n0\n\n", R::Finished, "abcdefghij", ""},
        {"not yet finished", "5\r\nhel", R::NeedMore, "hel", ""},
        // Each of these was taken before: the long line whenever it came in one read, a signed or
        // prefixed size as strtoull reads it, and data longer than its size cut short in silence.
        {"a size line longer than 8 KB", longExtension, R::Failed, "", ""},
        {"a negative size", "-5\r\nhello\r\n0\r\n\r\n", R::Failed, "", ""},
        {"a prefixed size", "0x5\r\nhello\r\n0\r\n\r\n", R::Failed, "", ""},
        {"a size beyond 64 bits", "10000000000000000\r\n", R::Failed, "", ""},
        {"more data than the size", "3\r\nhello\r\n0\r\n\r\n", R::Failed, "hel", ""},
        {"no size", "\r\n", R::Failed, "", ""},
    };
    for (const auto& c : cases) {
        for (std::size_t piece : {0, 1, 7, 4096}) {
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
            Decoded d = decode(c.input, piece);
            EXPECT_EQ(d.result, c.result);
            EXPECT_EQ(d.body, c.body);
            if (c.result == R::Finished) {
                EXPECT_EQ(d.rest, c.rest);
            }
        }
    }
}

}  // namespace
