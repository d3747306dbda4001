/*
 * Plain value types for points, sizes, rectangles, edge insets and affine transforms, with free
 * functions that build, measure, combine and transform them. Rectangle accessors go through
 * CGRectStandardize, so a negative width or height is read as the same area seen from its other
 * edge. Transforms are row-vector matrices that a point multiplies from the left, and the
 * Translate/Scale/Rotate helpers put their new step before the given transform. Three functions,
 * declared last, print these values as brace-delimited text.
 */
#pragma once
// Geometry: points, sizes, rectangles (origin top-left in view space) and affine transforms.
#include <algorithm>
#include <cmath>
#include <string>

using CGFloat = double;

struct CGPoint {
    CGFloat x = 0, y = 0;
    bool operator==(const CGPoint&) const = default;
};
struct CGSize {
    CGFloat width = 0, height = 0;
    bool operator==(const CGSize&) const = default;
};
struct CGRect {
    CGPoint origin;
    CGSize size;
    bool operator==(const CGRect&) const = default;
};
struct UIEdgeInsets {
    CGFloat top = 0, left = 0, bottom = 0, right = 0;
    bool operator==(const UIEdgeInsets&) const = default;
};

inline CGPoint CGPointMake(CGFloat x, CGFloat y) { return {x, y}; }
inline CGSize CGSizeMake(CGFloat w, CGFloat h) { return {w, h}; }
inline CGRect CGRectMake(CGFloat x, CGFloat y, CGFloat w, CGFloat h) { return {{x, y}, {w, h}}; }
inline UIEdgeInsets UIEdgeInsetsMake(CGFloat t, CGFloat l, CGFloat b, CGFloat r) { return {t, l, b, r}; }
inline constexpr CGPoint CGPointZero{};
inline constexpr CGSize CGSizeZero{};
inline constexpr CGRect CGRectZero{};

// A negative side moves the origin to the far edge, then flips its sign: {10, 0, -4, 5} becomes
// {6, 0, 4, 5}.
inline CGRect CGRectStandardize(CGRect r) {
    if (r.size.width < 0) { r.origin.x += r.size.width; r.size.width = -r.size.width; }
    if (r.size.height < 0) { r.origin.y += r.size.height; r.size.height = -r.size.height; }
    return r;
}
inline CGFloat CGRectGetMinX(CGRect r) { return CGRectStandardize(r).origin.x; }
inline CGFloat CGRectGetMinY(CGRect r) { return CGRectStandardize(r).origin.y; }
inline CGFloat CGRectGetWidth(CGRect r) { return std::fabs(r.size.width); }
inline CGFloat CGRectGetHeight(CGRect r) { return std::fabs(r.size.height); }
inline CGFloat CGRectGetMaxX(CGRect r) { return CGRectGetMinX(r) + CGRectGetWidth(r); }
inline CGFloat CGRectGetMaxY(CGRect r) { return CGRectGetMinY(r) + CGRectGetHeight(r); }
inline CGFloat CGRectGetMidX(CGRect r) { return CGRectGetMinX(r) + CGRectGetWidth(r) / 2; }
inline CGFloat CGRectGetMidY(CGRect r) { return CGRectGetMinY(r) + CGRectGetHeight(r) / 2; }
// Only an exact zero side counts, so a rectangle with a negative width is not empty here.
inline bool CGRectIsEmpty(CGRect r) { return r.size.width == 0 || r.size.height == 0; }
// Half-open test: min edges are inside and max edges outside, so {0, 0, 10, 10} does not contain x
// = 10, and a zero-sized rectangle contains nothing.
inline bool CGRectContainsPoint(CGRect r, CGPoint p) {
    return p.x >= CGRectGetMinX(r) && p.x < CGRectGetMaxX(r) && p.y >= CGRectGetMinY(r) && p.y < CGRectGetMaxY(r);
}
// Strict comparisons mean rectangles that only touch do not intersect: {0, 0, 10, 10} and {10, 0,
// 5, 5} fail on 10 < 10.
inline bool CGRectIntersectsRect(CGRect a, CGRect b) {
    return CGRectGetMinX(a) < CGRectGetMaxX(b) && CGRectGetMinX(b) < CGRectGetMaxX(a) &&
           CGRectGetMinY(a) < CGRectGetMaxY(b) && CGRectGetMinY(b) < CGRectGetMaxY(a);
}
// With no overlap the result is CGRectZero; {0, 0, 10, 10} with {5, 5, 10, 10} gives {5, 5, 5, 5}.
inline CGRect CGRectIntersection(CGRect a, CGRect b) {
    if (!CGRectIntersectsRect(a, b)) return CGRectZero;
    CGFloat x1 = std::max(CGRectGetMinX(a), CGRectGetMinX(b)), y1 = std::max(CGRectGetMinY(a), CGRectGetMinY(b));
    CGFloat x2 = std::min(CGRectGetMaxX(a), CGRectGetMaxX(b)), y2 = std::min(CGRectGetMaxY(a), CGRectGetMaxY(b));
    return CGRectMake(x1, y1, x2 - x1, y2 - y1);
}
// The edges of both inputs always count, including empty ones, so a zero rectangle pulls the union
// out to the origin.
inline CGRect CGRectUnion(CGRect a, CGRect b) {
    CGFloat x1 = std::min(CGRectGetMinX(a), CGRectGetMinX(b)), y1 = std::min(CGRectGetMinY(a), CGRectGetMinY(b));
    CGFloat x2 = std::max(CGRectGetMaxX(a), CGRectGetMaxX(b)), y2 = std::max(CGRectGetMaxY(a), CGRectGetMaxY(b));
    return CGRectMake(x1, y1, x2 - x1, y2 - y1);
}
// Each edge moves inward by dx or dy, so the size loses twice as much: {0, 0, 10, 10} inset by 2,
// 3 gives {2, 3, 6, 4}. Nothing stops the size from going negative.
inline CGRect CGRectInset(CGRect r, CGFloat dx, CGFloat dy) {
    r = CGRectStandardize(r);
    return CGRectMake(r.origin.x + dx, r.origin.y + dy, r.size.width - 2 * dx, r.size.height - 2 * dy);
}
inline CGRect CGRectOffset(CGRect r, CGFloat dx, CGFloat dy) {
    return CGRectMake(r.origin.x + dx, r.origin.y + dy, r.size.width, r.size.height);
}
// Min edges are floored and max edges ceiled, so the result covers the input: {0.5, 1.2, 2, 3}
// gives {0, 1, 3, 4}.
inline CGRect CGRectIntegral(CGRect r) {
    r = CGRectStandardize(r);
    CGFloat x1 = std::floor(r.origin.x), y1 = std::floor(r.origin.y);
    CGFloat x2 = std::ceil(r.origin.x + r.size.width), y2 = std::ceil(r.origin.y + r.size.height);
    return CGRectMake(x1, y1, x2 - x1, y2 - y1);
}
// Positive insets shrink the rectangle. Top 1, left 2, bottom 3, right 4 on {0, 0, 10, 10} give
// {2, 1, 4, 6}. The input is not standardized first.
inline CGRect UIEdgeInsetsInsetRect(CGRect r, UIEdgeInsets i) {
    return CGRectMake(r.origin.x + i.left, r.origin.y + i.top, r.size.width - i.left - i.right,
                      r.size.height - i.top - i.bottom);
}

// Affine transform [a b 0; c d 0; tx ty 1] as the platform defines it.
struct CGAffineTransform {
    // A point (x, y) maps to (a·x + c·y + tx, b·x + d·y + ty).
    CGFloat a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
    bool operator==(const CGAffineTransform&) const = default;
};
inline constexpr CGAffineTransform CGAffineTransformIdentity{};
inline CGAffineTransform CGAffineTransformMake(CGFloat a, CGFloat b, CGFloat c, CGFloat d, CGFloat tx, CGFloat ty) {
    return {a, b, c, d, tx, ty};
}
inline CGAffineTransform CGAffineTransformMakeTranslation(CGFloat tx, CGFloat ty) { return {1, 0, 0, 1, tx, ty}; }
inline CGAffineTransform CGAffineTransformMakeScale(CGFloat sx, CGFloat sy) { return {sx, 0, 0, sy, 0, 0}; }
// Angle in radians; a positive angle maps (1, 0) to (cos, sin).
inline CGAffineTransform CGAffineTransformMakeRotation(CGFloat angle) {
    CGFloat c = std::cos(angle), s = std::sin(angle);
    return {c, s, -s, c, 0, 0};
}
// t1 then t2.
inline CGAffineTransform CGAffineTransformConcat(CGAffineTransform t1, CGAffineTransform t2) {
    // The matrix product t1·t2. Translating by (5, 0) and then scaling by 2 gives tx = 5·2 = 10.
    return {t1.a * t2.a + t1.b * t2.c,           t1.a * t2.b + t1.b * t2.d,
            t1.c * t2.a + t1.d * t2.c,           t1.c * t2.b + t1.d * t2.d,
            t1.tx * t2.a + t1.ty * t2.c + t2.tx, t1.tx * t2.b + t1.ty * t2.d + t2.ty};
}
// The new translation is applied to a point before t. Translating a scale of 2 by (5, 0) sends (0,
// 0) to (5, 0), then to (10, 0).
inline CGAffineTransform CGAffineTransformTranslate(CGAffineTransform t, CGFloat tx, CGFloat ty) {
    return CGAffineTransformConcat(CGAffineTransformMakeTranslation(tx, ty), t);
}
inline CGAffineTransform CGAffineTransformScale(CGAffineTransform t, CGFloat sx, CGFloat sy) {
    return CGAffineTransformConcat(CGAffineTransformMakeScale(sx, sy), t);
}
inline CGAffineTransform CGAffineTransformRotate(CGAffineTransform t, CGFloat angle) {
    return CGAffineTransformConcat(CGAffineTransformMakeRotation(angle), t);
}
// A singular transform (det 0) comes back unchanged. A translation by (5, 0) inverts to tx = (0·0
// − 1·5)/1 = −5.
inline CGAffineTransform CGAffineTransformInvert(CGAffineTransform t) {
    CGFloat det = t.a * t.d - t.b * t.c;
    if (det == 0) return t;
    return {t.d / det, -t.b / det, -t.c / det, t.a / det, (t.c * t.ty - t.d * t.tx) / det,
            (t.b * t.tx - t.a * t.ty) / det};
}
// Exact comparison, so a rotation by 2π is not the identity, because its sine rounds to a tiny
// nonzero value.
inline bool CGAffineTransformIsIdentity(CGAffineTransform t) { return t == CGAffineTransformIdentity; }
inline CGPoint CGPointApplyAffineTransform(CGPoint p, CGAffineTransform t) {
    return {t.a * p.x + t.c * p.y + t.tx, t.b * p.x + t.d * p.y + t.ty};
}
// tx and ty are ignored: the size is moved as a vector, and the result can be negative.
inline CGSize CGSizeApplyAffineTransform(CGSize s, CGAffineTransform t) {
    return {t.a * s.width + t.c * s.height, t.b * s.width + t.d * s.height};
}
// The result is the axis-aligned box around the four transformed corners. Rotating {0, 0, 10, 5}
// by π/2 gives about {-5, 0, 5, 10}.
inline CGRect CGRectApplyAffineTransform(CGRect r, CGAffineTransform t) {
    r = CGRectStandardize(r);
    CGPoint p[4] = {CGPointApplyAffineTransform(r.origin, t),
                    CGPointApplyAffineTransform({r.origin.x + r.size.width, r.origin.y}, t),
                    CGPointApplyAffineTransform({r.origin.x, r.origin.y + r.size.height}, t),
                    CGPointApplyAffineTransform({r.origin.x + r.size.width, r.origin.y + r.size.height}, t)};
    CGFloat x1 = p[0].x, x2 = p[0].x, y1 = p[0].y, y2 = p[0].y;
    for (auto& q : p) { x1 = std::min(x1, q.x); x2 = std::max(x2, q.x); y1 = std::min(y1, q.y); y2 = std::max(y2, q.y); }
    return CGRectMake(x1, y1, x2 - x1, y2 - y1);
}

// Whole numbers print without decimals, other values in the shortest form that reads back equal,
// and −0 prints as 0.
std::string NSStringFromCGRect(CGRect r);    // "{{x, y}, {w, h}}"
std::string NSStringFromCGPoint(CGPoint p);  // "{x, y}"
std::string NSStringFromCGSize(CGSize s);    // "{w, h}"
