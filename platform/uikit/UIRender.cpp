/*
 * Renders a view tree into a CGContext by recursion. UIRenderViewInContext lays the view out and
 * shifts the context so the bounds origin lands at the context origin. drawView then paints each
 * view in a fixed order: shadow, mask and bounds clip, background, image content, drawRect,
 * border, view-less sublayers, and finally subviews through their transform to the superview.
 * Every level saves and restores graphics state, so clips and transforms stay local, and alpha is
 * multiplied down the tree so a parent's fade reaches every descendant. UIRenderViewToImage and
 * UIRenderViewToPNG wrap this in a bitmap context and a file.
 */
#include "platform/uikit/UIRender.h"

#include <algorithm>
#include <cmath>
#include <fstream>

#include "platform/graphics/CGPath.h"
#include "platform/uikit/UILabel.h"

namespace {
// Places an image of size s inside bounds b by content mode; an image with no positive size simply
// gets b. Example for b 100x50 and a 200x200 image: kx 0.5, ky 0.25, so aspect fit uses 0.25 and
// gives 50x50 at x+25, y+0, while aspect fill uses 0.5 and gives 100x100 at x+0, y-25, spilling
// past b.
CGRect imageRectForMode(UIViewContentMode mode, CGRect b, CGSize s) {
    if (s.width <= 0 || s.height <= 0) return b;
    switch (mode) {
    case UIViewContentModeScaleToFill:
    case UIViewContentModeRedraw:
        return b;
    case UIViewContentModeScaleAspectFit:
    case UIViewContentModeScaleAspectFill: {
        double kx = b.size.width / s.width, ky = b.size.height / s.height;
        double k = mode == UIViewContentModeScaleAspectFit ? std::min(kx, ky) : std::max(kx, ky);
        double w = s.width * k, h = s.height * k;
        return CGRectMake(b.origin.x + (b.size.width - w) / 2, b.origin.y + (b.size.height - h) / 2, w, h);
    }
    default: break;
    }
    // The other modes keep the image's natural size, centred by default; Center and any mode not
    // listed below stay centred on both axes, and the switch moves only the edges each mode names.
    double x = b.origin.x + (b.size.width - s.width) / 2, y = b.origin.y + (b.size.height - s.height) / 2;
    switch (mode) {
    case UIViewContentModeTop: y = b.origin.y; break;
    case UIViewContentModeBottom: y = CGRectGetMaxY(b) - s.height; break;
    case UIViewContentModeLeft: x = b.origin.x; break;
    case UIViewContentModeRight: x = CGRectGetMaxX(b) - s.width; break;
    case UIViewContentModeTopLeft: x = b.origin.x; y = b.origin.y; break;
    case UIViewContentModeTopRight: x = CGRectGetMaxX(b) - s.width; y = b.origin.y; break;
    case UIViewContentModeBottomLeft: x = b.origin.x; y = CGRectGetMaxY(b) - s.height; break;
    case UIViewContentModeBottomRight: x = CGRectGetMaxX(b) - s.width; y = CGRectGetMaxY(b) - s.height; break;
    default: break;
    }
    return CGRectMake(x, y, s.width, s.height);
}

void addRoundedRect(const CGContextRef& ctx, CGRect r, CGFloat radius) {
    // The radius is capped at half the shorter side so opposite arcs never cross: a 40x20 rect
    // asked for radius 15 uses 10.
    radius = std::min({radius, r.size.width / 2, r.size.height / 2});
    CGFloat x0 = r.origin.x, y0 = r.origin.y, x1 = CGRectGetMaxX(r), y1 = CGRectGetMaxY(r);
    ctx->beginPath();
    // Starting just right of the top-left corner lets each addArcToPoint draw a straight edge and
    // round the next corner, with the fourth arc returning to the start.
    ctx->moveToPoint(x0 + radius, y0);
    ctx->addArcToPoint(x1, y0, x1, y1, radius);
    ctx->addArcToPoint(x1, y1, x0, y1, radius);
    ctx->addArcToPoint(x0, y1, x0, y0, radius);
    ctx->addArcToPoint(x0, y0, x1, y0, radius);
    ctx->closePath();
}

// Clips to a layer's mask (in the masked layer's bounds space): a shape layer's path where it
// has one, else the mask's frame.
void clipToMask(const std::shared_ptr<CALayer>& mask, const CGContextRef& ctx) {
    if (!mask) return;
    auto shape = std::dynamic_pointer_cast<CAShapeLayer>(mask);
    if (shape && shape->path()) {
        CGRect f = mask->frame();
        // The mask's path is in its own coordinates, so it is added while the CTM is offset by the
        // mask's frame origin; the offset is removed again before clipping so drawing after this
        // is not shifted.
        ctx->translateCTM(f.origin.x, f.origin.y);
        ctx->beginPath();
        ctx->addPath(*shape->path());
        ctx->translateCTM(-f.origin.x, -f.origin.y);
        // The shape layer's fill rule picks even-odd or nonzero clipping.
        if (shape->evenOddFill()) ctx->eoClip();
        else ctx->clip();
    } else {
        ctx->clipToRect(mask->frame());
    }
}

// A layer that belongs to no view, with its own sublayers, in its superlayer's bounds space.
void drawFreeLayer(const std::shared_ptr<CALayer>& layer, const CGContextRef& ctx, double parentAlpha) {
    // A hidden or null layer draws nothing, and the whole sublayer tree under it is skipped too.
    if (!layer || layer->isHidden()) return;
    double alpha = parentAlpha * layer->opacity();
    if (alpha <= 0.001) return;
    CGRect b = layer->bounds();
    CGPoint pos = layer->position(), anchor = layer->anchorPoint();
    ctx->saveGState();
    // The position places the anchor point, the affine transform turns and scales about it, and
    // the last translation puts the bounds' top-left corner at the origin. Example: bounds 100x40,
    // anchor (0.5, 0.5), position (200, 100), identity transform: the layer draws from (150, 80).
    ctx->translateCTM(pos.x, pos.y);
    ctx->concatCTM(layer->affineTransform());
    ctx->translateCTM(-anchor.x * b.size.width, -anchor.y * b.size.height);
    CGFloat radius = layer->cornerRadius();
    // The mask clip comes before the bounds clip and the two intersect.
    clipToMask(layer->mask(), ctx);
    if (layer->masksToBounds()) {
        if (radius > 0) { addRoundedRect(ctx, b, radius); ctx->clip(); }
        else ctx->clipToRect(b);
    }
    ctx->setAlpha(alpha);
    if (auto bg = layer->backgroundColor(); bg && bg->alpha() > 0) {
        ctx->setFillColorWithColor(bg);
        if (radius > 0) { addRoundedRect(ctx, b, radius); ctx->fillPath(); }
        else ctx->fillRect(b);
    }
    if (auto img = layer->contents()) img->drawInContext(ctx, b, kCGBlendModeNormal, 1);
    layer->renderContent(ctx);
    // The alpha is set again after the layer's own content so the border is stroked at this
    // layer's alpha, whatever state renderContent leaves.
    ctx->setAlpha(alpha);
    if (layer->borderWidth() > 0) {
        ctx->setStrokeColorWithColor(layer->borderColor() ? layer->borderColor() : UIColor::blackColor());
        ctx->setLineWidth(layer->borderWidth());
        // The stroke runs along a rect inset by half the line width so it lies wholly inside the
        // bounds: a 2-point border on 100x40 strokes a 98x38 rect offset by 1.
        CGRect br = CGRectInset(b, layer->borderWidth() / 2, layer->borderWidth() / 2);
        if (radius > 0) { addRoundedRect(ctx, br, radius); ctx->strokePath(); }
        else ctx->strokeRect(br);
    }
    // Sublayers draw in order inside this layer's clip and inherit its combined alpha.
    for (auto& sl : layer->sublayers()) drawFreeLayer(sl, ctx, alpha);
    ctx->restoreGState();
}

void drawView(const std::shared_ptr<UIView>& view, const CGContextRef& ctx, double parentAlpha) {
    if (!view || view->isHidden()) return;
    double alpha = parentAlpha * view->alpha();
    // An alpha at or below 0.001 counts as invisible, and the view's whole subtree is skipped.
    if (alpha <= 0.001) return;
    auto layer = view->layer();
    CGRect b = view->bounds();
    ctx->saveGState();
    CGFloat radius = layer->cornerRadius();
    // Shadow and background.
    auto bg = view->backgroundColor();
    // The shadow is cast by filling the view's shape before any clip, so it can fall outside the
    // bounds. Its colour's alpha is scaled by shadowOpacity: black at alpha 1 with opacity 0.5
    // gives 0.5. A view with no background fills with white at alpha 0.01 so it still casts a
    // shadow.
    if (layer->shadowOpacity() > 0 && layer->shadowColor()) {
        auto sc = layer->shadowColor()->colorWithAlphaComponent(layer->shadowColor()->alpha() * layer->shadowOpacity());
        // Its own save and restore keep the shadow setting off the background, content and border
        // drawn after it.
        ctx->saveGState();
        ctx->setShadowWithColor(layer->shadowOffset(), layer->shadowRadius(), sc);
        ctx->setAlpha(alpha);
        ctx->setFillColorWithColor(bg ? bg : UIColor::colorWithWhite(0, 0.01));
        // shadowPath here is an optional rect; without one the bounds cast the shadow.
        CGRect sr = layer->shadowPath().value_or(b);
        if (radius > 0) { addRoundedRect(ctx, sr, radius); ctx->fillPath(); }
        else ctx->fillRect(sr);
        ctx->restoreGState();
    }
    clipToMask(layer->mask(), ctx);
    if (view->clipsToBounds()) {
        if (radius > 0) { addRoundedRect(ctx, b, radius); ctx->clip(); }
        else ctx->clipToRect(b);
    }
    ctx->setAlpha(alpha);
    if (bg && bg->alpha() > 0) {
        ctx->setFillColorWithColor(bg);
        if (radius > 0) { addRoundedRect(ctx, b, radius); ctx->fillPath(); }
        else ctx->fillRect(b);
    }
    // Content.
    if (auto iv = std::dynamic_pointer_cast<UIImageView>(view)) {
        if (auto img = iv->displayedImage()) {
            CGRect r = imageRectForMode(view->contentMode(), b, img->size());
            img->drawInContext(ctx, r, kCGBlendModeNormal, 1);
        }
    }
    // drawRect runs in its own saved state with ctx pushed as the current context, so
    // UIGraphicsGetCurrentContext inside it returns this context; anything it changes is undone
    // before the border, and the alpha is set again after.
    ctx->saveGState();
    UIGraphicsPushContext(ctx);
    view->drawRect(b);
    UIGraphicsPopContext();
    ctx->restoreGState();
    ctx->setAlpha(alpha);
    // Border.
    if (layer->borderWidth() > 0) {
        ctx->setStrokeColorWithColor(layer->borderColor() ? layer->borderColor() : UIColor::blackColor());
        ctx->setLineWidth(layer->borderWidth());
        CGRect br = CGRectInset(b, layer->borderWidth() / 2, layer->borderWidth() / 2);
        if (radius > 0) { addRoundedRect(ctx, br, radius); ctx->strokePath(); }
        else ctx->strokeRect(br);
    }
    // Sublayers that belong to no view, in their order.
    for (auto& sl : layer->sublayers()) drawFreeLayer(sl, ctx, alpha);
    for (auto& sub : view->subviews()) {
        ctx->saveGState();
        // Each subview's transform to its superview is applied inside its own save and restore, so
        // siblings do not inherit each other's transforms.
        ctx->concatCTM(sub->toSuperviewTransform());
        drawView(sub, ctx, alpha);
        ctx->restoreGState();
    }
    ctx->restoreGState();
}
}  // namespace

void UIRenderViewInContext(const std::shared_ptr<UIView>& view, const CGContextRef& ctx) {
    if (!view || !ctx) return;
    // Layout runs first so frames are current before anything is drawn.
    view->layoutIfNeeded();
    ctx->saveGState();
    CGRect b = view->bounds();
    // Shifting by the negative bounds origin makes scrolled content land at the top: a scroll view
    // with bounds origin (0, 300) draws its content's y 300 at the context's top edge.
    ctx->translateCTM(-b.origin.x, -b.origin.y);
    drawView(view, ctx, 1.0);
    ctx->restoreGState();
}

std::shared_ptr<UIImage> UIRenderViewToImage(const std::shared_ptr<UIView>& view, CGFloat scale) {
    if (!view) return nullptr;
    // A scale of zero or below means the main screen's scale.
    if (scale <= 0) scale = UIGraphicsMainScreenScale();
    CGSize size = view->bounds().size;
    // A view with an empty bounds size gives no image, as does failure to make the bitmap context
    // or its image.
    if (size.width <= 0 || size.height <= 0) return nullptr;
    auto ctx = CGContextCreateTopLeft(size, false, scale);
    if (!ctx) return nullptr;
    UIRenderViewInContext(view, ctx);
    auto img = CGBitmapContextCreateImage(ctx);
    if (!img) return nullptr;
    return UIImage::imageWithCGImage(img, scale);
}

// Returns false when no PNG data comes back, when the file cannot be opened, or when the write
// fails; an existing file is truncated first.
bool UIRenderViewToPNG(const std::shared_ptr<UIView>& view, const std::string& path, CGFloat scale) {
    auto img = UIRenderViewToImage(view, scale);
    auto png = UIImagePNGRepresentation(img);
    if (!png) return false;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(reinterpret_cast<const char*>(png->data()), std::streamsize(png->size()));
    // The stream's state after the write reports whether all bytes went out.
    return bool(out);
}
