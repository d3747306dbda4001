/*
 * Each factory makes a fresh shared path and adds one shape to its CGPath with no transform (the
 * null argument), while the building methods forward their points to that same CGPath in call
 * order. fill, stroke and addClip each fetch the current context, return silently when there is
 * none, begin a new context path and add this path before painting or clipping. The even-odd flag
 * picks the rule for both fill and addClip. Only stroke saves and restores the graphics state, so
 * its width, cap and join last just for that call.
 */
#include "platform/graphics/UIBezierPath.h"

UIBezierPathPtr UIBezierPath::bezierPath() { return std::make_shared<UIBezierPath>(); }
UIBezierPathPtr UIBezierPath::bezierPathWithRect(CGRect r) {
    auto p = bezierPath();
    p->path_.addRect(nullptr, r);
    return p;
}
UIBezierPathPtr UIBezierPath::bezierPathWithOvalInRect(CGRect r) {
    auto p = bezierPath();
    p->path_.addEllipseInRect(nullptr, r);
    return p;
}
UIBezierPathPtr UIBezierPath::bezierPathWithRoundedRect(CGRect r, CGFloat cornerRadius) {
    auto p = bezierPath();
    // One radius is used for both axes, so corners are circular, not elliptical.
    p->path_.addRoundedRect(nullptr, r, cornerRadius, cornerRadius);
    return p;
}
UIBezierPathPtr UIBezierPath::bezierPathWithRoundedRect(CGRect r, unsigned byRoundingCorners, CGSize cornerRadii) {
    auto p = bezierPath();
    p->path_.addRoundedRectCorners(nullptr, r, byRoundingCorners, cornerRadii);
    return p;
}
UIBezierPathPtr UIBezierPath::bezierPathWithArcCenter(CGPoint center, CGFloat radius, CGFloat startAngle,
                                                      CGFloat endAngle, bool clockwise) {
    auto p = bezierPath();
    p->addArcWithCenter(center, radius, startAngle, endAngle, clockwise);
    return p;
}
UIBezierPathPtr UIBezierPath::bezierPathWithCGPath(const ::CGPath& path) {
    auto p = bezierPath();
    p->path_ = path;
    return p;
}

void UIBezierPath::moveToPoint(CGPoint p) { path_.moveToPoint(nullptr, p.x, p.y); }
void UIBezierPath::addLineToPoint(CGPoint p) { path_.addLineToPoint(nullptr, p.x, p.y); }
void UIBezierPath::addCurveToPoint(CGPoint end, CGPoint cp1, CGPoint cp2) {
    path_.addCurveToPoint(nullptr, cp1.x, cp1.y, cp2.x, cp2.y, end.x, end.y);
}
void UIBezierPath::addQuadCurveToPoint(CGPoint end, CGPoint cp) { path_.addQuadCurveToPoint(nullptr, cp.x, cp.y, end.x, end.y); }
void UIBezierPath::addArcWithCenter(CGPoint center, CGFloat radius, CGFloat startAngle, CGFloat endAngle, bool clockwise) {
    // On a y-down screen, clockwise is the direction of increasing angle.
    path_.addArc(nullptr, center.x, center.y, radius, startAngle, endAngle, !clockwise);
}
void UIBezierPath::closePath() { path_.closeSubpath(); }
void UIBezierPath::appendPath(const UIBezierPath& other) { path_.addPath(nullptr, other.path_); }
// Rebuilds the path by adding the old one through the transform, then replaces it. Only points
// already in the path move; segments added afterwards are not transformed.
void UIBezierPath::applyTransform(const CGAffineTransform& t) {
    ::CGPath moved;
    moved.addPath(&t, path_);
    path_ = moved;
}

namespace {
// Copies the path's own line width, cap and join into the context. Colour and dash are left alone,
// so the stroke uses whatever the context already has.
void applyStroke(CGContext& ctx, const UIBezierPath& p) {
    ctx.setLineWidth(p.lineWidth());
    ctx.setLineCap(p.lineCapStyle());
    ctx.setLineJoin(p.lineJoinStyle());
}
}  // namespace

void UIBezierPath::fill() {
    auto ctx = UIGraphicsGetCurrentContext();
    if (!ctx) return;
    // Starts a fresh context path so that only this path's shape is filled, not anything added to
    // the context earlier.
    ctx->beginPath();
    ctx->addPath(path_);
    if (evenOdd_) ctx->eoFillPath();
    else ctx->fillPath();
}
void UIBezierPath::stroke() {
    auto ctx = UIGraphicsGetCurrentContext();
    if (!ctx) return;
    // Without the save and restore, the width, cap and join set by applyStroke would stay in the
    // context for later drawing.
    ctx->saveGState();
    applyStroke(*ctx, *this);
    ctx->beginPath();
    ctx->addPath(path_);
    ctx->strokePath();
    ctx->restoreGState();
}
// No save or restore here, so the narrowed clip stays in effect for later drawing until the caller
// restores an earlier graphics state.
void UIBezierPath::addClip() {
    auto ctx = UIGraphicsGetCurrentContext();
    if (!ctx) return;
    ctx->beginPath();
    ctx->addPath(path_);
    if (evenOdd_) ctx->eoClip();
    else ctx->clip();
}
