/*
 * Wraps the ZXing reader. Each scanlib::Reader keeps decode hints limited to one set of formats;
 * its decode checks the luminance rectangle, reads it as a strided grey image view and turns a
 * miss into an exception. FormatReader subclasses each build a Reader of one kind in init. A
 * mutex-guarded, process-wide registry collects readers, and a static initializer registers one
 * multi-format reader at start-up.
 */
#include "Class/ScanWidget/FormatReader.h"

#include <ZXing/DecodeHints.h>
#include <ZXing/ImageView.h>
#include <ZXing/ReadBarcode.h>

namespace scanlib {

namespace {
ZXing::BarcodeFormats formatsOf(Reader::Kind kind) {
    using ZXing::BarcodeFormat;
    switch (kind) {
    case Reader::QRCode: return BarcodeFormat::QRCode;
    case Reader::DataMatrix: return BarcodeFormat::DataMatrix;
    case Reader::OneD: return ZXing::BarcodeFormats(BarcodeFormat::LinearCodes);
    case Reader::UPCEAN:
        return BarcodeFormat::EAN8 | BarcodeFormat::EAN13 | BarcodeFormat::UPCA | BarcodeFormat::UPCE;
    case Reader::Aztec: return BarcodeFormat::Aztec;
    case Reader::MultiFormat: return ZXing::BarcodeFormats(BarcodeFormat::Any);
    }
    // Reached only for a value outside the enumeration: an empty format set.
    return {};
}
}  // namespace

Reader::Reader(Kind kind) : kind_(kind), hints_(std::make_unique<ZXing::DecodeHints>()) {
    hints_->setFormats(formatsOf(kind));
    // Binarization uses the library's local-average mode, whatever binarizer the caller's bitmap
    // names.
    hints_->setBinarizer(ZXing::Binarizer::LocalAverage);
}
Reader::~Reader() = default;

Result Reader::decode(const BinaryBitmap& bitmap, const DecodeHints*) const {
    // The library of this system reports no possible points while it searches, so a hint's
    // callback is never called.
    const auto& s = bitmap.binarizer.source;
    if (!s.data || s.width <= 0 || s.height <= 0 || s.left < 0 || s.top < 0 || s.left + s.width > s.dataWidth ||
        s.top + s.height > s.dataHeight)
        throw IllegalArgumentException("the luminance rectangle lies outside its rows");
    // The view starts at the rectangle's top-left and steps dataWidth bytes per row. For the
    // decoder's 360-pixel subset in 368-byte rows, 360 of each 368 bytes are read.
    ZXing::ImageView view(s.data + std::size_t(s.top) * std::size_t(s.dataWidth) + std::size_t(s.left), s.width,
                          s.height, ZXing::ImageFormat::Lum, s.dataWidth);
    auto found = ZXing::ReadBarcode(view, *hints_);
    if (!found.isValid()) throw ReaderException();
    Result result{found.text(), {}};
    const auto& position = found.position();
    // These are the four corners of the found code, in view pixels, so relative to the rectangle's
    // top-left.
    for (int i = 0; i < 4; ++i) result.points.push_back({float(position[i].x), float(position[i].y)});
    return result;
}

}  // namespace scanlib

namespace {
std::mutex& formatReaderRegistryMutex() {
    static std::mutex m;
    return m;
}
std::vector<std::shared_ptr<FormatReader>>& formatReaderRegistry() {
    // Allocated once and never freed, so the registry stays usable during static destruction.
    // Because the mutex is also a function-local static, registration from any file's initializer
    // finds both ready.
    static auto* readers = new std::vector<std::shared_ptr<FormatReader>>();
    return *readers;
}
}  // namespace

void FormatReader::initWithReader(std::unique_ptr<scanlib::Reader> reader) { reader_ = std::move(reader); }

scanlib::Result FormatReader::decode(const scanlib::BinaryBitmap& bitmap) {
    // A FormatReader without a library reader reports a plain miss, which Decoder skips like any
    // other.
    if (!reader_) throw scanlib::ReaderException();
    return reader_->decode(bitmap);
}

scanlib::Result FormatReader::decode(const scanlib::BinaryBitmap& bitmap,
                                     const std::shared_ptr<scanlib::ResultPointCallback>& callback) {
    if (!reader_) throw scanlib::ReaderException();
    scanlib::DecodeHints hints;
    hints.resultPointCallback = callback;
    return reader_->decode(bitmap, &hints);
}

void FormatReader::registerFormatReader(const std::shared_ptr<FormatReader>& reader) {
    if (!reader) return;
    std::lock_guard lock(formatReaderRegistryMutex());
    auto& set = formatReaderRegistry();
    // Duplicates are detected by object pointer; a second registration of the same reader is
    // ignored, as is null.
    if (std::find(set.begin(), set.end(), reader) == set.end()) set.push_back(reader);
}

std::vector<std::shared_ptr<FormatReader>> FormatReader::registeredReaders() {
    std::lock_guard lock(formatReaderRegistryMutex());
    // Returns a copy taken under the lock, so callers may iterate without holding it.
    return formatReaderRegistry();
}

void QRCodeReader::init() { initWithReader(std::make_unique<scanlib::Reader>(scanlib::Reader::QRCode)); }
void DataMatrixReader::init() { initWithReader(std::make_unique<scanlib::Reader>(scanlib::Reader::DataMatrix)); }
void MultiFormatOneDReader::init() { initWithReader(std::make_unique<scanlib::Reader>(scanlib::Reader::OneD)); }
void MultiFormatUPCEANReader::init() { initWithReader(std::make_unique<scanlib::Reader>(scanlib::Reader::UPCEAN)); }
void AztecReader::init() { initWithReader(std::make_unique<scanlib::Reader>(scanlib::Reader::Aztec)); }
void MultiFormatReader::init() { initWithReader(std::make_unique<scanlib::Reader>(scanlib::Reader::MultiFormat)); }

scanlib::Result AztecReader::decode(const scanlib::BinaryBitmap& bitmap,
                                    const std::shared_ptr<scanlib::ResultPointCallback>&) {
    return FormatReader::decode(bitmap);
}

// The class-load registration: one multi-format reader at process start.
namespace {
// Runs during static initialization of this file. The registry accessors build their statics on
// first call, so the order in which files initialize does not matter.
const bool multiFormatRegistered = [] {
    auto reader = std::make_shared<MultiFormatReader>();
    reader->init();
    FormatReader::registerFormatReader(reader);
    return true;
}();
}  // namespace
