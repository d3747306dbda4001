#pragma once
// Paths: a list of elements in user space. CGPath is a value type (copy = independent path);
// CGPathRef/CGMutablePathRef are shared pointers for callers that keep a path on an object.
#include <memory>
#include <vector>

#include "platform/graphics/CGGeometry.h"

enum class CGPathElementType { MoveToPoint, AddLineToPoint, AddQuadCurveToPoint, AddCurveToPoint, CloseSubpath };

struct CGPathElement {
    CGPathElementType type;
    CGPoint points[3];
};

class CGPath {
public:
    // t (may be null) transforms the points before they are added, as the platform's path calls do.
    void moveToPoint(const CGAffineTransform* t, CGFloat x, CGFloat y);
    void addLineToPoint(const CGAffineTransform* t, CGFloat x, CGFloat y);
    void addQuadCurveToPoint(const CGAffineTransform* t, CGFloat cpx, CGFloat cpy, CGFloat x, CGFloat y);
    void addCurveToPoint(const CGAffineTransform* t, CGFloat cp1x, CGFloat cp1y, CGFloat cp2x, CGFloat cp2y,
                         CGFloat x, CGFloat y);
    void closeSubpath();
    void addRect(const CGAffineTransform* t, CGRect r);
    void addEllipseInRect(const CGAffineTransform* t, CGRect r);
    // Arc around a centre, angles in radians. clockwise == false sweeps with increasing angle (from
    // +x towards +y), true with decreasing angle; a line joins the current point to the arc's start.
    void addArc(const CGAffineTransform* t, CGFloat x, CGFloat y, CGFloat radius, CGFloat startAngle,
                CGFloat endAngle, bool clockwise);
    // Tangent arc from the current point towards (x1, y1) then (x2, y2).
    void addArcToPoint(const CGAffineTransform* t, CGFloat x1, CGFloat y1, CGFloat x2, CGFloat y2, CGFloat radius);
    // A rectangle with all corners rounded (radii clamped to half the width / height).
    void addRoundedRect(const CGAffineTransform* t, CGRect r, CGFloat cornerWidth, CGFloat cornerHeight);
    // Rounded only at the given corners (bit mask: 1 top-left, 2 top-right, 4 bottom-left,
    // 8 bottom-right, in a y-down space: "top" is the smaller y).
    void addRoundedRectCorners(const CGAffineTransform* t, CGRect r, unsigned corners, CGSize radii);
    void addPath(const CGAffineTransform* t, const CGPath& other);

    bool isEmpty() const { return elements_.empty(); }
    CGPoint currentPoint() const { return current_; }
    CGRect boundingBox() const;  // of all points, control points included
    bool containsPoint(CGPoint p, bool evenOdd = false) const;
    const std::vector<CGPathElement>& elements() const { return elements_; }

private:
    void push(CGPathElementType type, std::initializer_list<CGPoint> pts);
    std::vector<CGPathElement> elements_;
    CGPoint current_{};
    CGPoint subpathStart_{};
};

using CGPathRef = std::shared_ptr<const CGPath>;
using CGMutablePathRef = std::shared_ptr<CGPath>;
inline CGMutablePathRef CGPathCreateMutable() { return std::make_shared<CGPath>(); }
