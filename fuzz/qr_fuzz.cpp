// The QR encoder: text (UTF-8, as the application encodes it), raw bytes, or text encrypted with
// a passphrase, at any level and version, either fits no version or gives a symbol that the
// barcode library reads back to the same bytes (for text, the same text; encrypted, the cipher,
// which decrypts to the text).
#include "Class/ScanWidget/QREncoder.h"
#include "platform/foundation/NSString.h"
#include "fuzz/FuzzSupport.h"
#include "tests/support/QRReadBack.h"

namespace {
ZXing::Result readBack(const DataMatrix& m) { return readQRMatrix(m, 2, true); }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider fdp(data, size);
    int level = fdp.ConsumeIntegralInRange(0, 3);
    int version = fdp.ConsumeBool() ? 0 : fdp.ConsumeIntegralInRange(-1, 41);
    bool asText = fdp.ConsumeBool();
    if (fdp.ConsumeBool()) {
        std::string passphrase = fdp.ConsumeRandomLengthString(32);
        std::string text = fdp.ConsumeRemainingBytesAsString();
        auto matrix = QREncoder::encodeWithECLevel(level, version, text, passphrase);
        if (!matrix) return 0;
        auto read = readBack(*matrix);
        FUZZ_CHECK(read.isValid(), "unreadable encrypted symbol for " + std::to_string(text.size()) + " bytes");
        Bytes cipher(read.bytes().begin(), read.bytes().end());
        FUZZ_CHECK(cipher == QREncoder::AESEncryptString(text, passphrase), "another cipher");
        FUZZ_CHECK(QREncoder::AESDecryptString(cipher, passphrase) == text, "decrypts to another text");
        return 0;
    }
    std::string input = fdp.ConsumeRemainingBytesAsString();
    if (asText && !isValidUTF8(input)) return 0;
    auto matrix = asText ? QREncoder::encodeWithECLevel(level, version, input)
                         : QREncoder::encodeCStringWithECLevel(level, version, Bytes(input.begin(), input.end()));
    if (!matrix) return 0;
    FUZZ_CHECK(matrix->dimension() >= 21 && matrix->dimension() <= 177 && matrix->dimension() % 4 == 1,
               std::to_string(matrix->dimension()));
    if (version >= 1 && version <= 40) FUZZ_CHECK(matrix->dimension() >= 17 + 4 * version, std::to_string(matrix->dimension()));
    auto read = readBack(*matrix);
    FUZZ_CHECK(read.isValid(), "unreadable symbol for " + std::to_string(input.size()) + " bytes at level " +
                                   std::to_string(level) + ", version " + std::to_string(version));
    std::string bytes(read.bytes().begin(), read.bytes().end());
    FUZZ_CHECK(bytes == input, "read " + std::to_string(bytes.size()) + " bytes of " + std::to_string(input.size()));
    if (asText) FUZZ_CHECK(read.text() == input, read.text() + "\n---\n" + input);
    return 0;
}
