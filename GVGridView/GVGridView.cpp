// The grid's core: set-up, the data source, cells and their reuse, the loading window, the layout
// pass, the content size, rotation and memory warnings.
#include "GVGridView/GVGridView.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <unordered_set>

#include "platform/uikit/CAAnimation.h"


GVGridView::GVGridView() = default;

GVGridView::~GVGridView() {
    // Removes the two notification observers added in commonInit, so a memory warning or rotation
    // can no longer call into a destroyed grid.
    NSNotificationCenter::defaultCenter().removeObserver(this);
    // Cancels any delayed perform still queued under finishKey_, so it does not run after the grid
    // is gone.
    RunLoop::main().cancelPreviousPerforms(&finishKey_);
}

void GVGridView::initWithFrame(CGRect frame) {
    // The scroll view is set up first because commonInit adds recognizers to it and looks up its
    // own pan recognizer.
    UIScrollView::initWithFrame(frame);
    commonInit();
}

void GVGridView::commonInit() {
    // grid is the shared handle that each recognizer targets and uses as its delegate.
    auto grid = me();
    tapGesture_ = std::make_shared<UITapGestureRecognizer>();
    tapGesture_->initWithTarget(grid, &GVGridView::tapGestureUpdated);
    tapGesture_->setNumberOfTapsRequired(1);
    tapGesture_->setNumberOfTouchesRequired(1);
    // With touch cancelling off, a tap is recognised while the touches still reach the cells
    // underneath.
    tapGesture_->setCancelsTouchesInView(false);
    longPressGesture_ = std::make_shared<UILongPressGestureRecognizer>();
    longPressGesture_->initWithTarget(grid, &GVGridView::longPressGestureUpdated);
    longPressGesture_->setNumberOfTouchesRequired(1);
    longPressGesture_->setCancelsTouchesInView(false);
    sortingPanGesture_ = std::make_shared<UIPanGestureRecognizer>();
    sortingPanGesture_->initWithTarget(grid, &GVGridView::sortingPanGestureUpdated);
    pinchGesture_ = std::make_shared<UIPinchGestureRecognizer>();
    pinchGesture_->initWithTarget(grid, &GVGridView::pinchGestureUpdated);
    rotationGesture_ = std::make_shared<UIRotationGestureRecognizer>();
    rotationGesture_->initWithTarget(grid, &GVGridView::rotationGestureUpdated);
    panGesture_ = std::make_shared<UIPanGestureRecognizer>();
    panGesture_->initWithTarget(grid, &GVGridView::panGestureUpdated);
    // Exactly two fingers, which keeps this pan apart from the scroll view's pan, limited to one
    // finger below.
    panGesture_->setMinimumNumberOfTouches(2);
    panGesture_->setMaximumNumberOfTouches(2);
    std::shared_ptr<UIGestureRecognizer> all[] = {tapGesture_, longPressGesture_, sortingPanGesture_,
                                                  pinchGesture_, rotationGesture_, panGesture_};
    for (auto& g : all) {
        g->setDelegate(std::static_pointer_cast<UIGestureRecognizerDelegate>(grid));
        addGestureRecognizer(g);
    }

    // The scroll view's own pan takes one finger and waits for the sorting drag to fail.
    std::shared_ptr<UIPanGestureRecognizer> scrollPan = panGestureRecognizer();
    // When the scroll view does not expose its pan recognizer, it is looked up among the attached
    // recognizers by class name; the last match wins.
    if (!scrollPan)
        for (auto& g : gestureRecognizers())
            if (g->className() == "UIScrollViewPanGestureRecognizer") scrollPan = std::dynamic_pointer_cast<UIPanGestureRecognizer>(g);
    if (scrollPan) {
        scrollPan->setMaximumNumberOfTouches(1);
        scrollPan->requireGestureRecognizerToFail(sortingPanGesture_);
    }

    // The grid starts with the vertical strategy, and paging follows whatever that strategy
    // requires.
    layoutStrategy_ = GVGridViewLayoutStrategyFactory::strategyFromType(GVGridViewLayoutVertical);
    setPagingEnabled(layoutStrategy_->requiresEnablingPaging());
    mainSuperView_.reset();
    editing_ = false;
    itemSpacing_ = 10;
    style_ = 1;
    setMinimumPressDuration(0.2);
    showFullSizeViewWithAlphaWhenTransforming_ = true;
    minEdgeInsets_ = UIEdgeInsetsMake(5, 5, 5, 5);
    setClipsToBounds(false);

    // -1 means there is no sort target, the same no-position value that positionForItemSubview
    // returns.
    sortFuturePosition_ = -1;
    itemSize_ = CGSizeZero;
    centerGrid_ = true;
    lastScale_ = 1.0;
    lastRotation_ = 0;
    // Both bounds stay zero until recomputeSizeAnimated derives them from the strategy's content
    // size.
    minPossibleContentOffset_ = maxPossibleContentOffset_ = CGPointZero;
    reusableCells_.clear();

    auto& nc = NSNotificationCenter::defaultCenter();
    // A memory warning drops off-screen cells and empties the reuse pool; an orientation change
    // only marks a rotation for the next layout pass.
    nc.addObserver(grid, UIApplicationDidReceiveMemoryWarningNotification, &GVGridView::receivedMemoryWarningNotification);
    nc.addObserver(grid, UIApplicationWillChangeStatusBarOrientationNotification, &GVGridView::receivedWillRotateNotification);
}

UIInterfaceOrientation GVGridView::currentOrientation() const {
    // The orientation is read from the status bar, and it is what the data source is asked to size
    // items for.
    return UIApplication::sharedApplication()->statusBarOrientation();
}

std::shared_ptr<UIView> GVGridView::mainSuperView() const {
    // mainSuperView_ is weak; when it is unset or already gone, the grid itself is returned.
    if (auto v = mainSuperView_.lock()) return v;
    return std::const_pointer_cast<GVGridView>(self<GVGridView>());
}

void GVGridView::setDataSource(std::weak_ptr<GVGridViewDataSource> ds) {
    dataSource_ = std::move(ds);
    // Setting a data source reloads at once, so counts and sizes come from the new source.
    reloadData();
}

void GVGridView::setLayoutStrategy(std::shared_ptr<GVGridViewLayoutStrategy> s) {
    layoutStrategy_ = std::move(s);
    // A null strategy turns paging off; relayout waits for the next layout pass.
    setPagingEnabled(layoutStrategy_ && layoutStrategy_->requiresEnablingPaging());
    setNeedsLayout();
}

CGRect GVGridView::itemFrame(int32_t position) const {
    // Without a strategy every item sits at the origin; all items share itemSize_.
    CGPoint o = layoutStrategy_ ? layoutStrategy_->originForItemAtPosition(position) : CGPointZero;
    return {o, itemSize_};
}

bool GVGridView::canDeleteItemAtIndex(int32_t index) {
    auto ds = dataSource();
    if (!ds) return true;
    // Deletion is allowed when there is no data source or it gives no answer (nullopt), e.g. an
    // unanswered query for index 4 yields true.
    return ds->GVGridView_canDeleteItemAtIndex(me(), index).value_or(true);
}

// ---------------------------------------------------------------------------------------------
// Data

void GVGridView::reloadData() {
    // A transformed cell would keep a stale position; it goes back first, at once.
    endTransformationWithoutAnimation();
    // The offset is saved before the cells are cleared, so it can be clamped to the new content
    // range afterwards.
    CGPoint previous = contentOffset();
    for (auto& cell : itemSubviews()) {
        queueReusableCell(cell);
        cell->removeFromSuperview();
    }
    // -1 in both marks nothing as loaded, and loadRequiredItems then takes the visible range as it
    // stands.
    setFirstPositionLoaded(-1);
    setLastPositionLoaded(-1);
    setSubviewsCacheAsInvalid();

    auto ds = dataSource();
    auto grid = me();
    // Negative counts from the data source become 0.
    int32_t count = ds ? std::max<int32_t>(0, ds->numberOfItemsInGVGridView(grid)) : 0;
    itemSize_ = ds ? ds->GVGridView_sizeForItemsInInterfaceOrientation(grid, currentOrientation()) : CGSizeZero;
    numberTotalItems_ = count;
    // No animation here, so the content size and the offset limits are current before the clamp
    // below.
    recomputeSizeAnimated(false);

    // Clamps each axis to [min, max]: a previous y of 900 with max y 400 gives 400. Content
    // smaller than the bounds gives a negative max, so the offset falls to 0.
    CGPoint clamped{std::max(minPossibleContentOffset_.x, std::min(maxPossibleContentOffset_.x, previous.x)),
                    std::max(minPossibleContentOffset_.y, std::min(maxPossibleContentOffset_.y, previous.y))};
    setContentOffset(clamped);
    loadRequiredItems();
    setSubviewsCacheAsInvalid();
    setNeedsLayout();
}

std::shared_ptr<GVGridViewCell> GVGridView::dequeueReusableCell() {
    // Takes the most recently pooled cell, whatever its identifier; null when the pool is empty.
    if (reusableCells_.empty()) return nullptr;
    auto cell = reusableCells_.back();
    reusableCells_.pop_back();
    return cell;
}

std::shared_ptr<GVGridViewCell> GVGridView::dequeueReusableCellWithIdentifier(const std::string& identifier) {
    for (auto it = reusableCells_.begin(); it != reusableCells_.end(); ++it) {
        // The first pooled cell with an equal identifier is taken; cells without an identifier
        // never match.
        if ((*it)->reuseIdentifier() == std::optional<std::string>(identifier)) {
            auto cell = *it;
            reusableCells_.erase(it);
            return cell;
        }
    }
    return nullptr;
}

std::shared_ptr<GVGridViewCell> GVGridView::cellForItemAtIndex(int32_t index) {
    for (auto& cell : itemSubviews())
        if (cell->tag() == long(index) + 50) return cell;
    return nullptr;
}

int32_t GVGridView::positionForItemSubview(const std::shared_ptr<UIView>& view) const {
    if (!view) return -1;
    // Reverses the tag offset: tag 53 gives 3, and any tag below 50 (such as 7) gives -1.
    return view->tag() >= 50 ? int32_t(view->tag() - 50) : -1;
}

std::vector<std::shared_ptr<GVGridViewCell>> GVGridView::itemSubviews() {
    // The cached list is returned until setSubviewsCacheAsInvalid clears the flag; the lock guards
    // only the rebuild.
    if (itemsSubviewsCacheIsValid_) return itemSubviewsCache_;
    std::lock_guard<std::mutex> hold(itemSubviewsLock_);
    std::vector<std::shared_ptr<GVGridViewCell>> items;
    // Reserves the smaller of the item count and the subview count.
    items.reserve(size_t(std::max<int32_t>(numberTotalItems_, 0)) < subviews().size() ? size_t(numberTotalItems_) : subviews().size());
    for (auto& v : subviews())
        if (auto cell = std::dynamic_pointer_cast<GVGridViewCell>(v)) items.push_back(cell);
    itemSubviewsCache_ = items;
    itemsSubviewsCacheIsValid_ = true;
    return items;
}

std::shared_ptr<GVGridViewCell> GVGridView::newItemSubViewForPosition(int32_t position) {
    auto ds = dataSource();
    // Returns null without a data source or when it supplies no cell; loadRequiredItems then skips
    // that position.
    if (!ds) return nullptr;
    auto cell = ds->GVGridView_cellForItemAtIndex(me(), position);
    if (!cell) return nullptr;
    CGRect frame = itemFrame(position);
    // The frame is applied without animation so that a reused cell does not slide in from its old
    // frame.
    applyWithoutAnimation([&] {
        cell->setFrame(frame);
        if (auto content = cell->contentView()) content->setFrame(cell->bounds());
    });
    cell->setTag(long(position) + 50);
    // In editing mode only cells that may be deleted enter editing.
    if (editing_ && canDeleteItemAtIndex(position)) cell->setEditing(true, false);
    // The grid is captured weakly: the grid holds the cell and the cell holds this block, so a
    // strong capture would form a cycle.
    std::weak_ptr<GVGridView> weakGrid = me();
    cell->setDeleteBlock([weakGrid](const std::shared_ptr<GVGridViewCell>& c) {
        auto grid = weakGrid.lock();
        if (!grid) return;
        // The position is read from the tag when the block runs, not captured, so a reused cell
        // reports where it is now.
        int32_t p = grid->positionForItemSubview(c);
        if (p == -1) return;
        // Only an explicit false blocks the delete; nullopt lets it go through, as in
        // canDeleteItemAtIndex.
        if (auto ds = grid->dataSource(); ds && ds->GVGridView_canDeleteItemAtIndex(grid, p) == std::optional<bool>(false)) return;
        if (auto d = grid->actionDelegate(); d && d->respondsToProcessDeleteAction()) d->GVGridView_processDeleteActionForItemAtIndex(grid, p);
    });
    return cell;
}

void GVGridView::queueReusableCell(const std::shared_ptr<GVGridViewCell>& cell) {
    if (!cell) return;
    // A cell that was faded or coloured while shown returns to full alpha and a clear background
    // before it is pooled.
    cell->prepareForReuse();
    cell->setAlpha(1);
    cell->setBackgroundColor(UIColor::clearColor());
    // A cell already in the pool is not added a second time.
    if (std::find(reusableCells_.begin(), reusableCells_.end(), cell) == reusableCells_.end()) reusableCells_.push_back(cell);
}

// ---------------------------------------------------------------------------------------------
// Layout

void GVGridView::layoutSubviews() {
    UIScrollView::layoutSubviews();
    // An ordinary pass lays out at once; the rotation path below runs once per will-rotate
    // notification and clears its flag.
    if (!rotationActive_) {
        layoutSubviewsWithAnimation(GVGridViewItemAnimationNone);
        return;
    }
    rotationActive_ = false;
    auto ds = dataSource();
    CGSize size = ds ? ds->GVGridView_sizeForItemsInInterfaceOrientation(me(), currentOrientation()) : CGSizeZero;
    if (!(size == itemSize_)) {
        itemSize_ = size;
        for (auto& cell : itemSubviews()) {
            if (cell == transformingItem_) continue;
            // Only the bounds change, so each cell keeps its center; the layout below then moves
            // it to its new frame. The transforming cell keeps its own size.
            cell->setBounds({CGPointZero, itemSize_});
            if (auto content = cell->contentView()) content->setFrame({CGPointZero, itemSize_});
        }
    }
    // A cell shown in full size is asked for its new full size; its full-size view is resized
    // around its old center.
    if (transformingItem_ && inFullSizeMode_) {
        auto td = transformDelegate();
        auto cell = transformingItem_;
        // The cell's index is recovered from its tag (tag minus 50).
        CGSize full = td ? td->GVGridView_sizeInFullSizeForCell_atIndex_inInterfaceOrientation(
                               me(), cell, int32_t(cell->tag() - 50), currentOrientation())
                         : CGSizeZero;
        if (!(full == cell->fullSize())) {
            if (auto fv = cell->fullSizeView()) {
                CGPoint c = fv->center();
                cell->setFullSize(full);
                fv->setFrame({fv->frame().origin, full});
                fv->setCenter(c);
            } else {
                cell->setFullSize(full);
            }
        }
    }
    // A 0.25 s transition on the layer covers the jump while the items are laid out without
    // animation.
    auto fade = CATransition::animation();
    fade->setDuration(0.25);
    fade->setTimingFunction(CAMediaTimingFunction::functionWithName(kCAMediaTimingFunctionEaseInEaseOut));
    layer()->addAnimation(fade, "rotationAnimation");
    applyWithoutAnimation([this] { layoutSubviewsWithAnimation(GVGridViewItemAnimationNone); });
    // With paging on, the offset snaps to the page boundary at or after the current offset.
    if (isPagingEnabled()) setContentOffset(rectForPoint_inPaggingMode(contentOffset(), true).origin, true);
}

void GVGridView::layoutSubviewsWithAnimation(unsigned flags) {
    // Size comes first because relayout and loading use the strategy after it has been rebased on
    // the count and bounds.
    recomputeSizeAnimated(true);
    // Only the fade flag selects an animated relayout.
    relayoutItemsAnimated(flags & GVGridViewItemAnimationFade);
    loadRequiredItems();
}

void GVGridView::recomputeSizeAnimated(bool animated) {
    if (!layoutStrategy_) return;
    // The strategy must receive the item size before the rebase, and the content size is read only
    // after the rebase.
    layoutStrategy_->setupItemSize(itemSize_, itemSpacing_, minEdgeInsets_, centerGrid_);
    layoutStrategy_->rebaseWithItemCount(numberTotalItems_, bounds());
    CGSize size = layoutStrategy_->contentSize();
    minPossibleContentOffset_ = CGPointZero;
    // Content height 1000, bounds 400 and bottom inset 20 give max y 620; content smaller than the
    // bounds gives a negative max.
    maxPossibleContentOffset_ = {size.width - bounds().size.width + contentInset().right,
                                 size.height - bounds().size.height + contentInset().bottom};
    // An unchanged content size is not set again, so no animation starts.
    if (contentSize() == size) return;
    if (animated) {
        std::weak_ptr<GVGridView> weak = me();
        UIView::animateWithDuration(0.3, 0, kAnimationOptions, [weak, size] { if (auto g = weak.lock()) g->setContentSize(size); }, nullptr);
    } else {
        setContentSize(size);
    }
}

void GVGridView::relayoutItemsAnimated(bool animated) {
    auto apply = [this] {
        for (auto& cell : itemSubviews()) {
            // Cells held by the sort drag or the transform are placed by those gestures, so the
            // layout leaves them alone.
            if (cell == sortMovingItem_ || cell == transformingItem_) continue;
            int32_t p = positionForItemSubview(cell);
            if (p < 0) continue;
            CGRect frame = itemFrame(p);
            // The frame is set only when it differs, which keeps untouched cells out of the
            // animation.
            if (!(cell->frame() == frame)) cell->setFrame(frame);
        }
    };
    if (animated) {
        std::weak_ptr<GVGridView> weak = me();
        UIView::animateWithDuration(0.3, 0, kAnimationOptions, [weak, apply] { if (weak.lock()) apply(); }, nullptr);
    } else {
        apply();
    }
}

void GVGridView::loadRequiredItems() {
    if (!layoutStrategy_) return;
    NSRange range = layoutStrategy_->rangeOfPositionsInBoundsFromOffset(contentOffset());
    const int64_t L = int64_t(range.location), N = int64_t(range.length);
    const int32_t F = firstPositionLoaded(), E = lastPositionLoaded();
    // The loaded window is widened to cover the visible range, with an exclusive end capped at
    // INT32_MAX. Loaded 4..12 with L 10 and N 8 becomes 4..18, and cleanup then trims it to
    // 10..18.
    setFirstPositionLoaded(F == -1 ? int32_t(L) : int32_t(std::min<int64_t>(F, L)));
    setLastPositionLoaded(E == -1 ? int32_t(std::min<int64_t>(L + N, INT32_MAX)) : int32_t(std::max<int64_t>(E, std::min<int64_t>(L + N, INT32_MAX))));
    setSubviewsCacheAsInvalid();
    cleanupUnseenItems();

    // Only positions that exist: never below 0 nor at or past the count.
    int64_t from = std::max<int64_t>(L, 0), to = std::min<int64_t>(L + N, numberTotalItems_);
    if (from >= to) return;
    std::unordered_set<long> loaded;
    for (auto& cell : itemSubviews()) loaded.insert(cell->tag());
    bool added = false;
    for (int64_t p = from; p < to; ++p) {
        // F and E are the window from before widening; positions inside it already had cells.
        if (F != -1 && F <= p && p < E) continue;
        // A position whose tag already belongs to a subview is not loaded twice.
        if (loaded.count(long(p) + 50)) continue;
        auto cell = newItemSubViewForPosition(int32_t(p));
        if (!cell) continue;
        addSubview(cell);
        added = true;
    }
    if (added) setSubviewsCacheAsInvalid();
}

void GVGridView::cleanupUnseenItems() {
    if (!layoutStrategy_) return;
    NSRange range = layoutStrategy_->rangeOfPositionsInBoundsFromOffset(contentOffset());
    const int64_t L = int64_t(range.location), end = L + int64_t(range.length);
    const int32_t first = firstPositionLoaded(), last = lastPositionLoaded();
    auto drop = [this](int64_t lo, int64_t hi) {   // every loaded cell with lo <= position <= hi
        for (auto& cell : itemSubviews()) {
            // Cells held by the transform or the sort drag stay even when they are out of view.
            if (cell == transformingItem_ || cell == sortMovingItem_) continue;
            int32_t p = positionForItemSubview(cell);
            if (p < 0 || p < lo || p > hi) continue;
            queueReusableCell(cell);
            cell->removeFromSuperview();
        }
        setSubviewsCacheAsInvalid();
    };
    // A first of -1 with L 0 calls drop(-1, -1), which removes nothing, and first becomes 0.
    if (first < L) {
        drop(first, L - 1);
        setFirstPositionLoaded(int32_t(std::min<int64_t>(L, INT32_MAX)));
    }
    // The visible end 18 with last 25 drops positions 18 through 25, and last becomes 18.
    if (end < last) {
        drop(end, last);
        setLastPositionLoaded(int32_t(end));
    }
}

CGRect GVGridView::rectForPoint_inPaggingMode(CGPoint point, bool) {
    // Without paging, the point is returned with the item size.
    if (!isPagingEnabled()) return {point, itemSize_};
    UIEdgeInsets in = contentInset();
    CGFloat pw = bounds().size.width - in.left - in.right, ph = bounds().size.height - in.top - in.bottom;
    // A page without width or height keeps the point on that axis.
    CGFloat x = pw > 0 ? pw * std::ceil(point.x / pw) : point.x;
    CGFloat y = ph > 0 ? ph * std::ceil(point.y / ph) : point.y;
    return {{x, y}, {pw, ph}};
}

void GVGridView::applyWithoutAnimation(const std::function<void()>& block) {
    if (!block) return;
    // Disabling transaction actions also stops implicit layer animations, which
    // performWithoutAnimation alone leaves on.
    CATransaction::begin();
    CATransaction::setDisableActions(true);
    UIView::performWithoutAnimation(block);
    CATransaction::commit();
}

void GVGridView::contentOffset(CGPoint offset) {
    // Items are loaded only when the offset actually changes.
    bool changed = !(offset == contentOffset());
    setContentOffset(offset);
    if (changed) loadRequiredItems();
}

void GVGridView::receivedMemoryWarningNotification(const NSNotification&) {
    cleanupUnseenItems();
    // Cleanup pools the off-screen cells first; clearing the pool then releases them.
    reusableCells_.clear();
}

void GVGridView::receivedWillRotateNotification(const NSNotification&) {
    // The flag is consumed by the next layoutSubviews, which setNeedsLayout schedules.
    rotationActive_ = true;
    setNeedsLayout();
}
