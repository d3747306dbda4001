// Layout strategies: positions, origins, ranges and content sizes, with the degenerate sizes that
// must neither loop for ever nor divide by zero.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>

#include "GVGridView/GVGridViewLayoutStrategies.h"
#include "tests/support/Patience.h"

namespace {
std::shared_ptr<GVGridViewLayoutStrategy> make(int type, CGSize item, int spacing, UIEdgeInsets insets, bool centred, int n,
                                               CGRect bounds) {
    auto s = GVGridViewLayoutStrategyFactory::strategyFromType(type);
    s->setupItemSize(item, spacing, insets, centred);
    s->rebaseWithItemCount(n, bounds);
    return s;
}

// Runs `fn` with a time limit: a strategy that loops for ever fails the test instead of hanging it.
template <class F>
void bounded(F fn) {
    auto done = std::async(std::launch::async, fn);
    // A layout takes microseconds: the limit only tells a loop for ever from a slow machine.
    if (done.wait_until(testsupport::waitDeadline(1)) != std::future_status::ready) {
        ADD_FAILURE() << "the strategy did not return in time";
        std::_Exit(1);
    }
    done.get();
}
}  // namespace

TEST(GVGridViewLayoutStrategy, PagedTypesPlacePositionSevenOnTheSecondPage) {
    // 100 x 100 items, spacing 5, no insets, 320 x 210 bounds: three per row, two per column.
    struct Case { int type; int page, row, column; CGPoint origin; };
    const Case cases[] = {
        {GVGridViewLayoutHorizontalPagedLTR, 1, 0, 1, {320 + 105, 0}},
        {GVGridViewLayoutHorizontalPagedTTB, 1, 1, 0, {320, 105}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        auto s = make(c.type, {100, 100}, 5, {}, false, 30, {0, 0, 320, 210});
        auto paged = std::dynamic_pointer_cast<GVGridViewLayoutHorizontalPagedStrategy>(s);
        ASSERT_TRUE(paged);
        EXPECT_TRUE(s->requiresEnablingPaging());
        EXPECT_EQ(paged->numberOfItemsPerPage(), 6);
        EXPECT_EQ(paged->numberOfPages(), 5);
        EXPECT_EQ(paged->pageForItemAtIndex(7), c.page);
        EXPECT_EQ(paged->rowForItemAtPosition(7), c.row);
        EXPECT_EQ(paged->columnForItemAtPosition(7), c.column);
        EXPECT_EQ(s->originForItemAtPosition(7), c.origin);
        EXPECT_EQ(s->itemPositionFromLocation({c.origin.x + 50, c.origin.y + 50}), 7);
        EXPECT_EQ(s->contentSize(), CGSizeMake(320 * 5, 210));
    }
}

TEST(GVGridViewLayoutStrategy, LocationsInTheSpacingOrPastTheEndHaveNoItem) {
    struct Case { int type; CGPoint at; int expected; };
    // 100 x 100 items, spacing 10, 7 items, insets 0, 320 x 480 (vertical: 3 per row; horizontal: 4 per column).
    const Case cases[] = {
        {GVGridViewLayoutVertical, {50, 50}, 0},
        {GVGridViewLayoutVertical, {105, 50}, -1},    // between columns
        {GVGridViewLayoutVertical, {50, 105}, -1},    // between rows
        {GVGridViewLayoutVertical, {160, 160}, 4},
        {GVGridViewLayoutVertical, {160, 270}, -1},   // row 2, column 1: past the last item (6)
        {GVGridViewLayoutVertical, {-1, 50}, -1},     // left of the grid
        {GVGridViewLayoutVertical, {335, 50}, -1},    // right of the last column
        {GVGridViewLayoutHorizontal, {50, 160}, 1},
        {GVGridViewLayoutHorizontal, {160, 50}, 4},
        {GVGridViewLayoutHorizontal, {105, 50}, -1},
        {GVGridViewLayoutHorizontal, {270, 50}, -1},  // third column has no item 8
        {GVGridViewLayoutHorizontalPagedLTR, {250, 50}, 2},
        {GVGridViewLayoutHorizontalPagedLTR, {215, 50}, -1},
        {GVGridViewLayoutHorizontalPagedLTR, {250, 105}, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " at " + std::to_string(c.at.x) + "," + std::to_string(c.at.y));
        auto s = make(c.type, {100, 100}, 10, {}, false, 7, {0, 0, 320, 480});
        EXPECT_EQ(s->itemPositionFromLocation(c.at), c.expected);
    }
}

TEST(GVGridViewLayoutStrategy, ContentSizesForEmptyShortAndOversizedGrids) {
    UIEdgeInsets five{5, 5, 5, 5};
    // No items: the vertical content is -s plus the insets; a paged grid has no pages.
    auto v = make(GVGridViewLayoutVertical, {100, 100}, 10, five, false, 0, {0, 0, 320, 480});
    EXPECT_EQ(v->contentSize(), CGSizeMake(-10 + 10, -10 + 10));
    auto p = make(GVGridViewLayoutHorizontalPagedLTR, {100, 100}, 10, five, false, 0, {0, 0, 320, 480});
    EXPECT_EQ(std::dynamic_pointer_cast<GVGridViewLayoutHorizontalPagedStrategy>(p)->numberOfPages(), 0);
    EXPECT_EQ(p->contentSize().width, 0);
    EXPECT_EQ(p->rangeOfPositionsInBoundsFromOffset({0, 0}).length, 0u);

    // Fewer items than a row: the width covers them alone, and a centred grid centres them.
    auto shortRow = make(GVGridViewLayoutVertical, {100, 100}, 10, five, true, 2, {0, 0, 320, 480});
    auto base = std::dynamic_pointer_cast<GVGridViewLayoutStrategyBase>(shortRow);
    EXPECT_EQ(std::dynamic_pointer_cast<GVGridViewLayoutVerticalStrategy>(shortRow)->numberOfItemsPerRow(), 2);
    EXPECT_EQ(base->edgeInsets().left, 55);   // (320 - 210) / 2
    EXPECT_EQ(base->edgeInsets().top, 190);   // (480 - 100) / 2
    EXPECT_EQ(shortRow->contentSize(), CGSizeMake(210 + 110, 100 + 380));

    // Items larger than the grid still get one per row and one per column.
    auto wide = make(GVGridViewLayoutVertical, {500, 900}, 10, five, false, 3, {0, 0, 320, 480});
    EXPECT_EQ(std::dynamic_pointer_cast<GVGridViewLayoutVerticalStrategy>(wide)->numberOfItemsPerRow(), 1);
    auto tall = make(GVGridViewLayoutHorizontalPagedTTB, {500, 900}, 10, five, false, 3, {0, 0, 320, 480});
    auto tallPaged = std::dynamic_pointer_cast<GVGridViewLayoutHorizontalPagedStrategy>(tall);
    EXPECT_EQ(tallPaged->numberOfItemsPerColumn(), 1);
    EXPECT_EQ(tallPaged->numberOfItemsPerPage(), 1);
    EXPECT_EQ(tallPaged->numberOfPages(), 3);
}

TEST(GVGridViewLayoutStrategy, RangesCoverTheNeighboursAndNeverPassTheCount) {
    // Paged, six per page, 30 items: previous, current and next page, cut at the count.
    auto p = make(GVGridViewLayoutHorizontalPagedLTR, {100, 100}, 5, {}, false, 30, {0, 0, 320, 210});
    struct Case { CGFloat x; size_t location, length; };
    const Case paged[] = {{0, 0, 18}, {320, 0, 18}, {640, 6, 18}, {1280, 18, 12}, {5000, 84, 0}, {-100, 0, 18}};
    for (const auto& c : paged) {
        SCOPED_TRACE(c.x);
        NSRange r = p->rangeOfPositionsInBoundsFromOffset({c.x, 0});
        EXPECT_EQ(r.location, c.location);
        EXPECT_EQ(r.length, c.length);
    }
    // Vertical, rows 110 high, 480 high bounds, three per row: one row above and below.
    auto v = make(GVGridViewLayoutVertical, {100, 100}, 10, {}, false, 10000, {0, 0, 320, 480});
    NSRange top = v->rangeOfPositionsInBoundsFromOffset({0, 0});
    EXPECT_EQ(top.location, 0u);
    EXPECT_EQ(top.length, 6u * 3);
    NSRange mid = v->rangeOfPositionsInBoundsFromOffset({0, 1100});
    EXPECT_EQ(mid.location, 9u * 3);
    EXPECT_EQ(mid.length, 7u * 3);
}

TEST(GVGridViewLayoutStrategy, ZeroAndNegativePitchesAnswerAtOnce) {
    struct Case { int type; CGSize item; int spacing; CGRect bounds; };
    const Case cases[] = {
        {GVGridViewLayoutVertical, {0, 0}, 0, {0, 0, 320, 480}},   // the loop that never ended
        {GVGridViewLayoutVertical, {10, 10}, -20, {0, 0, 320, 480}},
        {GVGridViewLayoutHorizontal, {0, 0}, 0, {0, 0, 320, 480}},
        {GVGridViewLayoutHorizontalPagedLTR, {0, 0}, 0, {0, 0, 320, 480}},
        {GVGridViewLayoutHorizontalPagedLTR, {100, 100}, 10, {0, 0, 0, 0}},   // no page width
        {GVGridViewLayoutHorizontalPagedTTB, {10, 10}, -10, {0, 0, 0, 480}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        bounded([&] {
            auto s = make(c.type, c.item, c.spacing, {}, false, 5, c.bounds);
            for (CGPoint at : {CGPoint{0, 0}, CGPoint{5, 5}, CGPoint{1e300, 1e300}, CGPoint{-1e300, 7}}) {
                EXPECT_EQ(s->itemPositionFromLocation(at), -1);
                NSRange r = s->rangeOfPositionsInBoundsFromOffset(at);
                EXPECT_LE(r.length, size_t(INT32_MAX));
            }
            for (int p = 0; p < 5; ++p) (void)s->originForItemAtPosition(p);
        });
    }
    // The reproducer: no pitch at all gives an empty range.
    auto s = make(GVGridViewLayoutVertical, {0, 0}, 0, {}, false, 5, {0, 0, 320, 480});
    EXPECT_EQ(s->rangeOfPositionsInBoundsFromOffset({0, 0}).length, 0u);
}

TEST(GVGridViewLayoutStrategy, FactoryKnowsFourTypes) {
    for (int t = 0; t < 4; ++t) {
        auto s = GVGridViewLayoutStrategyFactory::strategyFromType(t);
        ASSERT_TRUE(s);
        EXPECT_EQ(s->type(), t);
        EXPECT_EQ(s->requiresEnablingPaging(), t >= 2);
    }
    EXPECT_FALSE(GVGridViewLayoutStrategyFactory::strategyFromType(4));
    EXPECT_FALSE(GVGridViewLayoutStrategyFactory::strategyFromType(-1));
}
