/*
 * Checks a page control's measuring and dot placement, its per-page pictures, how taps and code
 * move the current page, and how it reads a page from a scroll view's offset. The expected numbers
 * follow from a 6-point dot and a 10-point gap: n dots take 6n + 10(n − 1) points, so three take
 * 38. The tap fixture puts a three-page control in a key window and counts its value-changed
 * actions.
 */
#include <gtest/gtest.h>

#include "Class/Components/PageControl/PCPageControl.h"
#include "ComponentsTestSupport.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/harness/UIHarness.h"

using components_test::plainImage;

namespace {

// Sets the page count only after initWithFrame. The default 200-by-30 frame is what the tap tests'
// coordinates assume.
std::shared_ptr<PCPageControl> control(long pages, CGRect frame = CGRectMake(0, 0, 200, 30)) {
    auto c = std::make_shared<PCPageControl>();
    c->initWithFrame(frame);
    c->setNumberOfPages(pages);
    return c;
}

TEST(PCPageControl, SizesAndMeasuring) {
    auto c = control(0);
    struct Case { long pages; CGFloat width; };
    // Zero pages measure nothing, one is a single dot, and three take 3 × 6 + 2 × 10 = 38.
    for (auto [pages, width] : {Case{0, 0}, Case{1, 6}, Case{3, 38}}) {
        EXPECT_EQ(c->sizeForNumberOfPages(pages), CGSizeMake(width, 6)) << pages;
    }
    c->setNumberOfPages(-3);
    EXPECT_EQ(c->numberOfPages(), 0);

    c->setPageIndicatorImage(plainImage(4, 4));
    // With only the page picture set, the 4-by-4 picture does not bring the size below the 6-point
    // dot.
    EXPECT_EQ(c->sizeForNumberOfPages(1), CGSizeMake(6, 6));   // at least the diameter
    c->setCurrentPageIndicatorImage(plainImage(4, 4));
    EXPECT_EQ(c->sizeForNumberOfPages(1), CGSizeMake(4, 4));   // both pictures: their size

    auto fit = control(6, CGRectMake(7, 9, 300, 80));
    fit->sizeToFit();
    // Six dots take 6 × 6 + 5 × 10 = 86. sizeToFit keeps the origin (7, 9) and sets the height to
    // 36.
    EXPECT_EQ(fit->frame(), CGRectMake(7, 9, 6 * 6 + 5 * 10, 36));

    auto placed = control(3, CGRectMake(0, 0, 100, 30));
    // The 38-wide row is centred in 100, so it starts at 50 − 19 = 31. Dot 1 is one step of 6 + 10
    // further on, at 47. Index 3 equals the page count, so its rect is empty.
    EXPECT_EQ(placed->rectForPageIndicator(1), CGRectMake(50 - 19 + 16, 0, 6, 6));
    EXPECT_EQ(placed->rectForPageIndicator(3), CGRectZero);
    placed->setAlignment(PCPageControlAlignmentRight);
    EXPECT_EQ(placed->rectForPageIndicator(0).origin.x, 100 - 38);
    placed->setAlignment(PCPageControlAlignmentLeft);
    EXPECT_EQ(placed->rectForPageIndicator(0).origin.x, 0);
}

// Pictures for indices outside 0 to numberOfPages − 1 are dropped. With two pages, indices 2 and
// −1 store nothing, so only the picture for index 1 is kept.
TEST(PCPageControl, PerPagePicturesOnlyInRange) {
    auto c = control(2);
    auto picture = plainImage(5, 5);
    c->setImage(picture, 1);
    c->setImage(picture, 2);
    c->setCurrentImage(picture, -1);
    EXPECT_EQ(c->imageForPage(1), picture);
    EXPECT_EQ(c->imageForPage(2), nullptr);
    EXPECT_EQ(c->pageImages().size(), 1u);
    EXPECT_TRUE(c->currentPageImages().empty());
}

class PageControlTapTest : public ::testing::Test {
protected:
    void SetUp() override {
        UIApplication::resetForTesting();
        Clock::useTestClock(1000000);
        window = std::make_shared<UIWindow>();
        window->initWithFrame(UIScreen::mainScreen()->bounds());
        window->makeKeyAndVisible();
        pages = control(3);
        window->addSubview(pages);
        pages->addTarget([this](const std::shared_ptr<UIControl>&) { ++actions; }, UIControlEventValueChanged);
    }
    void TearDown() override {
        // Drains pending run-loop work before the reset, so it runs against this test's objects.
        RunLoop::main().runUntilIdle();
        UIApplication::resetForTesting();
        Clock::useRealClock();
    }
    // Taps at y = 15, the middle of the 30-high frame. The assertion fails the test if the harness
    // could not deliver the tap.
    void tapAt(CGFloat x) { ASSERT_TRUE(UIHarness::tap(pages, CGPointMake(x, 15))); }
    std::shared_ptr<UIWindow> window;
    std::shared_ptr<PCPageControl> pages;
    int actions = 0;
};

TEST_F(PageControlTapTest, TapsStepThroughThePages) {
    // The row is 38 wide, centred in 200: its middle is x = 100.
    tapAt(99);
    // A tap left of the middle steps back one page. On page 0 there is nowhere to go, so the page
    // stays and no action is sent.
    EXPECT_EQ(pages->currentPage(), 0);
    EXPECT_EQ(actions, 0);
    tapAt(100);
    EXPECT_EQ(pages->currentPage(), 1);
    EXPECT_EQ(pages->displayedPage(), 1);
    EXPECT_EQ(actions, 1);
    // The first tap reaches the last page. The second cannot go further and sends nothing, so the
    // count stays at 2.
    tapAt(180);
    tapAt(180);
    EXPECT_EQ(pages->currentPage(), 2);
    EXPECT_EQ(actions, 2);
    // Each tap moves one page toward its side, however far it lands from the middle.
    tapAt(5);
    EXPECT_EQ(pages->currentPage(), 1);
    EXPECT_EQ(actions, 3);
}

TEST_F(PageControlTapTest, DeferredDisplayMovesOnUpdate) {
    // With deferred display, a tap changes currentPage and sends its action at once, but the dots
    // keep showing page 0 until updateCurrentPageDisplay.
    pages->setDefersCurrentPageDisplay(true);
    tapAt(150);
    EXPECT_EQ(pages->currentPage(), 1);
    EXPECT_EQ(actions, 1);
    EXPECT_EQ(pages->displayedPage(), 0);
    pages->updateCurrentPageDisplay();
    EXPECT_EQ(pages->displayedPage(), 1);
    pages->setCurrentPage(2);   // by code the drawing always moves, without an action
    EXPECT_EQ(pages->displayedPage(), 2);
    EXPECT_EQ(actions, 1);
}

TEST(PCPageControl, PageOfAScrollView) {
    struct Case { CGFloat width, offset; long page; };
    // The page is offset / width rounded down: 639 / 320 gives 1 and 640 gives 2. 5000 / 320 gives
    // 15, which is past three pages, and the page ends at 0. A zero or negative width also ends at
    // 0.
    const Case cases[] = {{320, 639, 1}, {320, 640, 2}, {320, 5000, 0}, {0, 639, 0}, {-1, 639, 0}};
    for (const auto& c : cases) {
        auto pages = control(3);
        auto scroll = std::make_shared<UIScrollView>();
        scroll->initWithFrame(CGRectMake(0, 0, c.width, 100));
        scroll->setContentSize(CGSizeMake(10000, 100));
        scroll->setContentOffset(CGPointMake(c.offset, 0));
        pages->updatePageNumberForScrollView(scroll);
        EXPECT_EQ(pages->currentPage(), c.page) << c.width << " " << c.offset;
    }
}

TEST(BluePageControl, DotsShowTheTwoPictures) {
    // The dot pictures are read from the source tree's resources folder, so the path is set before
    // the control is initialised.
    UIImage::setResourcePath(LANYU_SOURCE_DIR "/resources");
    auto blue = std::make_shared<BluePageControl>();
    blue->initWithFrame(CGRectMake(0, 0, 100, 20));
    ASSERT_TRUE(blue->activeImage());
    ASSERT_TRUE(blue->inactiveImage());
    blue->setNumberOfPages(3);
    blue->setCurrentPage(1);
    // The control keeps one image-view subview per page. The current page shows the active picture
    // and the others show the inactive one.
    ASSERT_EQ(blue->subviews().size(), 3u);
    auto imageOf = [&](int i) { return std::dynamic_pointer_cast<UIImageView>(blue->subviews()[i])->image(); };
    EXPECT_EQ(imageOf(0), blue->inactiveImage());
    EXPECT_EQ(imageOf(1), blue->activeImage());
    EXPECT_EQ(imageOf(2), blue->inactiveImage());
}

}  // namespace
