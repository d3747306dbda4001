// The harness's two-finger steps: pinch and rotate in steps with a spread, the two-finger pan
// with a lifted finger, and what a one-finger drag leaves alone.
#include "UIKitTestSupport.h"

namespace {
// Target for the three recognisers: each action appends 'state value' to log. At Began, pinched
// also records both finger positions and sets the scale to baseOnBegan, so the tests can check
// that later steps build on a scale set during Began.
class TwoFingerRecorder : public NSObject {
public:
    std::vector<std::string> log;
    std::vector<CGPoint> fingers;
    CGFloat baseOnBegan = 1;
    void pinched(std::shared_ptr<UIPinchGestureRecognizer> g) {
        if (g->state() == UIGestureRecognizerStateBegan) {
            g->setScale(baseOnBegan);
            fingers = {g->locationOfTouch(0, nullptr), g->locationOfTouch(1, nullptr)};
        }
        char buf[48];
        // The state is logged as its number: 1 Began, 2 Changed, 3 Ended and 4 Cancelled in the
        // expectations below.
        std::snprintf(buf, sizeof buf, "%d %.2f", int(g->state()), g->scale());
        log.push_back(buf);
    }
    void rotated(std::shared_ptr<UIRotationGestureRecognizer> g) {
        char buf[48];
        std::snprintf(buf, sizeof buf, "%d %.2f", int(g->state()), g->rotation());
        log.push_back(buf);
    }
    void panned(std::shared_ptr<UIPanGestureRecognizer> g) {
        CGPoint t = g->translationInView(nullptr);
        log.push_back(std::to_string(int(g->state())) + " " + std::to_string(g->numberOfTouches()) + " " + std::to_string(int(t.x)));
        // When a Changed report has other than two touches, turning the recogniser off and on
        // again cancels it; the lift test relies on this.
        if (g->state() == UIGestureRecognizerStateChanged && g->numberOfTouches() != 2) {
            g->setEnabled(false);   // cancels the gesture
            g->setEnabled(true);
        }
    }
};
}  // namespace

using TwoFingerStepsTest = UIKitTest;

TEST_F(TwoFingerStepsTest, PinchAndRotateRunInStepsFromTheBaseAfterBegan) {
    show();
    auto v = makeView<UIView>(CGRectMake(0, 0, 200, 200));
    v->setTag(5);
    window->addSubview(v);
    auto r = std::make_shared<TwoFingerRecorder>();
    auto pinch = std::make_shared<UIPinchGestureRecognizer>();
    pinch->initWithTarget(r, &TwoFingerRecorder::pinched);
    v->addGestureRecognizer(pinch);
    auto rot = std::make_shared<UIRotationGestureRecognizer>();
    rot->initWithTarget(r, &TwoFingerRecorder::rotated);
    v->addGestureRecognizer(rot);
    UIScriptRunner runner([](const std::string&) {});

    // Scale 2 in 4 steps rises by 0.25 per step from 1. spread=60 puts the fingers 60 points apart
    // about the centre of the 200-point view: x = 70 and 130, at y = 100.
    EXPECT_EQ(runner.runStep("pinch tag=5 2 steps=4 spread=60"), "");
    EXPECT_EQ(r->log, (std::vector<std::string>{"1 1.00", "2 1.25", "2 1.50", "2 1.75", "2 2.00", "3 2.00"}));
    EXPECT_EQ(r->fingers, (std::vector<CGPoint>{{70, 100}, {130, 100}}));
    r->log.clear();
    r->baseOnBegan = 2.5;   // a handler that sets the scale during Began
    // Steps are scaled from the 2.5 set during Began: 2.5 × 0.8 = 2.00 and 2.5 × 0.6 = 1.50.
    EXPECT_EQ(runner.runStep("pinch tag=5 0.6 steps=2"), "");
    EXPECT_EQ(r->log, (std::vector<std::string>{"1 2.50", "2 2.00", "2 1.50", "3 1.50"}));
    // With no spread given, both fingers start at the view's centre.
    EXPECT_EQ(r->fingers, (std::vector<CGPoint>{{100, 100}, {100, 100}}));
    r->log.clear();
    EXPECT_EQ(runner.runStep("rotate tag=5 0.9 steps=3"), "");
    // A rotation of 0.9 in 3 steps goes up 0.30 at a time from 0.
    EXPECT_EQ(r->log, (std::vector<std::string>{"1 0.00", "2 0.30", "2 0.60", "2 0.90", "3 0.90"}));

    struct Bad { const char* step; };
    // Each malformed step must return an error message instead of succeeding.
    for (const char* bad : {"pinch tag=5 0", "pinch tag=5 2 steps=0", "pinch tag=5 2 spread=-1", "pinch tag=5 2 lift=1",
                            "rotate tag=5", "rotate tag=5 1 steps=2.5", "pan2 tag=5 10", "pan2 tag=5 10 0 steps=3 lift=3",
                            "pick tag=5 0 1"})
        EXPECT_NE(runner.runStep(bad), "") << bad;
}

TEST_F(TwoFingerStepsTest, TwoFingerPanTakesOnlyTwoTouchRecognisersAndALiftCancelsIt) {
    show();
    auto sv = makeView<UIScrollView>(CGRectMake(0, 0, 320, 400));
    sv->setContentSize({320, 2000});
    window->addSubview(sv);
    auto r = std::make_shared<TwoFingerRecorder>();
    auto two = std::make_shared<UIPanGestureRecognizer>();
    two->initWithTarget(r, &TwoFingerRecorder::panned);
    // With a minimum and maximum of 2 touches, one-finger drags never start this recogniser.
    two->setMinimumNumberOfTouches(2);
    two->setMaximumNumberOfTouches(2);
    sv->addGestureRecognizer(two);

    // One finger scrolls and never starts the two-finger pan.
    ASSERT_TRUE(UIHarness::drag(sv, {0, -100}));
    EXPECT_TRUE(r->log.empty());
    // Dragging up by 100 scrolls the content offset down by 100.
    EXPECT_EQ(sv->contentOffset().y, 100);

    // Two fingers pan without scrolling; a lift after step 2 cancels the pan at step 3.
    ASSERT_TRUE(UIHarness::pan2(sv, {40, 0}, 4, 2));
    // A 40-point pan in 4 steps reports 10 points per step. At the third step one finger has
    // lifted, so panned sees 1 touch and turns the recogniser off and on, and it reports Cancelled
    // (4) at 30.
    EXPECT_EQ(r->log, (std::vector<std::string>{"1 2 0", "2 2 10", "2 2 20", "2 1 30", "4 1 30"}));
    // The two-finger pan moved no content.
    EXPECT_EQ(sv->contentOffset().y, 100);
    // After being turned back on, the recogniser is Possible again, ready for the next gesture.
    EXPECT_EQ(two->state(), UIGestureRecognizerStatePossible);
}
