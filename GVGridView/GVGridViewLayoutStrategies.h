#pragma once
// Layout strategies of the grid view: where each item lies, which item a touch lands on, which
// positions must exist as views for a content offset, and the content size and edge insets.
//   0 vertical rows, 1 horizontal columns, 2 horizontal pages filled left to right,
//   3 horizontal pages filled top to bottom.
// Every division by an item pitch (w + s, h + s) or a page width that is not positive answers
// position -1 and an empty range, and counts never leave the 32-bit range.
#include <cstdint>
#include <memory>

#include "platform/foundation/NSObject.h"
#include "platform/foundation/NSString.h"
#include "platform/graphics/CGGeometry.h"

enum GVGridViewLayoutStrategyType {
    GVGridViewLayoutVertical = 0,
    GVGridViewLayoutHorizontal = 1,
    GVGridViewLayoutHorizontalPagedLTR = 2,
    GVGridViewLayoutHorizontalPagedTTB = 3,
};

// What the grid asks of a strategy.
class GVGridViewLayoutStrategy {
public:
    virtual ~GVGridViewLayoutStrategy() = default;
    // The class operation: paging is on for the paged types.
    virtual bool requiresEnablingPaging() const = 0;
    virtual int32_t type() const = 0;
    virtual void setupItemSize(CGSize itemSize, int32_t itemSpacing, UIEdgeInsets minEdgeInsets, bool centeredGrid) = 0;
    virtual void rebaseWithItemCount(int32_t count, CGRect bounds) = 0;
    virtual CGSize contentSize() const = 0;
    virtual CGPoint originForItemAtPosition(int32_t position) const = 0;
    virtual int32_t itemPositionFromLocation(CGPoint location) const = 0;
    virtual NSRange rangeOfPositionsInBoundsFromOffset(CGPoint offset) const = 0;
};

class GVGridViewLayoutStrategyBase : public NSObject {
public:
    int32_t type() const { return type_; }
    CGSize itemSize() const { return itemSize_; }
    int32_t itemSpacing() const { return itemSpacing_; }
    UIEdgeInsets minEdgeInsets() const { return minEdgeInsets_; }
    bool centeredGrid() const { return centeredGrid_; }
    int32_t itemCount() const { return itemCount_; }
    UIEdgeInsets edgeInsets() const { return edgeInsets_; }
    CGRect gridBounds() const { return gridBounds_; }
    CGSize contentSize() const { return contentSize_; }

    void setupItemSize(CGSize itemSize, int32_t itemSpacing, UIEdgeInsets minEdgeInsets, bool centeredGrid);
    // The edge-inset rule for a content of cw x ch (the items alone).
    void setEdgeAndContentSizeFromAbsoluteContentSize(CGSize actualContentSize);

protected:
    // How many items of `item` points with `spacing` between them fit in `available` points:
    // the largest k with k * (item + spacing) - spacing <= available, at least 1, at most an int.
    static int32_t itemsFitting(CGFloat item, CGFloat spacing, CGFloat available);
    // Whether the item at `origin` holds `p` (left and top edges in, right and bottom out).
    bool itemContains(CGPoint origin, CGPoint p) const;
    // The position when it exists and its item holds `p`, else -1.
    template <class Strategy>
    int32_t checkedPosition(const Strategy* s, int64_t position, CGPoint p) const {
        if (position < 0 || position >= itemCount_) return -1;
        return itemContains(s->Strategy::originForItemAtPosition(int32_t(position)), p) ? int32_t(position) : -1;
    }

    int32_t type_ = 0;
    CGSize itemSize_{};
    int32_t itemSpacing_ = 0;
    UIEdgeInsets minEdgeInsets_{};
    bool centeredGrid_ = false;
    int32_t itemCount_ = 0;
    UIEdgeInsets edgeInsets_{};
    CGRect gridBounds_{};
    CGSize contentSize_{};
};

class GVGridViewLayoutVerticalStrategy final : public GVGridViewLayoutStrategy, public GVGridViewLayoutStrategyBase {
public:
    GVGridViewLayoutVerticalStrategy() { type_ = GVGridViewLayoutVertical; }
    bool requiresEnablingPaging() const override { return false; }
    int32_t type() const override { return type_; }
    void setupItemSize(CGSize s, int32_t sp, UIEdgeInsets i, bool c) override { GVGridViewLayoutStrategyBase::setupItemSize(s, sp, i, c); }
    void rebaseWithItemCount(int32_t count, CGRect bounds) override;
    CGSize contentSize() const override { return contentSize_; }
    CGPoint originForItemAtPosition(int32_t position) const override;
    int32_t itemPositionFromLocation(CGPoint location) const override;
    NSRange rangeOfPositionsInBoundsFromOffset(CGPoint offset) const override;
    int32_t numberOfItemsPerRow() const { return numberOfItemsPerRow_; }
protected:
    int32_t numberOfItemsPerRow_ = 1;
};

class GVGridViewLayoutHorizontalStrategy : public GVGridViewLayoutStrategy, public GVGridViewLayoutStrategyBase {
public:
    GVGridViewLayoutHorizontalStrategy() { type_ = GVGridViewLayoutHorizontal; }
    bool requiresEnablingPaging() const override { return false; }
    int32_t type() const override { return type_; }
    void setupItemSize(CGSize s, int32_t sp, UIEdgeInsets i, bool c) override { GVGridViewLayoutStrategyBase::setupItemSize(s, sp, i, c); }
    void rebaseWithItemCount(int32_t count, CGRect bounds) override;
    CGSize contentSize() const override { return contentSize_; }
    CGPoint originForItemAtPosition(int32_t position) const override;
    int32_t itemPositionFromLocation(CGPoint location) const override;
    NSRange rangeOfPositionsInBoundsFromOffset(CGPoint offset) const override;
    int32_t numberOfItemsPerColumn() const { return numberOfItemsPerColumn_; }
protected:
    int32_t numberOfItemsPerColumn_ = 1;
};

// Pages of perRow x perColumn items, one page per grid width.
class GVGridViewLayoutHorizontalPagedStrategy : public GVGridViewLayoutHorizontalStrategy {
public:
    bool requiresEnablingPaging() const override { return true; }
    void rebaseWithItemCount(int32_t count, CGRect bounds) override;
    CGPoint originForItemAtPosition(int32_t position) const override;
    int32_t itemPositionFromLocation(CGPoint location) const override;
    NSRange rangeOfPositionsInBoundsFromOffset(CGPoint offset) const override;

    int32_t numberOfItemsPerRow() const { return numberOfItemsPerRow_; }
    int32_t numberOfItemsPerPage() const { return numberOfItemsPerPage_; }
    int32_t numberOfPages() const { return numberOfPages_; }
    int32_t pageForItemAtIndex(int32_t index) const;
    CGPoint originForItemAtColumn(int32_t column, int32_t row, int32_t page) const;
    virtual int64_t positionForItemAtColumn(int32_t column, int32_t row, int32_t page) const = 0;
    virtual int32_t columnForItemAtPosition(int32_t position) const = 0;
    virtual int32_t rowForItemAtPosition(int32_t position) const = 0;
    // The page holding x: max(0, ceil(x / W) - 1); -1 when the page width is not positive.
    int32_t pageFromLocationX(CGFloat x) const;
protected:
    int32_t numberOfItemsPerRow_ = 1, numberOfItemsPerPage_ = 1, numberOfPages_ = 0;
};

class GVGridViewLayoutHorizontalPagedLTRStrategy final : public GVGridViewLayoutHorizontalPagedStrategy {
public:
    GVGridViewLayoutHorizontalPagedLTRStrategy() { type_ = GVGridViewLayoutHorizontalPagedLTR; }
    int64_t positionForItemAtColumn(int32_t column, int32_t row, int32_t page) const override;
    int32_t columnForItemAtPosition(int32_t position) const override;
    int32_t rowForItemAtPosition(int32_t position) const override;
};

class GVGridViewLayoutHorizontalPagedTTBStrategy final : public GVGridViewLayoutHorizontalPagedStrategy {
public:
    GVGridViewLayoutHorizontalPagedTTBStrategy() { type_ = GVGridViewLayoutHorizontalPagedTTB; }
    int64_t positionForItemAtColumn(int32_t column, int32_t row, int32_t page) const override;
    int32_t columnForItemAtPosition(int32_t position) const override;
    int32_t rowForItemAtPosition(int32_t position) const override;
};

class GVGridViewLayoutStrategyFactory {
public:
    // A new strategy of types 0 to 3; none for any other number.
    static std::shared_ptr<GVGridViewLayoutStrategy> strategyFromType(int32_t type);
};
