#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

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
