#include "GVGridView/GVGridViewLayoutStrategies.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {
constexpr int64_t kIntMax = std::numeric_limits<int32_t>::max();

// A whole number toward zero, or nothing when it is not finite or leaves the 64-bit range.
std::optional<int64_t> truncated(double v) {
    if (!(std::fabs(v) < 9.2e18)) return std::nullopt;   // NaN fails the comparison too
    return int64_t(v);                                    // the conversion cuts toward zero
}
int32_t clampToInt(int64_t v) { return int32_t(std::clamp<int64_t>(v, 0, kIntMax)); }
// A non-negative count from a double (ceil or floor already applied); non-finite counts are 0
// when negative or NaN, the largest int when positive.
int64_t countFrom(double v) {
    if (std::isnan(v) || v <= 0) return 0;
    if (v >= double(kIntMax)) return kIntMax;
    return int64_t(v);
}
NSRange rangeOf(int64_t location, int64_t length) {
    location = std::clamp<int64_t>(location, 0, kIntMax);
    length = std::clamp<int64_t>(length, 0, kIntMax);
    return NSMakeRange(size_t(location), size_t(length));
}
}  // namespace

// ---------------------------------------------------------------------------------------------
// Base

void GVGridViewLayoutStrategyBase::setupItemSize(CGSize itemSize, int32_t itemSpacing, UIEdgeInsets minEdgeInsets, bool centeredGrid) {
    itemSize_ = itemSize;
    itemSpacing_ = itemSpacing;
    minEdgeInsets_ = minEdgeInsets;
    centeredGrid_ = centeredGrid;
}

void GVGridViewLayoutStrategyBase::setEdgeAndContentSizeFromAbsoluteContentSize(CGSize actual) {
    if (centeredGrid_) {
        CGFloat dx = std::floor((gridBounds_.size.width - actual.width) * 0.5);
        CGFloat dy = std::floor((gridBounds_.size.height - actual.height) * 0.5);
        edgeInsets_.top = std::trunc(std::max(dy, minEdgeInsets_.top));
        edgeInsets_.left = std::trunc(std::max(dx, minEdgeInsets_.left));
        edgeInsets_.bottom = std::trunc(std::max(dy, minEdgeInsets_.bottom));
        edgeInsets_.right = std::trunc(std::max(dx, minEdgeInsets_.right));
    } else {
        edgeInsets_ = minEdgeInsets_;
    }
    contentSize_ = {actual.width + edgeInsets_.left + edgeInsets_.right, actual.height + edgeInsets_.top + edgeInsets_.bottom};
}

int32_t GVGridViewLayoutStrategyBase::itemsFitting(CGFloat item, CGFloat spacing, CGFloat available) {
    CGFloat pitch = item + spacing;
    auto fits = [&](int64_t k) { return double(k) * pitch - spacing <= available; };
    if (!(pitch > 0)) {
        // Every further item takes no room or gives some back: as many as an int holds when a
        // second one fits at all.
        return fits(2) ? int32_t(kIntMax) : 1;
    }
    int64_t k = countFrom(std::floor((available + spacing) / pitch));
    // Rounding in the division can miss the boundary by one either way.
    while (k > 1 && !fits(k)) --k;
    while (k < kIntMax && fits(k + 1)) ++k;
    return int32_t(std::max<int64_t>(k, 1));
}

bool GVGridViewLayoutStrategyBase::itemContains(CGPoint o, CGPoint p) const {
    return p.x >= o.x && p.y >= o.y && p.x < o.x + itemSize_.width && p.y < o.y + itemSize_.height;
}

// ---------------------------------------------------------------------------------------------
// Vertical

void GVGridViewLayoutVerticalStrategy::rebaseWithItemCount(int32_t count, CGRect bounds) {
    itemCount_ = count;
    gridBounds_ = bounds;
    const CGFloat w = itemSize_.width, h = itemSize_.height, s = itemSpacing_;
    CGFloat available = bounds.size.width - minEdgeInsets_.right - minEdgeInsets_.left;
    numberOfItemsPerRow_ = itemsFitting(w, s, available);
    double rows = count > 0 ? std::ceil(double(count) / numberOfItemsPerRow_) : 0;
    CGFloat cw = std::ceil(double(std::min(count, numberOfItemsPerRow_)) * (w + s)) - s;
    CGFloat ch = std::ceil(rows * (h + s)) - s;
    setEdgeAndContentSizeFromAbsoluteContentSize({cw, ch});
}

CGPoint GVGridViewLayoutVerticalStrategy::originForItemAtPosition(int32_t p) const {
    if (numberOfItemsPerRow_ < 1 || p < 0) return CGPointZero;
    int32_t column = p % numberOfItemsPerRow_, row = p / numberOfItemsPerRow_;
    return {column * (itemSize_.width + itemSpacing_) + edgeInsets_.left, row * (itemSize_.height + itemSpacing_) + edgeInsets_.top};
}

int32_t GVGridViewLayoutVerticalStrategy::itemPositionFromLocation(CGPoint l) const {
    CGFloat pitchX = itemSize_.width + itemSpacing_, pitchY = itemSize_.height + itemSpacing_;
    if (!(pitchX > 0) || !(pitchY > 0)) return -1;
    auto column = truncated((l.x - edgeInsets_.left) / pitchX), row = truncated((l.y - edgeInsets_.top) / pitchY);
    if (!column || !row || std::llabs(*column) > kIntMax || std::llabs(*row) > kIntMax) return -1;
    return checkedPosition(this, *column + *row * numberOfItemsPerRow_, l);
}

NSRange GVGridViewLayoutVerticalStrategy::rangeOfPositionsInBoundsFromOffset(CGPoint offset) const {
    CGFloat rowHeight = itemSize_.height + itemSpacing_;
    if (!(rowHeight > 0)) return NSMakeRange(0, 0);
    CGFloat y0 = std::max(offset.y, 0.0);
    auto firstRow = truncated(y0 / rowHeight);
    double lastRow = std::ceil((y0 + gridBounds_.size.height) / rowHeight);
    if (!firstRow || !std::isfinite(lastRow)) return NSMakeRange(0, 0);
    int64_t first = std::min<int64_t>(std::max<int64_t>(*firstRow - 1, 0), kIntMax);
    int64_t last = std::clamp<int64_t>(int64_t(std::clamp(lastRow, -1.0, double(kIntMax))), -1, kIntMax);
    int64_t location = first * numberOfItemsPerRow_;
    int64_t length = (last + 1) * numberOfItemsPerRow_ - location;
    return rangeOf(location, length);
}

// ---------------------------------------------------------------------------------------------
// Horizontal

void GVGridViewLayoutHorizontalStrategy::rebaseWithItemCount(int32_t count, CGRect bounds) {
    itemCount_ = count;
    gridBounds_ = bounds;
    const CGFloat w = itemSize_.width, h = itemSize_.height, s = itemSpacing_;
    CGFloat available = bounds.size.height - minEdgeInsets_.top - minEdgeInsets_.bottom;
    numberOfItemsPerColumn_ = itemsFitting(h, s, available);
    double columns = count > 0 ? std::ceil(double(count) / numberOfItemsPerColumn_) : 0;
    CGFloat cw = std::ceil(columns * (w + s)) - s;
    CGFloat ch = std::ceil(double(std::min(count, numberOfItemsPerColumn_)) * (h + s)) - s;
    setEdgeAndContentSizeFromAbsoluteContentSize({cw, ch});
}

CGPoint GVGridViewLayoutHorizontalStrategy::originForItemAtPosition(int32_t p) const {
    if (numberOfItemsPerColumn_ < 1 || p < 0) return CGPointZero;
    int32_t row = p % numberOfItemsPerColumn_, column = p / numberOfItemsPerColumn_;
    return {column * (itemSize_.width + itemSpacing_) + edgeInsets_.left, row * (itemSize_.height + itemSpacing_) + edgeInsets_.top};
}

int32_t GVGridViewLayoutHorizontalStrategy::itemPositionFromLocation(CGPoint l) const {
    CGFloat pitchX = itemSize_.width + itemSpacing_, pitchY = itemSize_.height + itemSpacing_;
    if (!(pitchX > 0) || !(pitchY > 0)) return -1;
    auto row = truncated((l.y - edgeInsets_.top) / pitchY), column = truncated((l.x - edgeInsets_.left) / pitchX);
    if (!column || !row || std::llabs(*column) > kIntMax || std::llabs(*row) > kIntMax) return -1;
    return checkedPosition(this, *row + *column * numberOfItemsPerColumn_, l);
}

NSRange GVGridViewLayoutHorizontalStrategy::rangeOfPositionsInBoundsFromOffset(CGPoint offset) const {
    CGFloat columnWidth = itemSize_.width + itemSpacing_;
    if (!(columnWidth > 0)) return NSMakeRange(0, 0);
    CGFloat x0 = std::max(offset.x, 0.0);
    auto firstColumn = truncated(x0 / columnWidth);
    double lastColumn = std::ceil((x0 + gridBounds_.size.width) / columnWidth);
    if (!firstColumn || !std::isfinite(lastColumn)) return NSMakeRange(0, 0);
    int64_t first = std::min<int64_t>(std::max<int64_t>(*firstColumn - 1, 0), kIntMax);
    int64_t last = std::clamp<int64_t>(int64_t(std::clamp(lastColumn, -1.0, double(kIntMax))), -1, kIntMax);
    int64_t location = first * numberOfItemsPerColumn_;
    int64_t length = (last + 1) * numberOfItemsPerColumn_ - location;
    return rangeOf(location, length);
}

// ---------------------------------------------------------------------------------------------
// Paged

void GVGridViewLayoutHorizontalPagedStrategy::rebaseWithItemCount(int32_t count, CGRect bounds) {
    GVGridViewLayoutHorizontalStrategy::rebaseWithItemCount(count, bounds);
    const CGFloat w = itemSize_.width, h = itemSize_.height, s = itemSpacing_;
    const CGFloat W = bounds.size.width, H = bounds.size.height;
    CGFloat available = std::trunc(W - minEdgeInsets_.right - minEdgeInsets_.left);
    numberOfItemsPerRow_ = itemsFitting(w, s, available);
    numberOfItemsPerPage_ = clampToInt(int64_t(numberOfItemsPerRow_) * numberOfItemsPerColumn_);
    numberOfPages_ = count > 0 ? int32_t(countFrom(std::ceil(double(count) / numberOfItemsPerPage_))) : 0;
    if (centeredGrid_) {
        CGFloat cw = numberOfItemsPerRow_ * (w + s) - s, ch = numberOfItemsPerColumn_ * (h + s) - s;
        CGFloat dx = std::floor((W - cw) * 0.5), dy = std::floor((H - ch) * 0.5);
        edgeInsets_.top = std::trunc(std::max(dy, minEdgeInsets_.top));
        edgeInsets_.left = std::trunc(std::max(dx, minEdgeInsets_.left));
        edgeInsets_.bottom = std::trunc(std::max(dy, minEdgeInsets_.bottom));
        edgeInsets_.right = std::trunc(std::max(dx, minEdgeInsets_.right));
    } else {
        edgeInsets_ = minEdgeInsets_;
    }
    contentSize_ = {W * numberOfPages_, H};
}

int32_t GVGridViewLayoutHorizontalPagedStrategy::pageForItemAtIndex(int32_t index) const {
    if (numberOfItemsPerPage_ < 1 || index < 0) return 0;
    return index / numberOfItemsPerPage_;
}

CGPoint GVGridViewLayoutHorizontalPagedStrategy::originForItemAtColumn(int32_t column, int32_t row, int32_t page) const {
    return {page * gridBounds_.size.width + column * (itemSize_.width + itemSpacing_) + edgeInsets_.left,
            row * (itemSize_.height + itemSpacing_) + edgeInsets_.top};
}

CGPoint GVGridViewLayoutHorizontalPagedStrategy::originForItemAtPosition(int32_t p) const {
    if (numberOfItemsPerPage_ < 1 || p < 0) return CGPointZero;
    int32_t page = pageForItemAtIndex(p), q = p % numberOfItemsPerPage_;
    return originForItemAtColumn(columnForItemAtPosition(q), rowForItemAtPosition(q), page);
}

int32_t GVGridViewLayoutHorizontalPagedStrategy::pageFromLocationX(CGFloat x) const {
    CGFloat W = gridBounds_.size.width;
    if (!(W > 0) || std::isnan(x)) return -1;
    double page = std::ceil(x / W) - 1;
    return int32_t(std::clamp(page, 0.0, double(kIntMax)));
}

int32_t GVGridViewLayoutHorizontalPagedStrategy::itemPositionFromLocation(CGPoint l) const {
    CGFloat pitchX = itemSize_.width + itemSpacing_, pitchY = itemSize_.height + itemSpacing_;
    if (!(pitchX > 0) || !(pitchY > 0)) return -1;
    int32_t page = pageFromLocationX(l.x);
    if (page < 0) return -1;
    CGPoint o = originForItemAtColumn(0, 0, page);
    auto column = truncated((l.x - o.x) / pitchX), row = truncated((l.y - o.y) / pitchY);
    if (!column || !row || std::llabs(*column) > kIntMax || std::llabs(*row) > kIntMax) return -1;
    return checkedPosition(this, positionForItemAtColumn(int32_t(*column), int32_t(*row), page), l);
}

NSRange GVGridViewLayoutHorizontalPagedStrategy::rangeOfPositionsInBoundsFromOffset(CGPoint offset) const {
    CGFloat W = gridBounds_.size.width;
    if (!(W > 0)) return NSMakeRange(0, 0);
    double page = std::floor(std::max(offset.x, 0.0) / W);
    if (!std::isfinite(page)) return NSMakeRange(0, 0);
    int64_t pg = int64_t(std::min(page, double(kIntMax)));
    int64_t location = std::max<int64_t>(int64_t(numberOfItemsPerPage_) * (pg - 1), 0);
    int64_t length = std::min<int64_t>(location + 3 * int64_t(numberOfItemsPerPage_), itemCount_) - location;
    return rangeOf(location, length);
}

int64_t GVGridViewLayoutHorizontalPagedLTRStrategy::positionForItemAtColumn(int32_t column, int32_t row, int32_t page) const {
    return int64_t(column) + int64_t(row) * numberOfItemsPerRow_ + int64_t(page) * numberOfItemsPerPage_;
}
int32_t GVGridViewLayoutHorizontalPagedLTRStrategy::columnForItemAtPosition(int32_t p) const {
    if (numberOfItemsPerPage_ < 1 || numberOfItemsPerRow_ < 1) return 0;
    return (p % numberOfItemsPerPage_) % numberOfItemsPerRow_;
}
int32_t GVGridViewLayoutHorizontalPagedLTRStrategy::rowForItemAtPosition(int32_t p) const {
    if (numberOfItemsPerPage_ < 1 || numberOfItemsPerRow_ < 1) return 0;
    return (p % numberOfItemsPerPage_) / numberOfItemsPerRow_;
}

int64_t GVGridViewLayoutHorizontalPagedTTBStrategy::positionForItemAtColumn(int32_t column, int32_t row, int32_t page) const {
    return int64_t(row) + int64_t(column) * numberOfItemsPerColumn_ + int64_t(page) * numberOfItemsPerPage_;
}
int32_t GVGridViewLayoutHorizontalPagedTTBStrategy::columnForItemAtPosition(int32_t p) const {
    if (numberOfItemsPerPage_ < 1 || numberOfItemsPerColumn_ < 1) return 0;
    return (p % numberOfItemsPerPage_) / numberOfItemsPerColumn_;
}
int32_t GVGridViewLayoutHorizontalPagedTTBStrategy::rowForItemAtPosition(int32_t p) const {
    if (numberOfItemsPerPage_ < 1 || numberOfItemsPerColumn_ < 1) return 0;
    return (p % numberOfItemsPerPage_) % numberOfItemsPerColumn_;
}

// ---------------------------------------------------------------------------------------------

std::shared_ptr<GVGridViewLayoutStrategy> GVGridViewLayoutStrategyFactory::strategyFromType(int32_t type) {
    switch (type) {
    case GVGridViewLayoutVertical: return std::make_shared<GVGridViewLayoutVerticalStrategy>();
    case GVGridViewLayoutHorizontal: return std::make_shared<GVGridViewLayoutHorizontalStrategy>();
    case GVGridViewLayoutHorizontalPagedLTR: return std::make_shared<GVGridViewLayoutHorizontalPagedLTRStrategy>();
    case GVGridViewLayoutHorizontalPagedTTB: return std::make_shared<GVGridViewLayoutHorizontalPagedTTBStrategy>();
    default: return nullptr;
    }
}
