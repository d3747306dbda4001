/*
 * Implements scroll views whose content offset is the bounds origin: setContentOffset goes through
 * setBounds, which on any origin change marks layout, runs the didChangeContentOffset hook and
 * then tells the delegate scrollViewDidScroll. The offset's allowed range comes from
 * minimumContentOffset and maximumContentOffset, built from insets, content size and bounds size,
 * and clampContentOffset pulls the offset back into it except while a finger or coast is in
 * progress. Simulated drags run beginDrag, dragBy and endDrag at once; endDrag works out a resting
 * offset by paging or by velocity, lets the delegate change it, and moves there in three steps
 * between the deceleration callbacks. Zooming scales the delegate's zooming view by a transform
 * and takes its frame as the content size.
 */
#include "platform/uikit/UIScrollView.h"

#include <algorithm>
#include <cmath>

#include "platform/uikit/UIKitInternal.h"

// Scroll views clip their content to the bounds from the start.
UIScrollView::UIScrollView() { clipsToBounds_ = true; }

void UIScrollView::initWithFrame(CGRect frame) {
    UIView::initWithFrame(frame);
    // The guard keeps a second initWithFrame from adding a second pan recogniser.
    if (!pan_) {
        pan_ = std::make_shared<UIScrollViewPanGestureRecognizer>();
        addGestureRecognizer(pan_);
    }
}

void UIScrollView::setContentSize(CGSize s) {
    contentSize_ = s;
    clampContentOffset();
}

void UIScrollView::clampContentOffset() {
    // A finger or a coast in progress settles by itself, beyond the edges if it bounces.
    if (tracking_ || dragging_ || decelerating_) return;
    CGPoint o = contentOffset(), mn = minimumContentOffset(), mx = maximumContentOffset();
    // Example: offset (0, 700) with a maximum of (0, 520) becomes (0, 520), and setContentOffset
    // then reports the scroll.
    CGPoint inside{std::clamp(o.x, mn.x, mx.x), std::clamp(o.y, mn.y, mx.y)};
    if (!(inside == o)) setContentOffset(inside);
}

void UIScrollView::setBounds(CGRect b) {
    CGPoint old = bounds_.origin;
    UIView::setBounds(b);
    // Only a change of origin counts as a scroll; a bounds change of size alone sends no
    // callbacks.
    if (!(old == b.origin)) {
        // The hook runs before the delegate so a subclass has updated (a table has tiled its
        // cells) by the time scrollViewDidScroll arrives.
        setNeedsLayout();
        didChangeContentOffset();
        notifyDidScroll();
    }
}

void UIScrollView::notifyDidScroll() {
    if (auto d = delegate()) d->scrollViewDidScroll(self<UIScrollView>());
}

void UIScrollView::setContentOffset(CGPoint p) { setBounds(CGRect{p, bounds_.size}); }

void UIScrollView::setContentOffset(CGPoint p, bool animated) {
    setContentOffset(p);
    if (animated) {
        std::weak_ptr<UIScrollView> weak = self<UIScrollView>();
        // The end of the animation is reported on a completion scheduled with zero delay; the weak
        // pointer lets the view go away meanwhile, and the delegate is looked up only when it
        // fires.
        uikit_internal::scheduleCompletion(0, [weak] {
            auto sv = weak.lock();
            if (!sv) return;
            if (auto d = sv->delegate()) d->scrollViewDidEndScrollingAnimation(sv);
        });
    }
}

void UIScrollView::setContentInset(UIEdgeInsets i) { contentInset_ = i; }

CGPoint UIScrollView::minimumContentOffset() const { return {-contentInset_.left, -contentInset_.top}; }
// The maximum never falls below the minimum, so content smaller than the view cannot scroll.
// Example, no insets, bounds height 480: content 300 gives max y max(0, -180) = 0; content 1000
// gives 520; a bottom inset of 50 makes it 570.
CGPoint UIScrollView::maximumContentOffset() const {
    CGPoint mn = minimumContentOffset();
    return {std::max(mn.x, contentSize_.width + contentInset_.right - bounds_.size.width),
            std::max(mn.y, contentSize_.height + contentInset_.bottom - bounds_.size.height)};
}

void UIScrollView::scrollRectToVisible(CGRect rect, bool animated) {
    CGPoint o = contentOffset();
    CGSize s = bounds_.size;
    // Each axis moves the least distance that brings the rect in; a rect larger than the view
    // shows its leading edge because that test comes first. Example: offset y 0, view height 480,
    // rect y 600..700 gives y 220.
    if (rect.origin.x < o.x) o.x = rect.origin.x;
    else if (CGRectGetMaxX(rect) > o.x + s.width) o.x = CGRectGetMaxX(rect) - s.width;
    if (rect.origin.y < o.y) o.y = rect.origin.y;
    else if (CGRectGetMaxY(rect) > o.y + s.height) o.y = CGRectGetMaxY(rect) - s.height;
    CGPoint mn = minimumContentOffset(), mx = maximumContentOffset();
    o.x = std::clamp(o.x, mn.x, mx.x);
    o.y = std::clamp(o.y, mn.y, mx.y);
    if (!(o == contentOffset())) setContentOffset(o, animated);
}

// --- zooming

void UIScrollView::setZoomScale(CGFloat s) {
    auto d = delegate();
    auto me = self<UIScrollView>();
    auto zv = d ? d->viewForZoomingInScrollView(me) : nullptr;
    // Without a delegate's zooming view nothing changes, not even zoomScale_.
    if (!zv) return;
    // The upper bound is at least the minimum, keeping std::clamp's bounds in order when the
    // maximum was set below the minimum.
    s = std::clamp(s, minZoom_, std::max(minZoom_, maxZoom_));
    CGRect before = zv->frame();
    zoomScale_ = s;
    zv->setTransform(CGAffineTransformMakeScale(s, s));
    CGRect after = zv->frame();
    // The scale transform works about the view's centre, so the centre is moved by the change of
    // frame origin to keep the origin fixed. Example: frame 0,0,100,100 at scale 2 becomes
    // -50,-50,200,200, and the centre moves from (50, 50) to (100, 100), putting the origin back
    // at (0, 0).
    zv->setCenter({zv->center().x + before.origin.x - after.origin.x, zv->center().y + before.origin.y - after.origin.y});
    contentSize_ = zv->frame().size;
    clampContentOffset();   // a smaller scale leaves the old offset past the content
    if (d) d->scrollViewDidZoom(me);
}

// The animated flag is ignored; the zoom happens at once.
void UIScrollView::setZoomScale(CGFloat s, bool) { setZoomScale(s); }

void UIScrollView::zoomToRect(CGRect rect, bool animated) {
    if (rect.size.width <= 0 || rect.size.height <= 0) return;
    // The rectangle (in the zooming view's own coordinates) as large as fits within the zoom
    // limits, its centre brought to the middle of the bounds as far as the content allows.
    CGFloat s = std::min(bounds_.size.width / rect.size.width, bounds_.size.height / rect.size.height);
    setZoomScale(s, animated);
    CGPoint centre{CGRectGetMidX(rect) * zoomScale_, CGRectGetMidY(rect) * zoomScale_};
    CGPoint mn = minimumContentOffset(), mx = maximumContentOffset();
    CGPoint o{std::clamp(centre.x - bounds_.size.width / 2, mn.x, mx.x), std::clamp(centre.y - bounds_.size.height / 2, mn.y, mx.y)};
    setContentOffset(o, animated);
}

void UIScrollView::simulateZoom(CGFloat scale) {
    auto d = delegate();
    auto me = self<UIScrollView>();
    auto zv = d ? d->viewForZoomingInScrollView(me) : nullptr;
    if (!zv) return;
    // isZooming reads true only for the length of setZoomScale, so scrollViewDidZoom sees it set;
    // the scale multiplies the current zoom.
    zooming_ = true;
    d->scrollViewWillBeginZooming(me, zv);
    setZoomScale(zoomScale_ * scale);
    zooming_ = false;
    if (auto d2 = delegate()) d2->scrollViewDidEndZooming(me, zv, zoomScale_);
}

// --- simulated drags

namespace {
bool scrollsHorizontally(const UIScrollView& s) {
    // An axis scrolls when the content exceeds the view on it or when it always bounces.
    return s.alwaysBounceHorizontal() || s.maximumContentOffset().x > s.minimumContentOffset().x;
}
bool scrollsVertically(const UIScrollView& s) {
    return s.alwaysBounceVertical() || s.maximumContentOffset().y > s.minimumContentOffset().y;
}
}  // namespace

void UIScrollView::beginDrag() {
    // With scrolling disabled the drag never starts, so dragBy and endDrag return at once because
    // dragging_ stays false.
    if (!scrollEnabled_) return;
    // The strong reference keeps the view alive while the delegate runs.
    auto keep = self<UIScrollView>();
    tracking_ = true;
    dragging_ = true;
    decelerating_ = false;
    dragStartOffset_ = contentOffset();
    if (auto d = delegate()) d->scrollViewWillBeginDragging(keep);
}

void UIScrollView::dragBy(CGPoint t) {
    if (!dragging_) return;
    CGPoint o = contentOffset();
    CGPoint mn = minimumContentOffset(), mx = maximumContentOffset();
    if (scrollsHorizontally(*this)) {
        // The content moves against the finger: a translation of +20 in y lowers the offset by 20.
        o.x -= t.x;
        // Without bounces the offset stops at the edges; with them it can be pulled past and is
        // brought back by endDrag.
        if (!bounces_) o.x = std::clamp(o.x, mn.x, mx.x);
    }
    if (scrollsVertically(*this)) {
        o.y -= t.y;
        if (!bounces_) o.y = std::clamp(o.y, mn.y, mx.y);
    }
    setContentOffset(o);
}

void UIScrollView::endDrag(CGPoint velocity) {
    if (!dragging_) return;
    auto keep = self<UIScrollView>();
    CGPoint o = contentOffset();
    auto target = [&](CGPoint from) {
        CGPoint t = from;
        if (paging_) {
            CGFloat pw = bounds_.size.width > 0 ? bounds_.size.width : 1;
            CGFloat ph = bounds_.size.height > 0 ? bounds_.size.height : 1;
            // Settles on a page relative to the drag's start. Example, page 320, start 0: released
            // at 100 (moved more than 80) gives page max(round(0.3125), 1) = 1, so 320; released
            // at 60 with zero velocity gives the start page, 0; any positive velocity moves
            // forward one page at least.
            auto page = [](CGFloat off, CGFloat start, CGFloat size, CGFloat v) {
                CGFloat startPage = std::round(start / size);
                CGFloat moved = off - start;
                CGFloat p = std::round(off / size);
                if (v > 0 || moved > size * 0.25) p = std::max(p, startPage + 1);
                if (v < 0 || moved < -size * 0.25) p = std::min(p, startPage - 1);
                if (std::fabs(moved) <= size * 0.25 && v == 0) p = startPage;
                return p * size;
            };
            if (scrollsHorizontally(*this)) t.x = page(from.x, dragStartOffset_.x, pw, velocity.x);
            // Vertical paging runs only when the view does not also scroll horizontally.
            if (scrollsVertically(*this) && !scrollsHorizontally(*this)) t.y = page(from.y, dragStartOffset_.y, ph, velocity.y);
        } else {
            // Without paging the content coasts half a second at the release velocity: 1000 points
            // per second in y carries it 500 points further.
            t.x += velocity.x * 0.5;
            t.y += velocity.y * 0.5;
        }
        CGPoint mn = minimumContentOffset(), mx = maximumContentOffset();
        t.x = std::clamp(t.x, mn.x, mx.x);
        t.y = std::clamp(t.y, mn.y, mx.y);
        // An axis that does not scroll keeps its offset, even one outside the range.
        if (!scrollsHorizontally(*this)) t.x = from.x;
        if (!scrollsVertically(*this)) t.y = from.y;
        return t;
    };
    const CGPoint t0 = target(o);
    CGPoint t = t0;
    // The delegate may rewrite the target; decelerate is true whenever the target differs from
    // where the content is.
    if (auto d = delegate()) d->scrollViewWillEndDragging(keep, velocity, &t);
    bool decelerate = !(t == o);
    tracking_ = false;
    dragging_ = false;
    if (auto d = delegate()) d->scrollViewDidEndDragging(keep, decelerate);
    // The delegate may have moved the content or changed the insets; settle from where it is now.
    CGPoint now = contentOffset();
    CGPoint mn = minimumContentOffset(), mx = maximumContentOffset();
    // A target the delegate left alone is worked out again from the present offset; one it changed
    // is only clamped into range.
    CGPoint final = t == t0 ? target(now) : CGPoint{std::clamp(t.x, mn.x, mx.x), std::clamp(t.y, mn.y, mx.y)};
    if (!scrollsHorizontally(*this)) final.x = now.x;
    if (!scrollsVertically(*this)) final.y = now.y;
    // With nothing left to move and no deceleration reported, the drag ends without the
    // deceleration callbacks.
    if (final == now && !decelerate) return;
    decelerating_ = true;
    if (auto d = delegate()) d->scrollViewWillBeginDecelerating(keep);
    // The offset is read again because scrollViewWillBeginDecelerating may itself move the
    // content.
    now = contentOffset();
    // Three steps, each firing scrollViewDidScroll, with the last landing exactly on the target; a
    // beginDrag called from a callback clears decelerating_ and stops the loop early, though
    // did-end-decelerating still follows.
    for (int i = 1; i <= 3 && decelerating_; ++i) {
        CGPoint p{now.x + (final.x - now.x) * i / 3.0, now.y + (final.y - now.y) * i / 3.0};
        if (i == 3) p = final;
        setContentOffset(p);
    }
    decelerating_ = false;
    if (auto d = delegate()) d->scrollViewDidEndDecelerating(keep);
}

void UIScrollView::simulateDrag(CGPoint translation, CGPoint velocity, int steps) {
    if (!scrollEnabled_) return;
    // At least one step; the translation is split evenly, so (0, -100) over 4 steps moves 25
    // points each time.
    steps = std::max(1, steps);
    beginDrag();
    for (int i = 0; i < steps; ++i) dragBy({translation.x / steps, translation.y / steps});
    endDrag(velocity);
}
