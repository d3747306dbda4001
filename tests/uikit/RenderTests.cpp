#include "UIKitTestSupport.h"

#include <unistd.h>

#include <array>
#include <filesystem>

#include "platform/graphics/CGImage.h"

namespace {
class Drawn : public UIView {
public:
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
    for (auto p : {Probe{20, 20, 255, 0, 0}, Probe{75, 30, 0, 0, 255}, Probe{95, 50, 255, 255, 255},
                   Probe{50, 80, 255, 255, 255}, Probe{85, 85, 0, 255, 0}, Probe{5, 5, 255, 255, 255}}) {
        auto c = px(p.x, p.y);
        EXPECT_EQ(c[0], p.r) << p.x << "," << p.y;
        EXPECT_EQ(c[1], p.g) << p.x << "," << p.y;
        EXPECT_EQ(c[2], p.b) << p.x << "," << p.y;
    }
    // The label's text put dark pixels somewhere in its row.
    bool dark = false;
    for (int x = 0; x < 100 && !dark; ++x)
        for (int y = 45; y < 60; ++y)
            if (px(x, y)[0] < 100) { dark = true; break; }
    EXPECT_TRUE(dark);

    auto path = (std::filesystem::temp_directory_path() / ("uikit-render-test-" + std::to_string(::getpid()) + ".png")).string();
    ASSERT_TRUE(UIRenderViewToPNG(root, path, 2));
    auto back = UIImage::imageWithContentsOfFile(path);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(CGImageGetWidth(back->CGImage()), 200u);
    std::filesystem::remove(path);
}

namespace {
// A layer that draws itself: a blue square in its top-left quarter.
class QuarterLayer : public CALayer {
public:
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
    disc.addEllipseInRect(nullptr, CGRectMake(0, 0, 50, 50));
    circle->setPath(disc);
    holder->setMask(circle);
    auto strip = CALayer::layer();
    strip->setFrame(CGRectMake(0, 20, 50, 10));
    strip->setBackgroundColor(UIColor::redColor());
    strip->setAffineTransform(CGAffineTransformMakeRotation(M_PI / 2));
    holder->addSublayer(strip);
    root->layer()->addSublayer(holder);
    holder->addSublayer(root->layer());   // a loop is refused
    EXPECT_EQ(root->layer()->superlayer(), nullptr);

    auto px = [&](int x, int y) {
        auto c = UIRenderViewToImage(root, 1)->CGImage()->pixelAt(x, y);
        return std::array<unsigned, 3>{c.r, c.g, c.b};
    };
    using RGB = std::array<unsigned, 3>;
    // Not marked for display yet: nothing of its own.
    EXPECT_EQ(px(5, 5), (RGB{255, 255, 255}));
    drawn->setNeedsDisplay();
    EXPECT_EQ(px(5, 5), (RGB{0, 0, 255}));
    EXPECT_EQ(px(30, 30), (RGB{255, 255, 255}));
    EXPECT_FALSE(drawn->needsDisplay());
    EXPECT_EQ(px(5, 5), (RGB{0, 0, 255}));   // the drawn content stays
    // The turned strip stands upright in the holder's middle; the circle cuts its ends off.
    EXPECT_EQ(px(75, 60), (RGB{255, 0, 0}));
    EXPECT_EQ(px(60, 75), (RGB{255, 255, 255}));
    EXPECT_EQ(px(75, 51), (RGB{255, 0, 0}));
    strip->setFrame(CGRectMake(0, 0, 50, 50));
    strip->setAffineTransform(CGAffineTransformIdentity);
    EXPECT_EQ(px(75, 75), (RGB{255, 0, 0}));
    EXPECT_EQ(px(52, 52), (RGB{255, 255, 255}));   // outside the circle
}
