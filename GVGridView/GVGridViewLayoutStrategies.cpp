/*
 * Turns an item count, an item size, spacing and grid bounds into item origins, hit tests, content
 * size and the range of positions to load. rebaseWithItemCount computes the items per line (or per
 * row, column and page), the edge insets and the content size, and the other methods read those
 * fields. The vertical strategy fills rows stacked downward and the horizontal one fills columns
 * stacked rightward, both through one shared line arithmetic with the axes swapped. The paged
 * strategies lay out pages one grid width apart, numbering items across rows (LTR) or down columns
 * (TTB) within each page. Every conversion from a double is bounded, so NaN, infinite or huge
 * values give 0, -1 or the int maximum.
 */
#include "GVGridView/GVGridViewLayoutStrategies.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

namespace {
// The int32 maximum held as int64, so that products and sums of two ints can be clamped without
// overflowing first.
constexpr int64_t kIntMax = std::numeric_limits<int32_t>::max();

// A whole number toward zero, or nothing when it is not finite or leaves the 64-bit range.
std::optional<int64_t> truncated(double v) {
    // 9.2e18 lies just under 2^63, so the cast below is defined.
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
    // A negative length, as when location is past the item count, becomes an empty range.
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
        // The leftover space is split in half on each side and never goes below the minimum
        // insets. With a width of 320, content 290 and a left minimum of 10, the left and right
        // insets are 15; with content 400, dx is -40 and the minimums are used.
        CGFloat dx = std::floor((gridBounds_.size.width - actual.width) * 0.5);
        CGFloat dy = std::floor((gridBounds_.size.height - actual.height) * 0.5);
        edgeInsets_.top = std::trunc(std::max(dy, minEdgeInsets_.top));
        edgeInsets_.left = std::trunc(std::max(dx, minEdgeInsets_.left));
        edgeInsets_.bottom = std::trunc(std::max(dy, minEdgeInsets_.bottom));
        edgeInsets_.right = std::trunc(std::max(dx, minEdgeInsets_.right));
    } else {
        edgeInsets_ = minEdgeInsets_;
    }
    // The content size is the grid plus whatever insets were chosen above.
    contentSize_ = {actual.width + edgeInsets_.left + edgeInsets_.right, actual.height + edgeInsets_.top + edgeInsets_.bottom};
}

int32_t GVGridViewLayoutStrategyBase::itemsFitting(CGFloat item, CGFloat spacing, CGFloat available) {
    // k items take k * pitch - spacing. With an item of 100, spacing 10 and 320 available:
    // floor(330 / 110) = 3, 3 items take 320 and fit, 4 would take 430, so the result is 3.
    CGFloat pitch = item + spacing;
    auto fits = [&](int64_t k) { return double(k) * pitch - spacing <= available; };
    // This also catches a NaN pitch, which fails the comparison.
    if (!(pitch > 0)) {
        // Every further item takes no room or gives some back: as many as an int holds when a
        // second one fits at all.
        return fits(2) ? int32_t(kIntMax) : 1;
    }
    int64_t k = countFrom(std::floor((available + spacing) / pitch));
    // Rounding in the division can miss the boundary by one either way.
    while (k > 1 && !fits(k)) --k;
    while (k < kIntMax && fits(k + 1)) ++k;
    // A line always holds at least one item, even when none fits.
    return int32_t(std::max<int64_t>(k, 1));
}

bool GVGridViewLayoutStrategyBase::itemContains(CGPoint o, CGPoint p) const {
    // Half-open on both axes: a point on the right or bottom edge is outside.
    return p.x >= o.x && p.y >= o.y && p.x < o.x + itemSize_.width && p.y < o.y + itemSize_.height;
}

// ---------------------------------------------------------------------------------------------
// Vertical and horizontal: items fill lines (rows or columns) that stack along the other axis.
// Both use the same arithmetic with "along" the line and "across" the lines.

namespace {
struct Lines {
    CGFloat itemAlong, itemAcross, spacing, startAlong, startAcross;
    int32_t perLine;
};

CGSize lineContent(int32_t count, int32_t perLine, CGFloat itemAlong, CGFloat itemAcross, CGFloat s) {
    double lines = count > 0 ? std::ceil(double(count) / perLine) : 0;
    // Along the line the extent is at most one full line; across, it covers ceil(count / perLine)
    // lines. Seven items of 100 by 100, three per line with spacing 10, give 320 by 320.
    return {std::ceil(double(std::min(count, perLine)) * (itemAlong + s)) - s, std::ceil(lines * (itemAcross + s)) - s};
}

// (along, across) of position p.
std::pair<CGFloat, CGFloat> lineOrigin(const Lines& l, int32_t p) {
    // Guards the division and remainder below.
    if (l.perLine < 1 || p < 0) return {0, 0};
    return {(p % l.perLine) * (l.itemAlong + l.spacing) + l.startAlong, (p / l.perLine) * (l.itemAcross + l.spacing) + l.startAcross};
}

// The item under (along, across), -1 when there is none. `contains` checks a position's item the
// long way; a point inside the grid's lines needs only its own line and place in it.
template <class Contains>
int32_t linePosition(const Lines& l, CGFloat along, CGFloat across, int32_t count, Contains contains) {
    CGFloat pitchAlong = l.itemAlong + l.spacing, pitchAcross = l.itemAcross + l.spacing;
    // A zero, negative or NaN pitch gives no hit.
    if (!(pitchAlong > 0) || !(pitchAcross > 0)) return -1;
    double a = (along - l.startAlong) / pitchAlong, c = (across - l.startAcross) / pitchAcross;
    // The bound keeps both casts defined and keeps inLine + line * perLine within int64.
    if (!(std::fabs(a) < 2147483648.0) || !(std::fabs(c) < 2147483648.0)) return -1;   // NaN fails too
    const int64_t inLine = int64_t(a), line = int64_t(c);   // cut toward zero
    int64_t p = inLine + line * l.perLine;
    if (p < 0 || p >= count) return -1;
    // A point before the first place or past the last place of a line still truncates to some
    // position, possibly one whose item lies elsewhere, so that case goes to contains.
    if (inLine < 0 || inLine >= l.perLine) return contains(int32_t(p)) ? int32_t(p) : -1;
    // The item of p starts where this line and place start: the same arithmetic as its origin.
    CGFloat a0 = inLine * pitchAlong + l.startAlong, c0 = line * pitchAcross + l.startAcross;
    // The spacing between items maps to a position but lies outside its item, so it gives -1.
    bool inside = along >= a0 && across >= c0 && along < a0 + l.itemAlong && across < c0 + l.itemAcross;
    return inside ? int32_t(p) : -1;
}

// The lines meeting [offset, offset + extent], one more on each side.
NSRange lineRange(const Lines& l, CGFloat offset, CGFloat extent) {
    CGFloat pitch = l.itemAcross + l.spacing;
    if (!(pitch > 0)) return NSMakeRange(0, 0);
    CGFloat o = std::max(offset, 0.0);
    auto firstLine = truncated(o / pitch);
    double lastLine = std::ceil((o + extent) / pitch);
    if (!firstLine || !std::isfinite(lastLine)) return NSMakeRange(0, 0);
    int64_t first = std::min<int64_t>(std::max<int64_t>(*firstLine - 1, 0), kIntMax);
    int64_t last = std::clamp<int64_t>(int64_t(std::clamp(lastLine, -1.0, double(kIntMax))), -1, kIntMax);
    int64_t location = first * l.perLine;
    return rangeOf(location, (last + 1) * l.perLine - location);
}
}  // namespace

void GVGridViewLayoutVerticalStrategy::rebaseWithItemCount(int32_t count, CGRect bounds) {
    itemCount_ = count;
    gridBounds_ = bounds;
    // The items per row come from the width minus the minimum insets, not the centred ones.
    numberOfItemsPerRow_ = itemsFitting(itemSize_.width, itemSpacing_, bounds.size.width - minEdgeInsets_.right - minEdgeInsets_.left);
    setEdgeAndContentSizeFromAbsoluteContentSize(lineContent(count, numberOfItemsPerRow_, itemSize_.width, itemSize_.height, itemSpacing_));
}

CGPoint GVGridViewLayoutVerticalStrategy::originForItemAtPosition(int32_t p) const {
    auto [x, y] = lineOrigin({itemSize_.width, itemSize_.height, CGFloat(itemSpacing_), edgeInsets_.left, edgeInsets_.top, numberOfItemsPerRow_}, p);
    return {x, y};
}

int32_t GVGridViewLayoutVerticalStrategy::itemPositionFromLocation(CGPoint l) const {
    return linePosition({itemSize_.width, itemSize_.height, CGFloat(itemSpacing_), edgeInsets_.left, edgeInsets_.top, numberOfItemsPerRow_},
                        l.x, l.y, itemCount_, [&](int32_t p) { return checkedPosition(this, p, l) != -1; });
}

NSRange GVGridViewLayoutVerticalStrategy::rangeOfPositionsInBoundsFromOffset(CGPoint offset) const {
    return lineRange({itemSize_.width, itemSize_.height, CGFloat(itemSpacing_), 0, 0, numberOfItemsPerRow_}, offset.y, gridBounds_.size.height);
}

void GVGridViewLayoutHorizontalStrategy::rebaseWithItemCount(int32_t count, CGRect bounds) {
    itemCount_ = count;
    gridBounds_ = bounds;
    // Here the lines are columns: items per column come from the height.
    numberOfItemsPerColumn_ = itemsFitting(itemSize_.height, itemSpacing_, bounds.size.height - minEdgeInsets_.top - minEdgeInsets_.bottom);
    CGSize c = lineContent(count, numberOfItemsPerColumn_, itemSize_.height, itemSize_.width, itemSpacing_);
    // lineContent gives (along, across); along is the height here, so the two are swapped back
    // into a width and height.
    setEdgeAndContentSizeFromAbsoluteContentSize({c.height, c.width});
}

CGPoint GVGridViewLayoutHorizontalStrategy::originForItemAtPosition(int32_t p) const {
    // lineOrigin returns (along, across), which is (y, x) for columns.
    auto [y, x] = lineOrigin({itemSize_.height, itemSize_.width, CGFloat(itemSpacing_), edgeInsets_.top, edgeInsets_.left, numberOfItemsPerColumn_}, p);
    return {x, y};
}

int32_t GVGridViewLayoutHorizontalStrategy::itemPositionFromLocation(CGPoint l) const {
    return linePosition({itemSize_.height, itemSize_.width, CGFloat(itemSpacing_), edgeInsets_.top, edgeInsets_.left, numberOfItemsPerColumn_},
                        l.y, l.x, itemCount_, [&](int32_t p) { return checkedPosition(this, p, l) != -1; });
}

NSRange GVGridViewLayoutHorizontalStrategy::rangeOfPositionsInBoundsFromOffset(CGPoint offset) const {
    return lineRange({itemSize_.height, itemSize_.width, CGFloat(itemSpacing_), 0, 0, numberOfItemsPerColumn_}, offset.x, gridBounds_.size.width);
}

// ---------------------------------------------------------------------------------------------
// Paged

void GVGridViewLayoutHorizontalPagedStrategy::rebaseWithItemCount(int32_t count, CGRect bounds) {
    // The base call sets itemCount_, gridBounds_ and the items per column; the insets and content
    // size it computes are replaced below.
    GVGridViewLayoutHorizontalStrategy::rebaseWithItemCount(count, bounds);
    const CGFloat w = itemSize_.width, h = itemSize_.height, s = itemSpacing_;
    const CGFloat W = bounds.size.width, H = bounds.size.height;
    CGFloat available = std::trunc(W - minEdgeInsets_.right - minEdgeInsets_.left);
    numberOfItemsPerRow_ = itemsFitting(w, s, available);
    // The product is taken in 64 bits and then clamped to the int range.
    numberOfItemsPerPage_ = clampToInt(int64_t(numberOfItemsPerRow_) * numberOfItemsPerColumn_);
    // 25 items at 4 by 3 = 12 per page need 3 pages.
    numberOfPages_ = count > 0 ? int32_t(countFrom(std::ceil(double(count) / numberOfItemsPerPage_))) : 0;
    if (centeredGrid_) {
        // Centring uses one full page grid, whatever the number of items.
        CGFloat cw = numberOfItemsPerRow_ * (w + s) - s, ch = numberOfItemsPerColumn_ * (h + s) - s;
        CGFloat dx = std::floor((W - cw) * 0.5), dy = std::floor((H - ch) * 0.5);
        edgeInsets_.top = std::trunc(std::max(dy, minEdgeInsets_.top));
        edgeInsets_.left = std::trunc(std::max(dx, minEdgeInsets_.left));
        edgeInsets_.bottom = std::trunc(std::max(dy, minEdgeInsets_.bottom));
        edgeInsets_.right = std::trunc(std::max(dx, minEdgeInsets_.right));
    } else {
        edgeInsets_ = minEdgeInsets_;
    }
    // The content is one grid width per page and one grid height tall.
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
    // x = 320 with a width of 320 gives page 0 and x = 320.5 gives page 1, so a page's right edge
    // belongs to it; x = 0 gives -1, which is clamped to 0.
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
    // Column and row must fit an int32 before they are passed on.
    if (!column || !row || std::llabs(*column) > kIntMax || std::llabs(*row) > kIntMax) return -1;
    int64_t p = positionForItemAtColumn(int32_t(*column), int32_t(*row), page);
    if (p < 0 || p >= itemCount_) return -1;
    // A point in the page's insets, or past its last row or column, goes to the longer check.
    if (*column < 0 || *column >= numberOfItemsPerRow_ || *row < 0 || *row >= numberOfItemsPerColumn_)
        return checkedPosition(this, p, l);
    // Inside the page's grid the item's origin is that of its column, row and page.
    return itemContains(originForItemAtColumn(int32_t(*column), int32_t(*row), page), l) ? int32_t(p) : -1;
}

NSRange GVGridViewLayoutHorizontalPagedStrategy::rangeOfPositionsInBoundsFromOffset(CGPoint offset) const {
    CGFloat W = gridBounds_.size.width;
    if (!(W > 0)) return NSMakeRange(0, 0);
    // Three pages are loaded: the previous, the current and the next. With 12 per page at an
    // offset of 2.5 widths, page 2 gives location 12 and a length of up to 36, capped at the item
    // count.
    double page = std::floor(std::max(offset.x, 0.0) / W);
    if (!std::isfinite(page)) return NSMakeRange(0, 0);
    int64_t pg = int64_t(std::min(page, double(kIntMax)));
    int64_t location = std::max<int64_t>(int64_t(numberOfItemsPerPage_) * (pg - 1), 0);
    int64_t length = std::min<int64_t>(location + 3 * int64_t(numberOfItemsPerPage_), itemCount_) - location;
    return rangeOf(location, length);
}

int64_t GVGridViewLayoutHorizontalPagedLTRStrategy::positionForItemAtColumn(int32_t column, int32_t row, int32_t page) const {
    // Across rows: with 4 per row and 12 per page, column 1, row 2, page 1 is 1 + 8 + 12 = 21.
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
    // Down columns: with 3 per column and 12 per page, row 2, column 1, page 1 is 2 + 3 + 12 = 17.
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
    // An unknown layout type gives no strategy.
    default: return nullptr;
    }
}
