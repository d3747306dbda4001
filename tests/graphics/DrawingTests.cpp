#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include <cairo.h>

#include "platform/graphics/CGContext.h"
#include "platform/graphics/UIBezierPath.h"
#include "platform/graphics/UIImage.h"

namespace {

using RGBA = CGImage::RGBA;

RGBA px(const CGContextRef& ctx, std::size_t x, std::size_t y) { return ctx->createImage()->pixelAt(x, y); }

::testing::AssertionResult isColor(RGBA p, int r, int g, int b, int a, int tol = 2) {
    if (std::abs(p.r - r) <= tol && std::abs(p.g - g) <= tol && std::abs(p.b - b) <= tol && std::abs(p.a - a) <= tol)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel (" << int(p.r) << "," << int(p.g) << "," << int(p.b) << ","
                                         << int(p.a) << ") expected (" << r << "," << g << "," << b << "," << a << ")";
}

CGContextRef rgbaBitmap(std::size_t w, std::size_t h) {
    return CGBitmapContextCreate(nullptr, w, h, 8, 0, CGColorSpaceCreateDeviceRGB(), kCGImageAlphaPremultipliedLast);
}

// A 2x2 image: red, green on top; blue, white below.
CGImageRef quadrants() {
    std::uint8_t rgba[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    return CGImage::create(2, 2, 8, 32, 8, CGColorSpaceCreateDeviceRGB(), kCGImageAlphaLast, rgba, 16);
}

}  // namespace

TEST(GraphicsDrawing, BitmapContextsHaveTheOriginBottomLeftImageContextsTopLeft) {
    auto bmp = rgbaBitmap(20, 20);
    bmp->setRGBFillColor(1, 0, 0, 1);
    bmp->fillRect(CGRectMake(0, 0, 10, 10));
    EXPECT_TRUE(isColor(px(bmp, 2, 17), 255, 0, 0, 255));  // bottom-left of the pixel grid
    EXPECT_TRUE(isColor(px(bmp, 2, 2), 0, 0, 0, 0));

    UIGraphicsBeginImageContextWithOptions(CGSizeMake(20, 20), false, 1);
    auto ctx = UIGraphicsGetCurrentContext();
    ASSERT_NE(ctx, nullptr);
    ctx->setFillColorWithColor(UIColor::blueColor());
    ctx->fillRect(CGRectMake(0, 0, 10, 10));
    auto img = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    EXPECT_EQ(UIGraphicsGetCurrentContext(), nullptr);
    ASSERT_NE(img, nullptr);
    EXPECT_TRUE(isColor(img->CGImage()->pixelAt(2, 2), 0, 0, 255, 255));
    EXPECT_TRUE(isColor(img->CGImage()->pixelAt(2, 17), 0, 0, 0, 0));
}

TEST(GraphicsDrawing, ImageContextsNestAndAnEmptySizeDrawsNowhere) {
    UIGraphicsBeginImageContext(CGSizeMake(4, 4));
    auto outer = UIGraphicsGetCurrentContext();
    UIGraphicsBeginImageContextWithOptions(CGSizeMake(0, 10), false, 1);
    EXPECT_EQ(UIGraphicsGetCurrentContext(), nullptr);
    EXPECT_EQ(UIGraphicsGetImageFromCurrentImageContext(), nullptr);
    UIGraphicsEndImageContext();
    EXPECT_EQ(UIGraphicsGetCurrentContext(), outer);
    auto pushed = rgbaBitmap(2, 2);
    UIGraphicsPushContext(pushed);
    EXPECT_EQ(UIGraphicsGetImageFromCurrentImageContext(), nullptr);  // not an image context
    UIGraphicsEndImageContext();                                      // leaves it alone
    EXPECT_EQ(UIGraphicsGetCurrentContext(), pushed);
    UIGraphicsPopContext();
    UIGraphicsEndImageContext();
    EXPECT_EQ(UIGraphicsGetCurrentContext(), nullptr);
}

TEST(GraphicsDrawing, PatternColourTilesItsImage) {
    auto ctx = CGContextCreateTopLeft(CGSizeMake(8, 8), false, 1);
    ctx->setFillColorWithColor(UIColor::colorWithPatternImage(UIImage::imageWithCGImage(quadrants())));
    ctx->fillRect(CGRectMake(0, 0, 8, 8));
    EXPECT_TRUE(isColor(px(ctx, 4, 0), 255, 0, 0, 255));   // tile (0, 0) of the next repeat
    EXPECT_TRUE(isColor(px(ctx, 5, 7), 255, 255, 255, 255));
}

TEST(GraphicsDrawing, ImageContextScaleMultipliesPixels) {
    UIGraphicsBeginImageContextWithOptions(CGSizeMake(10, 5), true, 2);
    auto ctx = UIGraphicsGetCurrentContext();
    ctx->setFillColorWithColor(UIColor::whiteColor());
    ctx->fillRect(CGRectMake(5, 0, 5, 5));
    auto img = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->scale(), 2);
    EXPECT_EQ(img->size(), CGSizeMake(10, 5));
    EXPECT_EQ(img->CGImage()->width(), 20u);
    EXPECT_TRUE(isColor(img->CGImage()->pixelAt(12, 9), 255, 255, 255, 255));
    EXPECT_TRUE(isColor(img->CGImage()->pixelAt(3, 3), 0, 0, 0, 255));  // opaque starts black
}

TEST(GraphicsDrawing, ImagesAreUprightInBothConventions) {
    // CGContext drawImage is upright in a bitmap context; UIImage drawInRect is upright in an image context.
    auto bmp = rgbaBitmap(20, 20);
    bmp->drawImage(CGRectMake(0, 0, 20, 20), quadrants());
    EXPECT_TRUE(isColor(px(bmp, 3, 3), 255, 0, 0, 255));
    EXPECT_TRUE(isColor(px(bmp, 16, 16), 255, 255, 255, 255));

    UIGraphicsBeginImageContextWithOptions(CGSizeMake(20, 20), false, 1);
    UIImage::imageWithCGImage(quadrants())->drawInRect(CGRectMake(0, 0, 20, 20));
    auto img = UIGraphicsGetImageFromCurrentImageContext()->CGImage();
    UIGraphicsEndImageContext();
    EXPECT_TRUE(isColor(img->pixelAt(3, 3), 255, 0, 0, 255));
    EXPECT_TRUE(isColor(img->pixelAt(16, 3), 0, 255, 0, 255));
    EXPECT_TRUE(isColor(img->pixelAt(3, 16), 0, 0, 255, 255));

    // Orientation Right turns the stored picture a quarter clockwise: its top row becomes the right column.
    UIGraphicsBeginImageContextWithOptions(CGSizeMake(20, 20), false, 1);
    UIImage::imageWithCGImage(quadrants(), 1, UIImageOrientationRight)->drawInRect(CGRectMake(0, 0, 20, 20));
    auto rot = UIGraphicsGetImageFromCurrentImageContext()->CGImage();
    UIGraphicsEndImageContext();
    EXPECT_TRUE(isColor(rot->pixelAt(16, 3), 255, 0, 0, 255));
    EXPECT_TRUE(isColor(rot->pixelAt(16, 16), 0, 255, 0, 255));
    EXPECT_TRUE(isColor(rot->pixelAt(3, 3), 0, 0, 255, 255));
}

TEST(GraphicsDrawing, RoundedRectGradientAndEvenOddClip) {
    UIGraphicsBeginImageContextWithOptions(CGSizeMake(100, 40), false, 1);
    auto ctx = UIGraphicsGetCurrentContext();
    // Rounded rectangle: corners stay empty, the middle is filled.
    ctx->setFillColorWithColor(UIColor::greenColor());
    UIBezierPath::bezierPathWithRoundedRect(CGRectMake(0, 0, 40, 40), 12)->fill();
    // Linear gradient red -> blue across (50..100), clipped to that box.
    ctx->saveGState();
    ctx->clipToRect(CGRectMake(50, 0, 50, 20));
    auto g = CGGradientCreateWithColors(CGColorSpaceCreateDeviceRGB(), {UIColor::redColor(), UIColor::blueColor()});
    ctx->drawLinearGradient(g, CGPointMake(50, 0), CGPointMake(100, 0), 0);
    ctx->restoreGState();
    // Even-odd ring in (50, 20, 20, 20): the inner square stays empty.
    ctx->saveGState();
    ctx->addRect(CGRectMake(50, 20, 20, 20));
    ctx->addRect(CGRectMake(55, 25, 10, 10));
    ctx->eoClip();
    ctx->setFillColorWithColor(UIColor::blackColor());
    ctx->fillRect(CGRectMake(0, 0, 100, 40));
    ctx->restoreGState();
    auto img = UIGraphicsGetImageFromCurrentImageContext()->CGImage();
    UIGraphicsEndImageContext();

    EXPECT_TRUE(isColor(img->pixelAt(0, 0), 0, 0, 0, 0));
    EXPECT_TRUE(isColor(img->pixelAt(39, 39), 0, 0, 0, 0));
    EXPECT_TRUE(isColor(img->pixelAt(20, 20), 0, 255, 0, 255));
    EXPECT_TRUE(isColor(img->pixelAt(20, 1), 0, 255, 0, 255));
    auto left = img->pixelAt(51, 5), mid = img->pixelAt(75, 5), right = img->pixelAt(98, 5);
    EXPECT_GT(left.r, 230); EXPECT_LT(left.b, 25);
    EXPECT_NEAR(mid.r, 128, 8); EXPECT_NEAR(mid.b, 128, 8);
    EXPECT_GT(right.b, 230);
    EXPECT_TRUE(isColor(img->pixelAt(75, 25), 0, 0, 0, 0));  // outside every clip
    EXPECT_TRUE(isColor(img->pixelAt(52, 22), 0, 0, 0, 255));
    EXPECT_TRUE(isColor(img->pixelAt(60, 30), 0, 0, 0, 0));
}

TEST(GraphicsDrawing, ArcsContinueTheSubpathTheyJoin) {
    // A rounded rectangle built from lines and tangent arcs, closed back to its first point.
    auto ctx = CGContextCreateTopLeft(CGSizeMake(40, 40), false, 1);
    ctx->moveToPoint(10, 0);
    ctx->addArcToPoint(40, 0, 40, 40, 10);
    ctx->addArcToPoint(40, 40, 0, 40, 10);
    ctx->addArcToPoint(0, 40, 0, 0, 10);
    ctx->addArcToPoint(0, 0, 40, 0, 10);
    ctx->closePath();
    ctx->setFillColorWithColor(UIColor::redColor());
    ctx->fillPath();
    EXPECT_TRUE(isColor(px(ctx, 20, 20), 255, 0, 0, 255));
    EXPECT_TRUE(isColor(px(ctx, 20, 1), 255, 0, 0, 255));
    EXPECT_EQ(px(ctx, 0, 0).a, 0);
    EXPECT_EQ(px(ctx, 39, 39).a, 0);
    // A pie slice: centre, arc, close.
    auto pie = CGContextCreateTopLeft(CGSizeMake(40, 40), false, 1);
    pie->moveToPoint(20, 20);
    pie->addArc(20, 20, 18, 0, M_PI / 2, 0);  // increasing angle: towards +y, the lower right quarter here
    pie->closePath();
    pie->fillPath();
    EXPECT_EQ(px(pie, 28, 28).a, 255);
    EXPECT_EQ(px(pie, 12, 12).a, 0);
    EXPECT_EQ(px(pie, 28, 12).a, 0);
}

TEST(GraphicsDrawing, VerticalGradientInBitmapRunsBottomToTop) {
    auto bmp = rgbaBitmap(4, 40);
    auto g = CGGradientCreateWithColors(CGColorSpaceCreateDeviceRGB(), {UIColor::redColor(), UIColor::greenColor()});
    bmp->drawLinearGradient(g, CGPointMake(0, 0), CGPointMake(0, 40), 0);
    EXPECT_GT(px(bmp, 1, 39).r, 230);  // y = 0 is the bottom row
    EXPECT_GT(px(bmp, 1, 0).g, 230);
}

TEST(GraphicsDrawing, GreyBitmapOverCallerRowsKeepsPadding) {
    const std::size_t w = 20, h = 6, stride = (w + 15) & ~std::size_t(15);
    std::vector<std::uint8_t> buf(stride * h, 0xAB);
    auto ctx = CGBitmapContextCreate(buf.data(), w, h, 8, stride, CGColorSpaceCreateDeviceGray(), kCGImageAlphaNone);
    ASSERT_NE(ctx, nullptr);
    ctx->setInterpolationQuality(CGInterpolationQuality::None);
    ctx->setShouldAntialias(false);
    // White on the left half, black on the right: drawn from an RGB image.
    std::vector<std::uint8_t> rgba(w * h * 4);
    for (std::size_t i = 0; i < w * h; ++i) {
        std::uint8_t v = (i % w) < w / 2 ? 255 : 0;
        rgba[i * 4] = rgba[i * 4 + 1] = rgba[i * 4 + 2] = v;
        rgba[i * 4 + 3] = 255;
    }
    auto img = CGImage::create(w, h, 8, 32, w * 4, CGColorSpaceCreateDeviceRGB(), kCGImageAlphaLast, rgba.data(), rgba.size());
    ctx->drawImage(CGRectMake(0, 0, double(w), double(h)), img);
    EXPECT_EQ(buf[0], 255);
    EXPECT_EQ(buf[w - 1], 0);
    EXPECT_EQ(buf[stride * (h - 1) + 3], 255);
    EXPECT_EQ(buf[w], 0xAB);  // padding bytes are the caller's
    EXPECT_EQ(buf[stride - 1], 0xAB);
    auto snap = CGBitmapContextCreateImage(ctx);
    EXPECT_EQ(snap->format(), CGImage::Format::Gray8);
    // A red fill reads back as its luminance.
    ctx->setRGBFillColor(1, 0, 0, 1);
    ctx->fillRect(CGRectMake(0, 0, 1, 1));
    EXPECT_NEAR(buf[stride * (h - 1)], 76, 2);
    EXPECT_EQ(CGBitmapContextCreate(nullptr, 4, 4, 8, 4, CGColorSpaceCreateDeviceGray(), kCGImageAlphaPremultipliedLast),
              nullptr);
}

// Caller rows in each RGB layout a bitmap offers: a half-strong red reads back in that layout's
// byte order after every drawing call, row padding stays the caller's, and an image taken from
// the context keeps its pixels when the context draws on.
TEST(GraphicsDrawing, RgbBitmapsOverCallerRowsWriteTheirLayout) {
    struct Case {
        const char* name;
        CGBitmapInfo info;
        int bytes[4];   // pixel (0, 0) in memory order; -1: about 128
    };
    const Case cases[] = {
        {"premultiplied BGRA", kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little, {0, 0, -1, -1}},
        {"premultiplied RGBA", kCGImageAlphaPremultipliedLast, {-1, 0, 0, -1}},
        {"BGR skipping alpha", kCGImageAlphaNoneSkipFirst | kCGBitmapByteOrder32Little, {0, 0, -1, 255}},
        {"RGB skipping alpha", kCGImageAlphaNoneSkipLast, {-1, 0, 0, 255}},
    };
    const std::size_t w = 5, h = 3, stride = w * 4 + 12;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> buf(stride * h, 0xAB);
        // The caller's rows start transparent (or black, where alpha is skipped).
        for (std::size_t y = 0; y < h; ++y) std::fill_n(buf.begin() + std::ptrdiff_t(y * stride), w * 4, 0);
        auto ctx = CGBitmapContextCreate(buf.data(), w, h, 8, stride, CGColorSpaceCreateDeviceRGB(), c.info);
        ASSERT_NE(ctx, nullptr);
        ctx->setRGBFillColor(1, 0, 0, 0.5);
        ctx->fillRect(CGRectMake(0, 0, double(w), double(h)));
        for (std::size_t y = 0; y < h; ++y) {
            for (int i = 0; i < 4; ++i) {
                if (c.bytes[i] < 0) EXPECT_NEAR(buf[y * stride + std::size_t(i)], 128, 1) << "byte " << i;
                else EXPECT_EQ(buf[y * stride + std::size_t(i)], c.bytes[i]) << "byte " << i;
            }
            EXPECT_EQ(buf[y * stride + (w - 1) * 4], buf[y * stride]);
            for (std::size_t x = w * 4; x < stride; ++x) ASSERT_EQ(buf[y * stride + x], 0xAB) << "padding of row " << y;
        }
        auto before = CGBitmapContextCreateImage(ctx);
        ctx->setRGBFillColor(0, 0, 1, 1);
        ctx->fillRect(CGRectMake(0, 0, double(w), double(h)));
        ASSERT_NE(before, nullptr);
        EXPECT_GT(before->pixelAt(2, 1).r, 120);
        EXPECT_EQ(before->pixelAt(2, 1).b, 0);
        EXPECT_EQ(CGBitmapContextCreateImage(ctx)->pixelAt(2, 1).b, 255);
    }
}

TEST(GraphicsDrawing, StretchableImageKeepsItsCorners) {
    // 3x3: red corners, blue middle row/column.
    std::uint8_t rgba[36];
    for (int i = 0; i < 9; ++i) {
        bool corner = (i % 3 != 1) && (i / 3 != 1);
        rgba[i * 4] = corner ? 255 : 0; rgba[i * 4 + 1] = 0; rgba[i * 4 + 2] = corner ? 0 : 255; rgba[i * 4 + 3] = 255;
    }
    auto base = UIImage::imageWithCGImage(CGImage::create(3, 3, 8, 32, 12, CGColorSpaceCreateDeviceRGB(), kCGImageAlphaLast, rgba, 36));
    auto caps = base->stretchableImageWithLeftCapWidth(1, 1);
    EXPECT_EQ(caps->capInsets(), UIEdgeInsetsMake(1, 1, 1, 1));
    UIGraphicsBeginImageContextWithOptions(CGSizeMake(30, 30), false, 1);
    caps->drawInRect(CGRectMake(0, 0, 30, 30));
    auto img = UIGraphicsGetImageFromCurrentImageContext()->CGImage();
    UIGraphicsEndImageContext();
    EXPECT_TRUE(isColor(img->pixelAt(0, 0), 255, 0, 0, 255));
    EXPECT_TRUE(isColor(img->pixelAt(29, 29), 255, 0, 0, 255));
    EXPECT_TRUE(isColor(img->pixelAt(15, 15), 0, 0, 255, 255));
    EXPECT_TRUE(isColor(img->pixelAt(2, 2), 0, 0, 255, 255, 130));  // only the one-pixel corner is red
}

TEST(GraphicsDrawing, ShadowAlphaAndStateRestore) {
    UIGraphicsBeginImageContextWithOptions(CGSizeMake(40, 40), false, 1);
    auto ctx = UIGraphicsGetCurrentContext();
    ctx->saveGState();
    ctx->setShadowWithColor(CGSizeMake(5, 5), 0, UIColor::blackColor());
    ctx->setAlpha(0.5);
    ctx->setFillColorWithColor(UIColor::whiteColor());
    ctx->fillRect(CGRectMake(5, 5, 20, 20));
    ctx->restoreGState();
    ctx->fillRect(CGRectMake(35, 35, 5, 5));  // after restore: black, opaque, no shadow
    auto img = UIGraphicsGetImageFromCurrentImageContext()->CGImage();
    UIGraphicsEndImageContext();
    EXPECT_TRUE(isColor(img->pixelAt(7, 7), 255, 255, 255, 128, 3));  // the shape at half alpha
    EXPECT_TRUE(isColor(img->pixelAt(27, 27), 0, 0, 0, 128, 3));  // shadow only, moved down-right
    EXPECT_TRUE(isColor(img->pixelAt(37, 37), 0, 0, 0, 255));
    EXPECT_EQ(img->pixelAt(31, 31).a, 0);
}

TEST(GraphicsDrawing, TransparencyLayerComposesItsDrawingOnce) {
    auto ctx = CGContextCreateTopLeft(CGSizeMake(40, 10), false, 1);
    ctx->setAlpha(0.5);
    ctx->beginTransparencyLayer();
    ctx->setFillColorWithColor(UIColor::blueColor());
    ctx->saveGState();  // left open: ends with the layer
    ctx->fillRect(CGRectMake(0, 0, 20, 10));
    ctx->fillRect(CGRectMake(10, 0, 20, 10));
    ctx->endTransparencyLayer();
    EXPECT_TRUE(isColor(px(ctx, 15, 5), 0, 0, 255, 128, 3));  // overlap: still half, not three quarters
    EXPECT_TRUE(isColor(px(ctx, 2, 5), 0, 0, 255, 128, 3));
    ctx->endTransparencyLayer();  // unbalanced: ignored
    ctx->fillRect(CGRectMake(35, 0, 1, 1));
    EXPECT_TRUE(isColor(px(ctx, 35, 0), 0, 0, 0, 128, 3));  // the state from before the layer: black, half
}

TEST(GraphicsDrawing, WritesPng) {
    auto ctx = CGContextCreateTopLeft(CGSizeMake(8, 8), false, 1);
    ctx->setFillColorWithColor(UIColor::redColor());
    ctx->fillEllipseInRect(CGRectMake(0, 0, 8, 8));
    std::string path = ::testing::TempDir() + "/gfx-ellipse-" + std::to_string(::getpid()) + ".png";
    ASSERT_TRUE(ctx->writePNG(path));
    auto back = UIImage::imageWithContentsOfFile(path);
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(isColor(back->CGImage()->pixelAt(4, 4), 255, 0, 0, 255));
    EXPECT_EQ(back->CGImage()->pixelAt(0, 0).a, 0);
    EXPECT_FALSE(ctx->writePNG("/nonexistent-dir/x.png"));
    std::remove(path.c_str());
}

namespace {
// A picture with detail in every pixel and translucent parts: w x h, premultiplied.
CGImageRef detailed(std::size_t w, std::size_t h) {
    Bytes rgba(w * h * 4);
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x) {
            std::uint8_t* p = &rgba[(y * w + x) * 4];
            p[0] = std::uint8_t(x * 7 + y * 3);
            p[1] = std::uint8_t((x ^ y) * 5);
            p[2] = std::uint8_t(y * 11);
            p[3] = std::uint8_t(128 + (x + y) % 128);
        }
    return CGImage::create(w, h, 8, 32, w * 4, CGColorSpaceCreateDeviceRGB(), kCGImageAlphaLast, rgba.data(), rgba.size());
}

Bytes pixelsOf(const CGContextRef& ctx) {
    auto image = ctx->createImage();
    return Bytes(image->data(), image->data() + image->height() * image->bytesPerRow());
}
}  // namespace

// A list's thumbnails are shown smaller than their files and drawn again at every frame of a
// scroll, moved by whole pixels: each is resampled once for its size and sub-pixel placement, and
// drawn again it shows the same pixels, moved. Sampling the picture on the pixel grid rather than
// at its place on the screen moves some of its pixels by a few levels from drawing it straight
// from its file; pictures drawn at their own size, larger, or without smoothing are drawn straight
// as before.
TEST(GraphicsDrawing, APictureDrawnAgainAtItsSizeAndPlacementIsNotResampledAgain) {
    struct Case {
        const char* name;
        std::size_t w, h;
        CGRect rect;
        CGInterpolationQuality quality;
        CGFloat alpha;
        bool mirrored;
        bool copied;   // sampled into a copy, which the drawing 50 points lower uses again
    };
    const Case cases[] = {
        {"a thumbnail a third of its file", 150, 90, CGRectMake(217.3333, 20, 46.6667, 28), CGInterpolationQuality::Default, 1, false, true},
        {"at quarter points", 64, 64, CGRectMake(10.25, 5.75, 20.5, 20.5), CGInterpolationQuality::High, 1, false, true},
        {"a third of a point off the grid", 90, 60, CGRectMake(3.3, 7.1, 31, 13), CGInterpolationQuality::Medium, 1, false, true},
        {"fast interpolation", 80, 40, CGRectMake(3.3, 7.1, 31, 13), CGInterpolationQuality::Low, 1, false, false},
        {"no interpolation", 80, 40, CGRectMake(3.3, 7.1, 31, 13), CGInterpolationQuality::None, 1, false, false},
        {"translucent", 120, 60, CGRectMake(40.5, 10, 30, 15), CGInterpolationQuality::Default, 0.5, false, true},
        {"upside down, as a picture is drawn", 90, 60, CGRectMake(60, 30.5, 30, 20), CGInterpolationQuality::Default, 1, true, true},
        {"larger than its file", 20, 10, CGRectMake(5.5, 5, 40, 20), CGInterpolationQuality::Default, 1, false, false},
    };
    for (const auto& c : cases) {
        auto image = detailed(c.w, c.h);
        // Drawn the old way: straight from the picture's pixels.
        auto straight = [&](const CGContextRef& ctx, CGRect r) {
            auto* source = cairo_image_surface_create_for_data(const_cast<std::uint8_t*>(image->data()), CAIRO_FORMAT_ARGB32,
                                                               int(image->width()), int(image->height()),
                                                               int(image->bytesPerRow()));
            cairo_t* cr = ctx->cairo();
            cairo_save(cr);
            if (c.mirrored) {
                cairo_translate(cr, 0, 2 * r.origin.y + r.size.height);
                cairo_scale(cr, 1, -1);
            }
            cairo_translate(cr, r.origin.x, r.origin.y + r.size.height);
            cairo_scale(cr, r.size.width / double(c.w), -r.size.height / double(c.h));
            cairo_set_source_surface(cr, source, 0, 0);
            cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
            cairo_pattern_set_filter(cairo_get_source(cr), c.quality == CGInterpolationQuality::None ? CAIRO_FILTER_NEAREST
                                                           : c.quality == CGInterpolationQuality::Low ? CAIRO_FILTER_BILINEAR
                                                                                                      : CAIRO_FILTER_GOOD);
            cairo_rectangle(cr, 0, 0, double(c.w), double(c.h));
            if (c.alpha < 1) {
                cairo_push_group(cr);
                cairo_fill(cr);
                cairo_pop_group_to_source(cr);
                cairo_paint_with_alpha(cr, c.alpha);
            } else {
                cairo_fill(cr);
            }
            cairo_restore(cr);
            cairo_surface_destroy(source);
        };
        auto drawn = [&](const CGContextRef& ctx, CGRect r) {
            ctx->saveGState();
            ctx->setInterpolationQuality(c.quality);
            ctx->setAlpha(c.alpha);
            if (c.mirrored) {
                ctx->translateCTM(0, 2 * r.origin.y + r.size.height);
                ctx->scaleCTM(1, -1);
            }
            ctx->drawImage(r, image);
            ctx->restoreGState();
        };
        auto ours = CGContextCreateTopLeft({160, 120}, false, 2), lowerDown = CGContextCreateTopLeft({160, 120}, false, 2);
        auto theirs = CGContextCreateTopLeft({160, 120}, false, 2);
        CGRect lower = CGRectOffset(c.rect, 0, 50);
        auto before = CGContextImageResampleCount();
        drawn(ours, c.rect);
        EXPECT_EQ(CGContextImageResampleCount(), before + 1) << c.name;
        drawn(lowerDown, lower);
        EXPECT_EQ(CGContextImageResampleCount(), before + (c.copied ? 1 : 2)) << c.name;
        straight(theirs, c.rect);
        auto first = pixelsOf(ours), second = pixelsOf(lowerDown), reference = pixelsOf(theirs);
        std::size_t row = ours->bytesPerRow(), shift = 100 * row;   // 50 points at scale 2
        ASSERT_EQ(first.size(), second.size());
        if (c.copied) {
            EXPECT_TRUE(std::equal(first.begin(), first.end() - std::ptrdiff_t(shift), second.begin() + std::ptrdiff_t(shift)))
                << c.name;
        }
        int largest = 0;
        for (std::size_t i = 0; i < first.size(); ++i) largest = std::max(largest, std::abs(int(first[i]) - int(reference[i])));
        EXPECT_LE(largest, c.copied ? 3 : 0) << c.name;
    }
}

// A translucent (or shadowed, or masked) step is composed through a temporary picture: one of
// what the step inks, not of the whole clip (a list's translucent bar drew through a picture of
// the whole list at every frame), with the pixels of composing it through one of the whole clip.
TEST(GraphicsDrawing, ATranslucentStepComposesThroughAPictureOfWhatItInks) {
    struct Case {
        const char* name;
        std::function<void(const CGContextRef&)> setUp;   // the state the step is painted in
        std::function<void(const CGContextRef&)> path;    // the path the step paints, if any
        std::function<void(const CGContextRef&)> step;    // the step
        std::function<void(cairo_t*)> asBefore;           // the same step through paintWith, as it was
    };
    auto rect = [](const CGContextRef& ctx) { ctx->addRect(CGRectMake(30.25, 40.5, 20.5, 6.75)); };
    auto curve = [](const CGContextRef& ctx) {
        ctx->moveToPoint(30, 40);
        ctx->addCurveToPoint(60, 20, 70, 70, 40.5, 60.25);
        ctx->closePath();
    };
    auto half = [](const CGContextRef& ctx) { ctx->setAlpha(0.5); };
    auto fillRed = [](cairo_t* c) { cairo_set_source_rgba(c, 1, 0, 0, 1); cairo_fill(c); };
    auto strokeBlue = [](cairo_t* c) { cairo_set_source_rgba(c, 0, 0, 1, 0.8); cairo_stroke(c); };
    auto picture = detailed(40, 30);
    const Case cases[] = {
        {"a filled rectangle", half, rect, [](const CGContextRef& ctx) { ctx->fillPath(); }, fillRed},
        {"an even-odd filled curve", half, curve, [](const CGContextRef& ctx) { ctx->eoFillPath(); },
         [](cairo_t* c) { cairo_set_source_rgba(c, 1, 0, 0, 1); cairo_set_fill_rule(c, CAIRO_FILL_RULE_EVEN_ODD); cairo_fill(c); }},
        {"a turned rectangle",
         [](const CGContextRef& ctx) { ctx->setAlpha(0.3); ctx->translateCTM(50, 10); ctx->rotateCTM(0.6); }, rect,
         [](const CGContextRef& ctx) { ctx->fillPath(); }, fillRed},
        {"a thick stroke with round ends",
         [](const CGContextRef& ctx) { ctx->setAlpha(0.6); ctx->setLineWidth(7); ctx->setLineCap(kCGLineCapRound); }, curve,
         [](const CGContextRef& ctx) { ctx->strokePath(); }, strokeBlue},
        {"filled and stroked", [](const CGContextRef& ctx) { ctx->setAlpha(0.6); ctx->setLineWidth(5); }, curve,
         [](const CGContextRef& ctx) { ctx->drawPath(kCGPathFillStroke); },
         [](cairo_t* c) {
             cairo_set_source_rgba(c, 1, 0, 0, 1);
             cairo_fill_preserve(c);
             cairo_set_source_rgba(c, 0, 0, 1, 0.8);
             cairo_stroke(c);
         }},
        {"with a shadow", [](const CGContextRef& ctx) { ctx->setShadow({4, 6}, 5); }, rect,
         [](const CGContextRef& ctx) { ctx->fillPath(); }, fillRed},
        {"copied over what is there", [](const CGContextRef& ctx) { ctx->setAlpha(0.5); ctx->setBlendMode(kCGBlendModeCopy); },
         rect, [](const CGContextRef& ctx) { ctx->fillPath(); }, fillRed},
        {"in a transparency layer",
         [](const CGContextRef& ctx) { ctx->translateCTM(3.5, 2); ctx->beginTransparencyLayer(); ctx->setAlpha(0.5); }, curve,
         [](const CGContextRef& ctx) { ctx->fillPath(); }, fillRed},
        {"a picture", half, nullptr, [&](const CGContextRef& ctx) { ctx->drawImage(CGRectMake(20.5, 30, 40, 30), picture); },
         nullptr},
    };
    for (const auto& c : cases) {
        auto make = [&] {
            auto ctx = CGContextCreateTopLeft({120, 100}, false, 2);
            ctx->setRGBFillColor(0, 0.5, 0, 1);
            ctx->fillRect(CGRectMake(0, 0, 120, 100));
            ctx->setRGBFillColor(1, 0, 0, 1);
            ctx->setRGBStrokeColor(0, 0, 1, 0.8);
            c.setUp(ctx);
            if (c.path) c.path(ctx);
            return ctx;
        };
        auto ours = make();
        auto before = CGContextGroupPixelCount();
        c.step(ours);
        ours->endTransparencyLayer();
        auto pixels = CGContextGroupPixelCount() - before;
        EXPECT_GT(pixels, 0u) << c.name;
        EXPECT_LT(pixels, 240u * 200 / 4) << c.name;   // far less than the whole clip
        auto theirs = make();
        if (c.asBefore) {
            theirs->paintWith(c.asBefore);
            theirs->beginPath();
        } else {
            // The picture composed through a picture of the whole clip.
            theirs->beginTransparencyLayer();
            theirs->setAlpha(1);
            c.step(theirs);
            theirs->endTransparencyLayer();
        }
        theirs->endTransparencyLayer();
        EXPECT_TRUE(pixelsOf(ours) == pixelsOf(theirs)) << c.name;
    }
}
