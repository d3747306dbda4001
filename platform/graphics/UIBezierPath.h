/*
 * The class holds one CGPath plus a line width of 1, a butt cap, a miter join and a fill-rule flag
 * that starts as nonzero winding. Instances come only as shared pointers from the static
 * factories, and the mutators then append segments to the held path in order. The even-odd flag
 * governs fill, addClip and containsPoint alike, while width, cap and join matter only to stroke.
 * bounds, isEmpty and containsPoint answer from the held path as it stands.
 */
#pragma once
// A path object with its own stroke settings, drawn into the current context.
#include <memory>

#include "platform/foundation/NSObject.h"
#include "platform/graphics/CGContext.h"
#include "platform/graphics/CGPath.h"

// Bit flags to be combined with |. For example, TopLeft | BottomRight is 1 | 8 = 9, and AllCorners
// is 1|2|4|8 = 15.
enum UIRectCorner : unsigned {
    UIRectCornerTopLeft = 1, UIRectCornerTopRight = 2, UIRectCornerBottomLeft = 4, UIRectCornerBottomRight = 8,
    UIRectCornerAllCorners = 15
};

class UIBezierPath;
using UIBezierPathPtr = std::shared_ptr<UIBezierPath>;

class UIBezierPath : public NSObject {
public:
    static UIBezierPathPtr bezierPath();
    static UIBezierPathPtr bezierPathWithRect(CGRect r);
    static UIBezierPathPtr bezierPathWithOvalInRect(CGRect r);
    static UIBezierPathPtr bezierPathWithRoundedRect(CGRect r, CGFloat cornerRadius);
    // byRoundingCorners is a UIRectCorner mask; corners whose bit is clear stay square.
    static UIBezierPathPtr bezierPathWithRoundedRect(CGRect r, unsigned byRoundingCorners, CGSize cornerRadii);
    static UIBezierPathPtr bezierPathWithArcCenter(CGPoint center, CGFloat radius, CGFloat startAngle,
                                                   CGFloat endAngle, bool clockwise);
    static UIBezierPathPtr bezierPathWithCGPath(const ::CGPath& path);

    void moveToPoint(CGPoint p);
    void addLineToPoint(CGPoint p);
    void addCurveToPoint(CGPoint end, CGPoint cp1, CGPoint cp2);
    void addQuadCurveToPoint(CGPoint end, CGPoint cp);
    // clockwise as seen on a y-down screen (increasing angle).
    void addArcWithCenter(CGPoint center, CGFloat radius, CGFloat startAngle, CGFloat endAngle, bool clockwise);
    void closePath();
    void appendPath(const UIBezierPath& other);
    // Moves only the points present now; anything appended later is untransformed.
    void applyTransform(const CGAffineTransform& t);

    CGFloat lineWidth() const { return lineWidth_; }
    void setLineWidth(CGFloat w) { lineWidth_ = w; }
    bool usesEvenOddFillRule() const { return evenOdd_; }
    void setUsesEvenOddFillRule(bool on) { evenOdd_ = on; }
    CGLineCap lineCapStyle() const { return cap_; }
    void setLineCapStyle(CGLineCap c) { cap_ = c; }
    CGLineJoin lineJoinStyle() const { return join_; }
    void setLineJoinStyle(CGLineJoin j) { join_ = j; }

    // A reference into this object: it changes with later mutators and is valid only while the
    // object lives.
    const ::CGPath& CGPath() const { return path_; }
    CGRect bounds() const { return path_.boundingBox(); }
    bool isEmpty() const { return path_.isEmpty(); }
    // Uses the same fill rule as fill, so hit-testing matches what is painted.
    bool containsPoint(CGPoint p) const { return path_.containsPoint(p, evenOdd_); }

    // Into the current context (nothing without one), in its fill/stroke colour.
    void fill();
    void stroke();
    void addClip();

private:
    ::CGPath path_;
    CGFloat lineWidth_ = 1;
    bool evenOdd_ = false;
    CGLineCap cap_ = kCGLineCapButt;
    CGLineJoin join_ = kCGLineJoinMiter;
};
