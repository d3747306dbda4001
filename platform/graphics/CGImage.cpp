#include "platform/graphics/CGImage.h"

#include <algorithm>
#include <bit>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <jpeglib.h>
#include <png.h>
#include <string>

#include "platform/foundation/NSLog.h"

CGColorSpaceRef CGColorSpaceCreateDeviceRGB() { return std::make_shared<CGColorSpace>(CGColorSpace{CGColorSpaceModel::RGB}); }
CGColorSpaceRef CGColorSpaceCreateDeviceGray() {
    return std::make_shared<CGColorSpace>(CGColorSpace{CGColorSpaceModel::Monochrome});
}

namespace {

// Where each channel sits in a 4-byte pixel of a given layout (-1: absent).
struct Layout {
    int r = -1, g = -1, b = -1, a = -1;
    bool premultiplied = false;
    bool ok = false;
};

Layout layoutFor(std::size_t bitsPerPixel, CGBitmapInfo info) {
    Layout L;
    unsigned alpha = info & kCGBitmapAlphaInfoMask;
    unsigned order = info & kCGBitmapByteOrderMask;
    if (bitsPerPixel == 24) {
        if (alpha != kCGImageAlphaNone || order == kCGBitmapByteOrder32Little) return L;
        L.r = 0; L.g = 1; L.b = 2; L.ok = true;
        return L;
    }
    if (bitsPerPixel != 32) return L;
    // Positions in big-endian (as named) order.
    int pos[4];  // r g b a
    switch (alpha) {
        case kCGImageAlphaPremultipliedLast: case kCGImageAlphaLast: case kCGImageAlphaNoneSkipLast:
            pos[0] = 0; pos[1] = 1; pos[2] = 2; pos[3] = 3; break;
        case kCGImageAlphaPremultipliedFirst: case kCGImageAlphaFirst: case kCGImageAlphaNoneSkipFirst:
            pos[3] = 0; pos[0] = 1; pos[1] = 2; pos[2] = 3; break;
        default: return L;
    }
    if (order == kCGBitmapByteOrder32Little)
        for (int& p : pos) p = 3 - p;
    else if (order != kCGBitmapByteOrderDefault && order != kCGBitmapByteOrder32Big)
        return L;
    L.r = pos[0]; L.g = pos[1]; L.b = pos[2];
    bool skip = alpha == kCGImageAlphaNoneSkipLast || alpha == kCGImageAlphaNoneSkipFirst;
    L.a = skip ? -1 : pos[3];
    L.premultiplied = alpha == kCGImageAlphaPremultipliedLast || alpha == kCGImageAlphaPremultipliedFirst;
    L.ok = true;
    return L;
}

inline std::uint8_t premul(unsigned c, unsigned a) { return std::uint8_t((c * a + 127) / 255); }
// The internal word of a non-premultiplied pixel.
inline std::uint32_t premultipliedWord(unsigned r, unsigned g, unsigned b, unsigned a) {
    return (a << 24) | (unsigned(premul(r, a)) << 16) | (unsigned(premul(g, a)) << 8) | premul(b, a);
}
inline std::uint8_t unpremul(unsigned c, unsigned a) {
    if (a == 0) return 0;
    unsigned v = (c * 255 + a / 2) / a;
    return std::uint8_t(v > 255 ? 255 : v);
}
inline std::uint8_t luma(unsigned r, unsigned g, unsigned b) { return std::uint8_t((77 * r + 150 * g + 29 * b + 128) >> 8); }

}  // namespace

CGImage::CGImage(std::size_t w, std::size_t h, Format f) : width_(w), height_(h), format_(f) {
    stride_ = f == Format::ARGB32 ? w * 4 : ((w + 3) & ~std::size_t(3));
    pixels_.assign(stride_ * h, 0);
}

CGImage::CGImage(std::size_t w, std::size_t h, Bytes argb32Pixels)
    : width_(w), height_(h), stride_(w * 4), format_(Format::ARGB32), pixels_(std::move(argb32Pixels)) {}

CGImage::CGImage(std::size_t w, std::size_t h, std::shared_ptr<const Bytes> pngFile)
    : width_(w), height_(h), stride_(w * 4), format_(Format::ARGB32), deferred_(true), pngFile_(std::move(pngFile)),
      decoded_(false) {}

bool CGImage::isDecoded() const { return decoded_.load(std::memory_order_acquire); }

std::shared_ptr<const CGImage::Resampled> CGImage::resampled() const {
    std::lock_guard<std::mutex> hold(resampledLock_);
    return resampled_;
}
void CGImage::keepResampled(std::shared_ptr<const Resampled> copy) const {
    std::lock_guard<std::mutex> hold(resampledLock_);
    resampled_ = std::move(copy);
}

CGImageRef CGImage::createFromARGB32(std::size_t width, std::size_t height, std::size_t bytesPerRow,
                                     const std::uint8_t* data) {
    if (!data || width == 0 || height == 0 || bytesPerRow < width * 4) return nullptr;
    std::size_t rowBytes = width * 4;
    Bytes pixels;
    if (bytesPerRow == rowBytes) {
        pixels.assign(data, data + rowBytes * height);
    } else {
        pixels.reserve(rowBytes * height);
        for (std::size_t y = 0; y < height; ++y)
            pixels.insert(pixels.end(), data + y * bytesPerRow, data + y * bytesPerRow + rowBytes);
    }
    return CGImageRef(new CGImage(width, height, std::move(pixels)));
}

CGImageRef CGImage::createBlank(std::size_t width, std::size_t height, Format format) {
    if (width == 0 || height == 0) return nullptr;
    return std::make_shared<CGImage>(width, height, format);
}

CGImageRef CGImage::create(std::size_t width, std::size_t height, std::size_t bitsPerComponent,
                           std::size_t bitsPerPixel, std::size_t bytesPerRow, const CGColorSpaceRef& space,
                           CGBitmapInfo bitmapInfo, const std::uint8_t* data, std::size_t dataLength) {
    if (!data || width == 0 || height == 0 || bitsPerComponent != 8) return nullptr;
    if (bytesPerRow < width * (bitsPerPixel / 8) || dataLength < bytesPerRow * (height - 1) + width * (bitsPerPixel / 8))
        return nullptr;
    bool grey = space && space->model == CGColorSpaceModel::Monochrome;
    if (grey) {
        if (bitsPerPixel != 8 || (bitmapInfo & kCGBitmapAlphaInfoMask) != kCGImageAlphaNone) return nullptr;
        auto img = std::make_shared<CGImage>(width, height, Format::Gray8);
        for (std::size_t y = 0; y < height; ++y)
            std::memcpy(img->pixels_.data() + y * img->stride_, data + y * bytesPerRow, width);
        return img;
    }
    Layout L = layoutFor(bitsPerPixel, bitmapInfo);
    if (!L.ok) return nullptr;
    std::size_t bpp = bitsPerPixel / 8;
    auto img = std::make_shared<CGImage>(width, height, Format::ARGB32);
    if (std::endian::native == std::endian::little && bpp == 4 && L.a < 0 && L.b == 0 && L.g == 1 && L.r == 2) {
        // B G R x bytes (camera frames): the internal words with the alpha byte made opaque.
        for (std::size_t y = 0; y < height; ++y) {
            const std::uint8_t* src = data + y * bytesPerRow;
            auto* dst = reinterpret_cast<std::uint32_t*>(img->pixels_.data() + y * img->stride_);
            for (std::size_t x = 0; x < width; ++x) {
                std::uint32_t word;
                std::memcpy(&word, src + x * 4, 4);
                dst[x] = 0xFF000000u | (word & 0x00FFFFFFu);
            }
        }
        return img;
    }
    for (std::size_t y = 0; y < height; ++y) {
        const std::uint8_t* src = data + y * bytesPerRow;
        auto* dst = reinterpret_cast<std::uint32_t*>(img->pixels_.data() + y * img->stride_);
        for (std::size_t x = 0; x < width; ++x, src += bpp) {
            unsigned a = L.a >= 0 ? src[L.a] : 255;
            unsigned r = src[L.r], g = src[L.g], b = src[L.b];
            dst[x] = L.premultiplied
                         ? (a << 24) | (std::min(r, a) << 16) | (std::min(g, a) << 8) | std::min(b, a)
                         : premultipliedWord(r, g, b, a);
        }
    }
    return img;
}

CGImage::RGBA CGImage::pixelAt(std::size_t x, std::size_t y) const {
    RGBA p;
    if (x >= width_ || y >= height_) return p;
    decodeIfDeferred();
    if (format_ == Format::Gray8) {
        std::uint8_t v = pixels_[y * stride_ + x];
        return {v, v, v, 255};
    }
    std::uint32_t v = reinterpret_cast<const std::uint32_t*>(pixels_.data() + y * stride_)[x];
    unsigned a = v >> 24;
    p.a = std::uint8_t(a);
    p.r = unpremul((v >> 16) & 255, a);
    p.g = unpremul((v >> 8) & 255, a);
    p.b = unpremul(v & 255, a);
    return p;
}

Bytes CGImage::copyPixels(std::size_t bitsPerPixel, std::size_t bytesPerRow, CGBitmapInfo info) const {
    std::size_t bpp = bitsPerPixel / 8;
    if (bpp == 0 || bytesPerRow < width_ * bpp) return {};
    Bytes out(bytesPerRow * height_, 0);
    if (!writePixels(format_, data(), stride_, width_, height_, out.data(), bitsPerPixel, bytesPerRow, info))
        return {};
    return out;
}

bool CGImage::writePixels(Format format, const std::uint8_t* pixels, std::size_t stride, std::size_t width,
                          std::size_t height, std::uint8_t* out, std::size_t bitsPerPixel, std::size_t bytesPerRow,
                          CGBitmapInfo info) {
    std::size_t bpp = bitsPerPixel / 8;
    if (bpp == 0 || bytesPerRow < width * bpp) return false;
    auto word = [&](std::size_t x, std::size_t y) {
        std::uint32_t v;
        std::memcpy(&v, pixels + y * stride + x * 4, 4);
        return v;
    };
    if (bitsPerPixel == 8) {
        if ((info & kCGBitmapAlphaInfoMask) != kCGImageAlphaNone) return false;
        for (std::size_t y = 0; y < height; ++y) {
            std::uint8_t* dst = out + y * bytesPerRow;
            if (format == Format::Gray8) {
                std::memcpy(dst, pixels + y * stride, width);
                continue;
            }
            // Grey without alpha: the colour over black.
            for (std::size_t x = 0; x < width; ++x) {
                std::uint32_t v = word(x, y);
                dst[x] = luma((v >> 16) & 255, (v >> 8) & 255, v & 255);
            }
        }
        return true;
    }
    Layout L = layoutFor(bitsPerPixel, info);
    if (!L.ok) return false;
    if (format == Format::ARGB32 && std::endian::native == std::endian::little && bpp == 4 && L.premultiplied &&
        L.b == 0 && L.g == 1 && L.r == 2 && L.a == 3) {
        // The internal layout itself: the rows as they are.
        for (std::size_t y = 0; y < height; ++y) std::memcpy(out + y * bytesPerRow, pixels + y * stride, width * 4);
        return true;
    }
    for (std::size_t y = 0; y < height; ++y) {
        std::uint8_t* dst = out + y * bytesPerRow;
        for (std::size_t x = 0; x < width; ++x, dst += bpp) {
            unsigned a, r, g, b;
            if (format == Format::Gray8) {
                a = 255; r = g = b = pixels[y * stride + x];
            } else {
                std::uint32_t v = word(x, y);
                a = v >> 24; r = (v >> 16) & 255; g = (v >> 8) & 255; b = v & 255;
                if (L.a >= 0 && !L.premultiplied) { r = unpremul(r, a); g = unpremul(g, a); b = unpremul(b, a); }
            }
            dst[L.r] = std::uint8_t(r); dst[L.g] = std::uint8_t(g); dst[L.b] = std::uint8_t(b);
            if (L.a >= 0) dst[L.a] = std::uint8_t(a);
            else if (bpp == 4) dst[6 - L.r - L.g - L.b] = 255;  // the skipped byte
        }
    }
    return true;
}

std::size_t CGImageGetWidth(const CGImageRef& image) { return image ? image->width() : 0; }
std::size_t CGImageGetHeight(const CGImageRef& image) { return image ? image->height() : 0; }

CGImageRef CGImageCreateWithImageInRect(const CGImageRef& image, CGRect rect) {
    if (!image) return nullptr;
    CGRect r = CGRectIntegral(rect);
    r = CGRectIntersection(r, CGRectMake(0, 0, double(image->width()), double(image->height())));
    if (r.size.width <= 0 || r.size.height <= 0) return nullptr;
    auto x0 = std::size_t(r.origin.x), y0 = std::size_t(r.origin.y);
    auto w = std::size_t(r.size.width), h = std::size_t(r.size.height);
    auto out = std::make_shared<CGImage>(w, h, image->format());
    std::size_t px = image->format() == CGImage::Format::ARGB32 ? 4 : 1;
    for (std::size_t y = 0; y < h; ++y)
        std::memcpy(out->mutableData() + y * out->bytesPerRow(), image->data() + (y0 + y) * image->bytesPerRow() + x0 * px,
                    w * px);
    return out;
}

// ---- PNG ----

namespace {
// Sizes a decoder accepts: a file's header can claim any size, and the pixels are allocated before
// the data is read, so a small file must not make us allocate gigabytes.
constexpr std::size_t kMaxDecodedSide = 32768;
constexpr std::size_t kMaxDecodedPixels = std::size_t(64) << 20;   // 64 M pixels, 256 MB as ARGB
bool decodableSize(std::size_t w, std::size_t h) {
    return w > 0 && h > 0 && w <= kMaxDecodedSide && h <= kMaxDecodedSide && w * h <= kMaxDecodedPixels;
}
// Checked on the size a file's header announces, before any decoding starts; a refusal is logged.
bool announcedSizeDecodable(const char* kind, std::size_t w, std::size_t h) {
    if (decodableSize(w, h)) return true;
    NSLogText(std::string("A ") + kind + " picture announces " + std::to_string(w) + "x" + std::to_string(h) +
              " pixels, more than the " + std::to_string(kMaxDecodedSide) + " a side and " +
              std::to_string(kMaxDecodedPixels >> 20) + " M in all that are decoded: it is not shown");
    return false;
}

// How many times a w x h picture is larger than when fitted whole into `shown` (pixels): the
// factor its sides can be reduced by while still covering its largest showing. 1 without a box.
double reductionRoom(std::size_t w, std::size_t h, CGSize shown) {
    if (!(shown.width >= 1 && shown.height >= 1)) return 1;
    return std::max({1.0, double(w) / shown.width, double(h) / shown.height});
}

void reportFullSize(CGSize* fullSize, std::size_t w, std::size_t h) {
    if (fullSize) *fullSize = CGSizeMake(CGFloat(w), CGFloat(h));
}

// Reads a PNG file's header into `pi`; false, with nothing left to free, for bytes that are no
// PNG file or claim a size we do not decode.
bool beginPNG(const std::uint8_t* data, std::size_t length, png_image& pi) {
    if (!data || length < 8 || png_sig_cmp(data, 0, 8) != 0) return false;
    std::memset(&pi, 0, sizeof pi);
    pi.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&pi, data, length)) return false;
    if (!announcedSizeDecodable("PNG", pi.width, pi.height)) {
        png_image_free(&pi);
        return false;
    }
    return true;
}
}  // namespace

namespace {
// libpng writes its non-premultiplied bytes straight into the image's own rows, laid out as the
// internal words (B G R A bytes on a little-endian machine), which are then premultiplied in place:
// one allocation and one pass over the pixels besides the decoding.
CGImageRef decodePNGWhole(png_image& pi) {
    pi.format = std::endian::native == std::endian::little ? PNG_FORMAT_BGRA : PNG_FORMAT_ARGB;
    auto image = std::make_shared<CGImage>(pi.width, pi.height, CGImage::Format::ARGB32);
    if (!png_image_finish_read(&pi, nullptr, image->mutableData(), png_int_32(image->bytesPerRow()), nullptr)) {
        png_image_free(&pi);
        return nullptr;
    }
    auto* word = reinterpret_cast<std::uint32_t*>(image->mutableData());
    for (std::size_t i = 0, n = std::size_t(pi.width) * pi.height; i < n; ++i) {
        std::uint32_t v = word[i];
        unsigned a = v >> 24;
        if (a == 255) continue;
        word[i] = premultipliedWord((v >> 16) & 255, (v >> 8) & 255, v & 255, a);
    }
    return image;
}

[[noreturn]] void pngFail(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void pngQuiet(png_structp, png_const_charp) {}

struct PNGSource {
    const std::uint8_t* data;
    std::size_t length, at;
};
void pngReadFromMemory(png_structp png, png_bytep out, png_size_t length) {
    auto* src = static_cast<PNGSource*>(png_get_io_ptr(png));
    if (length > src->length - src->at) png_error(png, "file cut short");
    std::memcpy(out, src->data + src->at, length);
    src->at += length;
}

// Block sums of a picture reduced `factor` times, filled as the decoder hands out its rows: the
// premultiplied channels of every pixel are added to the block it falls in, and a block row is
// written out as means once its last source row is in. An interlaced file hands out its pixels in
// seven sparse passes, so every block row stays open until the end; otherwise only one is kept.
class BlockReducer {
public:
    BlockReducer(std::size_t w, std::size_t h, std::size_t factor, bool wholeFile)
        : w_(w), h_(h), f_(factor), outW_((w + factor - 1) / factor), outH_((h + factor - 1) / factor),
          sums_(outW_ * 4 * (wholeFile ? outH_ : 1), 0), wholeFile_(wholeFile),
          image_(std::make_shared<CGImage>(outW_, outH_, CGImage::Format::ARGB32)) {}

    // `count` pixels of one source row (B G R A or A R G B bytes, as the internal words, not
    // premultiplied) at columns x0, x0 + step, ... of row y.
    void add(const std::uint8_t* pixels, std::size_t count, std::size_t x0, std::size_t step, std::size_t y) {
        std::uint32_t* row = sums_.data() + (wholeFile_ ? y / f_ : 0) * outW_ * 4;
        for (std::size_t i = 0, x = x0; i < count; ++i, x += step, pixels += 4) {
            std::uint32_t v;
            std::memcpy(&v, pixels, 4);
            unsigned a = v >> 24;
            std::uint32_t* s = row + (x / f_) * 4;
            s[0] += premul((v >> 16) & 255, a);
            s[1] += premul((v >> 8) & 255, a);
            s[2] += premul(v & 255, a);
            s[3] += a;
        }
        if (!wholeFile_ && (y % f_ == f_ - 1 || y == h_ - 1)) {
            writeBlockRow(y / f_, row);
            std::fill(sums_.begin(), sums_.end(), 0u);
        }
    }

    CGImageRef finish() {
        if (wholeFile_)
            for (std::size_t by = 0; by < outH_; ++by) writeBlockRow(by, sums_.data() + by * outW_ * 4);
        return image_;
    }

private:
    void writeBlockRow(std::size_t by, const std::uint32_t* sums) {
        std::size_t rows = std::min(f_, h_ - by * f_);
        auto* out = reinterpret_cast<std::uint32_t*>(image_->mutableData() + by * image_->bytesPerRow());
        for (std::size_t bx = 0; bx < outW_; ++bx, sums += 4) {
            std::uint32_t n = std::uint32_t(rows * std::min(f_, w_ - bx * f_)), half = n / 2;
            out[bx] = ((sums[3] + half) / n << 24) | ((sums[0] + half) / n << 16) | ((sums[1] + half) / n << 8) |
                      (sums[2] + half) / n;
        }
    }

    std::size_t w_, h_, f_, outW_, outH_;
    std::vector<std::uint32_t> sums_;
    bool wholeFile_;
    CGImageRef image_;
};

// A block's sums stay within 32 bits: 255 × factor² < 2³².
constexpr std::size_t kMaxPNGReduction = 4096;

// The picture reduced `factor` (> 1) times on each side, from libpng's rows one at a time.
CGImageRef decodePNGReduced(const std::uint8_t* data, std::size_t length, std::size_t factor) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngFail, pngQuiet);
    if (!png) return nullptr;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return nullptr;
    }
    // Declared before setjmp so that longjmp does not skip their destructors.
    PNGSource source{data, length, 0};
    std::optional<BlockReducer> reducer;
    Bytes row;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return nullptr;
    }
    png_set_read_fn(png, &source, pngReadFromMemory);
    png_read_info(png, info);
    std::size_t w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    bool interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
    // The same 8-bit sRGB colour as the whole-file decoder gives.
    png_set_alpha_mode(png, PNG_ALPHA_PNG, PNG_DEFAULT_sRGB);
    png_set_expand(png);
    png_set_scale_16(png);
    png_set_gray_to_rgb(png);
    if (std::endian::native == std::endian::little) {
        png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
        png_set_bgr(png);
    } else {
        png_set_add_alpha(png, 0xFF, PNG_FILLER_BEFORE);
    }
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != w * 4) png_error(png, "unexpected row layout");
    row.resize(w * 4);
    reducer.emplace(w, h, factor, interlaced);
    for (int pass = 0; pass < (interlaced ? 7 : 1); ++pass) {
        std::size_t cols = interlaced ? PNG_PASS_COLS(w, pass) : w, rows = interlaced ? PNG_PASS_ROWS(h, pass) : h;
        if (cols == 0 || rows == 0) continue;   // libpng skips an empty pass
        for (std::size_t j = 0; j < rows; ++j) {
            png_read_row(png, row.data(), nullptr);
            if (interlaced)
                reducer->add(row.data(), cols, PNG_COL_FROM_PASS_COL(0, pass), PNG_PASS_COL_OFFSET(pass),
                             PNG_ROW_FROM_PASS_ROW(j, pass));
            else
                reducer->add(row.data(), cols, 0, 1, j);
        }
    }
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return reducer->finish();
}
}  // namespace

CGImageRef CGImageDecodePNG(const std::uint8_t* data, std::size_t length, CGSize largestShown, CGSize* fullSize) {
    png_image pi;
    if (!beginPNG(data, length, pi)) return nullptr;
    std::size_t w = pi.width, h = pi.height;
    reportFullSize(fullSize, w, h);
    auto factor = std::size_t(std::min(reductionRoom(w, h, largestShown), double(kMaxPNGReduction)));
    if (factor <= 1) return decodePNGWhole(pi);
    png_image_free(&pi);
    return decodePNGReduced(data, length, factor);
}

CGImageRef CGImage::createDeferredPNG(std::shared_ptr<const Bytes> file) {
    png_image pi;
    if (!file || !beginPNG(file->data(), file->size(), pi)) return nullptr;
    std::size_t w = pi.width, h = pi.height;
    png_image_free(&pi);
    return CGImageRef(new CGImage(w, h, std::move(file)));
}

void CGImage::decodeDeferred() const {
    auto decoded = CGImageDecodePNG(pngFile_->data(), pngFile_->size());
    if (decoded && decoded->width_ == width_ && decoded->height_ == height_) {
        pixels_ = std::move(decoded->pixels_);
    } else {
        NSLogText("A " + std::to_string(width_) + "x" + std::to_string(height_) +
                  " PNG picture's pixel data is damaged: it shows as transparent");
        pixels_.assign(stride_ * height_, 0);
    }
    pngFile_.reset();
    decoded_.store(true, std::memory_order_release);
}

namespace {
void pngAppend(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}
void pngFlush(png_structp) {}
}  // namespace

// One compression pass, a row at a time: colour rows are unpremultiplied into one row buffer,
// grey rows are written as they are. The file is what libpng's simplified writer makes (8-bit
// RGBA or grey, an sRGB chunk, default filters and compression).
std::optional<Bytes> CGImageEncodePNG(const CGImageRef& image) {
    if (!image) return std::nullopt;
    const bool grey = image->format() == CGImage::Format::Gray8;
    const std::size_t w = image->width(), h = image->height();
    Bytes out, row(grey ? 0 : w * 4);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, pngFail, pngQuiet);
    if (!png) return std::nullopt;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return std::nullopt;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return std::nullopt;
    }
    png_set_write_fn(png, &out, pngAppend, pngFlush);
    png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), 8, grey ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB_ALPHA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    png_write_info(png, info);
    for (std::size_t y = 0; y < h; ++y) {
        const std::uint8_t* pixels = image->data() + y * image->bytesPerRow();
        if (!grey) {
            CGImage::writePixels(CGImage::Format::ARGB32, pixels, image->bytesPerRow(), w, 1, row.data(), 32, w * 4,
                                 kCGImageAlphaLast);
            pixels = row.data();
        }
        png_write_row(png, pixels);
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// ---- JPEG ----

namespace {
struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};
void jpegErrorExit(j_common_ptr cinfo) {
    auto* e = reinterpret_cast<JpegError*>(cinfo->err);
    std::longjmp(e->jump, 1);
}
// Whole-image coefficient buffers of the largest picture decoded (four components, padded to
// whole blocks), with room for the decoder's small tables.
constexpr std::size_t kMaxJPEGDecoderMemory = kMaxDecodedPixels * 4 * sizeof(JCOEF) + (std::size_t(64) << 20);
void jpegSilence(j_common_ptr, int) {}
void jpegSilenceMsg(j_common_ptr) {}
// The codec reports through `err`: silently, and a fatal error jumps back to the caller's setjmp.
template <class CodecInfo>   // a decoder's or an encoder's
void setJpegErrors(CodecInfo& cinfo, JpegError& err) {
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpegErrorExit;
    err.mgr.emit_message = jpegSilence;
    err.mgr.output_message = jpegSilenceMsg;
}
}  // namespace

CGImageRef CGImageDecodeJPEG(const std::uint8_t* data, std::size_t length, CGSize largestShown, CGSize* fullSize) {
    if (!data || length < 4 || data[0] != 0xFF || data[1] != 0xD8) return nullptr;
    jpeg_decompress_struct cinfo;
    JpegError err;
    setJpegErrors(cinfo, err);
    // Declared before setjmp so that longjmp does not skip their destructors.
    Bytes row;
    CGImageRef image;
    std::size_t w = 0, h = 0;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return nullptr;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, const_cast<unsigned char*>(data), static_cast<unsigned long>(length));
    // Whatever it is told, the library stays within what a picture of the largest size we decode
    // needs (whole-image coefficient buffers of a progressive file: four components of two-byte
    // coefficients a pixel), and fails the file rather than going beyond.
    cinfo.mem->max_memory_to_use = long(kMaxJPEGDecoderMemory);
    if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&cinfo);
        return nullptr;
    }
    // jpeg_start_decompress allocates (and clears) buffers for the whole announced image, so the
    // size is checked before it runs.
    if (!announcedSizeDecodable("JPEG", cinfo.image_width, cinfo.image_height)) {
        jpeg_destroy_decompress(&cinfo);
        return nullptr;
    }
    reportFullSize(fullSize, cinfo.image_width, cinfo.image_height);
    // The decoder's scaled output: 1/2, 1/4 or 1/8 of each side, the smallest that still covers
    // the largest showing. Its smaller inverse transforms do the reducing, so the work and the
    // buffers shrink with the output.
    double room = reductionRoom(cinfo.image_width, cinfo.image_height, largestShown);
    cinfo.scale_num = 1;
    cinfo.scale_denom = 1;
    while (cinfo.scale_denom < 8 && 2.0 * cinfo.scale_denom <= room) cinfo.scale_denom *= 2;
    bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    jpeg_start_decompress(&cinfo);
    w = cinfo.output_width;
    h = cinfo.output_height;
    std::size_t comps = std::size_t(cinfo.output_components);
    row.resize(w * comps);
    // Each scanline goes straight into the image's rows as opaque internal words.
    image = std::make_shared<CGImage>(w, h, CGImage::Format::ARGB32);
    for (std::size_t y = 0; cinfo.output_scanline < cinfo.output_height; ++y) {
        JSAMPROW rp = row.data();
        jpeg_read_scanlines(&cinfo, &rp, 1);
        auto* dst = reinterpret_cast<std::uint32_t*>(image->mutableData() + y * image->bytesPerRow());
        for (std::size_t x = 0; x < w; ++x) {
            unsigned r, g, b;
            if (cmyk) {
                // Inverted CMYK as written by common encoders.
                unsigned c = row[x * 4], m = row[x * 4 + 1], yy = row[x * 4 + 2], k = row[x * 4 + 3];
                r = c * k / 255, g = m * k / 255, b = yy * k / 255;
            } else {
                r = row[x * comps], g = row[x * comps + (comps > 1 ? 1 : 0)], b = row[x * comps + (comps > 2 ? 2 : 0)];
            }
            dst[x] = 0xFF000000u | (r << 16) | (g << 8) | b;
        }
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return image;
}

std::optional<Bytes> CGImageEncodeJPEG(const CGImageRef& image, double compression) {
    if (!image) return std::nullopt;
    const double quality = compression >= 0 ? std::min(compression, 1.0) : 0.0;
    volatile int q = std::max(1, int(quality * 100 + 0.5));
    std::size_t w = image->width(), h = image->height();
    // Unpremultiplied colour, alpha dropped.
    Bytes px = image->copyPixels(24, w * 3, kCGImageAlphaNone);
    if (px.empty()) return std::nullopt;
    jpeg_compress_struct cinfo;
    JpegError err;
    setJpegErrors(cinfo, err);
    unsigned char* mem = nullptr;
    unsigned long memSize = 0;
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        std::free(mem);
        return std::nullopt;
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, &mem, &memSize);
    cinfo.image_width = JDIMENSION(w);
    cinfo.image_height = JDIMENSION(h);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, q, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW rp = px.data() + std::size_t(cinfo.next_scanline) * w * 3;
        jpeg_write_scanlines(&cinfo, &rp, 1);
    }
    jpeg_finish_compress(&cinfo);
    Bytes out(mem, mem + memSize);
    jpeg_destroy_compress(&cinfo);
    std::free(mem);
    return out;
}

bool CGImageReadFileSize(const std::uint8_t* data, std::size_t length, CGSize* size) {
    if (!data || length < 4) return false;
    std::size_t w = 0, h = 0;
    if (data[0] == 0x89 && data[1] == 'P') {
        png_image pi;
        if (!beginPNG(data, length, pi)) return false;
        w = pi.width, h = pi.height;
        png_image_free(&pi);
    } else if (data[0] == 0xFF && data[1] == 0xD8) {
        jpeg_decompress_struct cinfo;
        JpegError err;
        setJpegErrors(cinfo, err);
        if (setjmp(err.jump)) {
            jpeg_destroy_decompress(&cinfo);
            return false;
        }
        jpeg_create_decompress(&cinfo);
        jpeg_mem_src(&cinfo, const_cast<unsigned char*>(data), static_cast<unsigned long>(length));
        bool read = jpeg_read_header(&cinfo, TRUE) == JPEG_HEADER_OK;
        w = cinfo.image_width, h = cinfo.image_height;
        jpeg_destroy_decompress(&cinfo);
        if (!read) return false;
    } else {
        return false;
    }
    if (size) *size = CGSizeMake(CGFloat(w), CGFloat(h));
    return true;
}

CGImageRef CGImageDecode(const std::uint8_t* data, std::size_t length, CGSize largestShown, CGSize* fullSize) {
    if (!data || length < 4) return nullptr;
    if (data[0] == 0x89 && data[1] == 'P') return CGImageDecodePNG(data, length, largestShown, fullSize);
    if (data[0] == 0xFF && data[1] == 0xD8) return CGImageDecodeJPEG(data, length, largestShown, fullSize);
    return nullptr;
}
