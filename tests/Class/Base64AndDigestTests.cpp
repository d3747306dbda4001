/*
 * Checks the Base64 encoder and decoder and the MD5 and SHA-1 digest helpers against fixed
 * vectors: round trips both ways, the line-break and terminator options with their computed
 * lengths, the -1 return for a buffer that is too small, and how the decoder treats noise, padding
 * and a stray last character.
 */
#include <gtest/gtest.h>

#include "Class/Encoding/NSData_Base64Extensions.h"
#include "Class/Encoding/NSData_DigestExtensions.h"

namespace {

Bytes bytesOf(std::string_view s) { return Bytes(s.begin(), s.end()); }

TEST(Base64, EncodesStandardVectors) {
    const std::pair<const char*, const char*> vectors[] = {
        {"", ""}, {"f", "Zg=="}, {"ab", "YWI="}, {"abc", "YWJj"}, {"foobar", "Zm9vYmFy"},
        {"\xfb\xff", "+/8="},
    };
    for (auto [in, out] : vectors) {
        EXPECT_EQ(*asBase64EncodedString(bytesOf(in), 0), out) << in;
        EXPECT_EQ(*dataWithBase64EncodedString(out), bytesOf(in)) << out;
    }
}

TEST(Base64, LineBreaksAndTerminator) {
    // 57 bytes are 19 groups of three, so they encode to exactly 19 × 4 = 76 characters, one full
    // line.
    Bytes b57(57, 'x');
    std::string plain = *asBase64EncodedString(b57, 0);
    ASSERT_EQ(plain.size(), 76u);
    EXPECT_EQ(*asBase64EncodedString(b57), plain + "\r\n");   // option 1 by default
    // With 58 bytes the first 57 fill the line, and the last 'x' becomes its own padded group
    // after the line break.
    EXPECT_EQ(*asBase64EncodedString(Bytes(58, 'x')), plain + "\r\neA==");
    EXPECT_EQ(LJBase64EncodedLength(57, 1), 78u);
    // Option 3 counts one byte more than option 1 for the same 57 bytes.
    EXPECT_EQ(LJBase64EncodedLength(57, 3), 79u);
    auto data = *asBase64EncodedData(bytesOf("abc"), LJBase64NullTerminate);
    EXPECT_EQ(data, (Bytes{'Y', 'W', 'J', 'j', 0}));

    char small[3];
    std::size_t cap = sizeof small;
    // Three input bytes need four output characters, so a 3-byte buffer gives -1; the decode below
    // fails the same way, with 2 bytes of room for 3 decoded bytes.
    EXPECT_EQ(LJBase64Encode(reinterpret_cast<const std::uint8_t*>("abc"), 3, small, &cap, 0), -1);
    std::uint8_t tiny[2];
    cap = sizeof tiny;
    EXPECT_EQ(LJBase64Decode("YWJj", 4, tiny, &cap), -1);
}

TEST(Base64, DecoderSkipsNoiseAndStopsAtPadding) {
    EXPECT_EQ(*dataWithBase64EncodedString("YW\r\nJj"), bytesOf("abc"));
    // Decoding ends at the first padding, so the group after the '=' is ignored.
    EXPECT_EQ(*dataWithBase64EncodedString("YWI=YWJj"), bytesOf("ab"));
    EXPECT_EQ(*dataWithBase64EncodedString(" Y*W J j\t"), bytesOf("abc"));
    EXPECT_EQ(*dataWithBase64EncodedString("YWJjZ"), bytesOf("abc"));   // one left-over character is dropped
}

TEST(Digests, KnownVectors) {
    EXPECT_EQ(hexString(MD5Digest(std::string_view(""))), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(hexString(MD5Digest(std::string_view("abc"))), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(hexString(SHA1Digest(std::string_view("abc"))), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(SHA1Digest(Bytes{}).size(), 20u);
}

}  // namespace
