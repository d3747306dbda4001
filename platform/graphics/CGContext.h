#pragma once
// A drawing context over a Cairo image surface.
//
// Two coordinate conventions, as on the platform:
//  - bitmap contexts (CGBitmapContextCreate) have their origin at the bottom-left, y up, one unit
//    per pixel;
//  - image contexts (UIGraphicsBeginImageContextWithOptions) and the contexts the view renderer
//    hands to drawRect: have their origin at the top-left, y down, `scale` pixels per unit.
// drawImage() maps the image's top row to the rectangle's maximum y, so an image comes out upright
// in a bitmap context and upside down in a y-down context (callers flip, as UIImage::drawInRect
// does). The shadow offset is given in the base space: positive height goes up in a bitmap
// context and down in an image context.
//
// A context is a shared object (CGContextRef = std::shared_ptr<CGContext>). Methods are named after
// the platform's CGContext functions without their prefix.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/NSObject.h"
#include "platform/graphics/CGGeometry.h"
#include "platform/graphics/CGImage.h"
#include "platform/graphics/CGPath.h"
#include "platform/graphics/UIColor.h"

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

class UIImage;

enum CGLineCap { kCGLineCapButt = 0, kCGLineCapRound = 1, kCGLineCapSquare = 2 };
enum CGLineJoin { kCGLineJoinMiter = 0, kCGLineJoinRound = 1, kCGLineJoinBevel = 2 };
enum CGPathDrawingMode { kCGPathFill = 0, kCGPathEOFill = 1, kCGPathStroke = 2, kCGPathFillStroke = 3, kCGPathEOFillStroke = 4 };
enum CGBlendMode {
    kCGBlendModeNormal = 0, kCGBlendModeMultiply, kCGBlendModeScreen, kCGBlendModeOverlay, kCGBlendModeDarken,
    kCGBlendModeLighten, kCGBlendModeColorDodge, kCGBlendModeColorBurn, kCGBlendModeSoftLight, kCGBlendModeHardLight,
    kCGBlendModeDifference, kCGBlendModeExclusion, kCGBlendModeHue, kCGBlendModeSaturation, kCGBlendModeColor,
    kCGBlendModeLuminosity, kCGBlendModeClear, kCGBlendModeCopy, kCGBlendModeSourceIn, kCGBlendModeSourceOut,
    kCGBlendModeSourceAtop, kCGBlendModeDestinationOver, kCGBlendModeDestinationIn, kCGBlendModeDestinationOut,
    kCGBlendModeDestinationAtop, kCGBlendModeXOR, kCGBlendModePlusDarker, kCGBlendModePlusLighter
};
enum CGGradientDrawingOptions : unsigned { kCGGradientDrawsBeforeStartLocation = 1, kCGGradientDrawsAfterEndLocation = 2 };

// A gradient: colours (converted to RGBA) at locations in 0..1.
struct CGGradient {
    struct Stop { double location; double r, g, b, a; };
    std::vector<Stop> stops;
};
using CGGradientRef = std::shared_ptr<CGGradient>;
// locations empty = evenly spaced from 0 to 1. Colours of a grey space read as grey levels.
CGGradientRef CGGradientCreateWithColors(const CGColorSpaceRef& space, const std::vector<UIColorPtr>& colors,
                                         const std::vector<double>& locations = {});
// components: count * (number of the space's components + alpha); locations may be null (even spacing).
CGGradientRef CGGradientCreateWithColorComponents(const CGColorSpaceRef& space, const double* components,
                                                  const double* locations, std::size_t count);

class CGContext;
using CGContextRef = std::shared_ptr<CGContext>;

class CGContext : public NSObject {
public:
    enum class Kind { Bitmap, Image };

    ~CGContext() override;

    // --- state ---
    void saveGState();
    void restoreGState();  // an unbalanced restore does nothing
    void translateCTM(CGFloat tx, CGFloat ty);
    void scaleCTM(CGFloat sx, CGFloat sy);
    void rotateCTM(CGFloat angle);
    void concatCTM(const CGAffineTransform& t);
    CGAffineTransform getCTM() const;  // user space -> device pixels (base flip and scale included)

    void setFillColorWithColor(const UIColorPtr& c);  // nil leaves the colour as it was
    void setStrokeColorWithColor(const UIColorPtr& c);
    void setRGBFillColor(CGFloat r, CGFloat g, CGFloat b, CGFloat a);
    void setRGBStrokeColor(CGFloat r, CGFloat g, CGFloat b, CGFloat a);
    void setGrayFillColor(CGFloat gray, CGFloat a);
    void setGrayStrokeColor(CGFloat gray, CGFloat a);
    UIColorPtr fillColor() const;
    UIColorPtr strokeColor() const;

    void setLineWidth(CGFloat w);
    CGFloat lineWidth() const;
    void setLineCap(CGLineCap cap);
    void setLineJoin(CGLineJoin join);
    void setMiterLimit(CGFloat limit);
    void setLineDash(CGFloat phase, const std::vector<CGFloat>& lengths);  // empty = solid
    void setAlpha(CGFloat alpha);
    void setBlendMode(CGBlendMode mode);
    void setShouldAntialias(bool on);
    void setInterpolationQuality(CGInterpolationQuality q);
    CGInterpolationQuality interpolationQuality() const;
    void setShadow(CGSize offset, CGFloat blur);  // colour black at alpha 1/3
    void setShadowWithColor(CGSize offset, CGFloat blur, const UIColorPtr& color);  // nil colour = no shadow
    void setTextMatrix(const CGAffineTransform& t);
    CGAffineTransform textMatrix() const;

    // --- path ---
    void beginPath();
    void moveToPoint(CGFloat x, CGFloat y);
    void addLineToPoint(CGFloat x, CGFloat y);
    void addCurveToPoint(CGFloat cp1x, CGFloat cp1y, CGFloat cp2x, CGFloat cp2y, CGFloat x, CGFloat y);
    void addQuadCurveToPoint(CGFloat cpx, CGFloat cpy, CGFloat x, CGFloat y);
    void addArc(CGFloat x, CGFloat y, CGFloat radius, CGFloat startAngle, CGFloat endAngle, int clockwise);
    void addArcToPoint(CGFloat x1, CGFloat y1, CGFloat x2, CGFloat y2, CGFloat radius);
    void addRect(CGRect r);
    void addRects(const std::vector<CGRect>& rects);
    void addEllipseInRect(CGRect r);
    void addPath(const CGPath& path);
    void closePath();
    bool isPathEmpty() const;
    CGPoint getPathCurrentPoint() const;
    CGRect getPathBoundingBox() const;

    // --- painting (each consumes the current path) ---
    void fillPath();
    void eoFillPath();
    void strokePath();
    void drawPath(CGPathDrawingMode mode);
    void fillRect(CGRect r);
    void fillRects(const std::vector<CGRect>& rects);
    void strokeRect(CGRect r);
    void strokeRectWithWidth(CGRect r, CGFloat width);
    void clearRect(CGRect r);  // to transparent (opaque/grey contexts: to black)
    void fillEllipseInRect(CGRect r);
    void strokeEllipseInRect(CGRect r);
    void strokeLineSegments(const std::vector<CGPoint>& points);  // pairs
    // A pattern fill colour paints its image tiled from the user-space origin.

    // --- clipping (intersects with the current clip; consumes the current path) ---
    void clip();
    void eoClip();
    void clipToRect(CGRect r);
    void clipToRects(const std::vector<CGRect>& rects);
    // Mask: the image's grey level (grey images) or alpha (others) decides coverage, drawn like drawImage.
    void clipToMask(CGRect r, const CGImageRef& mask);
    CGRect getClipBoundingBox() const;

    // --- transparency layers ---
    // Drawing between begin and end is composed as one picture, with the alpha, blend mode,
    // shadow and mask in force at begin (inside, they start neutral). Calls nest.
    void beginTransparencyLayer();
    void endTransparencyLayer();  // an end without a begin does nothing

    // --- gradients, images ---
    void drawLinearGradient(const CGGradientRef& g, CGPoint start, CGPoint end, unsigned options);
    void drawRadialGradient(const CGGradientRef& g, CGPoint startCenter, CGFloat startRadius, CGPoint endCenter,
                            CGFloat endRadius, unsigned options);
    void drawImage(CGRect r, const CGImageRef& image);
    void drawTiledImage(CGRect tile, const CGImageRef& image);

    // --- the surface ---
    Kind kind() const { return kind_; }
    std::size_t pixelWidth() const;
    std::size_t pixelHeight() const;
    CGFloat scale() const { return scale_; }
    CGSize size() const;  // in base units (pixels / scale)
    // The pixels now, in the context's own layout (for bitmap contexts: the caller's buffer
    // when one was given; it is kept current after every drawing call).
    void* data();
    std::size_t bytesPerRow() const;
    CGImageRef createImage() const;  // a copy of the pixels, ARGB32 or grey
    bool writePNG(const std::string& path) const;

    // For the text layer: the Cairo context, with the current colour/alpha applied by prepare().
    cairo_t* cairo() const { return cr_; }
    // Runs a paint step through the context's alpha, blend mode and shadow. `paint` draws with
    // the given cairo_t in the context's current user space. `inked`, when given, tells where in
    // user space the step can leave ink at most: a translucent, shadowed or masked step then
    // composes through a temporary picture of that much instead of one of the whole clip.
    void paintWith(const std::function<void(cairo_t*)>& paint, const std::function<CGRect()>& inked = nullptr);

    // Made through CGBitmapContextCreate / UIGraphicsBeginImageContextWithOptions.
    struct Impl;
    explicit CGContext(std::unique_ptr<Impl> impl, Kind kind, CGFloat scale);
    Impl& impl() const { return *impl_; }

private:
    void appendPath(const CGPath& path, bool continueSubpath);
    std::unique_ptr<Impl> impl_;
    cairo_t* cr_ = nullptr;
    Kind kind_;
    CGFloat scale_ = 1;
};

// A bitmap context over caller memory (data may be null: the context owns its buffer).
// Supported: 8 bits per component with 32 bits per pixel in RGB (any of the alpha/byte-order
// layouts of CGImage::create), or 8 bits per pixel in the grey space without alpha. bytesPerRow 0
// chooses the width times the pixel size. Returns nullptr for an unsupported layout, a zero size or a
// bytesPerRow too small for the width.
CGContextRef CGBitmapContextCreate(void* data, std::size_t width, std::size_t height, std::size_t bitsPerComponent,
                                   std::size_t bytesPerRow, const CGColorSpaceRef& space, CGBitmapInfo bitmapInfo);
CGImageRef CGBitmapContextCreateImage(const CGContextRef& ctx);  // nil for nil
void* CGBitmapContextGetData(const CGContextRef& ctx);
std::size_t CGBitmapContextGetWidth(const CGContextRef& ctx);
std::size_t CGBitmapContextGetHeight(const CGContextRef& ctx);
std::size_t CGBitmapContextGetBytesPerRow(const CGContextRef& ctx);

// A top-left, y-down context of size * scale pixels (each side rounded up), transparent unless
// opaque (then black), for drawing that the caller hands out itself (the view renderer).
CGContextRef CGContextCreateTopLeft(CGSize size, bool opaque, CGFloat scale);

// Per-thread stack of current contexts.
void UIGraphicsPushContext(const CGContextRef& ctx);
void UIGraphicsPopContext();  // pops a pushed context, never an image context
CGContextRef UIGraphicsGetCurrentContext();  // nil when the stack is empty
// scale 0 means the main screen's scale. A size with no area pushes an empty entry (no current
// context, no image) until the matching UIGraphicsEndImageContext.
void UIGraphicsBeginImageContextWithOptions(CGSize size, bool opaque, CGFloat scale);
void UIGraphicsBeginImageContext(CGSize size);  // not opaque, scale 1
// The current image context's pixels as an image of that scale; nil when the current context is
// not an image context.
std::shared_ptr<UIImage> UIGraphicsGetImageFromCurrentImageContext();
void UIGraphicsEndImageContext();  // pops the current image context, if it is one

// How many times in this process a picture has been resampled to be drawn at a size other than
// its own (a picture drawn again at the size and sub-pixel placement it was last drawn at reuses
// that resampling).
unsigned long long CGContextImageResampleCount();

// How many pixels the temporary pictures that translucent, shadowed or masked painting composes
// through have had in this process, all together.
unsigned long long CGContextGroupPixelCount();

// The main screen's scale for image contexts and imageNamed (2 unless the screen says otherwise).
CGFloat UIGraphicsMainScreenScale();
void UIGraphicsSetMainScreenScale(CGFloat scale);
