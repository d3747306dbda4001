/*
 * Checks the image resizing functions on pictures drawn in memory with known colour bands. Results
 * are judged by bitmap size in whole pixels, by scale, and by the colour at sampled pixels. The
 * two draw-rect helpers are checked with plain numbers, and empty targets or sources must give no
 * image.
 */
#include <gtest/gtest.h>

#include "Class/Components/ImageResize/UIImage_Resize.h"
#include "ComponentsTestSupport.h"

using components_test::plainImage;
using components_test::twoBandImage;

namespace {

// Reads the bitmap's own dimensions, because UIImage size is in points and depends on scale.
CGSize pixels(const UIImagePtr& image) {
    return CGSizeMake(CGImageGetWidth(image->CGImage()), CGImageGetHeight(image->CGImage()));
}

TEST(ImageResize, ScaleToSizeMakesBitmapsOfWholePixels) {
    struct Case { int w, h; CGSize target; CGSize expected; };
    const Case cases[] = {
        {1000, 500, {320, 180}, {320, 180}},
        {1000, 500, {100.7, 50.2}, {100, 50}},
        {400, 200, {100, 100}, {100, 100}},
    };
    for (const auto& c : cases) {
        // The aspect ratio is not kept, since 400x200 comes out 100x100, and fractions are cut
        // down, so 100.7x50.2 gives 100x50.
        auto out = scaleToSize(plainImage(c.w, c.h), c.target);
        ASSERT_TRUE(out);
        EXPECT_EQ(pixels(out).width, c.expected.width);
        EXPECT_EQ(pixels(out).height, c.expected.height);
        EXPECT_EQ(out->scale(), 1);
    }
    // Stretched and upright: the top band stays on top.
    auto out = scaleToSize(twoBandImage(40, 40, UIColor::redColor(), UIColor::blueColor()), CGSizeMake(10, 20));
    // Rows count from the top here: row 1 sits in the red top band and row 18 in the blue bottom
    // band.
    EXPECT_EQ(out->CGImage()->pixelAt(5, 1).r, 255);
    EXPECT_EQ(out->CGImage()->pixelAt(5, 18).b, 255);
}

TEST(ImageResize, ScaleToSizeTurnsARightOrientedPhotoUpright) {
    auto stored = twoBandImage(40, 20, UIColor::redColor(), UIColor::blueColor());
    auto photo = UIImage::imageWithCGImage(stored->CGImage(), 1, UIImageOrientationRight);
    // The stored bitmap is 40x20, but the target is given in the photo's upright terms, 20x40.
    auto out = scaleToSize(photo, CGSizeMake(20, 40));   // the photo's upright size
    ASSERT_TRUE(out);
    EXPECT_EQ(pixels(out).width, 20);
    EXPECT_EQ(pixels(out).height, 40);
    // The stored top band (red) ends up on the right once turned a quarter clockwise.
    EXPECT_EQ(out->CGImage()->pixelAt(18, 20).r, 255);
    EXPECT_EQ(out->CGImage()->pixelAt(1, 20).b, 255);
}

TEST(ImageResize, ProportionalScalingFollowsTheLongerSide) {
    struct Case { int w, h; CGSize target, expected; };
    const Case cases[] = {
        {400, 200, {100, 100}, {200, 100}},
        {200, 400, {100, 100}, {100, 200}},
        {300, 300, {50, 80}, {50, 50}},
    };
    for (const auto& c : cases) {
        for (auto op : {scaleProportionalToSize, imageByScalingAndCroppingForSize}) {
            // Both functions give the same pixel sizes. For 400x200 into 100x100, the height meets
            // 100 and the width keeps the 2:1 ratio, giving 200x100; a 300x300 square aimed at
            // 50x80 comes out 50x50.
            auto out = op(plainImage(c.w, c.h), c.target);
            ASSERT_TRUE(out);
            EXPECT_EQ(pixels(out).width, c.expected.width) << c.w << "x" << c.h;
            EXPECT_EQ(pixels(out).height, c.expected.height) << c.w << "x" << c.h;
        }
    }
}

TEST(ImageResize, DrawRectsOfFillAndFit) {
    struct Case { CGSize image, target; CGRect expected; };
    const Case fill[] = {
        {{640, 88}, {320, 44}, {{0, 0}, {320, 44}}},
        {{320, 44}, {320, 44}, {{0, 0}, {320, 44}}},
        {{100, 100}, {320, 44}, {{0, -138}, {320, 320}}},
        {{100, 400}, {100, 100}, {{0, -150}, {100, 400}}},
        {{400, 100}, {100, 100}, {{-150, 0}, {400, 100}}},
    };
    for (const auto& c : fill) {
        // Fill covers the target and centres the overflow. For 100x100 into 320x44 the factor is
        // max(3.2, 0.44) = 3.2, giving 320x320 at y = (44 - 320) / 2 = -138.
        CGRect r = imageByScalingHighDrawRect(c.image, c.target);
        EXPECT_TRUE(r == c.expected) << c.image.width << "x" << c.image.height;
    }
    const Case fit[] = {
        {{50, 25}, {100, 100}, {{0, 25}, {100, 50}}},
        {{300, 100}, {100, 100}, {{0, 33}, {100, 100.0 / 3}}},
    };
    for (const auto& c : fit) {
        // Fit lies inside the target and is centred. For 300x100 into 100x100 the factor is 1/3,
        // giving a height of 33.33, yet the origin comes out as a whole 33.
        CGRect r = imageByScalingDrawRect(c.image, c.target);
        EXPECT_NEAR(r.origin.x, c.expected.origin.x, 1e-6);
        EXPECT_NEAR(r.origin.y, c.expected.origin.y, 1e-6);
        EXPECT_NEAR(r.size.width, c.expected.size.width, 1e-6);
        EXPECT_NEAR(r.size.height, c.expected.size.height, 1e-6);
    }
}

TEST(ImageResize, FillKeepsTheMiddleAtScreenScaleFitLeavesTheRestClear) {
    // A square with a red top and a blue bottom, filled into a bar: the cut is equal at top and
    // bottom, so the bar shows red above its middle and blue below.
    auto high = imageByScalingHighForSize(twoBandImage(100, 100, UIColor::redColor(), UIColor::blueColor()),
                                          CGSizeMake(320, 44));
    ASSERT_TRUE(high);
    EXPECT_EQ(high->size().width, 320);
    EXPECT_EQ(high->size().height, 44);
    // The result is 320x44 in points at the main screen's scale, so pixel rows are sampled from
    // the bitmap's own height.
    EXPECT_EQ(high->scale(), UIGraphicsMainScreenScale());
    EXPECT_EQ(high->CGImage()->pixelAt(10, 2).r, 255);
    EXPECT_EQ(high->CGImage()->pixelAt(10, pixels(high).height - 3).b, 255);

    auto fit = imageByScalingForSize(plainImage(50, 25), CGSizeMake(100, 100));
    ASSERT_TRUE(fit);
    // 50x25 fits as 100x50 starting at y = 25, so row 10 is left transparent and row 50 is blue.
    EXPECT_EQ(fit->CGImage()->pixelAt(50, 10).a, 0);
    EXPECT_EQ(fit->CGImage()->pixelAt(50, 50).b, 255);
}

TEST(ImageResize, OtherOperations) {
    auto source = twoBandImage(40, 20, UIColor::redColor(), UIColor::blueColor());
    auto mine = scaleToMySize(source, CGSizeMake(10, 10));
    ASSERT_TRUE(mine);
    EXPECT_EQ(mine->CGImage()->pixelAt(5, 1).r, 255);   // upright
    EXPECT_EQ(mine->CGImage()->pixelAt(5, 8).b, 255);

    // With a null first argument and source as the picture, the result has exactly the 8x6 target
    // size.
    auto thumb = suoLueTu(nullptr, CGSizeMake(8, 6), source);
    ASSERT_TRUE(thumb);
    EXPECT_EQ(pixels(thumb).width, 8);
    EXPECT_EQ(pixels(thumb).height, 6);

    auto doubled = scaleImage(source, 2);
    ASSERT_TRUE(doubled);
    EXPECT_EQ(pixels(doubled).width, 80);
    EXPECT_EQ(pixels(doubled).height, 40);
    // Doubling 40x20 gives 80x40, and row 35 falls in the blue bottom half.
    EXPECT_EQ(doubled->CGImage()->pixelAt(70, 35).b, 255);
}

TEST(ImageResize, EmptySizesGiveNoImage) {
    auto picture = plainImage(10, 10);
    auto empty = std::make_shared<UIImage>(CGImage::createBlank(0, 0), 1, UIImageOrientationUp);
    const CGSize targets[] = {{0, 0}, {0, 10}, {10, 0}, {-5, 10}};
    for (CGSize t : targets) {
        SCOPED_TRACE(testing::Message() << t.width << "x" << t.height);
        // A zero or negative side gives null from each of these functions.
        EXPECT_FALSE(scaleToSize(picture, t));
        EXPECT_FALSE(scaleProportionalToSize(picture, t));
        EXPECT_FALSE(imageByScalingForSize(picture, t));
        EXPECT_FALSE(scaleToMySize(picture, t));
        EXPECT_FALSE(suoLueTu(nullptr, t, picture));
    }
    for (CGSize t : {CGSizeMake(0, 0), CGSizeMake(0, 44)}) EXPECT_FALSE(imageByScalingHighForSize(picture, t));
    // A width of 0.5 rounds down to no whole pixel.
    EXPECT_FALSE(scaleToSize(picture, CGSizeMake(0.5, 10)));   // less than one whole pixel
    EXPECT_FALSE(scaleImage(picture, 0));
    // A null image and a 0x0 bitmap are both rejected as sources.
    for (const auto& source : {UIImagePtr(), UIImagePtr(empty)}) {
        EXPECT_FALSE(scaleToSize(source, CGSizeMake(10, 10)));
        EXPECT_FALSE(scaleProportionalToSize(source, CGSizeMake(10, 10)));
        EXPECT_FALSE(imageByScalingHighForSize(source, CGSizeMake(10, 10)));
        EXPECT_FALSE(imageByScalingForSize(source, CGSizeMake(10, 10)));
        EXPECT_FALSE(scaleImage(source, 2));
    }
}

}  // namespace
