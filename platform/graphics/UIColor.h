#pragma once
// Colours. A UIColor is an immutable shared object (std::shared_ptr<UIColor>; nil is an empty
// pointer). It is kept either as a grey level + alpha (the grey-scale colour space, 2 components)
// or as red, green, blue + alpha (the RGB colour space, 4 components), or as a pattern image.
// Components are in 0..1 and stored unpremultiplied.
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/NSObject.h"

class UIImage;
class UIColor;
using UIColorPtr = std::shared_ptr<UIColor>;

enum class CGColorSpaceModel { Monochrome = 0, RGB = 1, Pattern = 6 };

class UIColor : public NSObject {
public:
    static UIColorPtr colorWithRed(double red, double green, double blue, double alpha);
    static UIColorPtr colorWithWhite(double white, double alpha);
    static UIColorPtr colorWithPatternImage(const std::shared_ptr<UIImage>& image);

    // The platform's named colours. The grey family (black, darkGray, lightGray, white, gray)
    // and clear are grey-scale colours; the others are RGB.
    static UIColorPtr blackColor();      // white 0
    static UIColorPtr darkGrayColor();   // white 1/3
    static UIColorPtr lightGrayColor();  // white 2/3
    static UIColorPtr whiteColor();      // white 1
    static UIColorPtr grayColor();       // white 0.5
    static UIColorPtr clearColor();      // white 0, alpha 0
    static UIColorPtr redColor();        // 1 0 0
    static UIColorPtr greenColor();      // 0 1 0
    static UIColorPtr blueColor();       // 0 0 1
    static UIColorPtr cyanColor();       // 0 1 1
    static UIColorPtr yellowColor();     // 1 1 0
    static UIColorPtr magentaColor();    // 1 0 1
    static UIColorPtr orangeColor();     // 1 0.5 0
    static UIColorPtr purpleColor();     // 0.5 0 0.5
    static UIColorPtr brownColor();      // 0.6 0.4 0.2

    // The same colour with another alpha (same colour space).
    UIColorPtr colorWithAlphaComponent(double alpha) const;

    CGColorSpaceModel colorSpaceModel() const { return model_; }
    // 2 for grey-scale colours, 4 for RGB, 0 for patterns.
    std::size_t numberOfComponents() const;
    // {white, alpha} or {r, g, b, a}; empty for patterns.
    std::vector<double> components() const;

    // RGB view of any colour (a grey level w is w, w, w). A pattern reads as transparent black;
    // painting with it tiles patternImage().
    double red() const { return r_; }
    double green() const { return g_; }
    double blue() const { return b_; }
    double alpha() const { return a_; }
    const std::shared_ptr<UIImage>& patternImage() const { return pattern_; }

    // Equal colour space and components (or the same pattern image).
    bool isEqual(const UIColor& other) const;
    std::string description() const override;  // "UIDeviceRGBColorSpace 1 0 0 1" / "UIDeviceWhiteColorSpace 0 1"

    // Construction goes through the class methods above.
    UIColor(CGColorSpaceModel m, double r, double g, double b, double a) : model_(m), r_(r), g_(g), b_(b), a_(a) {}

private:
    CGColorSpaceModel model_;
    double r_, g_, b_, a_;
    std::shared_ptr<UIImage> pattern_;
};
