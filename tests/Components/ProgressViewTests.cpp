/*
 * Checks a progress view's cover, the partly transparent view laid over the part not yet reached.
 * Its frame is derived from the value's place between the minimum and maximum, with out-of-range
 * values, NaN, an empty range, a 1-point border inset and a vertical bar each handled. Also covers
 * when a cover move is animated, and the order and colours of the border, gradient and cover
 * layers.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Class/Components/GPProgressView/GPProgressView.h"
#include "platform/foundation/RunLoop.h"

namespace {

// Builds a view with the given frame, gradient colours, border flag and orientation. An empty
// colour list is passed through as it is.
std::shared_ptr<GPProgressView> bar(CGRect frame, bool border = false, bool vertical = false,
                                    std::vector<UIColorPtr> colours = {}) {
    auto v = std::make_shared<GPProgressView>();
    v->initWithFrame(frame, colours, border, vertical);
    return v;
}

// Compares each part of a rect within 1e-4, since frames come from floating-point fractions such
// as 0.25 of 10.
void expectRect(CGRect r, CGFloat x, CGFloat y, CGFloat w, CGFloat h) {
    EXPECT_NEAR(r.origin.x, x, 1e-4);
    EXPECT_NEAR(r.origin.y, y, 1e-4);
    EXPECT_NEAR(r.size.width, w, 1e-4);
    EXPECT_NEAR(r.size.height, h, 1e-4);
}

TEST(GPProgressView, TheCoverStartsWhereTheReachedPartEnds) {
    struct Case { float min, max, value; bool border, vertical; CGRect cover; const char* what; };
    const Case cases[] = {
        {0, 1, 0.5f, false, false, CGRectMake(50, 0, 50, 10), "half"},
        {0, 1, 1.5f, false, false, CGRectMake(100, 0, 0, 10), "above the maximum is full"},
        {0, 1, -1, false, false, CGRectMake(0, 0, 100, 10), "below the minimum is empty"},
        {0, 1, NAN, false, false, CGRectMake(0, 0, 100, 10), "no number is empty"},
        {10, 20, 15, false, false, CGRectMake(50, 0, 50, 10), "the minimum counts"},
        {10, 20, 10, false, false, CGRectMake(0, 0, 100, 10), "at a raised minimum"},
        {5, 5, 5, false, false, CGRectMake(0, 0, 100, 10), "an empty range shows nothing reached"},
        {0, 1, 0, true, false, CGRectMake(1, 1, 98, 8), "border at 0 keeps one point"},
        {0, 1, 1, true, false, CGRectMake(100, 1, 0, 8), "border at 1"},
        {0, 1, 0.25f, false, true, CGRectMake(0, 0, 100, 7.5), "vertical fills from the bottom"},
        {0, 1, 0, true, true, CGRectMake(1, 1, 98, 8), "vertical with border"},
    };
    // Every case uses a fresh 100-by-10 bar.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto v = bar(CGRectMake(0, 0, 100, 10), c.border, c.vertical);
        v->setMinimumValue(c.min);
        v->setMaximumValue(c.max);
        v->setProgress(c.value);
        // Progress never reads as NaN, even after a NaN value was set.
        EXPECT_FALSE(std::isnan(v->progress()));
        auto r = v->whiteView()->frame();
        // Horizontal: the cover starts at fraction × width and runs to the end, so 0.5 gives x =
        // 50 and width 50. Vertical: the cover is the top (1 − fraction) of the height, 0.75 × 10
        // = 7.5. A border shrinks the area to 98 by 8 inside a 1-point inset. A value of 1 then
        // puts the cover at x = 100 with zero width.
        expectRect(r, c.cover.origin.x, c.cover.origin.y, c.cover.size.width, c.cover.size.height);
    }
}

TEST(GPProgressView, FirstPlacementIsImmediateLaterOnesAnimate) {
    UIView::clearRecordedAnimations();
    // Building the bar places the cover with no animation.
    auto v = bar(CGRectMake(0, 0, 100, 10));
    EXPECT_TRUE(UIView::recordedAnimations().empty());
    EXPECT_FALSE(v->firstTimeProgressValueIsSet());
    v->setProgress(0.5f);
    // The first setProgress after building moves the cover in one animation of 0.2 seconds.
    ASSERT_EQ(UIView::recordedAnimations().size(), 1u);
    EXPECT_NEAR(UIView::recordedAnimations()[0].duration, 0.2, 1e-6);
    // Lets the recorded animation finish so it does not carry into the next test.
    RunLoop::main().runUntilIdle();
}

TEST(GPProgressView, LayersAndColours) {
    auto v = bar(CGRectMake(0, 0, 100, 10), true, false, {UIColor::darkGrayColor(), UIColor::redColor()});
    // With a border there are three layers: border at the back, gradient in the middle inset 1
    // point on each side, and the cover on top.
    ASSERT_EQ(v->subviews().size(), 3u);
    EXPECT_EQ(v->subviews()[0], v->borderView());
    EXPECT_EQ(v->subviews()[2], v->whiteView());
    expectRect(v->gradientView()->frame(), 1, 1, 98, 8);
    EXPECT_NEAR(v->whiteView()->alpha(), 0.75, 1e-6);
    ASSERT_EQ(v->gradientColors().size(), 2u);
    EXPECT_EQ(v->gradientColors()[0]->numberOfComponents(), 4u);
    // Colours are held as four components. Dark gray's red part is 1/3.
    EXPECT_NEAR(v->gradientColors()[0]->red(), 1.0 / 3, 1e-6);
    v->setOutsideBorderColor(UIColor::blueColor());
    EXPECT_TRUE(v->borderView()->backgroundColor()->isEqual(*UIColor::blueColor()));

    auto plain = bar(CGRectMake(0, 0, 100, 10));
    EXPECT_EQ(plain->borderView(), nullptr);
    // Without a border there is no border view, and with no colours given the gradient uses three.
    EXPECT_EQ(plain->gradientColors().size(), 3u);

    auto single = std::make_shared<GPProgressViewGradient>();
    single->initWithFrame(CGRectMake(0, 0, 10, 10), {UIColor::greenColor()}, false);
    // With a single colour, the gradient view just fills its background with that colour.
    EXPECT_TRUE(single->backgroundColor()->isEqual(*UIColor::greenColor()));
}

}  // namespace
