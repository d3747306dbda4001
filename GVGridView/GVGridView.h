/*
 * Declares the grid view and the four delegate interfaces it calls. The data source and the
 * action, sorting and transformation delegates are held through weak_ptr, so their owners must
 * keep them alive. Each getter locks its pointer and returns null once the owner is gone, so
 * callers must check the result. The layout strategy is held by shared_ptr and is kept alive by
 * the grid. In each interface, the pure virtual members must be overridden; the others have
 * default bodies and may be left alone.
 */
#pragma once
// A scrolling grid of equally sized items. A data source supplies the count, the item size and
// the cells; a layout strategy places them. Only the items near the visible area exist as views
// (the strategy's range); the others are made on demand and recycled through a reuse queue.
// Items can be tapped, edited and sorted (action and sorting delegates), and pinched open to full
// size with two fingers (transformation delegate).
//
// A loaded cell carries its position in its tag as position + 50; tag 49 marks a cell being
// replaced or removed, tag 0 the cell being dragged.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "GVGridView/GVGridViewCell.h"
#include "GVGridView/GVGridViewLayoutStrategies.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIGestureRecognizer.h"
#include "platform/uikit/UIScrollView.h"

class GVGridView;

// Supplies the grid's content. The count, the item size and the cells must be provided; the delete
// check is optional.
class GVGridViewDataSource {
public:
    virtual ~GVGridViewDataSource() = default;
    virtual int32_t numberOfItemsInGVGridView(const std::shared_ptr<GVGridView>& grid) = 0;
    // The item size may differ per interface orientation, so the orientation is passed in with
    // each request.
    virtual CGSize GVGridView_sizeForItemsInInterfaceOrientation(const std::shared_ptr<GVGridView>& grid,
                                                                 UIInterfaceOrientation orientation) = 0;
    // Must return a cell for any index from 0 up to, but not including, the count reported above;
    // it may hand back a cell taken from dequeueReusableCell.
    virtual std::shared_ptr<GVGridViewCell> GVGridView_cellForItemAtIndex(const std::shared_ptr<GVGridView>& grid, int32_t index) = 0;
    // Empty: does not answer (every item may be deleted).
    virtual std::optional<bool> GVGridView_canDeleteItemAtIndex(const std::shared_ptr<GVGridView>&, int32_t) { return std::nullopt; }
};

// Only the tap callback must be overridden; the empty-space tap, delete and edit-change callbacks
// default to doing nothing.
class GVGridViewActionDelegate {
public:
    virtual ~GVGridViewActionDelegate() = default;
    virtual void GVGridView_didTapOnItemAtIndex(const std::shared_ptr<GVGridView>& grid, int32_t index) = 0;
    virtual void GVGridViewDidTapOnEmptySpace(const std::shared_ptr<GVGridView>&) {}
    // Without an answer here the grid cannot enter edit mode: a delegate that implements
    // GVGridView_processDeleteActionForItemAtIndex answers true.
    virtual bool respondsToProcessDeleteAction() const { return false; }
    virtual void GVGridView_processDeleteActionForItemAtIndex(const std::shared_ptr<GVGridView>&, int32_t) {}
    virtual void GVGridView_changedEdit(const std::shared_ptr<GVGridView>&, bool) {}
};

// Receives drag-to-sort events. The start and end notices are optional; both reordering callbacks
// must be implemented.
class GVGridViewSortingDelegate {
public:
    virtual ~GVGridViewSortingDelegate() = default;
    virtual void GVGridView_didStartMovingCell(const std::shared_ptr<GVGridView>&, const std::shared_ptr<GVGridViewCell>&) {}
    virtual void GVGridView_didEndMovingCell(const std::shared_ptr<GVGridView>&, const std::shared_ptr<GVGridViewCell>&) {}
    // Empty: does not answer (the cell shakes).
    virtual std::optional<bool> GVGridView_shouldAllowShakingBehaviorWhenMovingCell_atIndex(
        const std::shared_ptr<GVGridView>&, const std::shared_ptr<GVGridViewCell>&, int32_t) { return std::nullopt; }
    // Both a move and an exchange callback are required, so the delegate must be ready for either
    // reordering request.
    virtual void GVGridView_moveItemAtIndex_toIndex(const std::shared_ptr<GVGridView>& grid, int32_t from, int32_t to) = 0;
    virtual void GVGridView_exchangeItemAtIndex_withItemAtIndex(const std::shared_ptr<GVGridView>& grid, int32_t a, int32_t b) = 0;
};

// Supplies what the pinch transformation needs: the full size for the current orientation and the
// view to show at that size, both per cell and index.
class GVGridViewTransformationDelegate {
public:
    virtual ~GVGridViewTransformationDelegate() = default;
    virtual CGSize GVGridView_sizeInFullSizeForCell_atIndex_inInterfaceOrientation(
        const std::shared_ptr<GVGridView>& grid, const std::shared_ptr<GVGridViewCell>& cell, int32_t index,
        UIInterfaceOrientation orientation) = 0;
    virtual std::shared_ptr<UIView> GVGridView_fullSizeViewForCell_atIndex(const std::shared_ptr<GVGridView>& grid,
                                                                          const std::shared_ptr<GVGridViewCell>& cell, int32_t index) = 0;
    virtual void GVGridView_didStartTransformingCell(const std::shared_ptr<GVGridView>&, const std::shared_ptr<GVGridViewCell>&) {}
    virtual void GVGridView_didEnterFullSizeForCell(const std::shared_ptr<GVGridView>&, const std::shared_ptr<GVGridViewCell>&) {}
    virtual void GVGridView_didEndTransformingCell(const std::shared_ptr<GVGridView>&, const std::shared_ptr<GVGridViewCell>&) {}
};

// Animation flags of the item operations.
enum GVGridViewItemAnimation : unsigned {
    GVGridViewItemAnimationNone = 0,
    GVGridViewItemAnimationFade = 1,
    GVGridViewItemAnimationScroll = 128,
};

// Where scrollToObjectAtIndex places the item.
enum GVGridViewScrollPosition : int32_t {
    GVGridViewScrollPositionNone = 0,
    GVGridViewScrollPositionAtTop = 1,
    GVGridViewScrollPositionAtMiddle = 2,
    GVGridViewScrollPositionAtBottom = 3,
};

// The grid is itself the scroll view and also the delegate of its own gesture recognisers.
class GVGridView : public UIScrollView, public UIGestureRecognizerDelegate {
public:
    GVGridView();
    ~GVGridView() override;
    void initWithFrame(CGRect frame) override;   // init uses a zero frame; both end in commonInit

    // --- data source and delegates (not owned)
    std::shared_ptr<GVGridViewDataSource> dataSource() const { return dataSource_.lock(); }
    void setDataSource(std::weak_ptr<GVGridViewDataSource> ds);   // reloads at once
    std::shared_ptr<GVGridViewActionDelegate> actionDelegate() const { return actionDelegate_.lock(); }
    void setActionDelegate(std::weak_ptr<GVGridViewActionDelegate> d) { actionDelegate_ = std::move(d); }
    std::shared_ptr<GVGridViewSortingDelegate> sortingDelegate() const { return sortingDelegate_.lock(); }
    void setSortingDelegate(std::weak_ptr<GVGridViewSortingDelegate> d) { sortingDelegate_ = std::move(d); }
    std::shared_ptr<GVGridViewTransformationDelegate> transformDelegate() const { return transformDelegate_.lock(); }
    void setTransformDelegate(std::weak_ptr<GVGridViewTransformationDelegate> d) { transformDelegate_ = std::move(d); }

    // --- settings
    std::shared_ptr<GVGridViewLayoutStrategy> layoutStrategy() const { return layoutStrategy_; }
    void setLayoutStrategy(std::shared_ptr<GVGridViewLayoutStrategy> s);
    std::shared_ptr<UIView> mainSuperView() const;   // the grid itself unless set
    void setMainSuperView(const std::shared_ptr<UIView>& v) { mainSuperView_ = v; }
    int32_t style() const { return style_; }
    void setStyle(int32_t s) { style_ = s; }
    int32_t itemSpacing() const { return itemSpacing_; }
    // Setters that change geometry call setNeedsLayout, so the new value takes effect on the next
    // layout pass. The behaviour flags further down only steer gesture handling and do not call
    // it.
    void setItemSpacing(int32_t s) { itemSpacing_ = s; setNeedsLayout(); }
    bool centerGrid() const { return centerGrid_; }
    void setCenterGrid(bool c) { centerGrid_ = c; setNeedsLayout(); }
    UIEdgeInsets minEdgeInsets() const { return minEdgeInsets_; }
    void setMinEdgeInsets(UIEdgeInsets i) { minEdgeInsets_ = i; setNeedsLayout(); }
    // Reads and writes go straight to the long-press recogniser, so they are valid only after
    // commonInit has created it; before that the pointer is null.
    double minimumPressDuration() const { return longPressGesture_->minimumPressDuration(); }
    void setMinimumPressDuration(double d) { longPressGesture_->setMinimumPressDuration(d); }
    bool showFullSizeViewWithAlphaWhenTransforming() const { return showFullSizeViewWithAlphaWhenTransforming_; }
    void setShowFullSizeViewWithAlphaWhenTransforming(bool s) { showFullSizeViewWithAlphaWhenTransforming_ = s; }
    bool enableEditOnLongPress() const { return enableEditOnLongPress_; }
    void setEnableEditOnLongPress(bool e) { enableEditOnLongPress_ = e; }
    bool disableEditOnEmptySpaceTap() const { return disableEditOnEmptySpaceTap_; }
    void setDisableEditOnEmptySpaceTap(bool d) { disableEditOnEmptySpaceTap_ = d; }
    // Returns the grid itself, viewed as its UIScrollView base, through self.
    std::shared_ptr<UIScrollView> scrollView() { return self<UIScrollView>(); }
    // The loaded-range bounds are atomics and read -1 until a range has been stored.
    int32_t firstPositionLoaded() const { return firstPositionLoaded_.load(); }
    void setFirstPositionLoaded(int32_t p) { firstPositionLoaded_.store(p); }
    int32_t lastPositionLoaded() const { return lastPositionLoaded_.load(); }
    void setLastPositionLoaded(int32_t p) { lastPositionLoaded_.store(p); }
    int32_t numberTotalItems() const { return numberTotalItems_; }
    CGSize itemSize() const { return itemSize_; }

    // --- data and cells
    void reloadData();
    std::shared_ptr<GVGridViewCell> dequeueReusableCell();
    std::shared_ptr<GVGridViewCell> dequeueReusableCellWithIdentifier(const std::string& identifier);
    std::shared_ptr<GVGridViewCell> cellForItemAtIndex(int32_t index);
    int32_t positionForItemSubview(const std::shared_ptr<UIView>& view) const;
    std::vector<std::shared_ptr<GVGridViewCell>> itemSubviews();
    // Only clears the valid flag; the cached vector itself stays until setItemSubviewsCache
    // replaces it.
    void setSubviewsCacheAsInvalid() { itemsSubviewsCacheIsValid_ = false; }
    bool itemsSubviewsCacheIsValid() const { return itemsSubviewsCacheIsValid_; }
    // Returns a reference into the grid; it no longer refers to the current cache once
    // setItemSubviewsCache assigns a new one.
    const std::vector<std::shared_ptr<GVGridViewCell>>& itemSubviewsCache() const { return itemSubviewsCache_; }
    void setItemSubviewsCache(std::vector<std::shared_ptr<GVGridViewCell>> c) { itemSubviewsCache_ = std::move(c); }
    std::shared_ptr<GVGridViewCell> newItemSubViewForPosition(int32_t position);
    void queueReusableCell(const std::shared_ptr<GVGridViewCell>& cell);
    size_t reuseQueueSize() const { return reusableCells_.size(); }

    // --- the layout pass
    void layoutSubviews() override;
    // flags holds GVGridViewItemAnimation bits.
    void layoutSubviewsWithAnimation(unsigned flags);
    void recomputeSizeAnimated(bool animated);
    void relayoutItemsAnimated(bool animated);
    void loadRequiredItems();
    void cleanupUnseenItems();
    CGRect rectForPoint_inPaggingMode(CGPoint point, bool pagging);
    static void applyWithoutAnimation(const std::function<void()>& block);
    using UIScrollView::contentOffset;
    void contentOffset(CGPoint offset);

    void receivedMemoryWarningNotification(const NSNotification&);
    void receivedWillRotateNotification(const NSNotification&);

    // --- editing, sorting, item operations
    bool isEditing() const { return editing_; }
    void setEditing(bool editing);
    void setEditing(bool editing, bool animated);
    void reloadObjectAtIndex_animated(int32_t index, bool animated);
    // Like the other _withAnimation variants, this takes GVGridViewItemAnimation bits in flags;
    // the _animated variant beside it takes a plain bool.
    void reloadObjectAtIndex_withAnimation(int32_t index, unsigned flags);
    void insertObjectAtIndex_animated(int32_t index, bool animated);
    void insertObjectAtIndex_withAnimation(int32_t index, unsigned flags);
    void removeObjectAtIndex_animated(int32_t index, bool animated);
    void removeObjectAtIndex_withAnimation(int32_t index, unsigned flags);
    void swapObjectAtIndex_withObjectAtIndex_animated(int32_t index1, int32_t index2, bool animated);
    void swapObjectAtIndex_withObjectAtIndex_withAnimation(int32_t index1, int32_t index2, unsigned flags);
    // scrollPosition takes a GVGridViewScrollPosition value.
    void scrollToObjectAtIndex(int32_t index, int32_t scrollPosition, bool animated);

    void tapGestureUpdated(const std::shared_ptr<UITapGestureRecognizer>& g);
    void longPressGestureUpdated(const std::shared_ptr<UILongPressGestureRecognizer>& g);
    void sortingPanGestureUpdated(const std::shared_ptr<UIPanGestureRecognizer>& g);
    void sortingMoveDidStartAtPoint(CGPoint point);
    void sortingMoveDidContinueToPoint(CGPoint point);
    void sortingMoveDidStopAtPoint(CGPoint point);
    void sortingAutoScrollMovementCheck();
    std::shared_ptr<GVGridViewCell> sortMovingItem() const { return sortMovingItem_; }
    int32_t sortFuturePosition() const { return sortFuturePosition_; }

    std::optional<bool> gestureRecognizerShouldBegin(const std::shared_ptr<UIGestureRecognizer>& g) override;
    // Always answers true, so every pair of recognisers may run together; this is how pinch,
    // rotation and pan can act on a cell at the same time.
    std::optional<bool> gestureRecognizer_shouldRecognizeSimultaneouslyWithGestureRecognizer(
        const std::shared_ptr<UIGestureRecognizer>&, const std::shared_ptr<UIGestureRecognizer>&) override { return true; }

    // --- transformation to full size
    void pinchGestureUpdated(const std::shared_ptr<UIPinchGestureRecognizer>& g);
    void rotationGestureUpdated(const std::shared_ptr<UIRotationGestureRecognizer>& g);
    void panGestureUpdated(const std::shared_ptr<UIPanGestureRecognizer>& g);
    void transformingGestureDidBeginWithGesture(const std::shared_ptr<UIGestureRecognizer>& g);
    void transformingGestureDidFinish();
    // Follows transformingItem_: it is true exactly while a cell is held there, whatever
    // inTransformingState_ holds.
    bool isInTransformingState() const { return transformingItem_ != nullptr; }
    std::shared_ptr<GVGridViewCell> transformingItem() const { return transformingItem_; }
    bool isInFullSizeMode() const { return inFullSizeMode_; }
    // Starts at 1, the identity scale, matching the initial lastRotation_ of 0.
    CGFloat lastScale() const { return lastScale_; }

    // The recognisers (tests and the harness look at them).
    std::shared_ptr<UITapGestureRecognizer> tapGesture() const { return tapGesture_; }
    std::shared_ptr<UILongPressGestureRecognizer> longPressGesture() const { return longPressGesture_; }
    std::shared_ptr<UIPanGestureRecognizer> sortingPanGesture() const { return sortingPanGesture_; }
    std::shared_ptr<UIPinchGestureRecognizer> pinchGesture() const { return pinchGesture_; }
    std::shared_ptr<UIRotationGestureRecognizer> rotationGesture() const { return rotationGesture_; }
    std::shared_ptr<UIPanGestureRecognizer> panGesture() const { return panGesture_; }

private:
    void commonInit();
    // self only works when the grid is owned by a shared_ptr, so these helpers need the grid to
    // have been created that way.
    std::shared_ptr<GVGridView> me() { return self<GVGridView>(); }
    UIInterfaceOrientation currentOrientation() const;
    // Counts both a finger drag and the glide that follows it.
    bool isScrolling() const { return isDragging() || isDecelerating(); }
    bool canDeleteItemAtIndex(int32_t index);
    CGRect itemFrame(int32_t position) const;
    // Ends a transformation at once, without animation: the cell goes back into the grid.
    void endTransformationWithoutAnimation();
    void moveTransformRecognizersTo(const std::shared_ptr<UIView>& view);
    void scheduleTransformingFinish();

    std::shared_ptr<UIPanGestureRecognizer> sortingPanGesture_;
    std::shared_ptr<UILongPressGestureRecognizer> longPressGesture_;
    std::shared_ptr<UIPinchGestureRecognizer> pinchGesture_;
    std::shared_ptr<UITapGestureRecognizer> tapGesture_;
    std::shared_ptr<UIRotationGestureRecognizer> rotationGesture_;
    std::shared_ptr<UIPanGestureRecognizer> panGesture_;
    int32_t numberTotalItems_ = 0;
    CGSize itemSize_{};
    std::vector<std::shared_ptr<GVGridViewCell>> reusableCells_;
    std::shared_ptr<GVGridViewCell> sortMovingItem_;
    // Starts at -1, meaning no sort target.
    int32_t sortFuturePosition_ = -1;
    bool autoScrollActive_ = false;
    CGPoint minPossibleContentOffset_{}, maxPossibleContentOffset_{};
    std::shared_ptr<GVGridViewCell> transformingItem_;
    // Start at the identity values, no rotation and scale 1.
    CGFloat lastRotation_ = 0, lastScale_ = 1;
    bool inFullSizeMode_ = false, inTransformingState_ = false, rotationActive_ = false;
    bool centerGrid_ = true, showFullSizeViewWithAlphaWhenTransforming_ = true, editing_ = false;
    bool enableEditOnLongPress_ = false, disableEditOnEmptySpaceTap_ = false;
    bool itemsSubviewsCacheIsValid_ = false;
    // The weak delegates and the weak main superview are not owned; mainSuperView() falls back to
    // the grid once mainSuperView_ has expired or was never set.
    std::weak_ptr<GVGridViewSortingDelegate> sortingDelegate_;
    std::weak_ptr<GVGridViewDataSource> dataSource_;
    std::weak_ptr<GVGridViewTransformationDelegate> transformDelegate_;
    std::weak_ptr<GVGridViewActionDelegate> actionDelegate_;
    std::weak_ptr<UIView> mainSuperView_;
    // Owned by the grid, unlike the data source and delegates.
    std::shared_ptr<GVGridViewLayoutStrategy> layoutStrategy_;
    // Default spacing between items, in points.
    int32_t itemSpacing_ = 10;
    int32_t style_ = 1;
    std::vector<std::shared_ptr<GVGridViewCell>> itemSubviewsCache_;
    // Guards the building of itemSubviewsCache_ only; the getter and setter above do not take it.
    std::mutex itemSubviewsLock_;   // held while the cache is built
    std::atomic<int32_t> firstPositionLoaded_{-1}, lastPositionLoaded_{-1};
    // Defaults to a 5-point minimum margin on each edge.
    UIEdgeInsets minEdgeInsets_{5, 5, 5, 5};
    CGPoint sortingPanStartTranslation_{};
    // The cell flying back into the grid, until its animation ends.
    std::shared_ptr<GVGridViewCell> flyingItem_;
    char finishKey_ = 0;   // identity of the delayed finish of a transformation
    // The grid's own animations: touches still reach it, and each starts from where the last is.
    static constexpr unsigned kAnimationOptions =
        UIViewAnimationOptionAllowUserInteraction | UIViewAnimationOptionBeginFromCurrentState;
};
