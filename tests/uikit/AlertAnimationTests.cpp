#include "UIKitTestSupport.h"

namespace {
class AlertLog : public UIAlertViewDelegate {
public:
    std::vector<std::string> calls;
    void alertView_clickedButtonAtIndex(const std::shared_ptr<UIAlertView>& a, long i) override {
        calls.push_back("clicked " + std::to_string(i) + " tag " + std::to_string(a->tag()) + " visible " + (a->isVisible() ? "1" : "0"));
    }
    void alertView_willDismissWithButtonIndex(const std::shared_ptr<UIAlertView>&, long i) override { calls.push_back("will " + std::to_string(i)); }
    void alertView_didDismissWithButtonIndex(const std::shared_ptr<UIAlertView>&, long i) override { calls.push_back("did " + std::to_string(i)); }
};

std::shared_ptr<UIAlertView> alert(std::shared_ptr<AlertLog> d, std::optional<std::string> cancel, std::vector<std::string> others) {
    auto a = std::make_shared<UIAlertView>();
    a->initWithTitle("是否放弃编辑内容并清空", std::nullopt, d, std::move(cancel), std::move(others));
    return a;
}

class Stopper : public NSObject {};
}  // namespace

using AlertTest = UIKitTest;
using AnimationTest = UIKitTest;

TEST_F(AlertTest, AnsweringTheTopAlertCallsTheDelegateInOrder) {
    auto log = std::make_shared<AlertLog>();
    auto first = alert(log, "确定", {});
    first->show();
    {
        auto second = alert(log, "取消", {"确定"});
        second->setTag(4536454);
        second->show();
    }   // shown alerts stay alive until answered
    EXPECT_EQ(UIAlertView::visibleAlerts().size(), 2u);
    EXPECT_EQ(UIAlertView::topAlert()->cancelButtonIndex(), 0);
    EXPECT_EQ(UIAlertView::topAlert()->buttonTitleAtIndex(1), "确定");
    EXPECT_FALSE(UIAlertView::answerTopAlert(2));   // no such button
    EXPECT_TRUE(UIAlertView::answerTopAlert(1));
    EXPECT_EQ(log->calls, (std::vector<std::string>{"clicked 1 tag 4536454 visible 1", "will 1", "did 1"}));
    EXPECT_EQ(UIAlertView::topAlert(), first);
    EXPECT_TRUE(UIAlertView::answerTopAlert(0));
    EXPECT_FALSE(UIAlertView::answerTopAlert(0));   // none left
    EXPECT_EQ(UIAlertView::shownAlerts().size(), 2u);
    // An alert without buttons of its own still counts them from 0.
    auto bare = std::make_shared<UIAlertView>();
    bare->initWithTitle("t", "m", {}, std::nullopt, {"a", "b"});
    EXPECT_EQ(bare->cancelButtonIndex(), -1);
    EXPECT_EQ(bare->firstOtherButtonIndex(), 0);
}

TEST_F(AnimationTest, FinalValuesAtOnceAndCompletionsOnTheClockInOrder) {
    auto v = makeView<UIView>(CGRectMake(0, 480, 320, 300));
    std::vector<std::string> done;
    UIView::animateWithDuration(0.2, 0, UIViewAnimationOptionCurveEaseInOut,
                                [&] { v->setFrame(CGRectMake(0, 330, 320, 200)); },
                                [&](bool finished) { done.push_back(finished ? "slide" : "slide-cut"); });
    UIView::animateWithDuration(0, [&] { v->setAlpha(0.5); }, [&](bool) { done.push_back("fade"); });
    UIView::animateWithDuration(0.2, [] {}, [&](bool) { done.push_back("second 0.2"); });
    EXPECT_EQ(v->frame(), CGRectMake(0, 330, 320, 200));
    EXPECT_EQ(v->alpha(), 0.5);
    EXPECT_TRUE(done.empty());
    runOnce();
    EXPECT_EQ(done, (std::vector<std::string>{"fade"}));
    advance(0.1);
    EXPECT_EQ(done.size(), 1u);
    advance(0.1);
    EXPECT_EQ(done, (std::vector<std::string>{"fade", "slide", "second 0.2"}));
    bool spun = false;   // a repeating animation never ends by itself
    UIView::animateWithDuration(0.1, 0, UIViewAnimationOptionRepeat, [] {}, [&](bool) { spun = true; });
    advance(1);
    EXPECT_FALSE(spun);
    ASSERT_EQ(UIView::recordedAnimations().size(), 4u);
    EXPECT_DOUBLE_EQ(UIView::recordedAnimations()[0].duration, 0.2);
}

TEST_F(AnimationTest, NamedFormCallsDidStopWithNameAndContextUnlessTheDelegateHasGone) {
    std::vector<std::string> stops;
    int context = 7;
    auto delegate = std::make_shared<Stopper>();
    UIView::beginAnimations("CommenShareViewDisAppear", &context);
    UIView::setAnimationDuration(0.25);
    UIView::setAnimationCurve(UIViewAnimationCurveEaseInOut);
    UIView::setAnimationDelegate(delegate);
    UIView::setAnimationDidStopSelector([&](const std::string& id, bool finished, void* ctx) {
        stops.push_back(id + (finished ? " finished " : " ") + std::to_string(*static_cast<int*>(ctx)));
    });
    UIView::commitAnimations();
    UIView::beginAnimations("gone", nullptr);
    {
        auto shortLived = std::make_shared<Stopper>();
        UIView::setAnimationDelegate(shortLived);
        UIView::setAnimationDidStopSelector([&](const std::string& id, bool, void*) { stops.push_back(id); });
        UIView::commitAnimations();
    }
    advance(0.24);
    EXPECT_TRUE(stops.empty());
    advance(0.01);
    EXPECT_EQ(stops, (std::vector<std::string>{"CommenShareViewDisAppear finished 7"}));
    EXPECT_EQ(UIView::recordedAnimations()[0].name, "CommenShareViewDisAppear");
}

TEST_F(AnimationTest, LayerAnimationsAndTransactions) {
    struct D : CAAnimationDelegate {
        std::vector<std::string> calls;
        void animationDidStart(const std::shared_ptr<CAAnimation>&) override { calls.push_back("start"); }
        void animationDidStop(const std::shared_ptr<CAAnimation>&, bool f) override { calls.push_back(f ? "stop" : "cut"); }
    };
    auto v = makeView<UIView>(CGRectMake(0, 0, 10, 10));
    auto d = std::make_shared<D>();
    auto spin = CABasicAnimation::animationWithKeyPath("transform.rotation.z");
    spin->setDuration(1.0);
    spin->setToValue(Value(3.14));
    spin->setDelegate(d);
    bool committed = false;
    CATransaction::begin();
    CATransaction::setCompletionBlock([&] { committed = true; });
    v->layer()->addAnimation(spin, "spin");
    CATransaction::commit();
    EXPECT_EQ(v->transform(), CGAffineTransformIdentity);   // the model value stays
    EXPECT_EQ(v->layer()->animationForKey("spin"), spin);
    advance(1.0);
    EXPECT_TRUE(committed);
    EXPECT_EQ(d->calls, (std::vector<std::string>{"start", "stop"}));
    EXPECT_EQ(v->layer()->animationForKey("spin"), nullptr);   // removed on completion
    // Removed before its end: the delegate hears it did not finish.
    auto again = CABasicAnimation::animationWithKeyPath("opacity");
    again->setDelegate(d);
    v->layer()->addAnimation(again, "fade");
    v->layer()->removeAllAnimations();
    advance(0.3);
    EXPECT_EQ(d->calls.back(), "cut");

    // A layer without a view moves implicitly over the transaction's duration unless actions are off.
    auto free = CALayer::layer();
    std::vector<std::string> done;
    for (bool disabled : {false, true}) {
        CATransaction::begin();
        CATransaction::setAnimationDuration(0.5);
        CATransaction::setDisableActions(disabled);
        CATransaction::setCompletionBlock([&done, disabled] { done.push_back(disabled ? "still" : "moved"); });
        free->setFrame(CGRectMake(disabled ? 0 : 10, 0, 20, 20));
        CATransaction::commit();
    }
    EXPECT_EQ(free->frame(), CGRectMake(0, 0, 20, 20));   // the values apply at once
    runOnce();
    EXPECT_EQ(done, std::vector<std::string>{"still"});
    advance(0.5);
    EXPECT_EQ(done, (std::vector<std::string>{"still", "moved"}));
}
