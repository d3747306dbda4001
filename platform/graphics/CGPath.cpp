/*
 * Builds paths from element records and answers bounding-box and hit-test queries. Each public add
 * call transforms its points, then appends elements through push, keeping current_ and
 * subpathStart_ in step. These two fields are shared state: lines, curves and arcs start from
 * current_, and closeSubpath returns to subpathStart_. Circles, arcs and rounded corners are all
 * made of cubic Béziers. containsPoint flattens curves into chords and casts a ray towards +x.
 */
#include "platform/graphics/CGPath.h"

#include <algorithm>
#include <cmath>

namespace {
CGPoint apply(const CGAffineTransform* t, CGPoint p) { return t ? CGPointApplyAffineTransform(p, *t) : p; }
constexpr double kKappa = 0.5522847498307936;  // control distance of a quarter circle
}  // namespace

// Copies up to three points into the element; the slots a type doesn't use stay value-initialised,
// so a CloseSubpath carries three zero points.
void CGPath::push(CGPathElementType type, std::initializer_list<CGPoint> pts) {
    CGPathElement e{type, {}};
    int i = 0;
    for (auto p : pts) e.points[i++] = p;
    elements_.push_back(e);
}

// Moving starts a new subpath, so both the current point and the point closeSubpath returns to
// become p.
void CGPath::moveToPoint(const CGAffineTransform* t, CGFloat x, CGFloat y) {
    CGPoint p = apply(t, {x, y});
    push(CGPathElementType::MoveToPoint, {p});
    current_ = subpathStart_ = p;
}
void CGPath::addLineToPoint(const CGAffineTransform* t, CGFloat x, CGFloat y) {
    CGPoint p = apply(t, {x, y});
    // A line on an empty path becomes a move instead. The transform is passed as nullptr because p
    // is already transformed.
    if (elements_.empty()) { moveToPoint(nullptr, p.x, p.y); return; }
    push(CGPathElementType::AddLineToPoint, {p});
    current_ = p;
}
void CGPath::addQuadCurveToPoint(const CGAffineTransform* t, CGFloat cpx, CGFloat cpy, CGFloat x, CGFloat y) {
    CGPoint c = apply(t, {cpx, cpy}), p = apply(t, {x, y});
    // On an empty path the curve starts at its own first control point, which gets a move first.
    if (elements_.empty()) moveToPoint(nullptr, c.x, c.y);
    push(CGPathElementType::AddQuadCurveToPoint, {c, p});
    current_ = p;
}
void CGPath::addCurveToPoint(const CGAffineTransform* t, CGFloat cp1x, CGFloat cp1y, CGFloat cp2x, CGFloat cp2y,
                             CGFloat x, CGFloat y) {
    CGPoint c1 = apply(t, {cp1x, cp1y}), c2 = apply(t, {cp2x, cp2y}), p = apply(t, {x, y});
    if (elements_.empty()) moveToPoint(nullptr, c1.x, c1.y);
    push(CGPathElementType::AddCurveToPoint, {c1, c2, p});
    current_ = p;
}
void CGPath::closeSubpath() {
    // Closing an empty path, or closing twice, adds nothing, so repeated closes leave one element.
    if (elements_.empty() || elements_.back().type == CGPathElementType::CloseSubpath) return;
    push(CGPathElementType::CloseSubpath, {});
    current_ = subpathStart_;
}
void CGPath::addRect(const CGAffineTransform* t, CGRect r) {
    // Standardizing lets a negative width or height trace the same four corners.
    r = CGRectStandardize(r);
    moveToPoint(t, r.origin.x, r.origin.y);
    addLineToPoint(t, r.origin.x + r.size.width, r.origin.y);
    addLineToPoint(t, r.origin.x + r.size.width, r.origin.y + r.size.height);
    addLineToPoint(t, r.origin.x, r.origin.y + r.size.height);
    closeSubpath();
}
void CGPath::addEllipseInRect(const CGAffineTransform* t, CGRect r) {
    r = CGRectStandardize(r);
    // For the rect (0,0,100,50): cx 50, cy 25, rx 50, ry 25, so kx ≈ 27.6 and ky ≈ 13.8.
    double cx = CGRectGetMidX(r), cy = CGRectGetMidY(r), rx = r.size.width / 2, ry = r.size.height / 2;
    double kx = rx * kKappa, ky = ry * kKappa;
    // Starts at the rightmost point and goes first towards larger y, one cubic per quarter.
    moveToPoint(t, cx + rx, cy);
    addCurveToPoint(t, cx + rx, cy + ky, cx + kx, cy + ry, cx, cy + ry);
    addCurveToPoint(t, cx - kx, cy + ry, cx - rx, cy + ky, cx - rx, cy);
    addCurveToPoint(t, cx - rx, cy - ky, cx - kx, cy - ry, cx, cy - ry);
    addCurveToPoint(t, cx + kx, cy - ry, cx + rx, cy - ky, cx + rx, cy);
    closeSubpath();
}

void CGPath::addArc(const CGAffineTransform* t, CGFloat x, CGFloat y, CGFloat radius, CGFloat startAngle,
                    CGFloat endAngle, bool clockwise) {
    // This test rejects negative radii and also NaN, since every comparison with NaN is false.
    if (!(radius >= 0)) return;
    double sweep = endAngle - startAngle;
    const double twoPi = 2 * M_PI;
    // Counter-clockwise sweeps are made non-negative and clockwise ones non-positive, each capped
    // at one full turn. For example, 0 to −π/2 counter-clockwise becomes 3π/2, and 0 to π/2
    // clockwise becomes −3π/2. An equal start and end stays 0.
    if (!clockwise) {
        if (sweep < 0) sweep = std::fmod(sweep, twoPi) + twoPi;
        if (sweep > twoPi) sweep = twoPi;
    } else {
        if (sweep > 0) sweep = std::fmod(sweep, twoPi) - twoPi;
        if (sweep < -twoPi) sweep = -twoPi;
    }
    CGPoint start{x + radius * std::cos(startAngle), y + radius * std::sin(startAngle)};
    // The arc joins the path with a line unless a new subpath must begin.
    if (elements_.empty() || elements_.back().type == CGPathElementType::CloseSubpath)
        moveToPoint(t, start.x, start.y);
    else
        addLineToPoint(t, start.x, start.y);
    // Each segment spans at most a quarter turn. The 1e-9 keeps an exact π/2 from rounding up to
    // two segments, and a zero sweep still gets one degenerate segment.
    int segments = std::max(1, int(std::ceil(std::fabs(sweep) / (M_PI / 2) - 1e-9)));
    double step = sweep / segments;
    double a = startAngle;
    for (int i = 0; i < segments; ++i) {
        double b = a + step;
        // For a quarter turn k = 4/3·tan(π/8) ≈ 0.5523, the same as kKappa. A negative step makes
        // k negative, which flips the tangents for clockwise travel.
        double k = 4.0 / 3.0 * std::tan((b - a) / 4);
        CGPoint p0{x + radius * std::cos(a), y + radius * std::sin(a)};
        CGPoint p3{x + radius * std::cos(b), y + radius * std::sin(b)};
        // The control points lie along the circle's tangents, (−sin, cos), at the segment's two
        // ends.
        CGPoint c1{p0.x - k * radius * std::sin(a), p0.y + k * radius * std::cos(a)};
        CGPoint c2{p3.x + k * radius * std::sin(b), p3.y - k * radius * std::cos(b)};
        addCurveToPoint(t, c1.x, c1.y, c2.x, c2.y, p3.x, p3.y);
        a = b;
    }
}

void CGPath::addArcToPoint(const CGAffineTransform* t, CGFloat x1, CGFloat y1, CGFloat x2, CGFloat y2, CGFloat radius) {
    // Works in untransformed space: the current point is taken back through the inverse.
    CGPoint p0 = current_;
    if (t) p0 = CGPointApplyAffineTransform(p0, CGAffineTransformInvert(*t));
    // The current point is inverted first but used only when the path is not empty; an empty path
    // just moves to the corner.
    if (elements_.empty()) { moveToPoint(t, x1, y1); return; }
    double d0x = p0.x - x1, d0y = p0.y - y1, d2x = x2 - x1, d2y = y2 - y1;
    double l0 = std::hypot(d0x, d0y), l2 = std::hypot(d2x, d2y);
    double cross = d0x * d2y - d0y * d2x;
    // A zero-length leg, a non-positive radius or collinear legs leave no arc to fit, so only a
    // line to the corner is added.
    if (l0 == 0 || l2 == 0 || radius <= 0 || std::fabs(cross) < 1e-12) {
        addLineToPoint(t, x1, y1);
        return;
    }
    d0x /= l0; d0y /= l0; d2x /= l2; d2y /= l2;
    double cosA = d0x * d2x + d0y * d2y;
    double angle = std::acos(std::clamp(cosA, -1.0, 1.0));
    // dist is how far the two tangent points lie from the corner. For example, from (0,0) via
    // (10,0) to (10,10) with radius 2, the angle is π/2 and dist is 2, so t0 = (8,0) and t2 =
    // (10,2).
    double dist = radius / std::tan(angle / 2);
    CGPoint t0{x1 + d0x * dist, y1 + d0y * dist}, t2{x1 + d2x * dist, y1 + d2y * dist};
    // Centre along the bisector.
    double bx = d0x + d2x, by = d0y + d2y, bl = std::hypot(bx, by);
    double cd = radius / std::sin(angle / 2);
    // In the same example, the centre is 2√2 along (−1,1)/√2, which gives (8,2).
    CGPoint c{x1 + bx / bl * cd, y1 + by / bl * cd};
    double a0 = std::atan2(t0.y - c.y, t0.x - c.x), a2 = std::atan2(t2.y - c.y, t2.x - c.x);
    // Wrapping the sweep into [−π, π] takes the short way round, and its sign picks the direction.
    // In the example a0 = −π/2 and a2 = 0, so the sweep is π/2 and counter-clockwise. The arc
    // stops at t2, not at (x2, y2).
    double sweep = a2 - a0;
    while (sweep > M_PI) sweep -= 2 * M_PI;
    while (sweep < -M_PI) sweep += 2 * M_PI;
    addArc(t, c.x, c.y, radius, a0, a0 + sweep, sweep < 0);
}

void CGPath::addRoundedRect(const CGAffineTransform* t, CGRect r, CGFloat cw, CGFloat ch) {
    r = CGRectStandardize(r);
    cw = std::clamp(cw, 0.0, r.size.width / 2);
    ch = std::clamp(ch, 0.0, r.size.height / 2);
    // The mask 15 rounds all four corners.
    addRoundedRectCorners(t, r, 15, {cw, ch});
}

void CGPath::addRoundedRectCorners(const CGAffineTransform* t, CGRect r, unsigned corners, CGSize radii) {
    r = CGRectStandardize(r);
    // The radii are clamped again here so that direct callers get the same limits as
    // addRoundedRect's.
    double rx = std::clamp(radii.width, 0.0, r.size.width / 2), ry = std::clamp(radii.height, 0.0, r.size.height / 2);
    double x0 = r.origin.x, y0 = r.origin.y, x1 = x0 + r.size.width, y1 = y0 + r.size.height;
    // Each control point sits kKappa of the radius from the tangent point, so it is kx or ky short
    // of the corner.
    double kx = rx * (1 - kKappa), ky = ry * (1 - kKappa);
    bool tl = corners & 1, tr = corners & 2, bl = corners & 4, br = corners & 8;
    // Goes top edge, right, bottom, then left. With (0,0,100,40) and radii of 10, it moves to
    // (10,0), draws a line to (90,0), then curves to (100,10) through (≈95.5,0) and (100,≈4.5).
    moveToPoint(t, x0 + (tl ? rx : 0), y0);
    addLineToPoint(t, x1 - (tr ? rx : 0), y0);
    if (tr) addCurveToPoint(t, x1 - kx, y0, x1, y0 + ky, x1, y0 + ry);
    addLineToPoint(t, x1, y1 - (br ? ry : 0));
    if (br) addCurveToPoint(t, x1, y1 - ky, x1 - kx, y1, x1 - rx, y1);
    addLineToPoint(t, x0 + (bl ? rx : 0), y1);
    if (bl) addCurveToPoint(t, x0 + kx, y1, x0, y1 - ky, x0, y1 - ry);
    addLineToPoint(t, x0, y0 + (tl ? ry : 0));
    if (tl) addCurveToPoint(t, x0, y0 + ky, x0 + kx, y0, x0 + rx, y0);
    closeSubpath();
}

// Each element is replayed through the public calls, so t applies to every point and the
// empty-path and double-close rules apply again.
void CGPath::addPath(const CGAffineTransform* t, const CGPath& other) {
    for (const auto& e : other.elements_) {
        switch (e.type) {
            case CGPathElementType::MoveToPoint: moveToPoint(t, e.points[0].x, e.points[0].y); break;
            case CGPathElementType::AddLineToPoint: addLineToPoint(t, e.points[0].x, e.points[0].y); break;
            case CGPathElementType::AddQuadCurveToPoint:
                addQuadCurveToPoint(t, e.points[0].x, e.points[0].y, e.points[1].x, e.points[1].y);
                break;
            case CGPathElementType::AddCurveToPoint:
                addCurveToPoint(t, e.points[0].x, e.points[0].y, e.points[1].x, e.points[1].y, e.points[2].x,
                                e.points[2].y);
                break;
            case CGPathElementType::CloseSubpath: closeSubpath(); break;
        }
    }
}

CGRect CGPath::boundingBox() const {
    if (elements_.empty()) return CGRectZero;
    bool any = false;
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    for (const auto& e : elements_) {
        // Control points count too, so the box can be larger than the drawn curve.
        int n = e.type == CGPathElementType::CloseSubpath ? 0
                : e.type == CGPathElementType::AddCurveToPoint ? 3
                : e.type == CGPathElementType::AddQuadCurveToPoint ? 2 : 1;
        for (int i = 0; i < n; ++i) {
            const CGPoint& p = e.points[i];
            if (!any) { x1 = x2 = p.x; y1 = y2 = p.y; any = true; }
            x1 = std::min(x1, p.x); x2 = std::max(x2, p.x); y1 = std::min(y1, p.y); y2 = std::max(y2, p.y);
        }
    }
    return CGRectMake(x1, y1, x2 - x1, y2 - y1);
}

bool CGPath::containsPoint(CGPoint p, bool evenOdd) const {
    // Flatten curves into segments and count crossings / winding.
    int winding = 0, crossings = 0;
    CGPoint cur{}, start{};
    auto edge = [&](CGPoint a, CGPoint b) {
        // The half-open test counts a vertex on the ray's line only once and skips horizontal
        // edges, so b.y − a.y is never zero in the division.
        if ((a.y <= p.y) != (b.y <= p.y)) {
            double x = a.x + (p.y - a.y) * (b.x - a.x) / (b.y - a.y);
            if (x > p.x) {
                ++crossings;
                // Edges going towards larger y count +1 and the others −1. For example, point
                // (5,5) against edge (10,0)–(10,10) crosses at x = 10 > 5, so it adds +1.
                winding += b.y > a.y ? 1 : -1;
            }
        }
    };
    for (const auto& e : elements_) {
        switch (e.type) {
            case CGPathElementType::MoveToPoint:
                // A move first closes the previous subpath implicitly. Before the first element,
                // cur and start are both zero, so that edge adds nothing.
                edge(cur, start);
                cur = start = e.points[0];
                break;
            case CGPathElementType::AddLineToPoint: edge(cur, e.points[0]); cur = e.points[0]; break;
            case CGPathElementType::AddQuadCurveToPoint:
            case CGPathElementType::AddCurveToPoint: {
                bool quad = e.type == CGPathElementType::AddQuadCurveToPoint;
                // For a quadratic, c2 only fills the slot and is never read.
                CGPoint c1 = e.points[0], c2 = quad ? e.points[0] : e.points[1], end = quad ? e.points[1] : e.points[2];
                CGPoint prev = cur;
                for (int i = 1; i <= 16; ++i) {
                    double s = i / 16.0, u = 1 - s;
                    CGPoint q = quad ? CGPoint{u * u * cur.x + 2 * u * s * c1.x + s * s * end.x,
                                               u * u * cur.y + 2 * u * s * c1.y + s * s * end.y}
                                     : CGPoint{u * u * u * cur.x + 3 * u * u * s * c1.x + 3 * u * s * s * c2.x + s * s * s * end.x,
                                               u * u * u * cur.y + 3 * u * u * s * c1.y + 3 * u * s * s * c2.y + s * s * s * end.y};
                    edge(prev, q);
                    prev = q;
                }
                cur = end;
                break;
            }
            case CGPathElementType::CloseSubpath: edge(cur, start); cur = start; break;
        }
    }
    // This closes the last subpath. After an explicit close, cur already equals start, so the edge
    // adds nothing.
    edge(cur, start);
    return evenOdd ? (crossings % 2) == 1 : winding != 0;
}
