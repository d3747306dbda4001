#pragma once
// Images: a CGImage pixel buffer with a scale (pixels per point) and an orientation, plus the
// cap insets of a stretchable/resizable image. Immutable shared objects (UIImagePtr; nil is empty).
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/NSObject.h"
#include "platform/graphics/CGContext.h"
#include "platform/graphics/CGImage.h"

class UIImage;
using UIImagePtr = std::shared_ptr<UIImage>;

enum UIImageOrientation {
    UIImageOrientationUp = 0, UIImageOrientationDown = 1, UIImageOrientationLeft = 2, UIImageOrientationRight = 3,
    UIImageOrientationUpMirrored = 4, UIImageOrientationDownMirrored = 5, UIImageOrientationLeftMirrored = 6,
    UIImageOrientationRightMirrored = 7
};

enum UIImageResizingMode { UIImageResizingModeTile = 0, UIImageResizingModeStretch = 1 };

class UIImage : public NSObject {
public:
    // A picture of the bundle's resources folder. "name", "name.png" or "name.jpg"; on a screen of
    // scale 2 "name@2x.png" is preferred (scale 2). Cached by name; nil when absent or invalid.
    static UIImagePtr imageNamed(const std::string& name);
    static UIImagePtr imageWithContentsOfFile(const std::string& path);  // "@2x" in the name: scale 2
    // Nil for bytes that are no image. `largestShown`: the largest box, in pixels, the picture is
    // ever shown fitted into (zero: no bound). A picture bigger than that is decoded smaller (see
    // CGImageDecode) and keeps the size in points of the whole file, its scale the pixels it has
    // per point (below the given scale), so that it is laid out as the whole picture would be.
    static UIImagePtr imageWithData(const Bytes& data, CGFloat scale = 1, CGSize largestShown = CGSizeZero);
    static UIImagePtr imageWithCGImage(const CGImageRef& image, CGFloat scale = 1,
                                       UIImageOrientation orientation = UIImageOrientationUp);
    // Pixels that stand for a picture of `fullPixelSize` pixels, decoded smaller: the size in points
    // is fullPixelSize / scale, and scale() the pixels the image has per point.
    static UIImagePtr imageWithCGImage(const CGImageRef& image, CGFloat scale, UIImageOrientation orientation,
                                       CGSize fullPixelSize);

    // Where imageNamed looks: the folder set here, else the main bundle's resource path.
    static void setResourcePath(const std::string& path);
    static std::string resourcePath();
    static void clearNamedCache();
    // The name imageNamed gave out this very object under (in the current resources folder), or "".
    static std::string nameLoadedUnder(const UIImage* image);

    // Size in points: pixels / scale (the whole file's for a picture decoded smaller), width and
    // height swapped for the Left/Right orientations.
    CGSize size() const;
    CGFloat scale() const { return scale_; }
    UIImageOrientation imageOrientation() const { return orientation_; }
    const CGImageRef& CGImage() const { return image_; }

    // Copies that keep the pixels and add cap insets. A stretchable image's caps: left, top given,
    // right = width - left - 1, bottom = height - top - 1 (zero caps stay zero: that side is not
    // capped); a resizable image keeps the given insets.
    UIImagePtr stretchableImageWithLeftCapWidth(int leftCapWidth, int topCapHeight) const;
    UIImagePtr resizableImageWithCapInsets(UIEdgeInsets capInsets,
                                           UIImageResizingMode mode = UIImageResizingModeTile) const;
    int leftCapWidth() const { return leftCap_; }
    int topCapHeight() const { return topCap_; }
    UIEdgeInsets capInsets() const { return capInsets_; }
    bool hasCaps() const { return hasCaps_; }
    UIImageResizingMode resizingMode() const { return resizingMode_; }

    // Drawing into the current context (nothing without one), upright in a y-down context, with the
    // orientation applied and the caps honoured (corners kept, edges and centre stretched).
    void drawInRect(CGRect rect) const;
    void drawInRect(CGRect rect, CGBlendMode blendMode, CGFloat alpha) const;
    void drawAtPoint(CGPoint point) const;
    void drawAtPoint(CGPoint point, CGBlendMode blendMode, CGFloat alpha) const;
    void drawAsPatternInRect(CGRect rect) const;
    // The same into a given context.
    void drawInContext(const CGContextRef& ctx, CGRect rect, CGBlendMode blendMode = kCGBlendModeNormal,
                       CGFloat alpha = 1) const;

    // The pixel size of the picture the pixels stand for: the file's own for a picture decoded
    // smaller, else the pixels'.
    CGSize fullPixelSize() const;

    // Same object, or the same pixel buffer with the same scale and orientation.
    bool isEqual(const UIImage& other) const;
    std::string description() const override;

    UIImage(CGImageRef image, CGFloat scale, UIImageOrientation orientation);

private:
    // A copy with the same size, scale, orientation and caps.
    UIImagePtr copy() const;
    CGImageRef image_;
    CGFloat scale_ = 1;
    // The file's pixel size and upright size in points of a picture decoded smaller; zero otherwise.
    CGSize fullPixels_{}, fullSize_{};
    UIImageOrientation orientation_ = UIImageOrientationUp;
    bool hasCaps_ = false;
    int leftCap_ = 0, topCap_ = 0;
    UIEdgeInsets capInsets_{};
    UIImageResizingMode resizingMode_ = UIImageResizingModeStretch;
};

// Encoders; nil for a nil image. The pixels are written as stored (the orientation is not applied).
std::optional<Bytes> UIImagePNGRepresentation(const UIImagePtr& image);
std::optional<Bytes> UIImageJPEGRepresentation(const UIImagePtr& image, CGFloat compressionQuality);
