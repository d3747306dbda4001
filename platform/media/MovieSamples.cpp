#include "platform/media/MovieSamples.h"

#include <cmath>
#include <cstdio>

#include "platform/graphics/CGContext.h"
#include "platform/graphics/CGImage.h"
#include "platform/graphics/NSStringDrawing.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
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

Bytes drawSampleFrame(const SampleMovie& s, int index) {
    double t = double(index) / s.fps;
    double W = s.width, H = s.height;
    UIGraphicsBeginImageContextWithOptions(CGSizeMake(W, H), true, 1);
    auto ctx = UIGraphicsGetCurrentContext();
    ctx->setFillColorWithColor(colour(s.rgb));
    ctx->fillRect(CGRectMake(0, 0, W, H));
    ctx->setFillColorWithColor(UIColor::whiteColor());
    double number = std::min(W, H) * 0.5;
    drawInRect(std::to_string(s.number), CGRectMake(0, H * 0.5 - number * 0.75, W, number * 1.3),
               UIFont::boldSystemFontOfSize(number), UILineBreakModeClip, NSTextAlignmentCenter);
    char code[32];
    int hundredths = int(std::lround(t * 100));
    std::snprintf(code, sizeof code, "%02d:%02d.%02d", hundredths / 6000, (hundredths / 100) % 60, hundredths % 100);
    drawAtPoint(code, CGPointMake(8, 6), UIFont::systemFontOfSize(std::max(12.0, H / 12)));
    // The played share, along the bottom edge.
    double frames = std::max(1.0, s.seconds * s.fps);
    ctx->fillRect(CGRectMake(0, H - kSampleBarHeight, std::floor(W * index / frames), kSampleBarHeight));
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return pixelsOf(image ? image->CGImage() : nullptr);
}

std::optional<Bytes> makeSampleMovie(const SampleMovie& s, std::string& error) {
    auto writer = MovieWriter::create(s.width, s.height, s.fps, error);
    if (!writer) return std::nullopt;
    int frames = int(std::lround(s.seconds * s.fps));
    for (int i = 0; i < frames; ++i) {
        Bytes pixels = drawSampleFrame(s, i);
        if (pixels.size() < std::size_t(s.width) * s.height * 4) {
            error = "the sample frame cannot be drawn";
            return std::nullopt;
        }
        if (!writer->addFrame(pixels.data(), std::size_t(s.width) * 4, error)) return std::nullopt;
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
