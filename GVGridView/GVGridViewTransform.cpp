// Pinching, rotating and moving an item with two fingers, opening it at full size and flying it
// back into the grid.
#include <algorithm>
#include <cmath>

#include "GVGridView/GVGridView.h"

namespace {

// The layer's "transform.scale": the length of the transform's first column, which a rotation
// leaves as it is.
CGFloat transformScale(const std::shared_ptr<UIView>& v) {
    if (!v) return 1;
    CGAffineTransform t = v->transform();
    // With a scale s followed by a rotation θ the first column is (s·cos θ, s·sin θ), so its
    // length is s at any angle: scale 2 turned by 90° gives a = 0, b = 2 and a result of 2.
    return std::sqrt(t.a * t.a + t.b * t.b);
}

std::shared_ptr<UIColor> darkGrey(CGFloat alpha) { return UIColor::darkGrayColor()->colorWithAlphaComponent(alpha); }
}  // namespace

// The finish step moves the three recognizers onto the full-size view, and the fly-back completion
// and endTransformationWithoutAnimation move them back to the grid; a null view leaves them where
// they are.
void GVGridView::moveTransformRecognizersTo(const std::shared_ptr<UIView>& view) {
    if (!view) return;
    view->addGestureRecognizer(pinchGesture_);
    view->addGestureRecognizer(rotationGesture_);
    view->addGestureRecognizer(panGesture_);
}

// Pinch, rotation and pan end one by one, so each end cancels the pending finish under finishKey_
// and schedules a new one 0.1 s later; the finish then runs once, after the last end, and only
// while the grid still exists.
void GVGridView::scheduleTransformingFinish() {
    RunLoop::main().cancelPreviousPerforms(&finishKey_);
    std::weak_ptr<GVGridView> weak = me();
    RunLoop::main().performAfterDelay(0.1, [weak] { if (auto g = weak.lock()) g->transformingGestureDidFinish(); }, &finishKey_);
}

// Runs on Began for all three recognizers: the first lifts the item under the first touch above
// the grid and later ones find transformingItem_ set and stop. In full-size mode it leaves full
// size instead, so the gesture can shrink the item again.
void GVGridView::transformingGestureDidBeginWithGesture(const std::shared_ptr<UIGestureRecognizer>& g) {
    inFullSizeMode_ = false;
    // The pinch's scale is set to 2.5, the scale the content is given below.
    if (inTransformingState_ && g == pinchGesture_) pinchGesture_->setScale(2.5);
    if (inTransformingState_ && transformingItem_) {
        inTransformingState_ = false;
        auto cell = transformingItem_;
        auto full = cell->fullSizeView();
        // The content is placed where the full-size view was centred, or keeps its own centre when
        // there is none.
        CGPoint centre = full ? full->center() : cell->contentView() ? cell->contentView()->center() : CGPointZero;
        cell->switchToFullSizeMode(false);
        if (auto content = cell->contentView()) {
            content->setTransform(CGAffineTransformMakeScale(2.5, 2.5));
            content->setCenter(centre);
        }
        return;
    }
    if (transformingItem_) return;

    auto grid = me();
    int32_t p = layoutStrategy_ ? layoutStrategy_->itemPositionFromLocation(g->locationOfTouch(0, grid)) : -1;
    auto cell = cellForItemAtIndex(p);
    if (!cell) return;
    transformingItem_ = cell;
    auto host = mainSuperView();
    // Taken before the frame is replaced with the host's bounds below; it is where the content
    // must stay on screen once the cell covers the host.
    CGRect frameInHost = convertRect_toView(cell->frame(), host);
    cell->removeFromSuperview();
    setSubviewsCacheAsInvalid();
    // The cell fills the host and follows its size while its content keeps its old on-screen
    // frame, so the item does not visibly move.
    cell->setFrame(host->bounds());
    cell->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    if (auto content = cell->contentView()) content->setFrame(frameInHost);
    host->addSubview(cell);
    host->bringSubviewToFront(cell);
    if (host.get() == this) setSubviewsCacheAsInvalid();
    auto td = transformDelegate();
    // Without a transform delegate the full size is zero and there is no full-size view.
    cell->setFullSize(td ? td->GVGridView_sizeInFullSizeForCell_atIndex_inInterfaceOrientation(grid, cell, p, currentOrientation())
                         : CGSizeZero);
    cell->setFullSizeView(td ? td->GVGridView_fullSizeViewForCell_atIndex(grid, cell, p) : nullptr);
    if (td) td->GVGridView_didStartTransformingCell(grid, cell);
}

void GVGridView::pinchGestureUpdated(const std::shared_ptr<UIPinchGestureRecognizer>& g) {
    switch (g->state()) {
    case UIGestureRecognizerStateBegan:
        transformingGestureDidBeginWithGesture(g);
        [[fallthrough]];
    case UIGestureRecognizerStateChanged: {
        auto cell = transformingItem_;
        auto content = cell ? cell->contentView() : nullptr;
        if (!content) break;
        CGFloat current = transformScale(content);
        if (!(current > 0)) break;
        // The step is the pinch's change since the last accepted update: scale 1.8 after 1.0 gives
        // factor 1.8.
        CGFloat factor = 1 - (lastScale_ - g->scale());
        // The two clamps keep the new scale between 0.5 and 3: at a current scale of 2, factor 1.8
        // becomes 3 / 2 = 1.5, giving scale 3.
        factor = std::min(factor, 3 / current);
        factor = std::max(factor, 0.5 / current);
        // A step still outside 0.5 to 3 is dropped without updating lastScale_, so the next update
        // measures from the same base.
        if (factor < 0.5 || factor > 3) break;
        content->setTransform(CGAffineTransformScale(content->transform(), factor, factor));
        CGFloat sum = current + factor;
        // Alpha is sum - 2 held to 0..1: current 1.2 and factor 1.1 give sum 2.3 and alpha 0.3.
        CGFloat alpha = std::clamp(1 - (3 - sum), 0.0, 1.0);
        lastScale_ = g->scale();
        if (showFullSizeViewWithAlphaWhenTransforming_ && sum >= 1.5) cell->stepToFullsizeWithAlpha(float(alpha));
        cell->setBackgroundColor(darkGrey(std::min(alpha, 0.9)));
        break;
    }
    case UIGestureRecognizerStateEnded:
    case UIGestureRecognizerStateCancelled:
    case UIGestureRecognizerStateFailed:
        scheduleTransformingFinish();
        break;
    default: break;
    }
}

void GVGridView::rotationGestureUpdated(const std::shared_ptr<UIRotationGestureRecognizer>& g) {
    switch (g->state()) {
    case UIGestureRecognizerStateBegan: transformingGestureDidBeginWithGesture(g); break;
    case UIGestureRecognizerStateChanged:
        if (auto content = transformingItem_ ? transformingItem_->contentView() : nullptr) {
            // Each update turns the content only by the change since the previous one, which
            // lastRotation_ records; the finish resets it to 0.
            content->setTransform(CGAffineTransformRotate(content->transform(), g->rotation() - lastRotation_));
            lastRotation_ = g->rotation();
        }
        break;
    case UIGestureRecognizerStateEnded:
    case UIGestureRecognizerStateCancelled:
    case UIGestureRecognizerStateFailed:
        scheduleTransformingFinish();
        break;
    default: break;
    }
}

void GVGridView::panGestureUpdated(const std::shared_ptr<UIPanGestureRecognizer>& g) {
    auto grid = me();
    switch (g->state()) {
    case UIGestureRecognizerStateBegan:
        transformingGestureDidBeginWithGesture(g);
        // Scrolling stays off for the whole pan so the move drags the item and not the grid; every
        // end turns it back on.
        setScrollEnabled(false);
        break;
    case UIGestureRecognizerStateChanged: {
        if (g->numberOfTouches() != 2) end(g);
        CGPoint t = g->translationInView(grid);
        if (auto content = transformingItem_ ? transformingItem_->contentView() : nullptr)
            content->setCenter({content->center().x + t.x, content->center().y + t.y});
        // Zeroing the translation makes each update's value the move since the previous one.
        g->setTranslation(CGPointZero, grid);
        break;
    }
    case UIGestureRecognizerStateEnded:
    case UIGestureRecognizerStateCancelled:
    case UIGestureRecognizerStateFailed:
        scheduleTransformingFinish();
        setScrollEnabled(true);
        break;
    default: break;
    }
}

void GVGridView::transformingGestureDidFinish() {
    auto cell = transformingItem_;
    if (!cell) return;
    auto grid = me();
    // A pinch whose last accepted scale exceeded 2 opens the item at full size; anything less
    // flies it back to its grid slot.
    if (lastScale_ > 2) {
        if (inTransformingState_) return;
        lastRotation_ = 0;
        lastScale_ = 1;
        if (auto host = cell->superview()) host->bringSubviewToFront(cell);
        auto content = cell->contentView();
        CGFloat angle = 0;
        if (content) {
            CGAffineTransform t = content->transform();
            // The content's rotation angle is carried to the full-size view, which then turns
            // upright over 0.3 s.
            angle = std::atan2(t.b, t.a);
            content->setTransform(CGAffineTransformIdentity);
        }
        cell->switchToFullSizeMode(true);
        cell->setBackgroundColor(darkGrey(0.9));
        if (auto full = cell->fullSizeView()) {
            full->setTransform(CGAffineTransformMakeRotation(angle));
            std::weak_ptr<UIView> weakFull = full;
            UIView::animateWithDuration(0.3, 0, kAnimationOptions, [weakFull] {
                if (auto f = weakFull.lock()) f->setTransform(CGAffineTransformIdentity);
            }, nullptr);
        }
        inTransformingState_ = true;
        inFullSizeMode_ = true;
        if (auto td = transformDelegate()) td->GVGridView_didEnterFullSizeForCell(grid, cell);
        moveTransformRecognizersTo(cell->fullSizeView());
        return;
    }
    if (inTransformingState_) return;
    lastRotation_ = 0;
    lastScale_ = 1;
    transformingItem_ = nullptr;
    int32_t p = positionForItemSubview(cell);
    auto host = mainSuperView();
    // The item's grid frame in host coordinates, where the content flies while the cell still
    // covers the host.
    CGRect target = convertRect_toView(itemFrame(p), host);
    cell->switchToFullSizeMode(false);
    cell->setAutoresizingMask(UIViewAutoresizingNone);
    auto content = cell->contentView();
    std::weak_ptr<GVGridView> weak = grid;
    flyingItem_ = cell;
    UIView::animateWithDuration(0.3, 0, kAnimationOptions, [content, cell, target] {
        if (content) {
            content->setTransform(CGAffineTransformIdentity);
            content->setFrame(target);
        }
        cell->setBackgroundColor(UIColor::clearColor());
    }, [weak, cell, p](bool) {
        auto g = weak.lock();
        // A reload in between already put the cell back (and may have reused it).
        if (!g || g->flyingItem_ != cell) return;
        g->flyingItem_ = nullptr;
        // Only now does the cell return to the grid at its item frame, its content filling it
        // again.
        cell->removeFromSuperview();
        cell->setFrame(g->itemFrame(p));
        if (auto c = cell->contentView()) c->setFrame(cell->bounds());
        g->addSubview(cell);
        cell->setFullSizeView(nullptr);
        g->inFullSizeMode_ = false;
        g->setSubviewsCacheAsInvalid();
        if (auto td = g->transformDelegate()) td->GVGridView_didEndTransformingCell(g, cell);
        g->moveTransformRecognizersTo(g);
    });
}

void GVGridView::endTransformationWithoutAnimation() {
    RunLoop::main().cancelPreviousPerforms(&finishKey_);
    // Ends a transformation in progress or a fly-back still animating; clearing flyingItem_ makes
    // a pending fly-back completion return without acting.
    auto cell = transformingItem_ ? transformingItem_ : flyingItem_;
    if (!cell) return;
    transformingItem_ = nullptr;
    flyingItem_ = nullptr;
    lastRotation_ = 0;
    lastScale_ = 1;
    inTransformingState_ = false;
    inFullSizeMode_ = false;
    auto grid = me();
    int32_t p = positionForItemSubview(cell);
    applyWithoutAnimation([&] {
        cell->switchToFullSizeMode(false);
        cell->setAutoresizingMask(UIViewAutoresizingNone);
        cell->setBackgroundColor(UIColor::clearColor());
        if (auto content = cell->contentView()) {
            content->setTransform(CGAffineTransformIdentity);
            content->setAlpha(1);
        }
        cell->removeFromSuperview();
        cell->setFrame(itemFrame(p));
        if (auto content = cell->contentView()) content->setFrame(cell->bounds());
        cell->setFullSizeView(nullptr);
        addSubview(cell);
    });
    setSubviewsCacheAsInvalid();
    if (auto td = transformDelegate()) td->GVGridView_didEndTransformingCell(grid, cell);
    moveTransformRecognizersTo(grid);
}
