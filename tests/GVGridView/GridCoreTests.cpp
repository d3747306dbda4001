// The grid's data, loading window, reuse, layout pass and rotation.
#include "GridTestSupport.h"

using GVGridViewCoreTest = GridTest;

// A grid with no data source and no frame lays out with a zero item size and no item views.
TEST_F(GVGridViewCoreTest, WithoutDataSourceOrFrameNothingOutOfRangeIsAsked) {
    auto empty = std::make_shared<GVGridView>();
    empty->init();
    empty->layoutIfNeeded();
    EXPECT_EQ(empty->itemSize(), CGSizeZero);
    EXPECT_TRUE(empty->itemSubviews().empty());

    // Setting the data source before the grid has a frame reloads at once.
    for (int type = 0; type < 4; ++type) {
        // This runs for each of the four strategy types. Each asked index must be in 0..6, and all
        // seven must load.
        SCOPED_TRACE(type);
        source->asked.clear();
        source->count = 7;
        auto g = std::make_shared<GVGridView>();
        g->init();
        g->setLayoutStrategy(GVGridViewLayoutStrategyFactory::strategyFromType(type));
        g->setDataSource(source);
        g->setFrame({0, 0, 320, 480});
        window->addSubview(g);
        g->layoutIfNeeded();
        for (int32_t p : source->asked) {
            EXPECT_GE(p, 0);
            EXPECT_LT(p, source->count);
        }
        EXPECT_EQ(loadedPositions(g).size(), 7u);
    }
}

// 300 items with the offset at 5000, then only 12. The content becomes 430 high, shorter than the
// 480 bounds, so the offset goes back to zero and all 12 items load.
TEST_F(GVGridViewCoreTest, ReloadKeepsTheOffsetInsideTheNewContent) {
    source->count = 300;
    auto g = makeGrid(GVGridViewLayoutVertical);
    g->setContentOffset({0, 5000});
    g->layoutIfNeeded();
    source->count = 12;   // four rows of 110: content 430 high, less than the bounds
    g->reloadData();
    EXPECT_EQ(g->contentOffset(), CGPointZero);
    EXPECT_EQ(loadedPositions(g), (std::set<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
    source->count = 300;
    g->reloadData();
    g->setContentOffset({0, 2200});
    g->layoutIfNeeded();
    source->count = 60;   // 20 rows: content 2190 high, so the offset comes back to 2190 - 480
    g->reloadData();
    // 2200 is past the largest offset the 2190-high content allows, 2190 - 480 = 1710, so the
    // reload brings it down to 1710.
    EXPECT_EQ(g->contentOffset(), CGPointMake(0, 2190 - 480));
}

// A queued cell loses its full-size view, full size, delete block and editing state. It gets alpha
// 1 and a background with alpha 0. Dequeuing matches by identifier, and "n" returns the same cell
// object.
TEST_F(GVGridViewCoreTest, ReusedCellsComeBackClean) {
    source->count = 100;
    auto g = makeGrid(GVGridViewLayoutVertical);
    auto cell = g->cellForItemAtIndex(0);
    ASSERT_TRUE(cell);
    auto full = std::make_shared<UIView>();
    full->init();
    cell->setFullSizeView(full);
    cell->setFullSize({300, 300});
    cell->setAlpha(0.4);
    cell->setBackgroundColor(UIColor::redColor());
    g->queueReusableCell(cell);
    EXPECT_FALSE(cell->fullSizeView());
    EXPECT_EQ(cell->fullSize(), CGSizeZero);
    EXPECT_FALSE(cell->deleteBlock());
    EXPECT_FALSE(cell->isEditing());
    EXPECT_EQ(cell->alpha(), 1);
    EXPECT_EQ(cell->backgroundColor()->alpha(), 0);
    EXPECT_FALSE(g->dequeueReusableCellWithIdentifier("other"));
    EXPECT_EQ(g->dequeueReusableCellWithIdentifier("n"), cell);
}

TEST_F(GVGridViewCoreTest, PagingThroughAThousandItemsReusesCells) {
    source->count = 1000;
    auto g = makeGrid(GVGridViewLayoutHorizontalPagedLTR, {0, 0, 320, 210});   // six per page
    const int perPage = 6;
    // Ceiling division: (1000 + 5) / 6 = 167 pages, the last holding items 996 to 999.
    int pages = (1000 + perPage - 1) / perPage;
    // At each page, at most three pages of cells exist. The loaded positions start one page back
    // (clamped at page 0) and span 18. For example, page 5 allows positions 24 to 41.
    auto stepTo = [&](int page) {
        g->setContentOffset({320.0 * page, 0});
        g->layoutIfNeeded();
        EXPECT_LE(g->itemSubviews().size(), size_t(3 * perPage)) << "page " << page;
        int first = std::max(page - 1, 0) * perPage;
        for (int32_t p : loadedPositions(g)) EXPECT_TRUE(p >= first && p < first + 3 * perPage) << p << " on page " << page;
    };
    for (int page = 0; page < pages; ++page) stepTo(page);
    for (int page = pages - 1; page >= 0; --page) stepTo(page);
    // Walking all pages forward and back makes at most 24 cells in total, so cells are reused
    // rather than made anew.
    EXPECT_LE(source->made, 4 * perPage);
}

TEST_F(GVGridViewCoreTest, ScrollingTenThousandRowsKeepsOnlyTheNearbyRows) {
    source->count = 10000;
    auto g = makeGrid(GVGridViewLayoutVertical);
    const int perRow = 3;
    const CGFloat row = 110, height = 480;
    // The grid scrolls in steps of 37, not a multiple of the 110 row, so rows are often cut at
    // both edges.
    for (CGFloat y = 0; y <= g->contentSize().height - height; y += 37) {
        g->setContentOffset({0, y});
        g->layoutIfNeeded();
        // Rows partly on show. At y = 37 this is ceil(517 / 110) - floor(37 / 110) = 5 - 0 = 5
        // rows, so up to (5 + 2) * 3 = 21 cells may exist.
        int visibleRows = int(std::ceil((y + height) / row) - std::floor(y / row));
        ASSERT_LE(g->itemSubviews().size(), size_t((visibleRows + 2) * perRow)) << "at " << y;
    }
    EXPECT_LE(source->made, 8 * perRow);
}

// The cell is removed behind the grid's back. Position 4 stays in the loaded window, so
// loadRequiredItems does not make it again and no cell is found there.
TEST_F(GVGridViewCoreTest, ALoadedWindowPositionWithoutCellIsNotMadeAgain) {
    source->count = 30;
    auto g = makeGrid(GVGridViewLayoutVertical);
    auto cell = g->cellForItemAtIndex(4);
    ASSERT_TRUE(cell);
    cell->removeFromSuperview();
    g->setSubviewsCacheAsInvalid();
    g->loadRequiredItems();
    EXPECT_FALSE(g->cellForItemAtIndex(4));
}

TEST_F(GVGridViewCoreTest, RotationResizesItemsAndSnapsToAPage) {
    source->count = 30;
    auto g = makeGrid(GVGridViewLayoutHorizontalPagedLTR, {0, 0, 320, 210});
    g->setContentOffset({650, 0});
    g->layoutIfNeeded();
    int before = source->sizeQuestions;
    source->size = {90, 90};
    // Posting the orientation-change notification makes the grid ask the data source for the item
    // size once more, resize every item, and animate under "rotationAnimation".
    NSNotificationCenter::defaultCenter().postNotificationName(UIApplicationWillChangeStatusBarOrientationNotification);
    g->layoutIfNeeded();
    EXPECT_EQ(source->sizeQuestions, before + 1);
    EXPECT_EQ(g->itemSize(), CGSizeMake(90, 90));
    for (auto& c : g->itemSubviews()) EXPECT_EQ(c->bounds().size, CGSizeMake(90, 90));
    // 650 / 320 = 2.03, so the ceiling gives page 3 and an offset of 3 * 320 = 960.
    EXPECT_EQ(g->contentOffset(), CGPointMake(960, 0));   // the page holding x = 650, by ceiling
    EXPECT_TRUE(g->layer()->animationForKey("rotationAnimation"));
    // The items loaded are those of the page it snapped to and the pages beside it (page 3 of
    // five: positions 12 to 29), not those around the offset it had before.
    std::set<int32_t> around;
    for (int32_t p = 12; p < 30; ++p) around.insert(p);
    EXPECT_EQ(loadedPositions(g), around);
}

TEST_F(GVGridViewCoreTest, MemoryWarningEmptiesTheReuseQueue) {
    source->count = 100;
    auto g = makeGrid(GVGridViewLayoutVertical);
    // Shrinking the height to 200 puts the rows no longer near the bounds into the reuse queue.
    g->setFrame({0, 0, 320, 200});   // fewer rows on show: the others go to the queue
    g->layoutIfNeeded();
    EXPECT_GT(g->reuseQueueSize(), 0u);
    NSNotificationCenter::defaultCenter().postNotificationName(UIApplicationDidReceiveMemoryWarningNotification);
    // The memory warning empties the queue but keeps the cells on show.
    EXPECT_EQ(g->reuseQueueSize(), 0u);
    EXPECT_FALSE(g->itemSubviews().empty());
}
