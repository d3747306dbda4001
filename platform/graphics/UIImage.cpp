/*
 * Builds UIImage objects from pixels, image files and named bundle resources, works out their size
 * in points, makes cap-inset copies and draws them. imageNamed goes from the resource folder to a
 * cache key, then to a list of candidate paths, then to a deferred PNG or an eager decode, and
 * finally stores the result in a process-wide cache. gNamedMutex guards both the cache and the
 * override folder. Every drawing path ends in drawOriented, which turns the orientation into a
 * transform. Upright images with caps are first cut into a three-by-three grid of parts.
 */
#include "platform/graphics/UIImage.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>

#include "platform/foundation/NSBundle.h"

namespace {
// Guards both gNamed and gResourcePath; resourcePath lets go of it before asking the main bundle.
std::mutex gNamedMutex;
// Allocated and never deleted, so the cache and the images it holds are never destroyed during
// static teardown.
std::map<std::string, UIImagePtr>& gNamed = *new std::map<std::string, UIImagePtr>;
// Empty means no override: resourcePath then falls back to the main bundle.
std::string& gResourcePath = *new std::string;

// Gives false only when the file cannot be opened; an empty file gives true with empty bytes.
bool readFile(const std::string& path, Bytes& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

bool endsWith(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Splits "dir/name@2x.png" into base "dir/name@2x" and extension "png" (empty when none).
void splitExtension(const std::string& name, std::string& base, std::string& ext) {
    auto slash = name.find_last_of('/');
    auto dot = name.find_last_of('.');
    // A dot before the last slash belongs to a directory, and a dot at index 0 is taken as part of
    // the name: "a.b/c" gives base "a.b/c" with no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot == 0) {
        base = name;
        ext.clear();
    } else {
        base = name.substr(0, dot);
        ext = name.substr(dot + 1);
    }
}
}  // namespace

// A scale of zero or less becomes 1, so size() never divides by zero.
UIImage::UIImage(CGImageRef image, CGFloat scale, UIImageOrientation orientation)
    : image_(std::move(image)), scale_(scale > 0 ? scale : 1), orientation_(orientation) {}

UIImagePtr UIImage::imageWithCGImage(const CGImageRef& image, CGFloat scale, UIImageOrientation orientation) {
    // Decode failures reach callers here: empty pixels give a nil image.
    if (!image) return nullptr;
    return std::make_shared<UIImage>(image, scale, orientation);
}

UIImagePtr UIImage::imageWithCGImage(const CGImageRef& pixels, CGFloat scale, UIImageOrientation orientation,
                                     CGSize fullPixelSize) {
    auto image = imageWithCGImage(pixels, scale, orientation);
    // Applied only when a full size is given and differs from the pixels. Example: a 4000x3000
    // file decoded to 1000x750 at scale 2 gets fullSize 2000x1500 points and scale 2*1000/4000 =
    // 0.5, and 1000/0.5 = 2000 agrees.
    if (image && fullPixelSize.width > 0 && fullPixelSize.height > 0 &&
        (fullPixelSize.width != CGFloat(pixels->width()) || fullPixelSize.height != CGFloat(pixels->height()))) {
        image->fullPixels_ = fullPixelSize;
        image->fullSize_ = CGSizeMake(fullPixelSize.width / image->scale_, fullPixelSize.height / image->scale_);
        // Must come after the fullSize line, which divides by the scale as it was given.
        image->scale_ *= CGFloat(pixels->width()) / fullPixelSize.width;
    }
    return image;
}

UIImagePtr UIImage::imageWithData(const Bytes& data, CGFloat scale, CGSize largestShown) {
    CGSize full;
    auto pixels = CGImageDecode(data.data(), data.size(), largestShown, &full);
    return imageWithCGImage(pixels, scale, UIImageOrientationUp, full);
}

CGSize UIImage::fullPixelSize() const {
    if (fullPixels_.width > 0) return fullPixels_;
    return CGSizeMake(CGFloat(image_->width()), CGFloat(image_->height()));
}

UIImagePtr UIImage::imageWithContentsOfFile(const std::string& path) {
    Bytes data;
    if (path.empty() || !readFile(path, data)) return nullptr;
    std::string base, ext;
    splitExtension(path, base, ext);
    return imageWithData(data, endsWith(base, "@2x") ? 2.0 : 1.0);
}

void UIImage::setResourcePath(const std::string& path) {
    std::lock_guard<std::mutex> lock(gNamedMutex);
    gResourcePath = path;
    // Switching folders also empties the cache, since entries of the old folder could never be hit
    // again.
    gNamed.clear();
}

std::string UIImage::resourcePath() {
    {
        std::lock_guard<std::mutex> lock(gNamedMutex);
        // The path is copied out under the lock; the bundle is asked outside it.
        if (!gResourcePath.empty()) return gResourcePath;
    }
    return NSBundle::mainBundle()->resourcePath();
}

void UIImage::clearNamedCache() {
    std::lock_guard<std::mutex> lock(gNamedMutex);
    gNamed.clear();
}

std::string UIImage::nameLoadedUnder(const UIImage* image) {
    if (!image) return "";
    // Keys are folder + "\n" + name. The map is ordered, so all entries of the current folder sit
    // together from lower_bound on, and the loop stops at the first key without the prefix.
    std::string prefix = resourcePath() + "\n";
    std::lock_guard<std::mutex> lock(gNamedMutex);
    for (auto it = gNamed.lower_bound(prefix); it != gNamed.end() && it->first.compare(0, prefix.size(), prefix) == 0; ++it)
        if (it->second.get() == image) return it->first.substr(prefix.size());
    return "";
}

UIImagePtr UIImage::imageNamed(const std::string& name) {
    if (name.empty()) return nullptr;
    std::string dir = resourcePath();
    std::string key = dir + "\n" + name;  // a bundle moved elsewhere (tests) does not see old entries
    {
        std::lock_guard<std::mutex> lock(gNamedMutex);
        auto it = gNamed.find(key);
        // A hit returns the very same shared object, so every caller of one name shares it.
        if (it != gNamed.end()) return it->second;
    }
    std::string base, ext;
    splitExtension(name, base, ext);
    // Without an extension, png is tried before jpg; with one, only that extension is tried.
    std::vector<std::string> exts = ext.empty() ? std::vector<std::string>{"png", "jpg"} : std::vector<std::string>{ext};
    // The bundle's PNG pictures are decoded when first drawn: many never are (the pressed and
    // selected states of buttons, placeholders that the cached pictures cover at once).
    auto picture = [](const std::string& path, CGFloat scale) -> UIImagePtr {
        auto data = std::make_shared<Bytes>();
        if (!readFile(path, *data)) return nullptr;
        // When the deferred path yields nothing, the bytes are decoded at once.
        if (auto deferred = CGImage::createDeferredPNG(data)) return imageWithCGImage(deferred, scale);
        return imageWithData(*data, scale);
    };
    UIImagePtr found;
    for (const auto& e : exts) {
        if (UIGraphicsMainScreenScale() >= 2 && !endsWith(base, "@2x") && (found = picture(dir + "/" + base + "@2x." + e, 2.0)))
            break;
        if ((found = picture(dir + "/" + base + "." + e, endsWith(base, "@2x") ? 2.0 : 1.0))) break;
    }
    // Misses are not cached, so an absent name is looked for on disk on every call.
    if (found) {
        std::lock_guard<std::mutex> lock(gNamedMutex);
        gNamed[key] = found;
    }
    return found;
}

CGSize UIImage::size() const {
    double w = double(image_->width()) / scale_, h = double(image_->height()) / scale_;
    // A picture decoded smaller takes its size from the whole file instead of from its pixels.
    if (fullSize_.width > 0) w = fullSize_.width, h = fullSize_.height;
    switch (orientation_) {
        case UIImageOrientationLeft: case UIImageOrientationRight:
        case UIImageOrientationLeftMirrored: case UIImageOrientationRightMirrored:
            return {h, w};
        default:
            return {w, h};
    }
}

UIImagePtr UIImage::copy() const {
    // Copies every field, so the cap methods can change the copy's caps and leave this image as it
    // was.
    auto copy = std::make_shared<UIImage>(image_, scale_, orientation_);
    copy->fullPixels_ = fullPixels_;
    copy->fullSize_ = fullSize_;
    copy->hasCaps_ = hasCaps_;
    copy->leftCap_ = leftCap_;
    copy->topCap_ = topCap_;
    copy->capInsets_ = capInsets_;
    copy->resizingMode_ = resizingMode_;
    return copy;
}

UIImagePtr UIImage::stretchableImageWithLeftCapWidth(int leftCapWidth, int topCapHeight) const {
    auto copy = this->copy();
    CGSize s = size();
    int left = std::max(0, leftCapWidth), top = std::max(0, topCapHeight);
    copy->hasCaps_ = left > 0 || top > 0;
    copy->leftCap_ = left;
    copy->topCap_ = top;
    // Example: for a 21x11 image with caps 10 and 5, right = 21-10-1 = 10 and bottom = 11-5-1 = 5.
    // This leaves a one-point middle that stretches. Negative caps are clamped to 0, and a zero
    // cap keeps the opposite side at 0.
    double right = left > 0 ? std::max(0.0, s.width - left - 1) : 0;
    double bottom = top > 0 ? std::max(0.0, s.height - top - 1) : 0;
    copy->capInsets_ = UIEdgeInsetsMake(top, left, bottom, right);
    copy->resizingMode_ = UIImageResizingModeStretch;
    return copy;
}

UIImagePtr UIImage::resizableImageWithCapInsets(UIEdgeInsets capInsets, UIImageResizingMode mode) const {
    auto copy = this->copy();
    copy->hasCaps_ = true;
    copy->capInsets_ = capInsets;
    // The insets are truncated to whole numbers for the legacy getters.
    copy->leftCap_ = int(capInsets.left);
    copy->topCap_ = int(capInsets.top);
    copy->resizingMode_ = mode;
    return copy;
}

namespace {
// Draws `image` upright (top row at the top) into r of a y-down user space, with the orientation.
void drawOriented(CGContext& ctx, const CGImageRef& image, UIImageOrientation o, CGRect r) {
    double w = double(image->width()), h = double(image->height());
    bool swap = o == UIImageOrientationLeft || o == UIImageOrientationRight || o == UIImageOrientationLeftMirrored ||
                o == UIImageOrientationRightMirrored;
    // W and H are the upright size in pixels, with width and height swapped for the Left and Right
    // orientations.
    double W = swap ? h : w, H = swap ? w : h;
    CGAffineTransform t;
    switch (o) {
        case UIImageOrientationDown: case UIImageOrientationDownMirrored: t = {-1, 0, 0, -1, w, h}; break;
        // Maps (x, y) to (y, w - x), which turns a w-wide picture into one w tall. Right maps (x,
        // y) to (h - y, x).
        case UIImageOrientationLeft: case UIImageOrientationLeftMirrored: t = {0, -1, 1, 0, 0, w}; break;
        case UIImageOrientationRight: case UIImageOrientationRightMirrored: t = {0, 1, -1, 0, h, 0}; break;
        default: t = CGAffineTransformIdentity;
    }
    // Relies on the enum order: values 4 to 7 are exactly the mirrored ones. The mirror is applied
    // after the rotation, as x goes to W - x.
    if (o >= UIImageOrientationUpMirrored) t = CGAffineTransformConcat(t, {-1, 0, 0, 1, W, 0});
    ctx.saveGState();
    ctx.translateCTM(r.origin.x, r.origin.y);
    // Scales so that W by H pixel units fill r.
    ctx.scaleCTM(r.size.width / W, r.size.height / H);
    ctx.concatCTM(t);
    // Flips the picture, because drawImage puts the first row at the bottom of its rect.
    ctx.translateCTM(0, h);
    ctx.scaleCTM(1, -1);
    ctx.drawImage(CGRectMake(0, 0, w, h), image);
    ctx.restoreGState();
}
}  // namespace

void UIImage::drawInContext(const CGContextRef& ctx, CGRect rect, CGBlendMode blendMode, CGFloat alpha) const {
    if (!ctx || !image_) return;
    rect = CGRectStandardize(rect);
    if (rect.size.width <= 0 || rect.size.height <= 0) return;
    ctx->saveGState();
    ctx->setBlendMode(blendMode);
    ctx->setAlpha(alpha);
    CGSize s = size();
    UIEdgeInsets c = capInsets_;
    // Caps take effect only on upright images; any other orientation is drawn whole and stretched.
    if (!hasCaps_ || (c.left <= 0 && c.right <= 0 && c.top <= 0 && c.bottom <= 0) ||
        orientation_ != UIImageOrientationUp) {
        drawOriented(*ctx, image_, orientation_, rect);
        ctx->restoreGState();
        return;
    }
    // Nine parts: corners keep their size (shrunk in proportion when the target is too small),
    // edges stretch along one axis, the centre along both.
    double sl = std::clamp(c.left, 0.0, s.width), sr = std::clamp(c.right, 0.0, s.width - sl);
    double st = std::clamp(c.top, 0.0, s.height), sb = std::clamp(c.bottom, 0.0, s.height - st);
    double dl = sl, dr = sr, dt = st, db = sb;
    // Example: caps of 8 and 8 drawn 10 wide give k = 0.625 and corners 5 wide. The middle column
    // is then 0 wide and is skipped below.
    if (dl + dr > rect.size.width) { double k = rect.size.width / (dl + dr); dl *= k; dr *= k; }
    if (dt + db > rect.size.height) { double k = rect.size.height / (dt + db); dt *= k; db *= k; }
    // The grid lines in source points and in target coordinates. Part (i, j) spans from index i to
    // i+1 across and from j to j+1 down.
    double sx[4] = {0, sl, s.width - sr, s.width}, sy[4] = {0, st, s.height - sb, s.height};
    double dx[4] = {rect.origin.x, rect.origin.x + dl, rect.origin.x + rect.size.width - dr, rect.origin.x + rect.size.width};
    double dy[4] = {rect.origin.y, rect.origin.y + dt, rect.origin.y + rect.size.height - db, rect.origin.y + rect.size.height};
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) {
            double srcW = sx[i + 1] - sx[i], srcH = sy[j + 1] - sy[j];
            double dstW = dx[i + 1] - dx[i], dstH = dy[j + 1] - dy[j];
            if (srcW <= 0 || srcH <= 0 || dstW <= 0 || dstH <= 0) continue;
            auto part = CGImageCreateWithImageInRect(
                image_, CGRectMake(sx[i] * scale_, sy[j] * scale_, srcW * scale_, srcH * scale_));
            if (part) drawOriented(*ctx, part, UIImageOrientationUp, CGRectMake(dx[i], dy[j], dstW, dstH));
        }
    ctx->restoreGState();
}

// Without a current context, drawInContext returns at once.
void UIImage::drawInRect(CGRect rect) const { drawInContext(UIGraphicsGetCurrentContext(), rect); }
void UIImage::drawInRect(CGRect rect, CGBlendMode blendMode, CGFloat alpha) const {
    drawInContext(UIGraphicsGetCurrentContext(), rect, blendMode, alpha);
}
void UIImage::drawAtPoint(CGPoint point) const {
    CGSize s = size();
    drawInRect(CGRectMake(point.x, point.y, s.width, s.height));
}
void UIImage::drawAtPoint(CGPoint point, CGBlendMode blendMode, CGFloat alpha) const {
    CGSize s = size();
    drawInRect(CGRectMake(point.x, point.y, s.width, s.height), blendMode, alpha);
}
void UIImage::drawAsPatternInRect(CGRect rect) const {
    auto ctx = UIGraphicsGetCurrentContext();
    if (!ctx || !image_) return;
    CGSize s = size();
    ctx->saveGState();
    ctx->clipToRect(rect);
    // Tiles start at the rect's origin; the clip cuts the last row and column of tiles.
    for (double y = rect.origin.y; y < rect.origin.y + rect.size.height; y += s.height)
        for (double x = rect.origin.x; x < rect.origin.x + rect.size.width; x += s.width)
            drawOriented(*ctx, image_, orientation_, CGRectMake(x, y, s.width, s.height));
    ctx->restoreGState();
}

bool UIImage::isEqual(const UIImage& other) const {
    if (this == &other) return true;
    // Full size, leftCap_, topCap_ and resizing mode are not compared.
    return image_ == other.image_ && scale_ == other.scale_ && orientation_ == other.orientation_ &&
           hasCaps_ == other.hasCaps_ && capInsets_ == other.capInsets_;
}

std::string UIImage::description() const {
    char buf[96];
    CGSize s = size();
    // snprintf truncates to the buffer, so a long address cannot overrun it.
    std::snprintf(buf, sizeof buf, "<UIImage: %p> {%g, %g}", static_cast<const void*>(this), s.width, s.height);
    return buf;
}

std::optional<Bytes> UIImagePNGRepresentation(const UIImagePtr& image) {
    if (!image) return std::nullopt;
    // The caps and the full size of a picture decoded smaller are not part of the encoding either.
    return CGImageEncodePNG(image->CGImage());
}
std::optional<Bytes> UIImageJPEGRepresentation(const UIImagePtr& image, CGFloat compressionQuality) {
    if (!image) return std::nullopt;
    return CGImageEncodeJPEG(image->CGImage(), compressionQuality);
}
