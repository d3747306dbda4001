#include "platform/media/MovieSamples.h"

#include <cmath>
#include <cstdio>

#include "platform/graphics/CGContext.h"
#include "platform/graphics/CGImage.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIImage.h"

namespace media {

namespace {
constexpr CGBitmapInfo kBGRA = CGBitmapInfo(kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little);

Bytes pixelsOf(const CGImageRef& image) {
    return image ? image->copyPixels(32, image->width() * 4, kBGRA) : Bytes{};
}

UIColorPtr colour(std::uint32_t rgb) {
    return UIColor::colorWithRed(((rgb >> 16) & 0xff) / 255.0, ((rgb >> 8) & 0xff) / 255.0, (rgb & 0xff) / 255.0, 1);
}
}  // namespace

namespace {
// Digits of seven segments drawn with rectangles: no text layout, so samples can be drawn on any
// thread. Segments: top, top-right, bottom-right, bottom, bottom-left, top-left, middle.
constexpr unsigned char kSegments[10] = {0x3f, 0x06, 0x5b, 0x4f, 0x66, 0x6d, 0x7d, 0x07, 0x7f, 0x6f};

class Canvas {
public:
    Canvas(int w, int h) : h_(h) {
        ctx_ = CGBitmapContextCreate(nullptr, std::size_t(w), std::size_t(h), 8, std::size_t(w) * 4,
                                     CGColorSpaceCreateDeviceRGB(), kBGRA);
    }
    explicit operator bool() const { return bool(ctx_); }
    // A rectangle in top-left, y-down pixels (the bitmap itself is y-up).
    void fill(double x, double y, double w, double h, const UIColorPtr& c) {
        ctx_->setFillColorWithColor(c);
        ctx_->fillRect(CGRectMake(x, h_ - y - h, w, h));
    }
    // One digit in a cell of width w and height 2w, strokes t thick.
    void digit(int d, double x, double y, double w, const UIColorPtr& c) {
        double t = std::max(1.0, std::round(w / 5)), hh = w;
        unsigned char seg = kSegments[d % 10];
        if (seg & 0x01) fill(x, y, w, t, c);
        if (seg & 0x02) fill(x + w - t, y, t, hh, c);
        if (seg & 0x04) fill(x + w - t, y + hh, t, hh, c);
        if (seg & 0x08) fill(x, y + 2 * hh - t, w, t, c);
        if (seg & 0x10) fill(x, y + hh, t, hh, c);
        if (seg & 0x20) fill(x, y, t, hh, c);
        if (seg & 0x40) fill(x, y + hh - t / 2, w, t, c);
    }
    void text(const std::string& digits, double x, double y, double w, const UIColorPtr& c) {
        for (char ch : digits) {
            if (ch >= '0' && ch <= '9') digit(ch - '0', x, y, w, c);
            else fill(x + w / 2 - 1, y + (ch == '.' ? 2 * w - 3 : w / 2), 3, ch == '.' ? 3 : w, c);
            x += ch >= '0' && ch <= '9' ? w * 1.4 : w * 0.7;
        }
    }
    Bytes pixels() const {
        auto image = CGBitmapContextCreateImage(ctx_);
        return pixelsOf(image);
    }
    // The drawing itself, in the BGRA layout above.
    const std::uint8_t* data() const { return static_cast<const std::uint8_t*>(CGBitmapContextGetData(ctx_)); }
    std::size_t bytesPerRow() const { return CGBitmapContextGetBytesPerRow(ctx_); }

private:
    CGContextRef ctx_;
    int h_;
};
}  // namespace

namespace {
// Every pixel of the frame is drawn: a canvas can be drawn on again for the next frame.
void drawFrame(Canvas& canvas, const SampleMovie& s, int index) {
    double W = s.width, H = s.height;
    auto white = UIColor::whiteColor();
    canvas.fill(0, 0, W, H, colour(s.rgb));
    // The number, large in the middle.
    std::string number = std::to_string(s.number);
    double cell = std::min(W / (number.size() * 1.4 + 1), H / 4);
    double width = cell * (number.size() * 1.4 - 0.4);
    canvas.text(number, (W - width) / 2, H / 2 - cell, cell, white);
    // The running time code, seconds and hundredths, top left.
    int hundredths = int(std::lround(double(index) * 100 / s.fps));
    char code[16];
    std::snprintf(code, sizeof code, "%d.%02d", hundredths / 100, hundredths % 100);
    canvas.text(code, 8, 8, std::max(6.0, H / 24), white);
    // The played share, along the bottom edge.
    double frames = std::max(1.0, s.seconds * s.fps);
    canvas.fill(0, H - kSampleBarHeight, std::floor(W * index / frames), kSampleBarHeight, white);
}
}  // namespace

Bytes drawSampleFrame(const SampleMovie& s, int index) {
    Canvas canvas(s.width, s.height);
    if (!canvas) return {};
    drawFrame(canvas, s, index);
    return canvas.pixels();
}

std::optional<Bytes> makeSampleMovie(const SampleMovie& s, std::string& error) {
    auto writer = MovieWriter::create(s.width, s.height, s.fps, error);
    if (!writer) return std::nullopt;
    // One canvas for every frame, handed to the encoder as it is: no copy of a frame is made.
    Canvas canvas(s.width, s.height);
    if (!canvas) {
        error = "the sample frame cannot be drawn";
        return std::nullopt;
    }
    int frames = int(std::lround(s.seconds * s.fps));
    for (int i = 0; i < frames; ++i) {
        drawFrame(canvas, s, i);
        if (!writer->addFrame(canvas.data(), canvas.bytesPerRow(), error)) return std::nullopt;
    }
    return writer->finish(error);
}

BGRAImage decodeToBGRA(const Bytes& imageBytes) {
    auto image = CGImageDecode(imageBytes.data(), imageBytes.size());
    if (!image) return {};
    return {int(image->width()), int(image->height()), pixelsOf(image)};
}

BGRAImage scaleToFill(const BGRAImage& in, int width, int height) {
    if (in.width <= 0 || in.height <= 0 || width <= 0 || height <= 0) return {};
    auto source = CGImage::create(std::size_t(in.width), std::size_t(in.height), 8, 32, std::size_t(in.width) * 4,
                                  CGColorSpaceCreateDeviceRGB(), kBGRA, in.pixels.data(), in.pixels.size());
    if (!source) return {};
    UIGraphicsBeginImageContextWithOptions(CGSizeMake(width, height), true, 1);
    double scale = std::max(double(width) / in.width, double(height) / in.height);
    double w = in.width * scale, h = in.height * scale;
    UIImage::imageWithCGImage(source)->drawInRect(CGRectMake((width - w) / 2, (height - h) / 2, w, h));
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return {width, height, pixelsOf(image ? image->CGImage() : nullptr)};
}

}  // namespace media
