// Taps, edit mode, sorting by a long press and a drag (with scrolling at the edges), and the
// index-based item operations.
#include <algorithm>
#include <cmath>

#include "GVGridView/GVGridView.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSLog.h"

namespace {

// Out-of-range indexes are the caller's fault: an assertion failure with the operation's message.
void requireIndex(bool ok, const char* message) {
    // A false condition throws, so the checks placed first in the item operations below stop them
    // before any tag, count or subview has changed.
    if (!ok) throw NSException("NSInternalInconsistencyException", message);
}
}  // namespace

// ---------------------------------------------------------------------------------------------
// Recognisers

std::optional<bool> GVGridView::gestureRecognizerShouldBegin(const std::shared_ptr<UIGestureRecognizer>& g) {
    auto grid = me();
    // In edit mode with empty-space taps turned on, a tap may begin only off every item, so that
    // tapGestureUpdated can leave edit mode; with no layout strategy it never begins.
    if (g == tapGesture_) {
        if (editing_ && disableEditOnEmptySpaceTap_) {
            CGPoint p = g->locationInView(grid);
            return layoutStrategy_ && layoutStrategy_->itemPositionFromLocation(p) == -1;
        }
        // Outside that case a tap waits for scrolling to stop, is refused in edit mode and gives
        // way to a long press already in the began or changed state.
        return !isScrolling() && !editing_ && !hasRecognizedValidGesture(longPressGesture_);
    }
    // A long press begins only when it has a use, sorting or entering edit mode, and never while
    // scrolling or editing.
    if (g == longPressGesture_) return (sortingDelegate() || enableEditOnLongPress_) && !isScrolling() && !editing_;
    // The sorting pan begins only after the long press has picked up a cell in
    // sortingMoveDidStartAtPoint.
    if (g == sortingPanGesture_) return sortMovingItem_ != nullptr && hasRecognizedValidGesture(longPressGesture_);
    if (g == pinchGesture_ || g == rotationGesture_ || g == panGesture_) {
        // Pinch, rotation and pan need a transform delegate, exactly two touches and no edit mode.
        if (!transformDelegate() || g->numberOfTouches() != 2 || editing_) return false;
        // Once an item is transforming, further two-finger gestures go on without another hit
        // test.
        if (transformingItem_) return true;
        if (!layoutStrategy_) return false;
        int32_t a = layoutStrategy_->itemPositionFromLocation(g->locationOfTouch(0, grid));
        int32_t b = layoutStrategy_->itemPositionFromLocation(g->locationOfTouch(1, grid));
        // Both touches must fall on the same item; two touches over empty space give -1 for both
        // and are refused.
        return a != -1 && a == b;
    }
    return true;
}

void GVGridView::tapGestureUpdated(const std::shared_ptr<UITapGestureRecognizer>& g) {
    auto grid = me();
    // Without a layout strategy every tap counts as a tap on empty space.
    int32_t p = layoutStrategy_ ? layoutStrategy_->itemPositionFromLocation(g->locationInView(grid)) : -1;
    if (p == -1) {
        if (auto d = actionDelegate()) d->GVGridViewDidTapOnEmptySpace(grid);
        // The one-argument setEditing reports to the delegate even when editing was already off,
        // because only the two-argument form returns early.
        if (disableEditOnEmptySpaceTap_) setEditing(false);
        return;
    }
    // In edit mode a tap on an item does nothing, not even clearing the highlight.
    if (editing_) return;
    // Clears the highlight that the cell's touchesBegan set before the delegate reacts.
    if (auto cell = cellForItemAtIndex(p)) cell->setHighlighted(false);
    if (auto d = actionDelegate()) d->GVGridView_didTapOnItemAtIndex(grid, p);
}

// ---------------------------------------------------------------------------------------------
// Edit mode

void GVGridView::setEditing(bool editing, bool animated) {
    auto d = actionDelegate();
    // Edit mode exists only when the delegate handles deletion, and it cannot change while an item
    // is being transformed.
    if (!d || !d->respondsToProcessDeleteAction() || isInTransformingState()) return;
    if (editing == editing_) return;
    // Each loaded cell shows edit mode only if its item may be deleted; cells whose position lies
    // outside 0 to numberTotalItems_ - 1 are left as they are.
    for (auto& cell : itemSubviews()) {
        int32_t p = positionForItemSubview(cell);
        if (p < 0 || p >= numberTotalItems_) continue;
        cell->setEditing(editing && canDeleteItemAtIndex(p), animated);
    }
    editing_ = editing;
}

void GVGridView::setEditing(bool editing) {
    setEditing(editing, false);
    // The delegate hears the requested value even when the call above changed nothing.
    if (auto d = actionDelegate()) d->GVGridView_changedEdit(me(), editing);
}

// ---------------------------------------------------------------------------------------------
// Sorting

void GVGridView::longPressGestureUpdated(const std::shared_ptr<UILongPressGestureRecognizer>& g) {
    auto grid = me();
    CGPoint at = g->locationInView(grid);
    // With edit-on-long-press, any state of a press over an item while not editing only turns edit
    // mode on; no sort starts from that press.
    if (enableEditOnLongPress_ && !editing_) {
        int32_t p = layoutStrategy_ ? layoutStrategy_->itemPositionFromLocation(at) : -1;
        if (p != -1 && !editing_) setEditing(true);
        return;
    }
    switch (g->state()) {
    case UIGestureRecognizerStateEnded:
    case UIGestureRecognizerStateCancelled:
    case UIGestureRecognizerStateFailed:
        // Ending the press also cancels the sorting pan, so a drag cannot outlive the press that
        // started it.
        end(sortingPanGesture_);
        if (sortMovingItem_) sortingMoveDidStopAtPoint(at);
        break;
    case UIGestureRecognizerStateBegan:
        // A sort starts only when the press begins over an item and no cell is already moving.
        if (!sortMovingItem_ && layoutStrategy_ && layoutStrategy_->itemPositionFromLocation(at) != -1) sortingMoveDidStartAtPoint(at);
        break;
    default: break;
    }
}

void GVGridView::sortingMoveDidStartAtPoint(CGPoint point) {
    int32_t p = layoutStrategy_ ? layoutStrategy_->itemPositionFromLocation(point) : -1;
    auto cell = cellForItemAtIndex(p);
    if (!cell) return;
    // The cell is moved into mainSuperView at the same place on screen, converting its frame
    // first, so it is no longer one of the grid's subviews while it is dragged.
    bringSubviewToFront(cell);
    sortMovingItem_ = cell;
    auto host = mainSuperView();
    CGRect frame = convertRect_toView(cell->frame(), host);
    cell->removeFromSuperview();
    cell->setFrame(frame);
    host->addSubview(cell);
    // Tags hold position + 50, so a tag of 53 means position 3. Tag 0 afterwards keeps the dragged
    // cell out of every lookup by tag.
    sortFuturePosition_ = int32_t(cell->tag() - 50);
    cell->setTag(0);
    setSubviewsCacheAsInvalid();
    sortingPanStartTranslation_ = CGPointZero;
    auto d = sortingDelegate();
    if (d) d->GVGridView_didStartMovingCell(me(), cell);
    // Shaking is on unless a delegate answers no; with no delegate, or no answer, it defaults to
    // true.
    bool shake = d ? d->GVGridView_shouldAllowShakingBehaviorWhenMovingCell_atIndex(me(), cell, p).value_or(true) : true;
    cell->shake(shake);
}

void GVGridView::sortingPanGestureUpdated(const std::shared_ptr<UIPanGestureRecognizer>& g) {
    auto grid = me();
    switch (g->state()) {
    case UIGestureRecognizerStateChanged: {
        CGPoint t = g->translationInView(grid);
        // The cell follows the finger through a transform while its frame stays at the start,
        // which is why the pan's translation is used as it stands.
        if (sortMovingItem_) sortMovingItem_->setTransform(CGAffineTransformMakeTranslation(t.x, t.y));
        sortingMoveDidContinueToPoint(g->locationInView(grid));
        break;
    }
    case UIGestureRecognizerStateBegan:
        // The start of the pan starts the edge-scrolling loop, and the end of the pan stops it.
        autoScrollActive_ = true;
        sortingAutoScrollMovementCheck();
        break;
    case UIGestureRecognizerStateEnded:
    case UIGestureRecognizerStateCancelled:
    case UIGestureRecognizerStateFailed:
        autoScrollActive_ = false;
        break;
    default: break;
    }
}

void GVGridView::sortingMoveDidContinueToPoint(CGPoint point) {
    int32_t t = layoutStrategy_ ? layoutStrategy_->itemPositionFromLocation(point) : -1;
    int32_t f = sortFuturePosition_;
    // Nothing changes over empty space, over the place the cell already holds, or past the last
    // item.
    if (t == -1 || t == f || t >= numberTotalItems_) return;
    std::shared_ptr<GVGridViewCell> target;
    for (auto& cell : itemSubviews())
        if (cell != sortMovingItem_ && cell->tag() == long(t) + 50) target = cell;
    // If no loaded cell shows position t, only the planned drop place moves and no cell is
    // retagged.
    if (!target) {
        sortFuturePosition_ = t;
        return;
    }
    auto grid = me();
    // Style 0 shifts each cell between the two places by one. With f = 2 and t = 5, tags 53 to 55
    // become 52 to 54 and position 5 is left free; the dragged cell holds tag 0, so none is found
    // at 52.
    if (style_ == 0) {
        for (auto& cell : itemSubviews()) {
            if (cell == sortMovingItem_) continue;
            long tag = cell->tag();
            if (f < t && tag >= f + 50 && tag <= t + 50) {
                cell->setTag(tag - 1);
                sendSubviewToBack(cell);
            } else if (f > t && tag >= t + 50 && tag <= f + 50) {
                cell->setTag(tag + 1);
                sendSubviewToBack(cell);
            }
        }
        setSubviewsCacheAsInvalid();
        if (auto d = sortingDelegate()) d->GVGridView_moveItemAtIndex_toIndex(grid, f, t);
        relayoutItemsAnimated(true);
    } else {
        // Other styles swap: only the target cell takes the old place f and slides into that
        // frame.
        target->setTag(long(f) + 50);
        CGRect frame = itemFrame(f);
        std::weak_ptr<GVGridViewCell> weak = target;
        UIView::animateWithDuration(0.3, 0, kAnimationOptions, [weak, frame] { if (auto c = weak.lock()) c->setFrame(frame); }, nullptr);
        if (auto d = sortingDelegate()) d->GVGridView_exchangeItemAtIndex_withItemAtIndex(grid, f, t);
    }
    sortFuturePosition_ = t;
}

void GVGridView::sortingAutoScrollMovementCheck() {
    if (!sortMovingItem_ || !autoScrollActive_) return;
    auto grid = me();
    CGPoint loc = sortingPanGesture_->locationInView(grid);
    CGPoint offset = contentOffset();
    // r is the finger's place within the visible area of the scroll view.
    CGPoint r{loc.x - offset.x, loc.y - offset.y};
    // The item height is the edge margin on both axes. With a width of 320 and an item height of
    // 100, r.x above 220 scrolls right and r.x at or below 100 scrolls left, by half an item each
    // time, capped at the content limits.
    CGFloat z = itemSize_.height;
    CGPoint next = offset;
    if (z + r.x > bounds().size.width) next.x = std::min(offset.x + itemSize_.width * 0.5, maxPossibleContentOffset_.x);
    else if (r.x - z <= 0) next.x = std::max(offset.x - itemSize_.width * 0.5, minPossibleContentOffset_.x);
    if (z + r.y > bounds().size.height) next.y = std::min(offset.y + itemSize_.height * 0.5, maxPossibleContentOffset_.y);
    else if (r.y - z <= 0) next.y = std::max(offset.y - itemSize_.height * 0.5, minPossibleContentOffset_.y);
    std::weak_ptr<GVGridView> weak = grid;
    if (next == offset) {
        // When no scroll is needed the check runs again after half a second, so the loop keeps
        // polling while the finger rests.
        RunLoop::main().performAfterDelay(0.5, weak, [](GVGridView& g) { g.sortingAutoScrollMovementCheck(); });
        return;
    }
    // After each scroll the completion sets the offset again, runs the finger's last location
    // through the move logic while the pan lasts, and checks again at once, so scrolling repeats
    // until the finger leaves the edge or sortMovingItem_ is cleared.
    UIView::animateWithDuration(0.3, 0, kAnimationOptions, [weak, next] { if (auto g = weak.lock()) g->setContentOffset(next); },
                                [weak, next, loc](bool) {
                                    auto g = weak.lock();
                                    if (!g) return;
                                    g->setContentOffset(next);
                                    if (g->autoScrollActive_) g->sortingMoveDidContinueToPoint(loc);
                                    g->sortingAutoScrollMovementCheck();
                                });
}

void GVGridView::sortingMoveDidStopAtPoint(CGPoint) {
    auto cell = sortMovingItem_;
    if (!cell) return;
    cell->shake(false);
    // The dragged cell takes the tag of its planned drop place before it is moved back into the
    // grid.
    cell->setTag(long(sortFuturePosition_) + 50);
    auto grid = me();
    // The reverse of the conversion made at the start, so the cell stays where it is on screen
    // until the animation moves it.
    CGRect frame = mainSuperView()->convertRect_toView(cell->frame(), grid);
    cell->removeFromSuperview();
    cell->setFrame(frame);
    addSubview(cell);
    setSubviewsCacheAsInvalid();
    CGRect target = itemFrame(sortFuturePosition_);
    std::weak_ptr<GVGridView> weak = grid;
    UIView::animateWithDuration(0.3, 0, 0, [cell, target] {
        cell->setTransform(CGAffineTransformIdentity);
        cell->setFrame(target);
    }, [weak, cell](bool) {
        auto g = weak.lock();
        if (!g) return;
        if (auto d = g->sortingDelegate()) d->GVGridView_didEndMovingCell(g, cell);
        // Cleared only if it is still the same cell, so a sort started during this animation keeps
        // its cell.
        if (g->sortMovingItem_ == cell) g->sortMovingItem_ = nullptr;
        g->sortFuturePosition_ = -1;
        g->setSubviewsCacheAsInvalid();
    });
}

// ---------------------------------------------------------------------------------------------
// Item operations

void GVGridView::reloadObjectAtIndex_animated(int32_t index, bool animated) {
    // The animated forms map true to the scroll flag, not to a fade.
    reloadObjectAtIndex_withAnimation(index, animated ? GVGridViewItemAnimationScroll : GVGridViewItemAnimationNone);
}
void GVGridView::insertObjectAtIndex_animated(int32_t index, bool animated) {
    insertObjectAtIndex_withAnimation(index, animated ? GVGridViewItemAnimationScroll : GVGridViewItemAnimationNone);
}
void GVGridView::removeObjectAtIndex_animated(int32_t index, bool) {
    removeObjectAtIndex_withAnimation(index, GVGridViewItemAnimationNone);
}
void GVGridView::swapObjectAtIndex_withObjectAtIndex_animated(int32_t index1, int32_t index2, bool animated) {
    swapObjectAtIndex_withObjectAtIndex_withAnimation(index1, index2, animated ? GVGridViewItemAnimationScroll : GVGridViewItemAnimationNone);
}

void GVGridView::reloadObjectAtIndex_withAnimation(int32_t i, unsigned flags) {
    requireIndex(i >= 0 && i < numberTotalItems_, "Invalid index");
    auto fresh = newItemSubViewForPosition(i);
    auto old = cellForItemAtIndex(i);
    if (fresh) {
        fresh->setFrame(itemFrame(i));
        fresh->setAlpha(0);
        addSubview(fresh);
    }
    // Tag 49 stands for position -1, so lookups by index no longer find the old cell while it
    // fades out.
    if (old) old->setTag(49);
    setSubviewsCacheAsInvalid();
    std::weak_ptr<GVGridView> weak = me();
    // Without the fade flag the duration is 0 and the swap happens at once.
    UIView::animateWithDuration(flags & GVGridViewItemAnimationFade ? 0.3 : 0, 0, kAnimationOptions, [weak, flags, i, old, fresh] {
        auto g = weak.lock();
        if (!g) return;
        if (flags & GVGridViewItemAnimationScroll) g->scrollToObjectAtIndex(i, GVGridViewScrollPositionNone, false);
        if (old) old->setAlpha(0);
        if (fresh) fresh->setAlpha(1);
    }, [weak, old](bool) {
        if (old) old->removeFromSuperview();
        if (auto g = weak.lock()) g->setSubviewsCacheAsInvalid();
    });
    setSubviewsCacheAsInvalid();
}

void GVGridView::insertObjectAtIndex_withAnimation(int32_t i, unsigned flags) {
    // An index equal to the count appends.
    requireIndex(i >= 0 && i <= numberTotalItems_, "Invalid index specified");
    int32_t first = firstPositionLoaded(), last = lastPositionLoaded();
    // A cell is made only when the new index falls within the loaded positions; otherwise only the
    // count grows.
    if (first <= i && i <= last) {
        auto cell = newItemSubViewForPosition(i);
        // Tags move from the last position downward, so a lookup never finds a cell that was
        // already moved. Inserting at 1 into three items: tag 52 becomes 53, then 51 becomes 52.
        for (int32_t p = numberTotalItems_ - 1; p >= i; --p)
            if (auto c = cellForItemAtIndex(p)) c->setTag(c->tag() + 1);
        if (cell) {
            if (flags & GVGridViewItemAnimationFade) {
                cell->setAlpha(0);
                std::weak_ptr<GVGridViewCell> weakCell = cell;
                // The fade waits 0.3 s so the new cell appears after the others have moved.
                UIView::animateWithDuration(0.3, 0.3, kAnimationOptions, [weakCell] { if (auto c = weakCell.lock()) c->setAlpha(1); }, nullptr);
            }
            addSubview(cell);
        }
        setSubviewsCacheAsInvalid();
    }
    ++numberTotalItems_;
    recomputeSizeAnimated(true);
    std::weak_ptr<GVGridView> weak = me();
    // With the scroll flag the view scrolls to the new item first, and the items are laid out when
    // that animation ends.
    if (flags & GVGridViewItemAnimationScroll) {
        UIView::animateWithDuration(0.3, 0, kAnimationOptions, [weak, i] {
            if (auto g = weak.lock()) g->scrollToObjectAtIndex(i, GVGridViewScrollPositionNone, false);
        }, [weak, flags](bool) { if (auto g = weak.lock()) g->layoutSubviewsWithAnimation(flags); });
    } else {
        layoutSubviewsWithAnimation(flags);
    }
    setSubviewsCacheAsInvalid();
}

void GVGridView::removeObjectAtIndex_withAnimation(int32_t i, unsigned flags) {
    requireIndex(i >= 0 && i < numberTotalItems_, "Invalid index specified");
    auto removed = cellForItemAtIndex(i);
    // Later cells move up one place in ascending order; the removed cell takes tag 49 afterwards,
    // so it is no longer found at its old index.
    for (int32_t p = i + 1; p < numberTotalItems_; ++p)
        if (auto c = cellForItemAtIndex(p)) c->setTag(c->tag() - 1);
    if (removed) removed->setTag(49);
    setSubviewsCacheAsInvalid();
    --numberTotalItems_;
    std::weak_ptr<GVGridView> weak = me();
    UIView::animateWithDuration(flags & GVGridViewItemAnimationFade ? 0.3 : 0, 0, kAnimationOptions, [weak, removed, flags, i] {
        auto g = weak.lock();
        if (!g) return;
        if (removed) {
            // The content dims while the cell fades and is set back to full alpha in the
            // completion, before the cell is queued for reuse.
            if (auto content = removed->contentView()) content->setAlpha(0.3);
            removed->setAlpha(0);
        }
        if (flags & GVGridViewItemAnimationScroll) g->scrollToObjectAtIndex(i, GVGridViewScrollPositionNone, false);
        g->recomputeSizeAnimated(true);
    }, [weak, removed, flags](bool) {
        auto g = weak.lock();
        if (removed) {
            if (auto content = removed->contentView()) content->setAlpha(1);
            if (g) g->queueReusableCell(removed);
            removed->removeFromSuperview();
        }
        if (!g) return;
        // Resetting the loaded range makes loadRequiredItems load the window again for the smaller
        // count.
        g->setFirstPositionLoaded(-1);
        g->setLastPositionLoaded(-1);
        g->setSubviewsCacheAsInvalid();
        g->loadRequiredItems();
        g->relayoutItemsAnimated(flags & GVGridViewItemAnimationFade);
    });
    setSubviewsCacheAsInvalid();
}

void GVGridView::swapObjectAtIndex_withObjectAtIndex_withAnimation(int32_t i, int32_t j, unsigned flags) {
    requireIndex(i >= 0 && i < numberTotalItems_, "Invalid index1 specified");
    requireIndex(j >= 0 && j < numberTotalItems_, "Invalid index2 specified");
    auto a = cellForItemAtIndex(i), b = cellForItemAtIndex(j);
    if (a) {
        // Frames change at once; only the scroll that follows is animated.
        a->setTag(long(j) + 50);
        a->setFrame(itemFrame(j));
    }
    if (b) {
        b->setTag(long(i) + 50);
        b->setFrame(itemFrame(i));
    }
    setSubviewsCacheAsInvalid();
    std::weak_ptr<GVGridView> weak = me();
    UIView::animateWithDuration(0.3, 0, kAnimationOptions, [weak, flags, a, b, i, j] {
        auto g = weak.lock();
        if (!g || !(flags & GVGridViewItemAnimationScroll)) return;
        CGRect visible{g->contentOffset(), g->contentSize()};
        // The scroll goes to the item whose moved cell lies outside that rectangle, checking b at
        // position i first.
        if (b && !CGRectIntersectsRect(b->frame(), visible)) g->scrollToObjectAtIndex(i, GVGridViewScrollPositionNone, false);
        else if (a && !CGRectIntersectsRect(a->frame(), visible)) g->scrollToObjectAtIndex(j, GVGridViewScrollPositionNone, false);
    }, [weak](bool) { if (auto g = weak.lock()) g->setNeedsLayout(); });
}

void GVGridView::scrollToObjectAtIndex(int32_t index, int32_t position, bool animated) {
    index = std::clamp(index, 0, std::max(numberTotalItems_, 0));
    CGPoint o = layoutStrategy_ ? layoutStrategy_->originForItemAtPosition(index) : CGPointZero;
    CGRect r = rectForPoint_inPaggingMode(o, isPagingEnabled());
    if (!isPagingEnabled()) {
        switch (position) {
        // Without paging the rectangle is placed so the item sits at the top, middle or bottom of
        // the view. With r.size.height 480, an item height of 100 and o.y 1000: middle gives 1000
        // - 190 = 810, bottom gives 620.
        case GVGridViewScrollPositionAtTop: r.origin.y = o.y; break;
        case GVGridViewScrollPositionAtMiddle:
            r.origin.y = std::max(0.0, o.y - std::ceil((r.size.height - itemSize_.height) * 0.5));
            break;
        case GVGridViewScrollPositionAtBottom: r.origin.y = std::max(0.0, std::floor(o.y - (r.size.height - itemSize_.height))); break;
        // With any other value, only the item's own rectangle is made visible.
        default: r = {o, itemSize_}; break;
        }
    }
    std::weak_ptr<GVGridView> weak = me();
    // A duration of 0 when not animated; the scroll inside the block is itself not animated.
    UIView::animateWithDuration(animated ? 0.3 : 0, 0, kAnimationOptions, [weak, r] {
        if (auto g = weak.lock()) g->scrollRectToVisible(r, false);
    }, nullptr);
}
