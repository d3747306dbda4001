/*
 * Implements a Core-Graphics-style 2D drawing context on top of Cairo. Each CGContext drives a
 * cairo_t over an ARGB32 image surface. Beside Cairo's own state it keeps a parallel stack of
 * graphics states for what Cairo cannot hold: colours, alpha, blend, shadow, A8 mask, text matrix
 * and interpolation. Most drawing goes through paintWith. When the state is plain, paintWith
 * paints directly; otherwise it renders into a group, composites a blurred shadow, then applies
 * alpha and the mask. Bitmap contexts mirror the surface into a caller-visible buffer with
 * loadFromExternal, storeToExternal and touched(). A thread-local stack tracks the current context
 * for the UIGraphics functions.
 */
#include "platform/graphics/CGContext.h"

#include <cairo.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "platform/graphics/ShadowBlur.h"
#include "platform/graphics/UIImage.h"
#include "platform/foundation/ExitTime.h"

namespace {

// kCGBlendModeNormal and any mode not listed fall to OVER, Cairo's ordinary compositing;
// PlusLighter becomes ADD.
cairo_operator_t operatorFor(CGBlendMode m) {
    switch (m) {
        case kCGBlendModeMultiply: return CAIRO_OPERATOR_MULTIPLY;
        case kCGBlendModeScreen: return CAIRO_OPERATOR_SCREEN;
        case kCGBlendModeOverlay: return CAIRO_OPERATOR_OVERLAY;
        case kCGBlendModeDarken: return CAIRO_OPERATOR_DARKEN;
        case kCGBlendModeLighten: return CAIRO_OPERATOR_LIGHTEN;
        case kCGBlendModeColorDodge: return CAIRO_OPERATOR_COLOR_DODGE;
        case kCGBlendModeColorBurn: return CAIRO_OPERATOR_COLOR_BURN;
        case kCGBlendModeSoftLight: return CAIRO_OPERATOR_SOFT_LIGHT;
        case kCGBlendModeHardLight: return CAIRO_OPERATOR_HARD_LIGHT;
        case kCGBlendModeDifference: return CAIRO_OPERATOR_DIFFERENCE;
        case kCGBlendModeExclusion: return CAIRO_OPERATOR_EXCLUSION;
        case kCGBlendModeHue: return CAIRO_OPERATOR_HSL_HUE;
        case kCGBlendModeSaturation: return CAIRO_OPERATOR_HSL_SATURATION;
        case kCGBlendModeColor: return CAIRO_OPERATOR_HSL_COLOR;
        case kCGBlendModeLuminosity: return CAIRO_OPERATOR_HSL_LUMINOSITY;
        case kCGBlendModeClear: return CAIRO_OPERATOR_CLEAR;
        case kCGBlendModeCopy: return CAIRO_OPERATOR_SOURCE;
        case kCGBlendModeSourceIn: return CAIRO_OPERATOR_IN;
        case kCGBlendModeSourceOut: return CAIRO_OPERATOR_OUT;
        case kCGBlendModeSourceAtop: return CAIRO_OPERATOR_ATOP;
        case kCGBlendModeDestinationOver: return CAIRO_OPERATOR_DEST_OVER;
        case kCGBlendModeDestinationIn: return CAIRO_OPERATOR_DEST_IN;
        case kCGBlendModeDestinationOut: return CAIRO_OPERATOR_DEST_OUT;
        case kCGBlendModeDestinationAtop: return CAIRO_OPERATOR_DEST_ATOP;
        case kCGBlendModeXOR: return CAIRO_OPERATOR_XOR;
        case kCGBlendModePlusLighter: return CAIRO_OPERATOR_ADD;
        default: return CAIRO_OPERATOR_OVER;
    }
}

// The shared_ptr takes over the caller's one surface reference, so cairo_surface_destroy runs once
// when the last copy goes.
std::shared_ptr<cairo_surface_t> wrapSurface(cairo_surface_t* s) {
    return std::shared_ptr<cairo_surface_t>(s, cairo_surface_destroy);
}

// A Cairo surface over an image's pixels (grey images are converted).
std::shared_ptr<cairo_surface_t> surfaceForImage(const CGImageRef& img) {
    // ARGB32 images are not copied: the surface points straight at the image's bytes with the
    // image's own row stride.
    if (img->format() == CGImage::Format::ARGB32) {
        auto* s = cairo_image_surface_create_for_data(const_cast<unsigned char*>(img->data()), CAIRO_FORMAT_ARGB32,
                                                      int(img->width()), int(img->height()), int(img->bytesPerRow()));
        // Keep the image alive as long as the surface.
        static cairo_user_data_key_t key;
        auto* hold = new CGImageRef(img);
        cairo_surface_set_user_data(s, &key, hold, [](void* p) { delete static_cast<CGImageRef*>(p); });
        return wrapSurface(s);
    }
    // Any other format is read as one byte per pixel of grey. Each byte v becomes an opaque pixel
    // with v in all three channels, so v = 0x80 gives 0xFF808080.
    auto* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(img->width()), int(img->height()));
    // Cairo requires a flush before its pixels are touched directly and mark_dirty afterwards; the
    // same pairing recurs wherever this file writes surface memory.
    cairo_surface_flush(s);
    unsigned char* d = cairo_image_surface_get_data(s);
    int stride = cairo_image_surface_get_stride(s);
    for (std::size_t y = 0; y < img->height(); ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(d + y * std::size_t(stride));
        for (std::size_t x = 0; x < img->width(); ++x) {
            std::uint32_t v = img->data()[y * img->bytesPerRow() + x];
            row[x] = 0xFF000000u | (v << 16) | (v << 8) | v;
        }
    }
    cairo_surface_mark_dirty(s);
    return wrapSurface(s);
}

// Only None and Low get cheaper filters; everything else is GOOD, and GOOD is the only filter
// resamplingFor accepts for the cached copy.
cairo_filter_t filterFor(CGInterpolationQuality q) {
    switch (q) {
        case CGInterpolationQuality::None: return CAIRO_FILTER_NEAREST;
        case CGInterpolationQuality::Low: return CAIRO_FILTER_BILINEAR;
        default: return CAIRO_FILTER_GOOD;
    }
}

// A pattern colour with an image becomes a repeating surface pattern. The pattern matrix scales
// user space by the image's scale, so a 2x image of 20 pixels repeats every 10 user units.
void setSourceColor(cairo_t* cr, const UIColorPtr& c) {
    if (c && c->colorSpaceModel() == CGColorSpaceModel::Pattern && c->patternImage() && c->patternImage()->CGImage()) {
        const auto& ui = c->patternImage();
        auto surf = surfaceForImage(ui->CGImage());
        cairo_pattern_t* p = cairo_pattern_create_for_surface(surf.get());
        cairo_pattern_set_extend(p, CAIRO_EXTEND_REPEAT);
        cairo_matrix_t m;
        cairo_matrix_init_scale(&m, ui->scale(), ui->scale());  // pattern space = user space in points
        cairo_pattern_set_matrix(p, &m);
        cairo_set_source(cr, p);
        // cairo_set_source holds its own reference to the pattern, and the pattern to its surface,
        // so both can be released here.
        cairo_pattern_destroy(p);
        return;
    }
    // A null colour paints fully transparent. A pattern colour with no image also arrives here and
    // paints with its plain RGBA components.
    if (!c) { cairo_set_source_rgba(cr, 0, 0, 0, 0); return; }
    cairo_set_source_rgba(cr, c->red(), c->green(), c->blue(), c->alpha());
}

}  // namespace

// GState is the per-save state that Cairo does not keep. Line width is kept in both, so
// lineWidth() can report it.
struct CGContext::Impl {
    struct GState {
        UIColorPtr fill = UIColor::blackColor();
        UIColorPtr stroke = UIColor::blackColor();
        double lineWidth = 1;
        double alpha = 1;
        CGBlendMode blend = kCGBlendModeNormal;
        bool shadow = false;
        CGSize shadowOffset{};
        double shadowBlur = 0;
        UIColorPtr shadowColor;
        CGAffineTransform textMatrix{};
        CGInterpolationQuality interpolation = CGInterpolationQuality::Default;
        // The mask is only ever replaced, never drawn into, by clipToMask. Saved states can
        // therefore share one surface, and restoring a state brings back the earlier mask.
        std::shared_ptr<cairo_surface_t> mask;  // A8, device space; null = none
    };

    // Released only in ~CGContext, after the cairo_t that draws on it.
    cairo_surface_t* surface = nullptr;  // ARGB32, owned
    std::size_t width = 0, height = 0;
    // Chooses the constructor's base matrix and the shadow units in paintWith: bitmap contexts
    // have scale 1 and y up, image contexts have the scale with y down.
    bool flippedBase = false;  // bitmap contexts: y up
    // clearRect paints opaque black instead of clearing when this is set, and the surface starts
    // opaque black.
    bool noAlpha = false;      // pixels are opaque (grey, skip-alpha)
    bool imageContext = false; // began by UIGraphicsBeginImageContext...
    // The caller-visible buffer of a bitmap context.
    std::uint8_t* external = nullptr;
    // With a caller's buffer every draw is written back at once through touched(). With ownBuffer
    // the write waits for dirty to be read by data() or createImage().
    bool callerBuffer = false;
    Bytes ownBuffer;
    std::size_t extStride = 0, extBitsPerPixel = 32;
    CGBitmapInfo extInfo = 0;
    bool extGrey = false;
    // The surface has drawing not yet copied into external.
    bool dirty = false;

    // The stack starts with one default state and restoreGState never pops the last, so st()
    // always has an element.
    std::vector<GState> stack{GState{}};
    std::vector<std::size_t> layers;  // stack depth at each open transparency layer
    GState& st() { return stack.back(); }

    // Seeds the surface from the caller's pixels at creation. The buffer is read as a CGImage in
    // the caller's layout and converted to ARGB32 by surfaceForImage. It is then copied width * 4
    // bytes per row, since the two surfaces may have different strides.
    void loadFromExternal() {
        if (!external) return;
        cairo_surface_flush(surface);
        unsigned char* d = cairo_image_surface_get_data(surface);
        int stride = cairo_image_surface_get_stride(surface);
        CGImageRef img;
        if (extGrey)
            img = CGImage::create(width, height, 8, 8, extStride, CGColorSpaceCreateDeviceGray(), kCGImageAlphaNone,
                                  external, extStride * height);
        else
            img = CGImage::create(width, height, 8, extBitsPerPixel, extStride, CGColorSpaceCreateDeviceRGB(), extInfo,
                                  external, extStride * height);
        // When the layout is rejected, the surface keeps the contents it was created with.
        if (!img) return;
        auto s = surfaceForImage(img);
        cairo_surface_flush(s.get());
        const unsigned char* src = cairo_image_surface_get_data(s.get());
        int sstride = cairo_image_surface_get_stride(s.get());
        for (std::size_t y = 0; y < height; ++y)
            std::memcpy(d + y * std::size_t(stride), src + y * std::size_t(sstride), width * 4);
        cairo_surface_mark_dirty(surface);
    }

    // The surface holds the internal ARGB32 format, so its rows are copied as they are.
    CGImageRef snapshot() {
        // The flush makes pending drawing reach memory before the rows are read.
        cairo_surface_flush(surface);
        return CGImage::createFromARGB32(width, height, std::size_t(cairo_image_surface_get_stride(surface)),
                                         cairo_image_surface_get_data(surface));
    }

    // Straight from the surface into the caller-visible rows; each row's padding belongs to the
    // caller and is left alone.
    void storeToExternal() {
        // dirty is cleared before the external check, so a context without a buffer also counts as
        // up to date.
        dirty = false;
        if (!external) return;
        cairo_surface_flush(surface);
        CGImage::writePixels(CGImage::Format::ARGB32, cairo_image_surface_get_data(surface),
                             std::size_t(cairo_image_surface_get_stride(surface)), width, height, external,
                             extGrey ? 8 : extBitsPerPixel, extStride, extGrey ? CGBitmapInfo(kCGImageAlphaNone) : extInfo);
    }

    // Called after every drawing step that changes pixels.
    void touched() {
        if (callerBuffer) storeToExternal();
        else dirty = true;
    }
};

// The defaults are line width 1, miter limit 10 and nonzero winding. Bitmap contexts get
// (1,0,0,-1,0,height), so user (0,0) lands on device row `height`, the bottom edge, and y grows
// upward. Image contexts scale by `scale` with y down, so at scale 2 user (10,5) becomes device
// (20,10).
CGContext::CGContext(std::unique_ptr<Impl> impl, Kind kind, CGFloat scale)
    : impl_(std::move(impl)), kind_(kind), scale_(scale) {
    cr_ = cairo_create(impl_->surface);
    cairo_set_line_width(cr_, 1);
    cairo_set_miter_limit(cr_, 10);
    cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
    cairo_matrix_t base;
    if (impl_->flippedBase)
        cairo_matrix_init(&base, 1, 0, 0, -1, 0, double(impl_->height));
    else
        cairo_matrix_init_scale(&base, scale, scale);
    cairo_set_matrix(cr_, &base);
}

// The cairo_t goes first because it holds a reference to the surface; the surface's own reference
// is released after it.
CGContext::~CGContext() {
    if (cr_) cairo_destroy(cr_);
    if (impl_ && impl_->surface) cairo_surface_destroy(impl_->surface);
}

// ---- state ----

void CGContext::saveGState() {
    // Both stacks are pushed together, so Cairo's save depth and the GState stack stay in step.
    cairo_save(cr_);
    impl_->stack.push_back(impl_->st());
}
// The floor is the state below which no restore goes. Outside layers that is the first state;
// inside a layer it is the state beginTransparencyLayer pushed, so with layers.back() = 3 the
// stack must exceed 4 entries to pop.
void CGContext::restoreGState() {
    // Never past the state a transparency layer began with.
    std::size_t floor = impl_->layers.empty() ? 1 : impl_->layers.back() + 1;
    if (impl_->stack.size() <= floor) return;
    // An unbalanced restore returns before either stack changes, so Cairo's save depth and the
    // GState stack never drift apart.
    impl_->stack.pop_back();
    cairo_restore(cr_);
}
void CGContext::translateCTM(CGFloat tx, CGFloat ty) { cairo_translate(cr_, tx, ty); }
void CGContext::scaleCTM(CGFloat sx, CGFloat sy) {
    if (sx == 0 || sy == 0) return;  // a singular matrix would poison the context
    cairo_scale(cr_, sx, sy);
}
void CGContext::rotateCTM(CGFloat angle) { cairo_rotate(cr_, angle); }
void CGContext::concatCTM(const CGAffineTransform& t) {
    // A determinant of zero is refused for the same reason as a zero scale: a = 2, b = 1, c = 4, d
    // = 2 gives 4 - 4 = 0 and is ignored.
    if (t.a * t.d - t.b * t.c == 0) return;
    cairo_matrix_t m;
    cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
    cairo_transform(cr_, &m);
}
// The result includes the base matrix: an untouched bitmap context reports (1,0,0,-1,0,height).
// Cairo's xx, yx, xy, yy map onto a, b, c, d.
CGAffineTransform CGContext::getCTM() const {
    cairo_matrix_t m;
    cairo_get_matrix(cr_, &m);
    return {m.xx, m.yx, m.xy, m.yy, m.x0, m.y0};
}

// The colour-object setters ignore null; the component setters always replace the colour.
void CGContext::setFillColorWithColor(const UIColorPtr& c) { if (c) impl_->st().fill = c; }
void CGContext::setStrokeColorWithColor(const UIColorPtr& c) { if (c) impl_->st().stroke = c; }
void CGContext::setRGBFillColor(CGFloat r, CGFloat g, CGFloat b, CGFloat a) { impl_->st().fill = UIColor::colorWithRed(r, g, b, a); }
void CGContext::setRGBStrokeColor(CGFloat r, CGFloat g, CGFloat b, CGFloat a) { impl_->st().stroke = UIColor::colorWithRed(r, g, b, a); }
void CGContext::setGrayFillColor(CGFloat gray, CGFloat a) { impl_->st().fill = UIColor::colorWithWhite(gray, a); }
void CGContext::setGrayStrokeColor(CGFloat gray, CGFloat a) { impl_->st().stroke = UIColor::colorWithWhite(gray, a); }
UIColorPtr CGContext::fillColor() const { return impl_->st().fill; }
UIColorPtr CGContext::strokeColor() const { return impl_->st().stroke; }

// The negated comparison also turns away NaN, since NaN >= 0 is false; zero is accepted.
void CGContext::setLineWidth(CGFloat w) {
    if (!(w >= 0)) return;
    cairo_set_line_width(cr_, w);
    impl_->st().lineWidth = w;
}
CGFloat CGContext::lineWidth() const { return impl_->st().lineWidth; }
// Any cap or join value not listed falls to butt or miter.
void CGContext::setLineCap(CGLineCap cap) {
    cairo_set_line_cap(cr_, cap == kCGLineCapRound ? CAIRO_LINE_CAP_ROUND
                            : cap == kCGLineCapSquare ? CAIRO_LINE_CAP_SQUARE : CAIRO_LINE_CAP_BUTT);
}
void CGContext::setLineJoin(CGLineJoin join) {
    cairo_set_line_join(cr_, join == kCGLineJoinRound ? CAIRO_LINE_JOIN_ROUND
                             : join == kCGLineJoinBevel ? CAIRO_LINE_JOIN_BEVEL : CAIRO_LINE_JOIN_MITER);
}
void CGContext::setMiterLimit(CGFloat limit) { cairo_set_miter_limit(cr_, limit); }
// An empty list, an all-zero list such as {0,0}, or any negative length turns dashing off.
// Otherwise the lengths and phase go to Cairo unchanged.
void CGContext::setLineDash(CGFloat phase, const std::vector<CGFloat>& lengths) {
    bool allZero = std::all_of(lengths.begin(), lengths.end(), [](CGFloat v) { return v == 0; });
    if (lengths.empty() || allZero || std::any_of(lengths.begin(), lengths.end(), [](CGFloat v) { return v < 0; })) {
        cairo_set_dash(cr_, nullptr, 0, 0);
        return;
    }
    cairo_set_dash(cr_, lengths.data(), int(lengths.size()), phase);
}
// The alpha != alpha test catches NaN and maps it to 0; everything else is clamped, so 1.5 becomes
// 1 and -2 becomes 0.
void CGContext::setAlpha(CGFloat alpha) { impl_->st().alpha = std::clamp(alpha != alpha ? 0.0 : alpha, 0.0, 1.0); }
void CGContext::setBlendMode(CGBlendMode mode) { impl_->st().blend = mode; }
// Antialiasing lives only in Cairo's state, so cairo_save and cairo_restore carry it through save
// and restore.
void CGContext::setShouldAntialias(bool on) { cairo_set_antialias(cr_, on ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE); }
void CGContext::setInterpolationQuality(CGInterpolationQuality q) { impl_->st().interpolation = q; }
CGInterpolationQuality CGContext::interpolationQuality() const { return impl_->st().interpolation; }
// The default shadow is black at one third alpha.
void CGContext::setShadow(CGSize offset, CGFloat blur) {
    setShadowWithColor(offset, blur, UIColor::colorWithWhite(0, 1.0 / 3.0));
}
// A null or fully transparent colour turns the shadow off while still recording the offset and
// blur. Negative blur becomes 0. When shadow is true, shadowColor is therefore non-null, which
// paintWith relies on.
void CGContext::setShadowWithColor(CGSize offset, CGFloat blur, const UIColorPtr& color) {
    auto& s = impl_->st();
    s.shadow = color && color->alpha() > 0;
    s.shadowOffset = offset;
    s.shadowBlur = std::max(0.0, blur);
    s.shadowColor = color;
}
// Kept only in the state for callers to read back; nothing in this file draws with it.
void CGContext::setTextMatrix(const CGAffineTransform& t) { impl_->st().textMatrix = t; }
CGAffineTransform CGContext::textMatrix() const { return impl_->st().textMatrix; }

// ---- path ----

void CGContext::beginPath() { cairo_new_path(cr_); }
void CGContext::moveToPoint(CGFloat x, CGFloat y) { cairo_move_to(cr_, x, y); }
void CGContext::addLineToPoint(CGFloat x, CGFloat y) {
    if (!cairo_has_current_point(cr_)) return;  // the platform ignores a line without a start
    cairo_line_to(cr_, x, y);
}
void CGContext::addCurveToPoint(CGFloat cp1x, CGFloat cp1y, CGFloat cp2x, CGFloat cp2y, CGFloat x, CGFloat y) {
    if (!cairo_has_current_point(cr_)) return;
    cairo_curve_to(cr_, cp1x, cp1y, cp2x, cp2y, x, y);
}
// A quadratic becomes a cubic whose control points sit two thirds of the way from each end towards
// the control point. Start (0,0), control (3,3) and end (6,0) give cubic controls (2,2) and (4,2).
void CGContext::addQuadCurveToPoint(CGFloat cpx, CGFloat cpy, CGFloat x, CGFloat y) {
    if (!cairo_has_current_point(cr_)) return;
    double x0, y0;
    cairo_get_current_point(cr_, &x0, &y0);
    cairo_curve_to(cr_, x0 + 2.0 / 3.0 * (cpx - x0), y0 + 2.0 / 3.0 * (cpy - y0), x + 2.0 / 3.0 * (cpx - x),
                   y + 2.0 / 3.0 * (cpy - y), x, y);
}
// With a current point the temporary path begins with a move there. appendPath then drops that
// move, so the arc's elements continue the context's current subpath instead of starting a new
// one.
void CGContext::addArc(CGFloat x, CGFloat y, CGFloat radius, CGFloat startAngle, CGFloat endAngle, int clockwise) {
    CGPath p;
    bool continues = cairo_has_current_point(cr_);
    if (continues) {
        double cx, cy;
        cairo_get_current_point(cr_, &cx, &cy);
        p.moveToPoint(nullptr, cx, cy);
    }
    p.addArc(nullptr, x, y, radius, startAngle, endAngle, clockwise != 0);
    appendPath(p, continues);
}
// The temporary path must start at the current point because the rounded corner is measured from
// it.
void CGContext::addArcToPoint(CGFloat x1, CGFloat y1, CGFloat x2, CGFloat y2, CGFloat radius) {
    if (!cairo_has_current_point(cr_)) return;  // needs a current point, as on the platform
    CGPath p;
    double cx, cy;
    cairo_get_current_point(cr_, &cx, &cy);
    p.moveToPoint(nullptr, cx, cy);
    p.addArcToPoint(nullptr, x1, y1, x2, y2, radius);
    appendPath(p, true);
}
// Standardizing turns negative sizes positive before Cairo sees them: {10,10,-4,5} becomes
// {6,10,4,5}.
void CGContext::addRect(CGRect r) {
    r = CGRectStandardize(r);
    cairo_rectangle(cr_, r.origin.x, r.origin.y, r.size.width, r.size.height);
}
void CGContext::addRects(const std::vector<CGRect>& rects) { for (auto& r : rects) addRect(r); }
// The ellipse geometry comes from CGPath and is appended as its own subpath.
void CGContext::addEllipseInRect(CGRect r) {
    CGPath p;
    p.addEllipseInRect(nullptr, r);
    addPath(p);
}
void CGContext::addPath(const CGPath& path) { appendPath(path, false); }

// Replays a CGPath's elements into Cairo's path. When continueSubpath is set, a leading move is
// skipped. A leading line with no current point becomes a move. A cubic with no current point
// first moves to its first control point. A quadratic with no current point measures from its own
// end point.
void CGContext::appendPath(const CGPath& path, bool continueSubpath) {
    bool first = true;
    for (const auto& e : path.elements()) {
        if (first && continueSubpath && e.type == CGPathElementType::MoveToPoint) {
            // The path starts at the current point: keep drawing the same subpath.
            first = false;
            continue;
        }
        switch (e.type) {
            case CGPathElementType::MoveToPoint: cairo_move_to(cr_, e.points[0].x, e.points[0].y); break;
            case CGPathElementType::AddLineToPoint:
                // Only the first element needs this; later lines follow an element that has
                // already set a current point.
                if (first && !cairo_has_current_point(cr_)) cairo_move_to(cr_, e.points[0].x, e.points[0].y);
                else cairo_line_to(cr_, e.points[0].x, e.points[0].y);
                break;
            case CGPathElementType::AddQuadCurveToPoint: {
                double x0 = e.points[1].x, y0 = e.points[1].y;
                if (cairo_has_current_point(cr_)) cairo_get_current_point(cr_, &x0, &y0);
                const CGPoint c = e.points[0], p = e.points[1];
                cairo_curve_to(cr_, x0 + 2.0 / 3.0 * (c.x - x0), y0 + 2.0 / 3.0 * (c.y - y0), p.x + 2.0 / 3.0 * (c.x - p.x),
                               p.y + 2.0 / 3.0 * (c.y - p.y), p.x, p.y);
                break;
            }
            case CGPathElementType::AddCurveToPoint:
                if (!cairo_has_current_point(cr_)) cairo_move_to(cr_, e.points[0].x, e.points[0].y);
                cairo_curve_to(cr_, e.points[0].x, e.points[0].y, e.points[1].x, e.points[1].y, e.points[2].x,
                               e.points[2].y);
                break;
            case CGPathElementType::CloseSubpath: cairo_close_path(cr_); break;
        }
        // `first` is cleared after every element, including a skipped move.
        first = false;
    }
}
void CGContext::closePath() { cairo_close_path(cr_); }
// Cairo offers no direct emptiness test, so the path is copied and its data count checked; zero
// entries means an empty path.
bool CGContext::isPathEmpty() const {
    cairo_path_t* p = cairo_copy_path(cr_);
    bool empty = p->num_data == 0;
    cairo_path_destroy(p);
    return empty;
}
// Without a current point the result is (0,0).
CGPoint CGContext::getPathCurrentPoint() const {
    if (!cairo_has_current_point(cr_)) return CGPointZero;
    double x, y;
    cairo_get_current_point(cr_, &x, &y);
    return {x, y};
}
CGRect CGContext::getPathBoundingBox() const {
    double x1, y1, x2, y2;
    cairo_path_extents(cr_, &x1, &y1, &x2, &y2);
    return CGRectMake(x1, y1, x2 - x1, y2 - y1);
}

// ---- painting ----

namespace {
// A running total of the pixels in every image-group target pushed by paintWith, read through
// CGContextGroupPixelCount as a measure of group cost.
std::atomic<unsigned long long> gGroupPixels{0};

// Narrows the clip to the whole device pixels around `inked` (user space), one more on each
// side, keeping the current path as it stands: what is painted inside is painted as before, and
// a group pushed now is no larger. The caller restores the clip with cairo_restore.
void clipAround(cairo_t* cr, CGRect inked) {
    // This save is what the caller's cairo_restore undoes. The non-finite early return leaves it
    // in place, so the restore still balances.
    cairo_save(cr);
    double xs[4] = {CGRectGetMinX(inked), CGRectGetMaxX(inked), CGRectGetMinX(inked), CGRectGetMaxX(inked)};
    double ys[4] = {CGRectGetMinY(inked), CGRectGetMinY(inked), CGRectGetMaxY(inked), CGRectGetMaxY(inked)};
    for (int i = 0; i < 4; ++i) cairo_user_to_device(cr, &xs[i], &ys[i]);
    // Corners at device x 10.3 and 20.7 give a clip from 9 to 22.
    double x0 = std::floor(*std::min_element(xs, xs + 4)) - 1, x1 = std::ceil(*std::max_element(xs, xs + 4)) + 1;
    double y0 = std::floor(*std::min_element(ys, ys + 4)) - 1, y1 = std::ceil(*std::max_element(ys, ys + 4)) + 1;
    if (!std::isfinite(x0) || !std::isfinite(x1) || !std::isfinite(y0) || !std::isfinite(y1)) return;
    // The path is copied in device space, where its points are exact, and put back after the clip.
    cairo_matrix_t user;
    cairo_get_matrix(cr, &user);
    cairo_identity_matrix(cr);
    // cairo_clip consumes the current path, so the path is copied first and re-appended after the
    // clip.
    cairo_path_t* path = cairo_copy_path(cr);
    cairo_new_path(cr);
    cairo_rectangle(cr, x0, y0, x1 - x0, y1 - y0);
    cairo_clip(cr);
    // A copy that failed is not appended, and the path is then left empty.
    if (path->status == CAIRO_STATUS_SUCCESS) cairo_append_path(cr, path);
    cairo_path_destroy(path);
    cairo_set_matrix(cr, &user);
}

// Where a stroke of the current path inks, in user space.
CGRect strokeExtents(cairo_t* cr) {
    double x1, y1, x2, y2;
    cairo_stroke_extents(cr, &x1, &y1, &x2, &y2);
    return CGRectMake(x1, y1, x2 - x1, y2 - y1);
}
}  // namespace

// Exposes the running group-pixel total accumulated by paintWith.
unsigned long long CGContextGroupPixelCount() { return gGroupPixels.load(); }

// `paint` draws with the current path, CTM and clip; `inked`, when given, bounds in user space
// what it can cover. With alpha 1, no shadow and no mask, paint runs directly under the blend
// operator. Otherwise the result is first built in a group and composited afterwards.
void CGContext::paintWith(const std::function<void(cairo_t*)>& paint, const std::function<CGRect()>& inked) {
    auto& s = impl_->st();
    bool group = s.alpha < 1 || s.shadow || s.mask;
    if (!group) {
        cairo_save(cr_);
        cairo_set_operator(cr_, operatorFor(s.blend));
        paint(cr_);
        cairo_restore(cr_);
        impl_->touched();
        return;
    }
    // The group takes the clip's extent: only as much as the step can ink, when that is known.
    // Outside it the group would be transparent, as it is outside a smaller group.
    if (inked) clipAround(cr_, inked());
    // Inside the group, paint composites with OVER. The blend mode is applied only when the group
    // is laid onto the surface.
    cairo_push_group(cr_);
    // Only image-surface targets are counted, by their full width times height.
    if (auto* target = cairo_get_group_target(cr_); cairo_surface_get_type(target) == CAIRO_SURFACE_TYPE_IMAGE)
        gGroupPixels += std::uint64_t(cairo_image_surface_get_width(target)) * std::uint64_t(cairo_image_surface_get_height(target));
    cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
    paint(cr_);
    cairo_pattern_t* content = cairo_pop_group(cr_);
    // This restore pairs with clipAround's save and runs only when clipAround was called. It comes
    // after the pop so the group and the save unwind in order.
    if (inked) cairo_restore(cr_);

    int w = int(impl_->width), h = int(impl_->height);
    if (s.shadow) {
        // The painted shape's coverage, blurred, moved by the offset and painted in the shadow colour.
        cairo_surface_t* cover = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
        cairo_t* t = cairo_create(cover);
        cairo_matrix_t m;
        cairo_get_matrix(cr_, &m);
        cairo_set_matrix(t, &m);
        cairo_set_source(t, content);
        cairo_paint(t);
        cairo_destroy(t);
        cairo_surface_flush(cover);
        // Shadow offsets and blur are in user units. They are multiplied by 1 in bitmap contexts
        // and by scale_ in image contexts, and the y-up base negates dy. At scale 2, offset (3,4)
        // and blur 6 give dx 6, dy 8 and a blur radius of lround(6) = 6 pixels.
        double unit = impl_->flippedBase ? 1 : scale_;
        blurA8AroundCoverage(cairo_image_surface_get_data(cover), w, h, cairo_image_surface_get_stride(cover),
                             int(std::lround(s.shadowBlur * unit / 2)));
        cairo_surface_mark_dirty(cover);
        double dx = s.shadowOffset.width * unit;
        double dy = (impl_->flippedBase ? -s.shadowOffset.height : s.shadowOffset.height) * unit;
        cairo_save(cr_);
        // The coverage surface is in device pixels, so the shadow is laid down with an identity
        // matrix at device offsets.
        cairo_identity_matrix(cr_);
        cairo_set_operator(cr_, operatorFor(s.blend));
        // With a mask the shadow is first coloured through its coverage in a group. That group is
        // repainted at the state's alpha in a second group, which is finally masked by the A8 clip
        // mask at the device origin.
        if (s.mask) {
            cairo_push_group(cr_);
            setSourceColor(cr_, s.shadowColor);
            cairo_mask_surface(cr_, cover, dx, dy);
            cairo_pop_group_to_source(cr_);
            cairo_set_operator(cr_, operatorFor(s.blend));
            cairo_pattern_t* src = cairo_get_source(cr_);
            // The extra reference keeps the popped-group pattern alive while the source is
            // replaced, and is released once it is repainted.
            cairo_pattern_reference(src);
            cairo_push_group(cr_);
            cairo_set_source(cr_, src);
            cairo_paint_with_alpha(cr_, s.alpha);
            cairo_pattern_destroy(src);
            cairo_pop_group_to_source(cr_);
            cairo_mask_surface(cr_, s.mask.get(), 0, 0);
        } else {
            const auto& c = s.shadowColor;
            // The shadow colour's own alpha is multiplied by the state alpha. shadowColor is
            // non-null here because shadow is only set with a colour.
            cairo_set_source_rgba(cr_, c->red(), c->green(), c->blue(), c->alpha() * s.alpha);
            cairo_mask_surface(cr_, cover, dx, dy);
        }
        cairo_restore(cr_);
        cairo_surface_destroy(cover);
    }

    // The content is composited the same way as the shadow: with a mask, alpha is applied inside a
    // group and the result is masked in device space; without one, it is painted once at the
    // state's alpha.
    cairo_save(cr_);
    cairo_set_operator(cr_, operatorFor(s.blend));
    cairo_set_source(cr_, content);
    if (s.mask) {
        cairo_push_group(cr_);
        cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
        cairo_set_source(cr_, content);
        cairo_paint_with_alpha(cr_, s.alpha);
        cairo_pop_group_to_source(cr_);
        // The identity matrix is set after the pop so the mask surface lines up with device pixel
        // (0,0).
        cairo_identity_matrix(cr_);
        cairo_mask_surface(cr_, s.mask.get(), 0, 0);
    } else {
        cairo_paint_with_alpha(cr_, s.alpha);
    }
    cairo_restore(cr_);
    // touched runs after the composite, so a caller buffer sees the finished pixels.
    cairo_pattern_destroy(content);
    impl_->touched();
}

void CGContext::fillPath() {
    // The colour is copied before paintWith. The inked lambda reads the path before paint consumes
    // it, because clipAround runs first and puts the path back.
    auto fill = impl_->st().fill;
    paintWith([&](cairo_t* c) {
        setSourceColor(c, fill);
        cairo_set_fill_rule(c, CAIRO_FILL_RULE_WINDING);
        cairo_fill(c);
    }, [this] { return getPathBoundingBox(); });
    // Leaves the path empty whichever branch paintWith took.
    cairo_new_path(cr_);
}
void CGContext::eoFillPath() {
    auto fill = impl_->st().fill;
    paintWith([&](cairo_t* c) {
        setSourceColor(c, fill);
        cairo_set_fill_rule(c, CAIRO_FILL_RULE_EVEN_ODD);
        cairo_fill(c);
    }, [this] { return getPathBoundingBox(); });
    cairo_new_path(cr_);
}
void CGContext::strokePath() {
    auto stroke = impl_->st().stroke;
    paintWith([&](cairo_t* c) {
        setSourceColor(c, stroke);
        cairo_stroke(c);
    }, [this] { return strokeExtents(cr_); });
    cairo_new_path(cr_);
}
// Every mode except kCGPathStroke fills, and the three stroke modes also stroke. The preserve
// calls keep the path between the two. The inked bound is the union of fill box and stroke
// extents, computed whichever mode is used.
void CGContext::drawPath(CGPathDrawingMode mode) {
    auto fill = impl_->st().fill, stroke = impl_->st().stroke;
    paintWith([&](cairo_t* c) {
        if (mode != kCGPathStroke) {
            setSourceColor(c, fill);
            cairo_set_fill_rule(c, (mode == kCGPathEOFill || mode == kCGPathEOFillStroke) ? CAIRO_FILL_RULE_EVEN_ODD
                                                                                           : CAIRO_FILL_RULE_WINDING);
            cairo_fill_preserve(c);
        }
        if (mode == kCGPathStroke || mode == kCGPathFillStroke || mode == kCGPathEOFillStroke) {
            setSourceColor(c, stroke);
            cairo_stroke_preserve(c);
        }
        cairo_new_path(c);
    }, [&] { return CGRectUnion(getPathBoundingBox(), strokeExtents(cr_)); });
    cairo_new_path(cr_);
}
// The path is cleared first so only `r` is filled, not any path already built.
void CGContext::fillRect(CGRect r) {
    cairo_new_path(cr_);
    addRect(r);
    fillPath();
}
void CGContext::fillRects(const std::vector<CGRect>& rects) {
    cairo_new_path(cr_);
    addRects(rects);
    fillPath();
}
void CGContext::strokeRect(CGRect r) {
    cairo_new_path(cr_);
    addRect(r);
    strokePath();
}
// The width lasts only for this stroke. A negative or NaN width is refused by setLineWidth, so the
// current width is used instead.
void CGContext::strokeRectWithWidth(CGRect r, CGFloat width) {
    saveGState();
    setLineWidth(width);
    strokeRect(r);
    restoreGState();
}
// Bypasses paintWith, so alpha, shadow, blend mode and the clip mask do not apply; the Cairo clip
// and CTM still do.
void CGContext::clearRect(CGRect r) {
    r = CGRectStandardize(r);
    cairo_save(cr_);
    cairo_new_path(cr_);
    cairo_rectangle(cr_, r.origin.x, r.origin.y, r.size.width, r.size.height);
    if (impl_->noAlpha) {
        cairo_set_operator(cr_, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_rgba(cr_, 0, 0, 0, 1);
    } else {
        cairo_set_operator(cr_, CAIRO_OPERATOR_CLEAR);
    }
    cairo_fill(cr_);
    cairo_restore(cr_);
    impl_->touched();
}
void CGContext::fillEllipseInRect(CGRect r) {
    cairo_new_path(cr_);
    addEllipseInRect(r);
    fillPath();
}
void CGContext::strokeEllipseInRect(CGRect r) {
    cairo_new_path(cr_);
    addEllipseInRect(r);
    strokePath();
}
// Points are taken in pairs and an odd last point is dropped, so 5 points draw 2 segments.
void CGContext::strokeLineSegments(const std::vector<CGPoint>& points) {
    cairo_new_path(cr_);
    for (std::size_t i = 0; i + 1 < points.size(); i += 2) {
        cairo_move_to(cr_, points[i].x, points[i].y);
        cairo_line_to(cr_, points[i + 1].x, points[i + 1].y);
    }
    strokePath();
}

// ---- clipping ----

void CGContext::clip() {
    // cairo_clip consumes the path. The Cairo clip is saved and restored with Cairo's state, while
    // the image mask lives in the GState.
    cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
    cairo_clip(cr_);
}
void CGContext::eoClip() {
    cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_clip(cr_);
    // The rule goes back to winding afterwards, leaving the default in place for later Cairo
    // calls.
    cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
}
void CGContext::clipToRect(CGRect r) {
    cairo_new_path(cr_);
    addRect(r);
    clip();
}
void CGContext::clipToRects(const std::vector<CGRect>& rects) {
    cairo_new_path(cr_);
    addRects(rects);
    clip();
}
// Builds a device-size A8 coverage from the mask image, placed as drawImage places an image. A
// Gray8 image uses its grey level as coverage and any other format uses its alpha channel. A mask
// already in force is intersected with the IN operator. The Cairo clip itself is unchanged, and
// the path is cleared.
void CGContext::clipToMask(CGRect r, const CGImageRef& mask) {
    if (!mask) return;
    r = CGRectStandardize(r);
    int w = int(impl_->width), h = int(impl_->height);
    // Coverage of the mask image placed like drawImage, in device space.
    cairo_surface_t* cover = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
    cairo_t* t = cairo_create(cover);
    cairo_matrix_t m;
    cairo_get_matrix(cr_, &m);
    cairo_set_matrix(t, &m);
    // With r = {0,0,100,50} and a 200x100 mask this translates to (0,50) and scales by (0.5,-0.5),
    // so image row 0 lands at the rectangle's top in y-up space.
    cairo_translate(t, r.origin.x, r.origin.y + r.size.height);
    cairo_scale(t, r.size.width / double(mask->width()), -r.size.height / double(mask->height()));
    std::shared_ptr<cairo_surface_t> src;
    if (mask->format() == CGImage::Format::Gray8) {
        // Grey level = coverage.
        auto* a8 = cairo_image_surface_create(CAIRO_FORMAT_A8, int(mask->width()), int(mask->height()));
        cairo_surface_flush(a8);
        for (std::size_t y = 0; y < mask->height(); ++y)
            std::memcpy(cairo_image_surface_get_data(a8) + y * std::size_t(cairo_image_surface_get_stride(a8)),
                        mask->data() + y * mask->bytesPerRow(), mask->width());
        cairo_surface_mark_dirty(a8);
        src = wrapSurface(a8);
    } else {
        src = surfaceForImage(mask);
    }
    cairo_set_source_surface(t, src.get(), 0, 0);
    cairo_rectangle(t, 0, 0, double(mask->width()), double(mask->height()));
    cairo_fill(t);
    cairo_destroy(t);
    auto& s = impl_->st();
    if (s.mask) {
        // Intersect with the mask already in force.
        cairo_t* t2 = cairo_create(cover);
        cairo_set_operator(t2, CAIRO_OPERATOR_IN);
        cairo_set_source_surface(t2, s.mask.get(), 0, 0);
        cairo_paint(t2);
        cairo_destroy(t2);
    }
    s.mask = wrapSurface(cover);
    cairo_new_path(cr_);
}
// Reports Cairo's clip only; a mask set by clipToMask does not narrow it.
CGRect CGContext::getClipBoundingBox() const {
    double x1, y1, x2, y2;
    cairo_clip_extents(cr_, &x1, &y1, &x2, &y2);
    return CGRectMake(x1, y1, x2 - x1, y2 - y1);
}

// ---- transparency layers ----

void CGContext::beginTransparencyLayer() {
    // The layer's state keeps the colours, line width and other settings, but resets alpha, blend,
    // shadow and mask. Those are applied once, when the finished layer is composited in
    // endTransparencyLayer.
    Impl::GState inner = impl_->st();
    inner.alpha = 1;
    inner.blend = kCGBlendModeNormal;
    inner.shadow = false;
    inner.mask.reset();
    // The recorded index is the position of the layer's own state, which restoreGState will not
    // pop.
    impl_->layers.push_back(impl_->stack.size());
    impl_->stack.push_back(inner);
    cairo_push_group(cr_);
}

void CGContext::endTransparencyLayer() {
    // An end without a begin is ignored.
    if (impl_->layers.empty()) return;
    // States saved inside the layer and never restored end with it.
    while (impl_->stack.size() > impl_->layers.back() + 1) restoreGState();
    impl_->layers.pop_back();
    // Popping the group also restores the Cairo state that push_group saved. The next pop removes
    // the layer's state, so st() is again the state outside the layer.
    cairo_pattern_t* content = cairo_pop_group(cr_);
    impl_->stack.pop_back();
    // The layer's content is composited under the outer state's alpha, blend, shadow and mask. No
    // inked bound is given, so any group spans the clip's extent.
    paintWith([&](cairo_t* c) {
        cairo_set_source(c, content);
        cairo_paint(c);
    });
    cairo_pattern_destroy(content);
}

// ---- gradients ----

CGGradientRef CGGradientCreateWithColors(const CGColorSpaceRef&, const std::vector<UIColorPtr>& colors,
                                         const std::vector<double>& locations) {
    // Missing locations are spread evenly by index: three colours with none give 0, 0.5 and 1. A
    // null colour adds no stop but still takes its index. The colour space is not used.
    auto g = std::make_shared<CGGradient>();
    std::size_t n = colors.size();
    for (std::size_t i = 0; i < n; ++i) {
        const auto& c = colors[i];
        double loc = i < locations.size() ? locations[i] : (n == 1 ? 0.0 : double(i) / double(n - 1));
        if (c) g->stops.push_back({loc, c->red(), c->green(), c->blue(), c->alpha()});
    }
    return g;
}

CGGradientRef CGGradientCreateWithColorComponents(const CGColorSpaceRef& space, const double* components,
                                                  const double* locations, std::size_t count) {
    // Grey spaces read 2 components per stop (grey, alpha) and others read 4 (RGBA), so
    // `components` must hold count times that many values. Null components give an empty gradient,
    // which the draw calls skip.
    auto g = std::make_shared<CGGradient>();
    if (!components) return g;
    bool grey = space && space->model == CGColorSpaceModel::Monochrome;
    std::size_t k = grey ? 2 : 4;
    for (std::size_t i = 0; i < count; ++i) {
        const double* c = components + i * k;
        double loc = locations ? locations[i] : (count == 1 ? 0.0 : double(i) / double(count - 1));
        if (grey) g->stops.push_back({loc, c[0], c[0], c[0], c[1]});
        else g->stops.push_back({loc, c[0], c[1], c[2], c[3]});
    }
    return g;
}

namespace {
// Locations are clamped into 0..1, the range Cairo's stops accept.
void addStops(cairo_pattern_t* p, const CGGradient& g) {
    for (const auto& s : g.stops) cairo_pattern_add_color_stop_rgba(p, std::clamp(s.location, 0.0, 1.0), s.r, s.g, s.b, s.a);
}
}  // namespace

// A null or stopless gradient draws nothing. The pattern extends with PAD when either option is
// set and with NONE otherwise.
void CGContext::drawLinearGradient(const CGGradientRef& g, CGPoint start, CGPoint end, unsigned options) {
    if (!g || g->stops.empty()) return;
    paintWith([&](cairo_t* c) {
        cairo_pattern_t* p = cairo_pattern_create_linear(start.x, start.y, end.x, end.y);
        addStops(p, *g);
        bool before = options & kCGGradientDrawsBeforeStartLocation, after = options & kCGGradientDrawsAfterEndLocation;
        double dx = end.x - start.x, dy = end.y - start.y, len = std::hypot(dx, dy);
        // A zero-length axis paints nothing, though paintWith still runs touched afterwards.
        if (len == 0) { cairo_pattern_destroy(p); return; }
        // Outside the axis the gradient is drawn only on the sides the options ask for.
        cairo_pattern_set_extend(p, (before || after) ? CAIRO_EXTEND_PAD : CAIRO_EXTEND_NONE);
        // With exactly one option, a large quadrilateral clips to the half-plane on that side of
        // the far end's perpendicular. With only the before option, the clip keeps everything on
        // the start side of the line through `end`, so padding appears before the start but not
        // past the end.
        if (before != after) {
            double ux = dx / len, uy = dy / len, big = 1e6;
            double nx = -uy * big, ny = ux * big;
            double sx = before ? -ux * big : ux * big;  // direction of the drawn side
            double sy = before ? -uy * big : uy * big;
            // Half-plane: from the opposite edge, keep everything towards the drawn side.
            CGPoint b = before ? end : start;
            cairo_move_to(c, b.x + nx, b.y + ny);
            cairo_line_to(c, b.x - nx, b.y - ny);
            cairo_line_to(c, b.x - nx + sx, b.y - ny + sy);
            cairo_line_to(c, b.x + nx + sx, b.y + ny + sy);
            cairo_close_path(c);
            cairo_clip(c);
        }
        cairo_pattern_set_filter(p, CAIRO_FILTER_GOOD);
        cairo_set_source(c, p);
        cairo_paint(c);
        cairo_pattern_destroy(p);
    });
}

// Negative radii are treated as 0. Any option turns on PAD.
void CGContext::drawRadialGradient(const CGGradientRef& g, CGPoint startCenter, CGFloat startRadius, CGPoint endCenter,
                                   CGFloat endRadius, unsigned options) {
    if (!g || g->stops.empty()) return;
    paintWith([&](cairo_t* c) {
        cairo_pattern_t* p = cairo_pattern_create_radial(startCenter.x, startCenter.y, std::max(0.0, startRadius),
                                                         endCenter.x, endCenter.y, std::max(0.0, endRadius));
        addStops(p, *g);
        cairo_pattern_set_extend(p, options ? CAIRO_EXTEND_PAD : CAIRO_EXTEND_NONE);
        // With only the before option, painting is clipped to the end circle, so padding shows
        // inside but not beyond it; with after, or both, nothing is clipped.
        if (options == kCGGradientDrawsBeforeStartLocation) {
            // Only inside the end circle.
            cairo_arc(c, endCenter.x, endCenter.y, std::max(0.0, endRadius), 0, 2 * M_PI);
            cairo_clip(c);
        }
        cairo_set_source(c, p);
        cairo_paint(c);
        cairo_pattern_destroy(p);
    });
}

// ---- images ----

// A picture resampled for one size and sub-pixel placement on the device's pixel grid: its
// pixels are what drawing the picture there samples, `margin` pixels beyond its edges included.
struct CGImage::Resampled {
    // These fields form the cache key; sameAs compares all of them and ignores `pixels`.
    double xx, yy, fx, fy;  // image pixels -> device pixels: scale, and the origin's offset from (left, top)
    int width, height;
    cairo_filter_t filter;
    std::shared_ptr<cairo_surface_t> pixels;
    bool sameAs(const Resampled& o) const {
        return xx == o.xx && yy == o.yy && fx == o.fx && fy == o.fy && width == o.width && height == o.height &&
               filter == o.filter;
    }
};

namespace {
// Counts new resampled copies and direct draws that Cairo resamples while painting, read through
// CGContextImageResampleCount.
std::atomic<unsigned long long> gResamplings{0};

// Where in device pixels the picture lands when drawn scaled but not turned (a list's thumbnail
// shown smaller than its file): the whole pixels it covers, `margin` more on each side, and the
// placement within them. Nothing for a picture shown at its own size, turned, or larger than its
// own pixels (the copy would outweigh the picture).
constexpr int kResampleMargin = 1;
// Only the GOOD filter with no rotation or shear qualifies, and not a draw at exactly ±1 scale on
// both axes. The copy covers the device box plus the margin. For xx = 0.25, a 400-pixel-wide image
// at x0 = 10.3 gives left 9, width 103 and fx 1.3. A copy with more pixels than the image, as when
// enlarging, is refused.
std::optional<std::pair<CGImage::Resampled, CGPoint>> resamplingFor(const cairo_matrix_t& toDevice, double iw, double ih,
                                                                     cairo_filter_t filter) {
    if (filter != CAIRO_FILTER_GOOD || toDevice.xy != 0 || toDevice.yx != 0) return std::nullopt;
    if (std::fabs(toDevice.xx) == 1 && std::fabs(toDevice.yy) == 1) return std::nullopt;
    double x0 = toDevice.x0, x1 = x0 + toDevice.xx * iw, y0 = toDevice.y0, y1 = y0 + toDevice.yy * ih;
    double left = std::floor(std::min(x0, x1)) - kResampleMargin, top = std::floor(std::min(y0, y1)) - kResampleMargin;
    double w = std::ceil(std::max(x0, x1)) + kResampleMargin - left, h = std::ceil(std::max(y0, y1)) + kResampleMargin - top;
    if (!(w > 0 && h > 0) || w * h > iw * ih || !std::isfinite(left) || !std::isfinite(top)) return std::nullopt;
    // The placement within the pixels, to 1/4096 of a pixel, far finer than the sampling tells
    // apart: a picture moved by whole pixels keeps it even where its position's last bits change.
    auto within = [](double v) { return std::round(v * 4096) / 4096; };
    CGImage::Resampled key{toDevice.xx, toDevice.yy, within(x0 - left), within(y0 - top), int(w), int(h), filter, nullptr};
    return std::make_pair(key, CGPoint{left, top});
}

// The picture's pixels for `key`, from the picture's kept copy when it was last drawn the same way.
std::shared_ptr<cairo_surface_t> resampled(const CGImageRef& image, const std::shared_ptr<cairo_surface_t>& source,
                                           CGImage::Resampled key) {
    // The kept copy is reused only when every key field matches.
    if (auto kept = image->resampled(); kept && kept->sameAs(key)) return kept->pixels;
    ++gResamplings;
    // A new copy is rendered at the key's scale and offset. PAD repeats edge pixels into the
    // margin and SOURCE writes the samples unblended.
    auto pixels = wrapSurface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, key.width, key.height));
    cairo_t* t = cairo_create(pixels.get());
    cairo_matrix_t place;
    cairo_matrix_init(&place, key.xx, 0, 0, key.yy, key.fx, key.fy);
    cairo_set_matrix(t, &place);
    cairo_set_source_surface(t, source.get(), 0, 0);
    cairo_pattern_set_extend(cairo_get_source(t), CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(cairo_get_source(t), key.filter);
    cairo_set_operator(t, CAIRO_OPERATOR_SOURCE);
    cairo_paint(t);
    cairo_destroy(t);
    key.pixels = pixels;
    // The copy is kept on the image so the next call with the same key can reuse it.
    image->keepResampled(std::make_shared<const CGImage::Resampled>(key));
    return pixels;
}
}  // namespace

unsigned long long CGContextImageResampleCount() { return gResamplings.load(); }

// A null image or an empty rectangle draws nothing. toDevice maps image pixels to user space,
// flipping rows so row 0 is at the rectangle's top, and then applies the CTM.
void CGContext::drawImage(CGRect r, const CGImageRef& image) {
    if (!image) return;
    r = CGRectStandardize(r);
    if (r.size.width == 0 || r.size.height == 0) return;
    auto surf = surfaceForImage(image);
    auto filter = filterFor(impl_->st().interpolation);
    double iw = double(image->width()), ih = double(image->height());
    // The picture's pixels -> the device's, as the drawing below places them.
    cairo_matrix_t toDevice, user;
    cairo_get_matrix(cr_, &user);
    cairo_matrix_init(&toDevice, r.size.width / iw, 0, 0, -r.size.height / ih, r.origin.x, r.origin.y + r.size.height);
    cairo_matrix_multiply(&toDevice, &toDevice, &user);
    // A picture shown scaled is sampled into a copy on the pixel grid, kept for the next frame
    // that draws it the same way, and the copy's pixels are laid down one for one.
    std::shared_ptr<cairo_surface_t> copy;
    CGPoint copyAt{};
    if (auto placed = resamplingFor(toDevice, iw, ih, filter)) {
        copy = resampled(image, surf, placed->first);
        copyAt = placed->second;
    } else if (toDevice.xy != 0 || toDevice.yx != 0 || std::fabs(toDevice.xx) != 1 || std::fabs(toDevice.yy) != 1) {
        ++gResamplings;
    }
    paintWith([&](cairo_t* c) {
        // The copy is set as a source in device space at its pixel origin with NEAREST, so its
        // pixels land one for one. Cairo fixes a source's placement when it is set, so restoring
        // the CTM and filling the image rectangle only shapes the covered area.
        if (copy) {
            cairo_matrix_t m;
            cairo_get_matrix(c, &m);
            cairo_identity_matrix(c);
            cairo_set_source_surface(c, copy.get(), copyAt.x, copyAt.y);
            cairo_pattern_set_filter(cairo_get_source(c), CAIRO_FILTER_NEAREST);
            cairo_set_matrix(c, &m);
        }
        cairo_translate(c, r.origin.x, r.origin.y + r.size.height);
        cairo_scale(c, r.size.width / iw, -r.size.height / ih);
        // Without a copy the image is sampled directly. PAD keeps the edge pixels from fading
        // where the filter reaches past them.
        if (!copy) {
            cairo_set_source_surface(c, surf.get(), 0, 0);
            cairo_pattern_set_extend(cairo_get_source(c), CAIRO_EXTEND_PAD);
            cairo_pattern_set_filter(cairo_get_source(c), filter);
        }
        cairo_new_path(c);
        cairo_rectangle(c, 0, 0, iw, ih);
        cairo_fill(c);
    }, [&] { return r; });
}

// One tile maps the whole image onto `tile`, flipped like drawImage. REPEAT then covers the whole
// clip, and with no inked bound a group spans the clip's extent.
void CGContext::drawTiledImage(CGRect tile, const CGImageRef& image) {
    if (!image) return;
    tile = CGRectStandardize(tile);
    if (tile.size.width == 0 || tile.size.height == 0) return;
    auto surf = surfaceForImage(image);
    double iw = double(image->width()), ih = double(image->height());
    paintWith([&](cairo_t* c) {
        cairo_translate(c, tile.origin.x, tile.origin.y + tile.size.height);
        cairo_scale(c, tile.size.width / iw, -tile.size.height / ih);
        cairo_set_source_surface(c, surf.get(), 0, 0);
        cairo_pattern_set_extend(cairo_get_source(c), CAIRO_EXTEND_REPEAT);
        cairo_paint(c);
    });
}

// ---- the surface ----

std::size_t CGContext::pixelWidth() const { return impl_->width; }
std::size_t CGContext::pixelHeight() const { return impl_->height; }
// The size in points is pixels divided by scale; bitmap contexts use scale 1.
CGSize CGContext::size() const { return {double(impl_->width) / scale_, double(impl_->height) / scale_}; }
// Bitmap contexts return their buffer, brought up to date first when drawing is pending. Image
// contexts return the surface's own memory after a flush.
void* CGContext::data() {
    if (impl_->external) {
        if (impl_->dirty) impl_->storeToExternal();
        return impl_->external;
    }
    cairo_surface_flush(impl_->surface);
    return cairo_image_surface_get_data(impl_->surface);
}
std::size_t CGContext::bytesPerRow() const {
    if (impl_->external) return impl_->extStride;
    return std::size_t(cairo_image_surface_get_stride(impl_->surface));
}
// Grey contexts build the image from their one-byte buffer after syncing it. All others snapshot
// the ARGB32 surface, so an RGB bitmap's image does not read the caller's buffer.
CGImageRef CGContext::createImage() const {
    if (impl_->extGrey) {
        if (impl_->dirty) impl_->storeToExternal();
        return CGImage::create(impl_->width, impl_->height, 8, 8, impl_->extStride, CGColorSpaceCreateDeviceGray(),
                               kCGImageAlphaNone, impl_->external, impl_->extStride * impl_->height);
    }
    return impl_->snapshot();
}
// Returns false when encoding fails, the file cannot be opened, the write is short or the close
// fails; once opened, the file is always closed.
bool CGContext::writePNG(const std::string& path) const {
    auto png = CGImageEncodePNG(createImage());
    if (!png) return false;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(png->data(), 1, png->size(), f) == png->size();
    ok = std::fclose(f) == 0 && ok;
    return ok;
}

// ---- creation ----

namespace {
// Either dimension of 0 or above 32768 is refused. A surface Cairo reports as failed is destroyed,
// and null is returned.
std::unique_ptr<CGContext::Impl> newImpl(std::size_t w, std::size_t h) {
    if (w == 0 || h == 0 || w > 32768 || h > 32768) return nullptr;
    auto impl = std::make_unique<CGContext::Impl>();
    impl->surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(w), int(h));
    if (cairo_surface_status(impl->surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(impl->surface);
        return nullptr;
    }
    impl->width = w;
    impl->height = h;
    return impl;
}
void fillOpaqueBlack(cairo_surface_t* s) {
    cairo_t* c = cairo_create(s);
    cairo_set_source_rgba(c, 0, 0, 0, 1);
    cairo_paint(c);
    cairo_destroy(c);
}
}  // namespace

// Accepts only 8 bits per component. Grey needs no alpha and takes 1 byte per pixel. RGB needs one
// of the four listed alpha layouts and takes 4 bytes. A bytesPerRow of 0 means tightly packed (100
// RGB pixels give 400), and one smaller than that is refused.
CGContextRef CGBitmapContextCreate(void* data, std::size_t width, std::size_t height, std::size_t bitsPerComponent,
                                   std::size_t bytesPerRow, const CGColorSpaceRef& space, CGBitmapInfo bitmapInfo) {
    if (bitsPerComponent != 8) return nullptr;
    bool grey = space && space->model == CGColorSpaceModel::Monochrome;
    unsigned alpha = bitmapInfo & kCGBitmapAlphaInfoMask;
    std::size_t bpp;
    if (grey) {
        if (alpha != kCGImageAlphaNone) return nullptr;
        bpp = 1;
    } else {
        // The platform offers premultiplied or skipped alpha for 32-bit RGB contexts.
        if (alpha != kCGImageAlphaPremultipliedFirst && alpha != kCGImageAlphaPremultipliedLast &&
            alpha != kCGImageAlphaNoneSkipFirst && alpha != kCGImageAlphaNoneSkipLast)
            return nullptr;
        bpp = 4;
    }
    if (bytesPerRow == 0) bytesPerRow = width * bpp;
    if (bytesPerRow < width * bpp) return nullptr;
    auto impl = newImpl(width, height);
    if (!impl) return nullptr;
    impl->flippedBase = true;
    impl->extGrey = grey;
    impl->extStride = bytesPerRow;
    impl->extBitsPerPixel = bpp * 8;
    impl->extInfo = bitmapInfo;
    impl->noAlpha = grey || alpha == kCGImageAlphaNoneSkipFirst || alpha == kCGImageAlphaNoneSkipLast;
    // With a caller's buffer its pixels are loaded into the surface, and every later draw writes
    // back at once.
    if (data) {
        impl->external = static_cast<std::uint8_t*>(data);
        impl->callerBuffer = true;
        impl->loadFromExternal();
    } else {
        // Without one, a zeroed buffer of the same layout is made. Opaque layouts start as black,
        // and the store makes the buffer match the surface from the start.
        impl->ownBuffer.assign(bytesPerRow * height, 0);
        impl->external = impl->ownBuffer.data();
        if (impl->noAlpha) fillOpaqueBlack(impl->surface);
        impl->storeToExternal();
    }
    return std::make_shared<CGContext>(std::move(impl), CGContext::Kind::Bitmap, 1.0);
}

// These wrappers give null or 0 for a null context.
CGImageRef CGBitmapContextCreateImage(const CGContextRef& ctx) { return ctx ? ctx->createImage() : nullptr; }
void* CGBitmapContextGetData(const CGContextRef& ctx) { return ctx ? ctx->data() : nullptr; }
std::size_t CGBitmapContextGetWidth(const CGContextRef& ctx) { return ctx ? ctx->pixelWidth() : 0; }
std::size_t CGBitmapContextGetHeight(const CGContextRef& ctx) { return ctx ? ctx->pixelHeight() : 0; }
std::size_t CGBitmapContextGetBytesPerRow(const CGContextRef& ctx) { return ctx ? ctx->bytesPerRow() : 0; }

// A scale that is not positive, NaN included, becomes the main screen scale. The pixel size rounds
// up with a small tolerance: 100.3 points at scale 2 give 201 pixels, while a product a hair above
// a whole number stays that number.
CGContextRef CGContextCreateTopLeft(CGSize size, bool opaque, CGFloat scale) {
    if (!(scale > 0)) scale = UIGraphicsMainScreenScale();
    if (!(size.width > 0) || !(size.height > 0)) return nullptr;
    auto w = std::size_t(std::ceil(size.width * scale - 1e-9)), h = std::size_t(std::ceil(size.height * scale - 1e-9));
    auto impl = newImpl(w, h);
    if (!impl) return nullptr;
    impl->noAlpha = opaque;
    if (opaque) fillOpaqueBlack(impl->surface);
    return std::make_shared<CGContext>(std::move(impl), CGContext::Kind::Image, scale);
}

// ---- the current-context stack ----

namespace {
// Each thread keeps its own stack of current contexts.
LANYU_THREAD_LOCALS_BEGIN
thread_local std::vector<CGContextRef> tlsStack;
LANYU_THREAD_LOCALS_END
CGFloat gScreenScale = 2.0;
}  // namespace

void UIGraphicsPushContext(const CGContextRef& ctx) {
    // A null context is not pushed.
    if (ctx) tlsStack.push_back(ctx);
}
void UIGraphicsPopContext() {
    // A pop never removes an image context or an empty placeholder; only UIGraphicsEndImageContext
    // takes those off.
    if (!tlsStack.empty() && tlsStack.back() && !tlsStack.back()->impl().imageContext) tlsStack.pop_back();
}
CGContextRef UIGraphicsGetCurrentContext() { return tlsStack.empty() ? nullptr : tlsStack.back(); }

void UIGraphicsBeginImageContextWithOptions(CGSize size, bool opaque, CGFloat scale) {
    auto ctx = CGContextCreateTopLeft(size, opaque, scale);
    // An invalid size still takes a place on the stack, as an empty one: drawing until the
    // matching end goes nowhere instead of into the context below.
    if (ctx) ctx->impl().imageContext = true;
    tlsStack.push_back(ctx);
}
// Uses a transparent context at scale 1.
void UIGraphicsBeginImageContext(CGSize size) { UIGraphicsBeginImageContextWithOptions(size, false, 1.0); }

std::shared_ptr<UIImage> UIGraphicsGetImageFromCurrentImageContext() {
    auto ctx = UIGraphicsGetCurrentContext();
    // Only an image context on top yields an image, made at that context's scale and upright.
    if (!ctx || !ctx->impl().imageContext) return nullptr;
    return UIImage::imageWithCGImage(ctx->createImage(), ctx->scale(), UIImageOrientationUp);
}
void UIGraphicsEndImageContext() {
    if (tlsStack.empty()) return;
    const auto& top = tlsStack.back();
    // The top entry is popped only when it is an image context or an empty placeholder, so a
    // context pushed above it makes this call do nothing.
    if (!top || top->impl().imageContext) tlsStack.pop_back();
}

// The scale defaults to 2.0 and is used when image contexts are created with no valid scale.
CGFloat UIGraphicsMainScreenScale() { return gScreenScale; }
void UIGraphicsSetMainScreenScale(CGFloat scale) {
    // A scale that is not positive, NaN included, is ignored.
    if (scale > 0) gScreenScale = scale;
}
