#pragma once
// Readers of the barcode library, one symbology set each, and the small chain they decode:
// a grey luminance source over caller rows, a hybrid binarizer on it and a binary bitmap on that.
// The library reads an image view of the grey rows (with their stride) using its local-average
// binarizer, restricted to the reader's formats.
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/foundation/NSObject.h"

namespace ZXing { class DecodeHints; }

namespace scanlib {

// Bytes the caller owns: rows of dataWidth bytes, of which the rectangle is read.
struct GreyscaleLuminanceSource {
    const std::uint8_t* data = nullptr;
    int dataWidth = 0, dataHeight = 0, left = 0, top = 0, width = 0, height = 0;
};
struct HybridBinarizer { GreyscaleLuminanceSource source; };
struct BinaryBitmap { HybridBinarizer binarizer; };

struct ResultPoint { float x = 0, y = 0; };

// Told of points that may belong to a code while one is looked for.
class ResultPointCallback {
public:
    virtual ~ResultPointCallback() = default;
    virtual void foundPossibleResultPoint(const ResultPoint& point) = 0;
};

struct DecodeHints { std::shared_ptr<ResultPointCallback> resultPointCallback; };

struct Result {
    std::string text;   // UTF-8
    std::vector<ResultPoint> points;
};

// A reader found nothing.
class ReaderException : public std::runtime_error {
public:
    ReaderException() : std::runtime_error("no code found") {}
};
// The bitmap's geometry is not readable (empty, or outside its rows).
class IllegalArgumentException : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// One library reader: the symbologies it looks for.
class Reader {
public:
    enum Kind { QRCode, DataMatrix, OneD, UPCEAN, Aztec, MultiFormat };
    explicit Reader(Kind kind);
    ~Reader();
    // Throws ReaderException on a miss and IllegalArgumentException on bad geometry.
    Result decode(const BinaryBitmap& bitmap, const DecodeHints* hints = nullptr) const;
    Kind kind() const { return kind_; }
private:
    Kind kind_;
    std::unique_ptr<ZXing::DecodeHints> hints_;
};

}  // namespace scanlib

class FormatReader : public NSObject {
public:
    // Takes the library reader.
    void initWithReader(std::unique_ptr<scanlib::Reader> reader);
    scanlib::Result decode(const scanlib::BinaryBitmap& bitmap);
    virtual scanlib::Result decode(const scanlib::BinaryBitmap& bitmap,
                                   const std::shared_ptr<scanlib::ResultPointCallback>& callback);
    static void registerFormatReader(const std::shared_ptr<FormatReader>& reader);
    static std::vector<std::shared_ptr<FormatReader>> registeredReaders();
    const scanlib::Reader* reader() const { return reader_.get(); }
    std::string className() const override { return "FormatReader"; }
protected:
    std::unique_ptr<scanlib::Reader> reader_;
};

class QRCodeReader : public FormatReader {
public:
    void init();
    std::string className() const override { return "QRCodeReader"; }
};
class DataMatrixReader : public FormatReader {
public:
    void init();
    std::string className() const override { return "DataMatrixReader"; }
};
class MultiFormatOneDReader : public FormatReader {
public:
    void init();
    std::string className() const override { return "MultiFormatOneDReader"; }
};
class MultiFormatUPCEANReader : public FormatReader {
public:
    void init();
    std::string className() const override { return "MultiFormatUPCEANReader"; }
};
class AztecReader : public FormatReader {
public:
    void init();
    // The callback is not used: the plain decode.
    scanlib::Result decode(const scanlib::BinaryBitmap& bitmap,
                           const std::shared_ptr<scanlib::ResultPointCallback>& callback) override;
    std::string className() const override { return "AztecReader"; }
};
// Registered once at process start; not used for decoding.
class MultiFormatReader : public FormatReader {
public:
    void init();
    std::string className() const override { return "MultiFormatReader"; }
};

// A set of readers, tried in order.
using FormatReaderSet = std::vector<std::shared_ptr<FormatReader>>;
