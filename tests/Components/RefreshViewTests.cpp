/*
 * Tests a pull-to-refresh header in a plain scroll view. The scroll view's delegate forwards the
 * drag events to the header, and the header calls back through its delegate when a pull past 60
 * points is released. While loading, the header keeps a gap above the rows that follows the scroll
 * position, and stopping closes the gap and updates the last-updated label. The fixture uses a
 * test clock so that label's text can be predicted.
 */
#include <gtest/gtest.h>

#include "Class/Components/RefreshView/RefreshView.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/UINib.h"

namespace {

// A list screen: the scroll view's delegate, forwarding to its header, and the header's delegate.
class ListScreen : public UIScrollViewDelegate, public RefreshViewDelegate {
public:
    std::shared_ptr<RefreshView> header;
    int reloads = 0;
    bool startsLoading = false;
    // The header sees only the drag and scroll events that the list passes on; it has no link of
    // its own to the scroll view's delegate.
    void scrollViewWillBeginDragging(const std::shared_ptr<UIScrollView>& sv) override { header->scrollViewWillBeginDragging(sv); }
    void scrollViewDidScroll(const std::shared_ptr<UIScrollView>& sv) override { header->scrollViewDidScroll(sv); }
    void scrollViewDidEndDragging(const std::shared_ptr<UIScrollView>& sv, bool d) override {
        header->scrollViewDidEndDragging(sv, d);
    }
    // When startsLoading is set, the callback starts loading at once, as a real list would when it
    // begins a reload.
    void refreshViewDidCallBack() override {
        ++reloads;
        if (startsLoading) header->startLoading();
    }
};

// Overrides nothing, so every callback comes from the base delegate's defaults.
class SilentDelegate : public RefreshViewDelegate {};

class RefreshViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        Clock::useTestClock(1700000000);
        table = std::make_shared<UIScrollView>();
        table->initWithFrame(CGRectMake(0, 0, 320, 400));
        table->setContentSize(CGSizeMake(320, 1000));
        screen = std::make_shared<ListScreen>();
        screen->header = RefreshView::loadFromNib();
        ASSERT_TRUE(screen->header);
        // Attaches the header to the table before the table's delegate is set, so the first
        // forwarded event finds it ready.
        screen->header->setupWithOwner(table, screen);
        table->setDelegate(screen);
    }
    void TearDown() override {
        RunLoop::main().runUntilIdle();
        Clock::useRealClock();
    }
    // Dereferences the label's optional text, so every test expects the label to hold text.
    std::string status() const { return *screen->header->refreshStatusLabel()->text(); }
    std::shared_ptr<UIScrollView> table;
    std::shared_ptr<ListScreen> screen;
};

TEST_F(RefreshViewTest, SetupPlacesTheHeaderAboveTheRows) {
    auto header = screen->header;
    EXPECT_EQ(table->subviews().front(), header);
    // The header is the table's first subview, sits just above the content at y = −60, and is as
    // wide as the table.
    EXPECT_EQ(header->frame(), CGRectMake(0, -60, 320, 60));
    EXPECT_FALSE(header->refreshIndicator()->isAnimating());
    EXPECT_EQ(status(), RefreshView::kPullText);
}

TEST_F(RefreshViewTest, PullsAndReleases) {
    struct Case { CGFloat pull; const char* whilePulled; int reloads; };
    const Case cases[] = {
        {59, RefreshView::kPullText, 0},
        {60, RefreshView::kPullText, 1},
        {70, RefreshView::kReleaseText, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pull);
        screen->reloads = 0;
        table->setContentOffset(CGPointZero);
        table->beginDrag();
        table->dragBy(CGPointMake(0, c.pull));
        EXPECT_EQ(table->contentOffset().y, -c.pull);
        EXPECT_EQ(status(), c.whilePulled);
        // The arrow is turned half a turn exactly when the release text shows.
        bool turned = screen->header->refreshArrowImageView()->transform() == CGAffineTransformMakeRotation(3.14);
        EXPECT_EQ(turned, c.whilePulled == std::string(RefreshView::kReleaseText));
        table->endDrag();
        // A pull of exactly 60 still shows the pull text but reloads on release. So releasing
        // needs at least 60 points, while the release text needs more than 60.
        EXPECT_EQ(screen->reloads, c.reloads);
        EXPECT_FALSE(screen->header->isDragging());
        // Lets the header's animations end before the next case resets the offset.
        RunLoop::main().runUntilIdle();
    }
}

TEST_F(RefreshViewTest, LoadingKeepsTheGapAndIgnoresDrags) {
    screen->startsLoading = true;
    table->simulateDrag(CGPointMake(0, 70));
    ASSERT_EQ(screen->reloads, 1);
    auto header = screen->header;
    EXPECT_TRUE(header->isLoading());
    EXPECT_EQ(status(), RefreshView::kLoadingText);
    EXPECT_TRUE(header->refreshArrowImageView()->isHidden());
    EXPECT_TRUE(header->refreshIndicator()->isAnimating());
    // Loading keeps a 60-point top inset, so the header stays in view with the list resting at
    // −60.
    EXPECT_EQ(table->contentInset().top, 60);
    EXPECT_EQ(table->contentOffset().y, -60);

    // A drag while loading changes no text and calls nobody.
    table->simulateDrag(CGPointMake(0, 80));
    EXPECT_EQ(screen->reloads, 1);
    EXPECT_FALSE(header->isDragging());
    EXPECT_EQ(status(), RefreshView::kLoadingText);
    // Pushing the list back up shrinks the gap.
    table->setContentOffset(CGPointMake(0, -20));
    // While loading, the inset follows the scroll position, held between 0 and 60. An offset of
    // −20 gives 20, and a positive offset gives 0.
    EXPECT_EQ(table->contentInset().top, 20);
    table->setContentOffset(CGPointMake(0, 30));
    EXPECT_EQ(table->contentInset().top, 0);

    // Stopping closes the gap: the list goes back to its top.
    table->setContentOffset(CGPointMake(0, -20));
    header->stopLoading();
    // The 0.35-second advance lets the closing animation finish, bringing the list back to its
    // top.
    RunLoop::main().advanceAndRun(0.35);
    EXPECT_EQ(table->contentOffset().y, 0);
    EXPECT_FALSE(header->isLoading());
    EXPECT_EQ(status(), RefreshView::kPullText);
    EXPECT_FALSE(header->refreshArrowImageView()->isHidden());
    // The last-updated label reads the clock through the given format, so a fixed test clock makes
    // it exact.
    EXPECT_EQ(*header->refreshLastUpdatedTimeLabel()->text(),
              "最后更新: " + NSDateFormatter::format(Clock::now(), "MM-dd HH:mm:ss"));
}

TEST_F(RefreshViewTest, StopWithoutStartAndADelegateThatDoesNotAnswer) {
    table->setContentInset(UIEdgeInsetsMake(60, 0, 0, 0));
    // Stopping without a start still clears the inset and sets the last-updated label.
    screen->header->stopLoading();
    EXPECT_EQ(table->contentInset(), UIEdgeInsetsMake(0, 0, 0, 0));
    EXPECT_TRUE(screen->header->refreshLastUpdatedTimeLabel()->text().has_value());

    auto silent = std::make_shared<SilentDelegate>();
    screen->header->setDelegate(silent);
    // With a delegate that does not answer, a pull past the threshold neither starts loading nor
    // leaves the header dragging.
    table->simulateDrag(CGPointMake(0, 80));
    EXPECT_EQ(screen->reloads, 0);
    EXPECT_FALSE(screen->header->isDragging());
    EXPECT_FALSE(screen->header->isLoading());
}

TEST_F(RefreshViewTest, TheOwnerIsNotKeptAliveByItsHeader) {
    std::weak_ptr<UIScrollView> weakTable = table;
    std::weak_ptr<RefreshView> weakHeader = screen->header;
    screen->header.reset();
    table.reset();
    // Once the test drops its references, both objects are freed, so neither the header nor its
    // setup keeps the table or the header alive.
    EXPECT_TRUE(weakTable.expired());
    EXPECT_TRUE(weakHeader.expired());
}

}  // namespace
