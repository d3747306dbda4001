/*
 * Each factory clamps every component to 0..1 and tags the colour with its model. A grey level is
 * stored in all three of r, g and b, so red(), green() and blue() read it directly, and a pattern
 * stores black with alpha 1 alongside its image. The named colours are each built once, on first
 * call, and then returned from a cached pointer. components, numberOfComponents and description
 * all switch on the model, and pattern colours fall to their default cases.
 */
#include "platform/graphics/UIColor.h"

#include <algorithm>
#include <cstdio>

#include "platform/graphics/UIImage.h"

namespace {
// v != v holds only for NaN, which std::clamp cannot order, so NaN becomes 0. Otherwise values are
// clamped: 1.5 gives 1 and -0.2 gives 0.
double clamp01(double v) { return v != v ? 0 : std::clamp(v, 0.0, 1.0); }
}  // namespace

UIColorPtr UIColor::colorWithRed(double red, double green, double blue, double alpha) {
    return std::make_shared<UIColor>(CGColorSpaceModel::RGB, clamp01(red), clamp01(green), clamp01(blue),
                                     clamp01(alpha));
}
UIColorPtr UIColor::colorWithWhite(double white, double alpha) {
    double w = clamp01(white);
    return std::make_shared<UIColor>(CGColorSpaceModel::Monochrome, w, w, w, clamp01(alpha));
}
UIColorPtr UIColor::colorWithPatternImage(const std::shared_ptr<UIImage>& image) {
    // A nil image yields a nil colour, never a pattern without an image.
    if (!image) return nullptr;
    auto c = std::make_shared<UIColor>(CGColorSpaceModel::Pattern, 0, 0, 0, 1);
    c->pattern_ = image;
    return c;
}

// The cached pointer is allocated once and never freed, so it stays valid during static
// destruction at exit. Its first initialisation is thread-safe as a function-local static.
#define NAMED_COLOR(fn, expr)                              \
    UIColorPtr UIColor::fn() {                             \
        static const UIColorPtr& c = *new UIColorPtr(expr); \
        return c;                                          \
    }
NAMED_COLOR(blackColor, colorWithWhite(0, 1))
NAMED_COLOR(darkGrayColor, colorWithWhite(1.0 / 3.0, 1))
NAMED_COLOR(lightGrayColor, colorWithWhite(2.0 / 3.0, 1))
NAMED_COLOR(whiteColor, colorWithWhite(1, 1))
NAMED_COLOR(grayColor, colorWithWhite(0.5, 1))
NAMED_COLOR(clearColor, colorWithWhite(0, 0))
NAMED_COLOR(redColor, colorWithRed(1, 0, 0, 1))
NAMED_COLOR(greenColor, colorWithRed(0, 1, 0, 1))
NAMED_COLOR(blueColor, colorWithRed(0, 0, 1, 1))
NAMED_COLOR(cyanColor, colorWithRed(0, 1, 1, 1))
NAMED_COLOR(yellowColor, colorWithRed(1, 1, 0, 1))
NAMED_COLOR(magentaColor, colorWithRed(1, 0, 1, 1))
NAMED_COLOR(orangeColor, colorWithRed(1, 0.5, 0, 1))
NAMED_COLOR(purpleColor, colorWithRed(0.5, 0, 0.5, 1))
NAMED_COLOR(brownColor, colorWithRed(0.6, 0.4, 0.2, 1))
#undef NAMED_COLOR

UIColorPtr UIColor::colorWithAlphaComponent(double alpha) const {
    // Copying the image keeps a pattern a pattern. Only the alpha changes; the model and the r, g
    // and b components are kept.
    auto c = std::make_shared<UIColor>(model_, r_, g_, b_, clamp01(alpha));
    c->pattern_ = pattern_;
    return c;
}

std::size_t UIColor::numberOfComponents() const {
    switch (model_) {
        case CGColorSpaceModel::Monochrome: return 2;
        case CGColorSpaceModel::RGB: return 4;
        default: return 0;
    }
}

std::vector<double> UIColor::components() const {
    switch (model_) {
        // For grey colours r_ holds the level, so white 0.5 gives {0.5, a}.
        case CGColorSpaceModel::Monochrome: return {r_, a_};
        case CGColorSpaceModel::RGB: return {r_, g_, b_, a_};
        default: return {};
    }
}

bool UIColor::isEqual(const UIColor& o) const {
    if (this == &o) return true;
    if (model_ != o.model_) return false;
    // Patterns compare by image pointer, not by image content.
    if (model_ == CGColorSpaceModel::Pattern) return pattern_ == o.pattern_;
    // Exact double comparison: 0.5 and 0.5000001 differ, and white 0.5 never equals RGB 0.5, 0.5,
    // 0.5, because the models differ.
    return r_ == o.r_ && g_ == o.g_ && b_ == o.b_ && a_ == o.a_;
}

std::string UIColor::description() const {
    char buf[128];
    switch (model_) {
        case CGColorSpaceModel::Monochrome:
            // %g prints up to six significant digits, so dark grey's 1/3 shows as 0.333333.
            std::snprintf(buf, sizeof buf, "UIDeviceWhiteColorSpace %g %g", r_, a_);
            break;
        case CGColorSpaceModel::RGB:
            std::snprintf(buf, sizeof buf, "UIDeviceRGBColorSpace %g %g %g %g", r_, g_, b_, a_);
            break;
        default:
            std::snprintf(buf, sizeof buf, "UIPatternColor");
    }
    return buf;
}
