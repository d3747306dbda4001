#pragma once
// The QR code generator: text (or bytes) to a square module matrix, a matrix to a picture, and
// text encrypted with a passphrase before encoding.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/NSObject.h"
#include "platform/graphics/UIImage.h"

using Bytes = std::vector<std::uint8_t>;

// dim rows of dim modules, 1 dark and 0 light.
class DataMatrix : public NSObject {
public:
    void initWith(int dimension);
    int dimension() const { return dim_; }
    void set(int value, int x, int y);
    int valueAt(int x, int y) const;          // 0 outside the matrix
    std::string toString() const;             // each row's values, then "\n"
    std::string className() const override { return "DataMatrix"; }
private:
    int dim_ = 0;
    std::vector<std::vector<std::uint8_t>> data_;
};

// Error-correction levels.
enum QRECLevel { QRECLevelLow = 0, QRECLevelMedium = 1, QRECLevelQuartile = 2, QRECLevelHigh = 3 };

class QREncoder {
public:
    // The text's UTF-8 bytes; nil when they fit no version at the level. A version of 0 or below
    // takes the smallest that fits; a larger version than needed is kept.
    static std::shared_ptr<DataMatrix> encodeWithECLevel(int level, int version, const std::string& text);
    // Raw bytes (a zero-terminated string's, or any bytes with their length); byte pairs of the
    // double-byte Kanji ranges use Kanji mode.
    static std::shared_ptr<DataMatrix> encodeCStringWithECLevel(int level, int version, const Bytes& bytes);
    // The text encrypted with the passphrase, encoded as its bytes in byte mode. Raises
    // "invalid passphrase exception" for a passphrase of more than 32 UTF-8 bytes.
    static std::shared_ptr<DataMatrix> encodeWithECLevel(int level, int version, const std::string& text,
                                                         const std::string& passphrase);
    // AES-256-CBC, zero IV, PKCS#7, key = the passphrase's UTF-8 bytes padded with zeros to 32.
    static std::optional<Bytes> AESEncryptString(const std::string& text, const std::string& passphrase);
    static std::optional<std::string> AESDecryptString(const Bytes& cipher, const std::string& passphrase);
    // An image side x side pixels: modules of side / dim pixels, the rest as a clear margin.
    static UIImagePtr renderDataMatrix(const std::shared_ptr<DataMatrix>& matrix, int imageDimension);

    // The encoder's working limit in data bits (version 40 at level L).
    static constexpr int kMaxDataBits = 23648;
    // Data code words of a version at a level (tables of the symbol standard).
    static int dataCodewords(int version, int level);
};
