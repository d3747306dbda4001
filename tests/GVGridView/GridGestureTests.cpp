// Two-finger transformation to full size, taps, edit mode, sorting and the item operations.
#include "GridTestSupport.h"

namespace grid_gesture_tests {
// A transformation delegate that logs each size question with its index, and the start, full-size
// and end events. It always answers 300 by 400 and gives a new view of that size.
class FullSize : public NSObject, public GVGridViewTransformationDelegate {
public:
    std::vector<std::string> calls;
    CGSize GVGridView_sizeInFullSizeForCell_atIndex_inInterfaceOrientation(const std::shared_ptr<GVGridView>&,
                                                                           const std::shared_ptr<GVGridViewCell>&, int32_t index,
                                                                           UIInterfaceOrientation) override {
        calls.push_back("size " + std::to_string(index));
        return {300, 400};
    }
    std::shared_ptr<UIView> GVGridView_fullSizeViewForCell_atIndex(const std::shared_ptr<GVGridView>&, const std::shared_ptr<GVGridViewCell>&,
                                                                   int32_t) override {
        auto v = std::make_shared<UIView>();
        v->initWithFrame({0, 0, 300, 400});
        return v;
    }
    void GVGridView_didStartTransformingCell(const std::shared_ptr<GVGridView>&, const std::shared_ptr<GVGridViewCell>&) override { calls.push_back("start"); }
    void GVGridView_didEnterFullSizeForCell(const std::shared_ptr<GVGridView>&, const std::shared_ptr<GVGridViewCell>&) override { calls.push_back("full"); }
    void GVGridView_didEndTransformingCell(const std::shared_ptr<GVGridView>&, const std::shared_ptr<GVGridViewCell>&) override { calls.push_back("end"); }
};

// The action and sorting delegate, which logs every call as a string. Its deletes flag decides
// whether it claims to handle delete actions, and edit mode depends on that.
class Actions : public NSObject, public GVGridViewActionDelegate, public GVGridViewSortingDelegate {
public:
    bool deletes = false;
    std::vector<std::string> calls;
    void GVGridView_didTapOnItemAtIndex(const std::shared_ptr<GVGridView>&, int32_t i) override { calls.push_back("tap " + std::to_string(i)); }
    void GVGridViewDidTapOnEmptySpace(const std::shared_ptr<GVGridView>&) override { calls.push_back("empty"); }
    bool respondsToProcessDeleteAction() const override { return deletes; }
    void GVGridView_processDeleteActionForItemAtIndex(const std::shared_ptr<GVGridView>&, int32_t i) override { calls.push_back("delete " + std::to_string(i)); }
    void GVGridView_changedEdit(const std::shared_ptr<GVGridView>&, bool e) override { calls.push_back(e ? "edit on" : "edit off"); }
    void GVGridView_moveItemAtIndex_toIndex(const std::shared_ptr<GVGridView>&, int32_t f, int32_t t) override {
        calls.push_back("move " + std::to_string(f) + "," + std::to_string(t));
    }
    void GVGridView_exchangeItemAtIndex_withItemAtIndex(const std::shared_ptr<GVGridView>&, int32_t a, int32_t b) override {
        calls.push_back("exchange " + std::to_string(a) + "," + std::to_string(b));
    }
};

class GVGridViewGestureTest : public GridTest {
protected:
    // Thirty items in a 320 by 210 paged grid, six per page, with the logging transformation
    // delegate.
    std::shared_ptr<GVGridView> pagedGrid() {
        source->count = 30;
        auto g = makeGrid(GVGridViewLayoutHorizontalPagedLTR, {0, 0, 320, 210});
        g->setTransformDelegate(full);
        return g;
    }
    std::shared_ptr<FullSize> full = std::make_shared<FullSize>();
    std::shared_ptr<Actions> actions = std::make_shared<Actions>();
    // Drives the scripted pinch step; its output callback does nothing.
    UIScriptRunner runner{[](const std::string&) {}};
};

TEST_F(GVGridViewGestureTest, PinchOpensAnItemAtFullSizeAndAnotherClosesIt) {
    auto g = pagedGrid();
    auto cell = g->cellForItemAtIndex(1);
    cell->setTag(51);
    g->setTag(700);
    // Over item 1 (x 105..205): two fingers 20 apart.
    ASSERT_TRUE(UIHarness::pinch(cell, 2.5, 5, 20));
    ASSERT_EQ(g->transformingItem(), cell);
    EXPECT_EQ(full->calls, (std::vector<std::string>{"size 1", "start"}));
    // After 0.1 s the item enters full size. Its full-size view carries three recognisers, and the
    // cell fills the grid's bounds.
    advance(0.1);
    EXPECT_TRUE(g->isInFullSizeMode());
    EXPECT_TRUE(cell->isInFullSizeMode());
    EXPECT_EQ(full->calls.back(), "full");
    EXPECT_EQ(cell->fullSizeView()->gestureRecognizers().size(), 3u);
    EXPECT_EQ(cell->frame(), g->bounds());
    // Pinching in from 2.5 down to 1.5 flies it back after 0.1 s and a 0.3 s animation.
    EXPECT_EQ(runner.runStep("pinch tag=51 0.6 steps=5"), "");
    // The pinch goes from 2.5 by a factor of 0.6, giving 2.5 * 0.6 = 1.5.
    EXPECT_EQ(g->lastScale(), 1.5);
    advance(0.1);
    EXPECT_FALSE(g->isInTransformingState());
    advance(0.3);
    EXPECT_EQ(full->calls.back(), "end");
    EXPECT_EQ(cell->superview(), g);
    // Once the flight back ends, the cell is back in item 1's slot, with its content view filling
    // it. The pinch recogniser is back on the grid, and position 1 stays loaded.
    EXPECT_EQ(cell->frame(), CGRectMake(110, 0, 100, 100));
    EXPECT_EQ(cell->contentView()->frame(), CGRectMake(0, 0, 100, 100));
    EXPECT_FALSE(cell->fullSizeView());
    EXPECT_EQ(g->pinchGesture()->view(), g);
    EXPECT_EQ(loadedPositions(g).count(1), 1u);
}

TEST_F(GVGridViewGestureTest, TwoFingersOnTwoItemsOrWhileEditingStartNothing) {
    auto g = pagedGrid();
    auto cell = g->cellForItemAtIndex(0);
    // Fingers 150 apart land on two items, so no transformation starts.
    ASSERT_TRUE(UIHarness::pinch(cell, 2.5, 5, 150));   // the fingers land on items 0 and 1
    EXPECT_FALSE(g->isInTransformingState());
    g->setActionDelegate(actions);
    actions->deletes = true;
    // Edit mode only turns on because the delegate now handles deletes. A pinch on a single item
    // then starts nothing, and the transformation delegate is never called.
    g->setEditing(true);
    ASSERT_TRUE(g->isEditing());
    ASSERT_TRUE(UIHarness::pinch(cell, 2.5, 5, 10));
    EXPECT_FALSE(g->isInTransformingState());
    EXPECT_TRUE(full->calls.empty());
}

TEST_F(GVGridViewGestureTest, AScaleOfExactlyTwoFliesBackAndGesturesEndingTogetherFinishOnce) {
    auto g = pagedGrid();
    auto cell = g->cellForItemAtIndex(2);
    // A scale of exactly 2.0 does not open full size; the item flies back instead.
    ASSERT_TRUE(UIHarness::pinch(cell, 2.0, 1, 10));
    ASSERT_TRUE(UIHarness::rotate(cell, 0.3, 3));
    advance(0.05);
    ASSERT_TRUE(UIHarness::rotate(cell, 0.1, 1));
    // The last rotation ended at 0.05 s, so at 0.14 s only 0.09 s have passed and the
    // transformation is still under way. At 0.16 s it has finished.
    advance(0.09);
    EXPECT_TRUE(g->isInTransformingState());   // the finish waits 0.1 s after the last gesture
    advance(0.02);
    EXPECT_FALSE(g->isInTransformingState());
    advance(0.3);
    // Three gestures ended at different times, yet the delegate gets one end.
    EXPECT_EQ(std::count(full->calls.begin(), full->calls.end(), "end"), 1);
    EXPECT_EQ(cell->superview(), g);
}

TEST_F(GVGridViewGestureTest, ATurnedItemOpensUprightThroughAnAnimation) {
    auto g = pagedGrid();
    auto cell = g->cellForItemAtIndex(0);
    ASSERT_TRUE(UIHarness::rotate(cell, 0.5, 2));
    ASSERT_TRUE(UIHarness::pinch(cell, 2.5, 5, 0));
    // The records are cleared here, so only animations from entering full size are seen.
    UIView::clearRecordedAnimations();
    advance(0.1);
    ASSERT_TRUE(cell->isInFullSizeMode());
    CGAffineTransform t = cell->fullSizeView()->transform();
    // The full-size view ends upright even though the item was turned 0.5 before the pinch, and
    // the content view carries no leftover turn.
    EXPECT_TRUE(CGAffineTransformIsIdentity(t));   // where the animation ends
    EXPECT_FALSE(UIView::recordedAnimations().empty());
    EXPECT_TRUE(CGAffineTransformIsIdentity(cell->contentView()->transform()));
}

TEST_F(GVGridViewGestureTest, TwoFingerPanMovesTheItemAndALiftedFingerCancelsIt) {
    auto g = pagedGrid();
    auto cell = g->cellForItemAtIndex(0);
    // One finger never starts the two-finger pan: it scrolls the grid instead.
    ASSERT_TRUE(UIHarness::drag(cell, {-100, 0}));
    EXPECT_FALSE(g->isInTransformingState());
    g->setContentOffset(CGPointZero);
    g->layoutIfNeeded();
    // The cell for position 0 is fetched again after the drag and the scroll back.
    cell = g->cellForItemAtIndex(0);
    // The content view's centre in a 100 by 100 cell before the pan.
    CGPoint before = CGPointMake(50, 50);
    // Each of the four steps moves (10, 5). Steps 1 to 3 apply, giving the +30, +15 checked below.
    ASSERT_TRUE(UIHarness::pan2(cell, {40, 20}, 4, 2));   // the second finger lifts after step 2
    ASSERT_TRUE(g->isInTransformingState());
    // Step 3 runs on one finger: the pan is cancelled, and that step still moves the item.
    EXPECT_EQ(cell->contentView()->center(), CGPointMake(before.x + 30, before.y + 15));
    // Cancelling the pan turns grid scrolling back on.
    EXPECT_TRUE(g->isScrollEnabled());
    // The finish waits 0.1 s and the flight back takes 0.3 s.
    advance(0.1 + 0.3);
    EXPECT_FALSE(g->isInTransformingState());
    EXPECT_EQ(cell->superview(), g);
}

TEST_F(GVGridViewGestureTest, ReloadDuringATransformationPutsTheCellBackFirst) {
    auto g = pagedGrid();
    auto cell = g->cellForItemAtIndex(1);
    ASSERT_TRUE(UIHarness::pinch(cell, 2.5, 5, 10));
    advance(0.1);
    ASSERT_TRUE(g->isInFullSizeMode());
    // A reload while in full size ends the transformation at once and puts the pinch recogniser
    // back on the grid.
    g->reloadData();
    EXPECT_FALSE(g->isInTransformingState());
    EXPECT_EQ(g->pinchGesture()->view(), g);
    // Flying back after a reload leaves exactly one cell per position.
    ASSERT_TRUE(UIHarness::pinch(g->cellForItemAtIndex(1), 2.0, 1, 10));
    advance(0.1);
    g->reloadData();
    advance(0.5);
    std::map<long, int> perTag;
    for (auto& v : g->subviews())
        if (std::dynamic_pointer_cast<GVGridViewCell>(v)) ++perTag[v->tag()];
    for (auto& [tag, n] : perTag) EXPECT_EQ(n, 1) << "tag " << tag;
    // Eighteen cells: the page on show and the pages beside it, six items each.
    EXPECT_EQ(perTag.size(), 18u);
}

TEST_F(GVGridViewGestureTest, TapsReachTheActionDelegate) {
    auto g = pagedGrid();
    g->setActionDelegate(actions);
    // A tap on item 4's cell reports index 4. A tap at x 105 falls between items 0 and 1 and
    // reports empty space.
    ASSERT_TRUE(UIHarness::tap(g->cellForItemAtIndex(4)));
    ASSERT_TRUE(UIHarness::tap(g, CGPointMake(105, 50)));   // in the spacing
    EXPECT_EQ(actions->calls, (std::vector<std::string>{"tap 4", "empty"}));
}

TEST_F(GVGridViewGestureTest, EditModeNeedsADeleteHandler) {
    auto g = pagedGrid();
    g->setActionDelegate(actions);
    // Without a delete handler the delegate is still told "edit on", but the grid stays out of
    // edit mode.
    g->setEditing(true);
    EXPECT_FALSE(g->isEditing());
    EXPECT_EQ(actions->calls, (std::vector<std::string>{"edit on"}));
    actions->deletes = true;
    g->setEditing(true);
    EXPECT_TRUE(g->isEditing());
    auto cell = g->cellForItemAtIndex(3);
    // In edit mode each cell shows its delete button and shakes. Tapping the button reports that
    // cell's index.
    EXPECT_TRUE(cell->isEditing());
    EXPECT_EQ(cell->deleteButton()->alpha(), 1);
    EXPECT_TRUE(cell->layer()->animationForKey("shakeAnimation"));
    ASSERT_TRUE(UIHarness::tap(cell->deleteButton()));
    EXPECT_EQ(actions->calls.back(), "delete 3");
}

TEST_F(GVGridViewGestureTest, SortingByMovingShiftsTheItemsBetween) {
    source->count = 30;
    auto g = makeGrid(GVGridViewLayoutVertical);
    g->setStyle(0);
    g->setSortingDelegate(std::static_pointer_cast<GVGridViewSortingDelegate>(actions));
    auto moved = g->cellForItemAtIndex(2);
    auto c3 = g->cellForItemAtIndex(3), c5 = g->cellForItemAtIndex(5), c6 = g->cellForItemAtIndex(6);
    // Point (250, 50) is in row 0, column 2, which is item 2. The moving item's tag is 0 while it
    // moves.
    g->sortingMoveDidStartAtPoint({250, 50});   // item 2
    EXPECT_EQ(g->sortMovingItem(), moved);
    EXPECT_EQ(moved->tag(), 0);
    // Going straight from 2 to 5 makes one move call. The tags here are 50 plus the position:
    // items 3 and 5 shift to positions 2 and 4, so 52 and 54, while item 6 keeps 56.
    g->sortingMoveDidContinueToPoint({250, 160});   // item 5, straight from 2
    EXPECT_EQ(actions->calls, (std::vector<std::string>{"move 2,5"}));
    EXPECT_EQ(c3->tag(), 52);
    EXPECT_EQ(c5->tag(), 54);
    EXPECT_EQ(c6->tag(), 56);
    // After the 0.3 s drop, the item takes position 5's tag and slot: row 1, column 2, at (220,
    // 110).
    g->sortingMoveDidStopAtPoint({250, 160});
    advance(0.3);
    EXPECT_EQ(moved->tag(), 55);
    EXPECT_EQ(moved->frame(), CGRectMake(220, 110, 100, 100));
    EXPECT_FALSE(g->sortMovingItem());
}

TEST_F(GVGridViewGestureTest, ItemOperationsKeepTagsAndCountInStep) {
    source->count = 100;
    auto g = makeGrid(GVGridViewLayoutVertical);
    // Cell 4 starts with tag 54.
    auto c4 = g->cellForItemAtIndex(4);
    // Outside the loading window: no cell, no shifted tags, one more item.
    source->count = 101;
    g->insertObjectAtIndex_withAnimation(90, GVGridViewItemAnimationNone);
    EXPECT_EQ(g->numberTotalItems(), 101);
    EXPECT_EQ(c4->tag(), 54);
    // Inside it: the cells from there on move up by one.
    source->count = 102;
    g->insertObjectAtIndex_withAnimation(2, GVGridViewItemAnimationNone);
    EXPECT_EQ(c4->tag(), 55);
    source->count = 101;
    // Removing position 0 shifts cell 4 back down to 54. After 0.01 s the count matches the data
    // source's 101.
    g->removeObjectAtIndex_animated(0, true);
    EXPECT_EQ(c4->tag(), 54);
    advance(0.01);
    EXPECT_EQ(g->numberTotalItems(), 101);
    struct Bad { std::function<void()> call; const char* message; };
    // With 101 items the last valid index is 100. So 101 and -1 are each rejected, with the given
    // reason.
    const Bad bad[] = {
        {[&] { g->reloadObjectAtIndex_withAnimation(101, 0); }, "Invalid index"},
        {[&] { g->insertObjectAtIndex_withAnimation(-1, 0); }, "Invalid index specified"},
        {[&] { g->removeObjectAtIndex_withAnimation(101, 0); }, "Invalid index specified"},
        {[&] { g->swapObjectAtIndex_withObjectAtIndex_withAnimation(-1, 0, 0); }, "Invalid index1 specified"},
        {[&] { g->swapObjectAtIndex_withObjectAtIndex_withAnimation(0, 101, 0); }, "Invalid index2 specified"},
    };
    // Each call must throw an NSException. A call that returns is a failure.
    for (auto& b : bad) {
        try {
            b.call();
            ADD_FAILURE() << "no assertion for " << b.message;
        } catch (const NSException& e) {
            EXPECT_EQ(e.reason(), b.message);
        }
    }
    g->setContentOffset({0, 1000});
    // A negative index scrolls to the top.
    g->scrollToObjectAtIndex(-5, GVGridViewScrollPositionAtTop, false);
    advance(0.01);
    EXPECT_EQ(g->contentOffset(), CGPointZero);
}

TEST_F(GVGridViewGestureTest, DraggingOverAnUnloadedPositionOnlyMovesTheTarget) {
    source->count = 300;
    auto g = makeGrid(GVGridViewLayoutVertical);
    g->setSortingDelegate(std::static_pointer_cast<GVGridViewSortingDelegate>(actions));
    g->sortingMoveDidStartAtPoint({50, 50});   // item 0
    // y = 110 * 40 + 50 is row 40, item 120. That position is not loaded, so only the target
    // position changes and the delegate gets no move.
    g->sortingMoveDidContinueToPoint({50, 110 * 40 + 50});   // item 120: far below, not loaded
    EXPECT_EQ(g->sortFuturePosition(), 120);
    EXPECT_TRUE(actions->calls.empty());
}

TEST_F(GVGridViewGestureTest, DraggingNearTheBottomScrollsByHalfAnItemUpToTheEnd) {
    source->count = 30;   // ten rows: content 1090 high, so the offset stops at 610
    auto g = makeGrid(GVGridViewLayoutVertical);
    g->setSortingDelegate(std::static_pointer_cast<GVGridViewSortingDelegate>(actions));
    // The long press's state is set by hand in window coordinates and its handler is called
    // directly; it picks item 0.
    g->longPressGesture()->transition(UIGestureRecognizerStateBegan, g->convertPoint_toView({50, 50}, nullptr), 1);
    g->longPressGestureUpdated(g->longPressGesture());
    ASSERT_TRUE(g->sortMovingItem());
    auto pan = g->sortingPanGesture();
    // A pan starting at y 470, near the bottom of the 480 bounds, starts scrolling at once.
    pan->transition(UIGestureRecognizerStateBegan, g->convertPoint_toView({50, 470}, nullptr), 1);
    g->sortingPanGestureUpdated(pan);
    std::vector<CGFloat> offsets{g->contentOffset().y};   // the first half-item step starts at once
    for (int i = 0; i < 16; ++i) {
        advance(0.3);
        offsets.push_back(g->contentOffset().y);
        // The finger stays near the bottom of what shows.
        pan->transition(UIGestureRecognizerStateChanged, g->convertPoint_toView({50, g->contentOffset().y + 470}, nullptr), 1);
    }
    // The first step is half of a 100-high item, 50. No later step exceeds 50, and the offset
    // stops at 1090 - 480 = 610.
    EXPECT_EQ(offsets.front(), 50);
    EXPECT_EQ(offsets.back(), 610);
    for (size_t i = 1; i < offsets.size(); ++i) EXPECT_LE(offsets[i] - offsets[i - 1], 50);
    // Ending both gestures and waiting 0.6 s drops the item and ends the sort.
    pan->transition(UIGestureRecognizerStateEnded, g->convertPoint_toView({50, 1050}, nullptr), 1);
    g->sortingPanGestureUpdated(pan);
    g->longPressGesture()->transition(UIGestureRecognizerStateEnded, g->convertPoint_toView({50, 1050}, nullptr), 1);
    g->longPressGestureUpdated(g->longPressGesture());
    advance(0.6);
    EXPECT_FALSE(g->sortMovingItem());
}

}  // namespace grid_gesture_tests
