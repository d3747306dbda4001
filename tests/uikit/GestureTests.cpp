/*
 * Tests for gesture recognizers on views: tap counts, failure requirements, refusal by a delegate,
 * pan translation, pinch scale and a scroll view's own pan. Handler is the one target for every
 * recognizer and logs each call as text. recognizer builds a recognizer of type G bound to one of
 * Handler's methods. Gestures come from UIHarness taps, drags and pinches, and from one script
 * step.
 */
#include "UIKitTestSupport.h"

namespace {
class Handler : public NSObject {
public:
    std::vector<std::string> calls;
    // Translation seen at the most recent pan call, checked after a drag ends.
    CGPoint lastTranslation{};
    void tapped(std::shared_ptr<UITapGestureRecognizer> g) {
        CGPoint p = g->locationInView(g->view());
        calls.push_back("tap " + std::to_string(g->numberOfTapsRequired()) + " at " + std::to_string(int(p.x)) + "," +
                        std::to_string(int(p.y)));
    }
    void panned(std::shared_ptr<UIPanGestureRecognizer> g) {
        lastTranslation = g->translationInView(g->view());
        // The state is logged as its integer value; the pan test expects 1 at the first call and 3
        // at the last.
        calls.push_back("pan " + std::to_string(int(g->state())));
    }
    void pinched(std::shared_ptr<UIPinchGestureRecognizer> g) {
        if (g->state() == UIGestureRecognizerStateEnded) calls.push_back("pinch " + std::to_string(g->scale()));
    }
};
// Delegate that stops any recognizer it is set on from beginning.
class Refuse : public UIGestureRecognizerDelegate {
public:
    std::optional<bool> gestureRecognizerShouldBegin(const std::shared_ptr<UIGestureRecognizer>&) override { return false; }
};
template <class G, class M>
std::shared_ptr<G> recognizer(const std::shared_ptr<Handler>& h, M m) {
    auto g = std::make_shared<G>();
    g->initWithTarget(h, m);
    return g;
}
}  // namespace

using GestureTest = UIKitTest;

// The one-tap recognizer must wait for the two-tap one to fail. A single tap reports one tap. A
// double tap reports one single-tap entry and then the double-tap entry, which makes three entries
// in all.
TEST_F(GestureTest, TapCountsFailureRequirementsAndDelegateRefusal) {
    show();
    auto v = makeView<UIView>(CGRectMake(0, 100, 320, 200));
    window->addSubview(v);
    auto h = std::make_shared<Handler>();
    auto one = recognizer<UITapGestureRecognizer>(h, &Handler::tapped);
    auto two = recognizer<UITapGestureRecognizer>(h, &Handler::tapped);
    two->setNumberOfTapsRequired(2);
    one->requireGestureRecognizerToFail(two);
    v->addGestureRecognizer(one);
    v->addGestureRecognizer(two);
    UIHarness::tap(v, CGPointMake(10, 20));
    UIHarness::tap(v, CGPointMake(10, 20), 2);
    EXPECT_EQ(h->calls, (std::vector<std::string>{"tap 1 at 10,20", "tap 1 at 10,20", "tap 2 at 10,20"}));
    v->setTag(9);
    h->calls.clear();
    // The step double-taps the view with tag 9 at no given point. It lands at the view's centre,
    // 160,100 within its 320 by 200 bounds.
    EXPECT_EQ(UIScriptRunner().runStep("tap tag=9 2"), "");
    EXPECT_EQ(h->calls.back(), "tap 2 at 160,100");
    // A button inside the view takes its own taps.
    auto b = UIButton::buttonWithType(UIButtonTypeCustom);
    b->setFrame(CGRectMake(0, 0, 50, 50));
    int pressed = 0;
    b->addTarget([&](const std::shared_ptr<UIControl>&) { ++pressed; }, UIControlEventTouchUpInside);
    v->addSubview(b);
    h->calls.clear();
    // The button takes the tap, so neither recognizer of the enclosing view reports anything.
    UIHarness::tap(b);
    EXPECT_EQ(pressed, 1);
    EXPECT_TRUE(h->calls.empty());
    auto refuse = std::make_shared<Refuse>();
    one->setDelegate(refuse);
    // With the one-tap recognizer refused, a single tap reports nothing, and the two-tap
    // recognizer needs a second tap.
    UIHarness::tap(v, CGPointMake(200, 150));
    EXPECT_TRUE(h->calls.empty());
}

TEST_F(GestureTest, PanAndPinchReportTranslationAndScale) {
    show();
    auto v = makeView<UIView>(CGRectMake(0, 0, 320, 480));
    window->addSubview(v);
    auto h = std::make_shared<Handler>();
    v->addGestureRecognizer(recognizer<UIPanGestureRecognizer>(h, &Handler::panned));
    v->addGestureRecognizer(recognizer<UIPinchGestureRecognizer>(h, &Handler::pinched));
    // Drags 40 points right and 80 points up. The pan reports state 1 first and 3 last, and its
    // final translation equals the whole drag.
    UIHarness::drag(v, {40, -80});
    EXPECT_EQ(h->calls.front(), "pan 1");
    EXPECT_EQ(h->calls.back(), "pan 3");
    EXPECT_EQ(h->lastTranslation, CGPointMake(40, -80));
    UIHarness::pinch(v, 2.5);
    EXPECT_EQ(h->calls.back(), "pinch 2.500000");
}

// The scroll view's own pan is made to wait for a second pan on the same view. While the second
// pan's delegate refuses it, that pan fails and the content scrolls. Once it is allowed to begin,
// the scroll view's pan does not scroll.
TEST_F(GestureTest, ScrollViewPanWaitsOnlyForRecognisersThatBegin) {
    show();
    auto sv = makeView<UIScrollView>(CGRectMake(0, 0, 320, 480));
    sv->setContentSize({320, 2000});
    window->addSubview(sv);
    auto own = sv->panGestureRecognizer();
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->className(), "UIScrollViewPanGestureRecognizer");
    auto h = std::make_shared<Handler>();
    auto sorting = recognizer<UIPanGestureRecognizer>(h, &Handler::panned);
    sv->addGestureRecognizer(sorting);
    own->requireGestureRecognizerToFail(sorting);
    auto refuse = std::make_shared<Refuse>();
    sorting->setDelegate(refuse);
    UIHarness::drag(sv, {0, -300});   // the sorting pan does not begin: the content scrolls
    EXPECT_EQ(sv->contentOffset().y, 300);
    EXPECT_TRUE(h->calls.empty());
    // An empty weak pointer clears the delegate, so the sorting pan may begin.
    sorting->setDelegate(std::weak_ptr<UIGestureRecognizerDelegate>());
    UIHarness::drag(sv, {0, -300});   // now it begins and the scroll view waits
    EXPECT_EQ(sv->contentOffset().y, 300);
    EXPECT_EQ(h->calls.back(), "pan 3");
}
