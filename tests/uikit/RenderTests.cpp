/*
 * Renders view and layer trees to pixels and to a PNG file and checks colours at chosen points.
 * The points cover clipping, hiding, custom drawing, label text, masks and transforms. Another
 * check makes sure a label lays its text out again only when something that shapes the text
 * changed, counted by TextLayoutCount. Pixels are read from the CGImage that UIRenderViewToImage
 * gives at scale 1.
 */
#include "UIKitTestSupport.h"

#include <unistd.h>

#include <array>
#include <filesystem>
#include <functional>

#include "platform/graphics/CGImage.h"
#include "platform/graphics/NSStringDrawing.h"

namespace {
class Drawn : public UIView {
public:
    // Fills a 10x10 square at the view's own origin, so with the frame at 80,80 the pixel 85,85 is
    // green.
    void drawRect(CGRect) override {
        auto ctx = UIGraphicsGetCurrentContext();
        ctx->setFillColorWithColor(UIColor::greenColor());
        ctx->fillRect(CGRectMake(0, 0, 10, 10));
    }
};
}  // namespace

using RenderTest = UIKitTest;

TEST_F(RenderTest, ViewTreeRendersToPixelsAndPNG) {
    auto root = makeView<UIView>(CGRectMake(0, 0, 100, 100));
    root->setBackgroundColor(UIColor::whiteColor());
    auto red = makeView<UIView>(CGRectMake(10, 10, 30, 30));
    red->setBackgroundColor(UIColor::redColor());
    auto clip = makeView<UIView>(CGRectMake(50, 0, 40, 40));
    clip->setClipsToBounds(true);
    auto blue = makeView<UIView>(CGRectMake(20, 20, 100, 100));   // clipped to its parent
    blue->setBackgroundColor(UIColor::blueColor());
    clip->addSubview(blue);
    auto hidden = makeView<UIView>(CGRectMake(0, 60, 100, 40));
    hidden->setBackgroundColor(UIColor::blackColor());
    hidden->setHidden(true);
    auto drawn = makeView<Drawn>(CGRectMake(80, 80, 20, 20));
    auto label = makeView<UILabel>(CGRectMake(0, 45, 100, 15));
    label->setText("确定");
    root->addSubview(red);
    root->addSubview(clip);
    root->addSubview(hidden);
    root->addSubview(drawn);
    root->addSubview(label);

    auto img = UIRenderViewToImage(root, 1);
    ASSERT_NE(img, nullptr);
    auto image = img->CGImage();
    auto px = [&](int x, int y) { auto c = image->pixelAt(x, y); return std::array<unsigned, 4>{c.r, c.g, c.b, c.a}; };
    struct Probe { int x, y; unsigned r, g, b; };
    // Traces: 20,20 is inside red's 10..40 square. 75,30 is blue, since blue starts at 50+20 = 70
    // and the clip view ends at x 90 and y 40. 95,50 lies past the clip. 50,80 would be black if
    // the hidden view were drawn. 85,85 is the drawn green, and 5,5 is the white root.
    for (auto p : {Probe{20, 20, 255, 0, 0}, Probe{75, 30, 0, 0, 255}, Probe{95, 50, 255, 255, 255},
                   Probe{50, 80, 255, 255, 255}, Probe{85, 85, 0, 255, 0}, Probe{5, 5, 255, 255, 255}}) {
        auto c = px(p.x, p.y);
        EXPECT_EQ(c[0], p.r) << p.x << "," << p.y;
        EXPECT_EQ(c[1], p.g) << p.x << "," << p.y;
        EXPECT_EQ(c[2], p.b) << p.x << "," << p.y;
    }
    // The label's text put dark pixels somewhere in its row.
    bool dark = false;
    // The search stops at the first pixel in the label's rows whose red channel is below 100,
    // which cannot be the white background.
    for (int x = 0; x < 100 && !dark; ++x)
        for (int y = 45; y < 60; ++y)
            if (px(x, y)[0] < 100) { dark = true; break; }
    EXPECT_TRUE(dark);

    // The process id in the name keeps test processes running in parallel from sharing one file.
    auto path = (std::filesystem::temp_directory_path() / ("uikit-render-test-" + std::to_string(::getpid()) + ".png")).string();
    ASSERT_TRUE(UIRenderViewToPNG(root, path, 2));
    auto back = UIImage::imageWithContentsOfFile(path);
    ASSERT_NE(back, nullptr);
    // At scale 2 the 100-point root becomes 200 pixels wide.
    EXPECT_EQ(CGImageGetWidth(back->CGImage()), 200u);
    std::filesystem::remove(path);
}

namespace {
// The pixels of a view drawn at scale 1.
Bytes pixelsOf(const std::shared_ptr<UIView>& view) {
    auto image = UIRenderViewToImage(view, 1)->CGImage();
    // Copies height × bytesPerRow bytes, row padding included, so two renderings compare byte for
    // byte.
    return Bytes(image->data(), image->data() + image->height() * image->bytesPerRow());
}
}  // namespace

// A list that is scrolled draws its labels again at every frame: a label lays its text out only
// when what shapes the text changed, and what it draws then is what a new label shows.
TEST_F(RenderTest, ALabelLaysItsTextOutAgainOnlyWhenWhatShapesItChanged) {
    // setUp runs while the label is made, and apply runs between the first drawing and the counted
    // one.
    struct Case {
        const char* change;
        std::function<void(UILabel&)> setUp, apply;
        bool laysOut;   // at the drawing after the change
    };
    auto none = [](UILabel&) {};
    // A single line that shrinks to fit, with text too long for the 100-point width.
    auto shrinking = [](UILabel& l) {
        l.setNumberOfLines(1);
        l.setAdjustsFontSizeToFitWidth(true);
        l.setText("一段放不下的很长的标题文字");
    };
    const Case cases[] = {
        {"nothing", none, none, false},
        {"nothing, shrunk to fit", shrinking, none, false},
        {"the colour", none, [](UILabel& l) { l.setTextColor(UIColor::redColor()); }, false},
        {"the alignment", none, [](UILabel& l) { l.setTextAlignment(NSTextAlignmentRight); }, false},
        {"the text", none, [](UILabel& l) { l.setText("取消"); }, true},
        {"the text, shrunk to fit", shrinking, [](UILabel& l) { l.setText("另一段放不下的很长的标题文字"); }, true},
        {"the font", none, [](UILabel& l) { l.setFont(UIFont::boldSystemFontOfSize(13)); }, true},
        {"the font's size", none, [](UILabel& l) { l.setFont(UIFont::systemFontOfSize(12)); }, true},
        {"the lines", none, [](UILabel& l) { l.setNumberOfLines(2); }, true},
        {"the line break", none, [](UILabel& l) { l.setLineBreakMode(NSLineBreakByTruncatingHead); }, true},
        {"the width", none, [](UILabel& l) { l.setFrame(CGRectMake(0, 0, 60, 40)); }, true},
    };
    // Every label is built the same way, so a fresh label with the same change is a fair
    // comparison.
    auto make = [](const Case& c) {
        auto label = makeView<UILabel>(CGRectMake(0, 0, 100, 40));
        label->setBackgroundColor(UIColor::whiteColor());
        label->setText("确定 and 一段较长的说明");
        // 0 lines lets the default text wrap over several lines.
        label->setNumberOfLines(0);
        c.setUp(*label);
        return label;
    };
    for (const auto& c : cases) {
        auto label = make(c);
        // The first drawing does the initial layout, so the counted drawing sees only the change.
        pixelsOf(label);
        c.apply(*label);
        auto before = TextLayoutCount();
        auto again = pixelsOf(label);
        // Only whether the count grew is checked, not by how much.
        EXPECT_EQ(TextLayoutCount() > before, c.laysOut) << c.change;
        before = TextLayoutCount();
        pixelsOf(label);
        // A drawing with no change must reuse the stored layout.
        EXPECT_EQ(TextLayoutCount(), before) << c.change;
        auto fresh = make(c);
        c.apply(*fresh);
        // A label drawn from its stored layout must match a new label byte for byte. So a colour
        // change without a new layout must still show in the pixels.
        EXPECT_EQ(again, pixelsOf(fresh)) << c.change;
    }
}

namespace {
// A layer that draws itself: a blue square in its top-left quarter.
class QuarterLayer : public CALayer {
public:
    // The square comes from the bounds: a 40x40 layer gets a 20x20 square, so 5,5 turns blue and
    // 30,30 stays white.
    void drawInContext(const CGContextRef& ctx) override {
        ctx->setFillColorWithColor(UIColor::blueColor());
        CGRect b = bounds();
        ctx->fillRect(CGRectMake(0, 0, b.size.width / 2, b.size.height / 2));
    }
};
}  // namespace

TEST_F(RenderTest, LayersWithoutViewsDrawTheirContentSublayersAndMasks) {
    auto root = makeView<UIView>(CGRectMake(0, 0, 100, 100));
    root->setBackgroundColor(UIColor::whiteColor());
    auto drawn = std::make_shared<QuarterLayer>();
    drawn->setFrame(CGRectMake(0, 0, 40, 40));
    root->layer()->addSublayer(drawn);
    // A strip turned a quarter round about its centre, red, inside a layer masked by a circle.
    auto holder = CALayer::layer();
    holder->setFrame(CGRectMake(50, 50, 50, 50));
    auto circle = CAShapeLayer::layer();
    circle->setFrame(CGRectMake(0, 0, 50, 50));
    CGPath disc;
    // The circle is inscribed in the holder's 50x50 square, so its centre is at root point 75,75
    // with a radius of 25.
    disc.addEllipseInRect(nullptr, CGRectMake(0, 0, 50, 50));
    circle->setPath(disc);
    holder->setMask(circle);
    auto strip = CALayer::layer();
    strip->setFrame(CGRectMake(0, 20, 50, 10));
    strip->setBackgroundColor(UIColor::redColor());
    // A quarter turn about its centre (25,25) makes the 50x10 strip a 10x50 column at holder x
    // 20..30, that is root x 70..80 and y 50..100.
    strip->setAffineTransform(CGAffineTransformMakeRotation(M_PI / 2));
    holder->addSublayer(strip);
    root->layer()->addSublayer(holder);
    holder->addSublayer(root->layer());   // a loop is refused
    // The refused loop leaves the root layer without a superlayer.
    EXPECT_EQ(root->layer()->superlayer(), nullptr);

    // Each probe renders again, so changes to the layers show at once.
    auto px = [&](int x, int y) {
        auto c = UIRenderViewToImage(root, 1)->CGImage()->pixelAt(x, y);
        return std::array<unsigned, 3>{c.r, c.g, c.b};
    };
    using RGB = std::array<unsigned, 3>;
    // Not marked for display yet: nothing of its own.
    EXPECT_EQ(px(5, 5), (RGB{255, 255, 255}));
    drawn->setNeedsDisplay();
    // setNeedsDisplay makes the next render call drawInContext, and rendering clears the flag.
    EXPECT_EQ(px(5, 5), (RGB{0, 0, 255}));
    EXPECT_EQ(px(30, 30), (RGB{255, 255, 255}));
    EXPECT_FALSE(drawn->needsDisplay());
    EXPECT_EQ(px(5, 5), (RGB{0, 0, 255}));   // the drawn content stays
    // The turned strip stands upright in the holder's middle; the circle cuts its ends off.
    EXPECT_EQ(px(75, 60), (RGB{255, 0, 0}));
    EXPECT_EQ(px(60, 75), (RGB{255, 255, 255}));
    // 75,51 is 24 from the circle's centre, inside the radius 25, so the column's top still shows
    // there.
    EXPECT_EQ(px(75, 51), (RGB{255, 0, 0}));
    strip->setFrame(CGRectMake(0, 0, 50, 50));
    strip->setAffineTransform(CGAffineTransformIdentity);
    EXPECT_EQ(px(75, 75), (RGB{255, 0, 0}));
    // 52,52 is about 32 from the centre 75,75, which is outside the radius 25, so the full-size
    // strip is masked there.
    EXPECT_EQ(px(52, 52), (RGB{255, 255, 255}));   // outside the circle
}
