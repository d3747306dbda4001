#pragma once
// Pixel images. A CGImage is an immutable pixel buffer (shared_ptr; nil is empty), kept in one
// of two internal formats: 32-bit premultiplied ARGB (native-endian 32-bit words, i.e. B,G,R,A
// bytes on this machine) or 8-bit grey without alpha. Images made from caller bytes are
// converted on the way in; pixel bytes of a given layout can be read back with copyPixels().
// A picture made with createDeferredPNG is decoded when its pixels are first read.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/graphics/CGGeometry.h"
#include "platform/graphics/UIColor.h"

using Bytes = std::vector<std::uint8_t>;

// Colour spaces as the drawing calls name them.
struct CGColorSpace {
    CGColorSpaceModel model = CGColorSpaceModel::RGB;
};
using CGColorSpaceRef = std::shared_ptr<CGColorSpace>;
CGColorSpaceRef CGColorSpaceCreateDeviceRGB();
CGColorSpaceRef CGColorSpaceCreateDeviceGray();

// Bitmap layout flags (alpha info in the low bits, byte order in bits 12-14), with the
// platform's values.
using CGBitmapInfo = std::uint32_t;
enum : std::uint32_t {
    kCGImageAlphaNone = 0,
    kCGImageAlphaPremultipliedLast = 1,   // R G B A (big-endian order)
    kCGImageAlphaPremultipliedFirst = 2,  // A R G B
    kCGImageAlphaLast = 3,                // non-premultiplied R G B A
    kCGImageAlphaFirst = 4,               // non-premultiplied A R G B
    kCGImageAlphaNoneSkipLast = 5,        // R G B x
    kCGImageAlphaNoneSkipFirst = 6,       // x R G B
    kCGImageAlphaOnly = 7,
    kCGBitmapAlphaInfoMask = 0x1F,
    kCGBitmapByteOrderDefault = 0,
    kCGBitmapByteOrder32Little = 2u << 12,  // the 32-bit word is little-endian: ARGB-first -> B G R A bytes
    kCGBitmapByteOrder32Big = 4u << 12,
    kCGBitmapByteOrderMask = 0x7000,
};

enum class CGInterpolationQuality { Default = 0, None = 1, Low = 2, High = 3, Medium = 4 };

class CGImage;
using CGImageRef = std::shared_ptr<CGImage>;

class CGImage {
public:
    enum class Format { ARGB32, Gray8 };

    // A copy of caller pixels. bitsPerComponent must be 8; bitsPerPixel 32 (RGB with the given
    // bitmapInfo) or 8 (grey, kCGImageAlphaNone). Returns nullptr for a layout it cannot read or
    // a buffer that is too short (height * bytesPerRow).
    static CGImageRef create(std::size_t width, std::size_t height, std::size_t bitsPerComponent,
                             std::size_t bitsPerPixel, std::size_t bytesPerRow, const CGColorSpaceRef& space,
                             CGBitmapInfo bitmapInfo, const std::uint8_t* data, std::size_t dataLength);
    // A blank (transparent black) image in internal format.
    static CGImageRef createBlank(std::size_t width, std::size_t height, Format format = Format::ARGB32);
    // A copy of pixels already in the internal ARGB32 format and valid as such (a drawing
    // surface's), rows `bytesPerRow` apart: copied as they are, without a conversion.
    static CGImageRef createFromARGB32(std::size_t width, std::size_t height, std::size_t bytesPerRow,
                                       const std::uint8_t* data);
    // A PNG file's picture whose pixels are decoded when first read (data(), pixelAt(), ...); its
    // size is read from the file's header at once. Nil when the bytes are not a PNG file of a size
    // we decode. Pixel data that turns out damaged reads as transparent pixels (and is logged).
    static CGImageRef createDeferredPNG(std::shared_ptr<const Bytes> file);

    std::size_t width() const { return width_; }
    std::size_t height() const { return height_; }
    Format format() const { return format_; }
    std::size_t bytesPerRow() const { return stride_; }
    std::size_t bitsPerPixel() const { return format_ == Format::ARGB32 ? 32 : 8; }
    bool hasAlpha() const { return format_ == Format::ARGB32; }
    // Internal bytes: height * bytesPerRow.
    const std::uint8_t* data() const {
        decodeIfDeferred();
        return pixels_.data();
    }
    std::uint8_t* mutableData() {
        decodeIfDeferred();
        return pixels_.data();
    }
    // False only for a deferred picture whose pixels have not been read yet.
    bool isDecoded() const;

    // One pixel as unpremultiplied 0..255 RGBA (x, y from the top-left of the pixel grid).
    struct RGBA { std::uint8_t r = 0, g = 0, b = 0, a = 0; };
    RGBA pixelAt(std::size_t x, std::size_t y) const;

    // The pixels re-laid into the given layout (as create() reads it); empty when unsupported.
    Bytes copyPixels(std::size_t bitsPerPixel, std::size_t bytesPerRow, CGBitmapInfo bitmapInfo) const;
    // The same conversion from `height` rows of internal pixels (`format`, rows `stride` apart)
    // straight into `out`, `bytesPerRow` a row: only each row's pixel bytes are written, its
    // padding is left as it is. False, with nothing written, for a layout it cannot write.
    static bool writePixels(Format format, const std::uint8_t* pixels, std::size_t stride, std::size_t width,
                            std::size_t height, std::uint8_t* out, std::size_t bitsPerPixel, std::size_t bytesPerRow,
                            CGBitmapInfo bitmapInfo);

    CGImage(std::size_t w, std::size_t h, Format f);

    // The picture resampled for the last size and sub-pixel placement it was drawn at, kept by
    // the drawing code (CGContext.cpp) so that a picture drawn again the same way, as a list's
    // thumbnails are at every frame of a scroll, is not resampled again. Safe from any thread.
    struct Resampled;
    std::shared_ptr<const Resampled> resampled() const;
    void keepResampled(std::shared_ptr<const Resampled> copy) const;

private:
    // Packed ARGB32 rows, width × 4 bytes each.
    CGImage(std::size_t w, std::size_t h, Bytes argb32Pixels);
    CGImage(std::size_t w, std::size_t h, std::shared_ptr<const Bytes> pngFile);
    void decodeIfDeferred() const {
        if (deferred_) std::call_once(decodeOnce_, [this] { decodeDeferred(); });
    }
    void decodeDeferred() const;
    std::size_t width_, height_, stride_;
    Format format_;
    mutable Bytes pixels_;
    // Set when made and never changed, so read without a lock. A deferred picture's file is kept
    // until it is decoded, and touched only inside the call_once.
    const bool deferred_ = false;
    mutable std::shared_ptr<const Bytes> pngFile_;
    mutable std::once_flag decodeOnce_;
    mutable std::atomic<bool> decoded_{true};
    mutable std::mutex resampledLock_;
    mutable std::shared_ptr<const Resampled> resampled_;
};

std::size_t CGImageGetWidth(const CGImageRef& image);   // 0 for nil
std::size_t CGImageGetHeight(const CGImageRef& image);  // 0 for nil
// The part of the image inside rect (pixels, top-left origin), rect made integral and clipped to
// the image; nil when nothing is left.
CGImageRef CGImageCreateWithImageInRect(const CGImageRef& image, CGRect rect);

// Codecs. Decoding gives nil for bytes that are not a valid image.
// `largestShown` is the largest box, in pixels, the picture is ever shown fitted into (zero: no
// bound, the file's own size). A picture larger than it fits is decoded smaller, at a size that
// still covers it fitted: a JPEG file at 1/2, 1/4 or 1/8 of its size (the decoder's scaled
// output), a PNG file reduced by a whole factor as its rows are read, each pixel the mean of the
// block it stands for, so that its full-size pixels are never held. `fullSize`, when given,
// receives the size in pixels the file itself announces.
CGImageRef CGImageDecodePNG(const std::uint8_t* data, std::size_t length, CGSize largestShown = CGSizeZero,
                            CGSize* fullSize = nullptr);
CGImageRef CGImageDecodeJPEG(const std::uint8_t* data, std::size_t length, CGSize largestShown = CGSizeZero,
                             CGSize* fullSize = nullptr);
// Sniffs PNG or JPEG.
CGImageRef CGImageDecode(const std::uint8_t* data, std::size_t length, CGSize largestShown = CGSizeZero,
                         CGSize* fullSize = nullptr);
// The size in pixels a PNG or JPEG file announces, read from its header without decoding the
// picture; false for bytes that are neither (or a size no decoder here accepts).
bool CGImageReadFileSize(const std::uint8_t* data, std::size_t length, CGSize* size);
std::optional<Bytes> CGImageEncodePNG(const CGImageRef& image);
// quality 0..1 (clamped). JPEG has no alpha: transparent pixels are composed over black
// after unpremultiplying, as the platform does.
std::optional<Bytes> CGImageEncodeJPEG(const CGImageRef& image, double quality);
