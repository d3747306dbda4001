/*
 * Checks the QR encoder by decoding what it builds: each test encodes text or raw bytes with
 * QREncoder, reads the matrix back through readBack, and compares the text, the error-correction
 * level and the matrix size. Rendering is checked pixel by pixel on the image from
 * renderDataMatrix. Capacity is probed one step past the largest version. The passphrase path is
 * checked by reading the raw cipher bytes out of the code and decrypting them again.
 */
#include <gtest/gtest.h>

#include "Class/ScanWidget/QREncoder.h"
#include "platform/foundation/NSError.h"
#include "tests/support/QRReadBack.h"

namespace {

// Every check of encoded content goes through this reader, so a matrix only passes if a real
// decoder accepts it.
ZXing::Result readBack(const std::shared_ptr<DataMatrix>& m) { return readQRMatrix(*m, 3, false); }

TEST(QREncoderTest, SmallestVersionAndRendering) {
    // Version 0 leaves the choice to the encoder, and a 21-module side is the smallest, since the
    // side is 17 + 4 × version.
    auto hello = QREncoder::encodeWithECLevel(QRECLevelMedium, 0, "HELLO WORLD");
    ASSERT_TRUE(hello);
    EXPECT_EQ(hello->dimension(), 21);
    EXPECT_EQ(readBack(hello).text(), "HELLO WORLD");
    // 21 rows of 21 module characters plus one separator per row give 21 × 22 characters.
    EXPECT_EQ(hello->toString().size(), std::size_t(21 * 22));
    // The top-left finder's upper edge is seven dark modules; the eighth character is compared
    // with whatever the matrix holds at column 7.
    EXPECT_EQ(hello->toString().substr(0, 8), "1111111" + std::string(hello->valueAt(7, 0) ? "1" : "0"));

    // 29 modules (version 3) at 250 pixels: 8-pixel modules, 9 pixels of clear margin around.
    auto v3 = QREncoder::encodeWithECLevel(QRECLevelLow, 3, "x");
    // A forced version 3 gives 17 + 4 × 3 = 29 modules, even for a single character.
    ASSERT_EQ(v3->dimension(), 29);
    auto image = QREncoder::renderDataMatrix(v3, 250)->CGImage();
    ASSERT_EQ(image->width(), 250u);
    // 250 / 29 floors to 8 pixels per module; 29 × 8 = 232 leaves 18 pixels, 9 on each side, so
    // pixel 8 is the last transparent one.
    EXPECT_EQ(image->pixelAt(8, 8).a, 0) << "margin";
    EXPECT_EQ(image->pixelAt(9, 9).a, 255);
    EXPECT_EQ(image->pixelAt(9, 9).r, 0) << "the finder's dark corner";
    // 9 + 232 − 1 = 240 is the last pixel of the last module column, the dark edge of the
    // top-right finder.
    EXPECT_EQ(image->pixelAt(9 + 8 * 29 - 1, 9).r, 0);
    EXPECT_EQ(image->pixelAt(9 + 8 * 29, 9).a, 0) << "right margin starts after 29 modules";
    // Pixel 17 is module (1, 1), just inside the finder's dark border.
    EXPECT_EQ(image->pixelAt(9 + 8, 9 + 8).r, 255) << "the finder's light ring";
    // Larger than the picture: all margin.
    auto tiny = QREncoder::renderDataMatrix(v3, 20)->CGImage();
    // With fewer pixels than modules, even the centre pixel is expected to stay transparent.
    EXPECT_EQ(tiny->pixelAt(10, 10).a, 0);
}

TEST(QREncoderTest, TheLibraryReadsEveryModeLevelAndVersion) {
    // A dimension of 0 means the size is not checked; level doubles as an index into "LMQH" below,
    // so the levels must run Low, Medium, Quartile, High from 0.
    struct Case { int level; int version; Bytes input; std::string expected; int dimension; };
    auto bytes = [](const std::string& s) { return Bytes(s.begin(), s.end()); };
    std::string longDigits(7089, '7'), longText(2953, 'a');
    std::vector<Case> cases = {
        {QRECLevelLow, 0, bytes("0123456789012345"), "0123456789012345", 21},
        {QRECLevelQuartile, 0, bytes("AC-42 $%*+./:"), "AC-42 $%*+./:", 0},
        {QRECLevelHigh, 0, bytes("lanyu news 2026"), "lanyu news 2026", 0},
        {QRECLevelMedium, 0, bytes("HTTP://127.0.0.1:8410/QR/PAGE.HTML?ID=1234567890"), "HTTP://127.0.0.1:8410/QR/PAGE.HTML?ID=1234567890", 0},
        // Shift JIS Kanji pairs: 点 (0x935F) and 茗 (0xE4AA).
        {QRECLevelMedium, 0, Bytes{0x93, 0x5F, 0xE4, 0xAA}, "点茗", 21},
        {QRECLevelLow, 7, bytes("version seven"), "version seven", 45},
        {QRECLevelMedium, 12, bytes("twelve"), "twelve", 65},
        {QRECLevelHigh, 27, bytes("group three"), "group three", 125},
        {QRECLevelLow, 0, bytes(longDigits), longDigits, 177},   // the most digits version 40-L holds
        {QRECLevelLow, 0, bytes(longText), longText, 177},       // the most bytes
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected.substr(0, 40));
        // The byte entry point takes the input unchanged, which is how raw Shift JIS bytes reach
        // the encoder.
        auto m = QREncoder::encodeCStringWithECLevel(c.level, c.version, c.input);
        ASSERT_TRUE(m);
        if (c.dimension) {
            // Forced versions give 17 + 4 × v: 7 → 45, 12 → 65, 27 → 125, and both 40-L capacity
            // inputs need 177.
            EXPECT_EQ(m->dimension(), c.dimension);
        }
        auto r = readBack(m);
        ASSERT_TRUE(r.isValid());
        EXPECT_EQ(r.text(), c.expected);
        EXPECT_EQ(r.ecLevel(), std::string(1, "LMQH"[c.level]));
    }
    // UTF-8 text decodes as itself (its bytes are never read as Kanji pairs).
    auto chinese = QREncoder::encodeWithECLevel(QRECLevelMedium, 0, "岚屿网 12345");
    EXPECT_EQ(readBack(chinese).text(), "岚屿网 12345");
}

TEST(QREncoderTest, InputBeyondTheLargestVersionGivesNil) {
    EXPECT_TRUE(QREncoder::encodeWithECLevel(QRECLevelLow, 0, std::string(2953, 'a')));
    // 2953 bytes is the version 40-L byte limit, so one more byte must give no matrix instead of a
    // truncated one.
    EXPECT_FALSE(QREncoder::encodeWithECLevel(QRECLevelLow, 0, std::string(2954, 'a')));
    // A forced version that is too small also fails instead of growing.
    EXPECT_FALSE(QREncoder::encodeWithECLevel(QRECLevelHigh, 40, std::string(1300, 'a')));
    EXPECT_FALSE(QREncoder::encodeWithECLevel(QRECLevelLow, 0, std::string(7090, '1')));
    // The encoder's bit limit equals the data capacity of version 40 at level Low.
    EXPECT_EQ(QREncoder::dataCodewords(40, QRECLevelLow) * 8, QREncoder::kMaxDataBits);
}

TEST(QREncoderTest, EncryptedCodesKeepEveryCipherByteAndDecryptWithTheSamePassphrase) {
    struct Case { std::string passphrase, text; };
    for (const auto& c : {Case{"secret", "http://127.0.0.1:8410/item/29"}, Case{"岚屿网密码", "岚屿网 12345"},
                          Case{"", "empty passphrase"}}) {
        SCOPED_TRACE(c.passphrase);
        auto cipher = QREncoder::AESEncryptString(c.text, c.passphrase);
        ASSERT_TRUE(cipher);
        EXPECT_EQ(QREncoder::AESDecryptString(*cipher, c.passphrase), c.text);
        auto m = QREncoder::encodeWithECLevel(QRECLevelMedium, 0, c.text, c.passphrase);
        ASSERT_TRUE(m);
        auto r = readBack(m);
        ASSERT_TRUE(r.isValid());
        // Bytes, not text, are compared, because the cipher is not valid text.
        Bytes read(r.bytes().begin(), r.bytes().end());
        EXPECT_EQ(read, *cipher);
        EXPECT_EQ(QREncoder::AESDecryptString(read, c.passphrase), c.text);
    }
    // This pair's cipher holds a zero byte inside.
    auto cipher = QREncoder::AESEncryptString("http://127.0.0.1:8410/item/29", "secret");
    // The 29-byte URL comes out as 32 bytes, two 16-byte AES blocks.
    ASSERT_EQ(cipher->size(), 32u);
    // A zero byte inside the cipher shows the code carries the whole byte run and does not stop at
    // a NUL.
    EXPECT_EQ((*cipher)[21], 0);
    EXPECT_FALSE(QREncoder::AESDecryptString(*cipher, "wrong"));
}

TEST(QREncoderTest, PassphraseLimitCountsBytes) {
    EXPECT_NO_THROW(QREncoder::AESEncryptString("x", std::string(32, 'k')));
    // Ten CJK characters take 3 UTF-8 bytes each, 30 in all, under the 32-byte limit.
    EXPECT_NO_THROW(QREncoder::AESEncryptString("x", "一二三四五六七八九十"));   // 30 bytes
    for (const std::string& tooLong : {std::string(33, 'k'), std::string("一二三四五六七八九十壹")}) {
        try {
            QREncoder::AESEncryptString("x", tooLong);
            ADD_FAILURE() << "no exception";
        } catch (const NSException& e) {
            EXPECT_EQ(e.name(), "invalid passphrase exception");
            // Both cases are 33 bytes: 33 'k's, or eleven 3-byte characters.
            EXPECT_EQ(e.reason(), "passphrase too long: 33");
        }
    }
}

}  // namespace
