/*
 * Implements the image-resizing functions. Each one first rejects a null image, a missing bitmap
 * or an empty size, and returns nullptr. Most draw through drawnImage, which opens an image
 * context, runs the drawing lambda, takes the picture and closes the context. scaleToSize builds
 * its own RGBA bitmap context instead. The two DrawRect helpers compute placement rectangles apart
 * from the drawing.
 */
#include "Class/Components/ImageResize/UIImage_Resize.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/NSLog.h"
#include "platform/graphics/CGContext.h"

namespace {

// Comparisons with NaN are false, so zero, negative and NaN sides all count as empty.
bool hasArea(CGSize s) { return s.width > 0 && s.height > 0; }
// A picture with pixels and a size to scale from.
bool usable(const UIImagePtr& image) { return image && image->CGImage() && hasArea(image->size()); }

// Runs `draw` in a fresh image context of the size and scale and answers its picture.
template <class Draw>
UIImagePtr drawnImage(CGSize size, CGFloat scale, Draw draw) {
    // false makes the context non-opaque, so undrawn parts stay transparent. A scale of 0 means
    // the device's screen scale.
    UIGraphicsBeginImageContextWithOptions(size, false, scale);
    auto ctx = UIGraphicsGetCurrentContext();
    UIImagePtr result;
    if (ctx) {
        draw(ctx);
        result = UIGraphicsGetImageFromCurrentImageContext();
    }
    // The context is ended even when no context was available, so each begin is paired with an
    // end.
    UIGraphicsEndImageContext();
    return result;
}

}  // namespace

UIImagePtr scaleToSize(const UIImagePtr& image, CGSize size) {
    if (!usable(image)) return nullptr;
    // Negative and NaN sides become 0 and are rejected below. Fractions are truncated, so 99.7
    // becomes 99.
    std::size_t w = size.width > 0 ? std::size_t(size.width) : 0;
    std::size_t h = size.height > 0 ? std::size_t(size.height) : 0;
    if (w == 0 || h == 0) return nullptr;
    // 8 bits per component. A bytes-per-row of 0 lets Core Graphics choose.
    auto ctx = CGBitmapContextCreate(nullptr, w, h, 8, 0, CGColorSpaceCreateDeviceRGB(), kCGImageAlphaPremultipliedLast);
    if (!ctx) return nullptr;
    CGFloat fw = CGFloat(w), fh = CGFloat(h);
    ctx->clearRect(CGRectMake(0, 0, fw, fh));
    if (image->imageOrientation() == UIImageOrientationRight) {
        // A quarter turn followed by the translate keeps the turned drawing inside the bitmap.
        // Width and height are swapped in the draw rectangle to match.
        ctx->rotateCTM(-1.5707964);
        ctx->translateCTM(-fh, 0);
        ctx->drawImage(CGRectMake(0, 0, fh, fw), image->CGImage());
    } else {
        ctx->drawImage(CGRectMake(0, 0, fw, fh), image->CGImage());
    }
    auto pixels = CGBitmapContextCreateImage(ctx);
    // Scale 1 and orientation Up, because the pixels are already upright.
    return pixels ? UIImage::imageWithCGImage(pixels, 1, UIImageOrientationUp) : nullptr;
}

UIImagePtr scaleProportionalToSize(const UIImagePtr& image, CGSize size) {
    if (!usable(image) || !hasArea(size)) return nullptr;
    CGSize s = image->size();
    // For example, a 400×200 picture with a 100×100 target becomes 200×100. A 200×400 picture
    // becomes 100×200. A square picture takes the else path.
    if (s.width > s.height) {
        NSLog("LandScape");
        return scaleToSize(image, CGSizeMake(size.height * s.width / s.height, size.height));
    }
    NSLog("Potrait");
    return scaleToSize(image, CGSizeMake(size.width, size.width * s.height / s.width));
}

UIImagePtr imageByScalingAndCroppingForSize(const UIImagePtr& image, CGSize size) {
    return scaleProportionalToSize(image, size);
}

CGRect imageByScalingHighDrawRect(CGSize imageSize, CGSize target) {
    // Equal sizes need no scaling.
    if (imageSize.width == target.width && imageSize.height == target.height)
        return CGRectMake(0, 0, target.width, target.height);
    CGFloat fw = target.width / imageSize.width, fh = target.height / imageSize.height;
    // The larger factor fills the target, and the other side overflows. For example, 200×100 into
    // 100×100 gives fw 0.5, fh 1, f 1, so the picture is drawn 200×100 at x = -50.
    CGFloat f = std::max(fw, fh);
    CGFloat w = imageSize.width * f, h = imageSize.height * f;
    CGPoint origin{0, 0};
    if (fw > fh) origin.y = (target.height - h) / 2;
    else if (fw < fh) origin.x = (target.width - w) / 2;
    return CGRectMake(origin.x, origin.y, w, h);
}

UIImagePtr imageByScalingHighForSize(const UIImagePtr& image, CGSize size) {
    if (!usable(image) || !hasArea(size)) return nullptr;
    CGRect rect = imageByScalingHighDrawRect(image->size(), size);
    // Scale 0, so the result has the screen's scale.
    auto result = drawnImage(size, 0, [&](const CGContextRef&) { image->drawInRect(rect); });
    if (!result) NSLog("could not scale image");
    return result;
}

CGRect imageByScalingDrawRect(CGSize pixelSize, CGSize target) {
    // The smaller factor fits the picture inside the target. For example, 200×100 pixels into
    // 100×100 gives 100×50 at (0, 25). The origin is truncated to whole points.
    CGFloat f = std::min(target.width / pixelSize.width, target.height / pixelSize.height);
    CGFloat w = pixelSize.width * f, h = pixelSize.height * f;
    return CGRectMake(std::trunc((target.width - w) / 2), std::trunc((target.height - h) / 2), w, h);
}

UIImagePtr imageByScalingForSize(const UIImagePtr& image, CGSize size) {
    if (!usable(image) || !hasArea(size)) return nullptr;
    // Uses the bitmap's pixel size, not the image's point size.
    CGSize pixels = CGSizeMake(CGImageGetWidth(image->CGImage()), CGImageGetHeight(image->CGImage()));
    if (!hasArea(pixels)) return nullptr;
    CGRect rect = imageByScalingDrawRect(pixels, size);
    return drawnImage(size, 1, [&](const CGContextRef&) { image->drawInRect(rect); });
}

UIImagePtr scaleToMySize(const UIImagePtr& image, CGSize size) {
    if (!usable(image) || !hasArea(size)) return nullptr;
    return drawnImage(size, 1, [&](const CGContextRef& ctx) {
        // The image context is y-down, where a bitmap lands upside down: flip it upright.
        ctx->translateCTM(0, size.height);
        ctx->scaleCTM(1, -1);
        ctx->drawImage(CGRectMake(0, 0, size.width, size.height), image->CGImage());
    });
}

// The first argument is ignored, and only `picture` is checked and drawn.
UIImagePtr suoLueTu(const UIImagePtr& /*image*/, CGSize size, const UIImagePtr& picture) {
    if (!usable(picture) || !hasArea(size)) return nullptr;
    return drawnImage(size, 1, [&](const CGContextRef&) {
        picture->drawInRect(CGRectMake(0, 0, size.width, size.height));
    });
}

UIImagePtr scaleImage(const UIImagePtr& picture, CGFloat factor) {
    if (!usable(picture) || !(factor > 0)) return nullptr;
    CGSize s = picture->size();
    // The context is `factor` times the size and the CTM is scaled by the same factor, so the
    // point-size rectangle fills it. For example, 100×50 at factor 2 gives 200×100.
    return drawnImage(CGSizeMake(s.width * factor, s.height * factor), 1, [&](const CGContextRef& ctx) {
        ctx->scaleCTM(factor, factor);
        picture->drawInRect(CGRectMake(0, 0, s.width, s.height));
    });
}
