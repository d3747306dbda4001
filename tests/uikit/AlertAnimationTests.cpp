/*
 * Tests for UIAlertView and for view and layer animations, run on the UIKitTest fixture. The alert
 * tests use UIAlertView's class-wide queries and answers: topAlert, visibleAlerts, shownAlerts and
 * answerTopAlert. They check the order of the delegate callbacks each alert sends. The animation
 * tests set values inside animation blocks, begin/commit pairs or CATransaction pairs. They then
 * move the fixture's clock with runOnce and advance to see when completions, did-stop callbacks
 * and CAAnimation delegate calls run. The stacked-alert test reads screenshots saved by UIHarness
 * to compare how bright the screen is with and without alerts.
 */
#include "UIKitTestSupport.h"

#include <unistd.h>

#include <filesystem>

namespace {
// Delegate that logs each answer as one string, so a test can compare the whole callback order
// with a single vector. The clicked entry also records the alert's tag and whether the alert was
// still visible while the click was reported.
class AlertLog : public UIAlertViewDelegate {
public:
    std::vector<std::string> calls;
    void alertView_clickedButtonAtIndex(const std::shared_ptr<UIAlertView>& a, long i) override {
        calls.push_back("clicked " + std::to_string(i) + " tag " + std::to_string(a->tag()) + " visible " + (a->isVisible() ? "1" : "0"));
    }
    void alertView_willDismissWithButtonIndex(const std::shared_ptr<UIAlertView>&, long i) override { calls.push_back("will " + std::to_string(i)); }
    void alertView_didDismissWithButtonIndex(const std::shared_ptr<UIAlertView>&, long i) override { calls.push_back("did " + std::to_string(i)); }
};

// Builds an alert with a fixed title, no message, the given delegate and the given buttons. As the
// first test shows, a cancel title, when given, becomes button 0 and the other titles follow it.
std::shared_ptr<UIAlertView> alert(std::shared_ptr<AlertLog> d, std::optional<std::string> cancel, std::vector<std::string> others) {
    auto a = std::make_shared<UIAlertView>();
    a->initWithTitle("是否放弃编辑内容并清空", std::nullopt, d, std::move(cancel), std::move(others));
    return a;
}

// Plain NSObject used only as an animation delegate, so the named-animation test can control how
// long the delegate lives.
class Stopper : public NSObject {};
}  // namespace

using AlertTest = UIKitTest;
using AnimationTest = UIKitTest;

// The second alert was shown last, so it is the top alert. Answering it reports clicked,
// will-dismiss and did-dismiss in that order, and the first alert becomes the top alert again.
TEST_F(AlertTest, AnsweringTheTopAlertCallsTheDelegateInOrder) {
    auto log = std::make_shared<AlertLog>();
    auto first = alert(log, "确定", {});
    first->show();
    {
        auto second = alert(log, "取消", {"确定"});
        // The tag is set so the clicked entry below proves the delegate received this alert.
        second->setTag(4536454);
        second->show();
    }   // shown alerts stay alive until answered
    EXPECT_EQ(UIAlertView::visibleAlerts().size(), 2u);
    EXPECT_EQ(UIAlertView::topAlert()->cancelButtonIndex(), 0);
    EXPECT_EQ(UIAlertView::topAlert()->buttonTitleAtIndex(1), "确定");
    EXPECT_FALSE(UIAlertView::answerTopAlert(2));   // no such button
    EXPECT_TRUE(UIAlertView::answerTopAlert(1));
    // The clicked entry reads visible 1, so the delegate hears the click before the alert leaves
    // the screen.
    EXPECT_EQ(log->calls, (std::vector<std::string>{"clicked 1 tag 4536454 visible 1", "will 1", "did 1"}));
    EXPECT_EQ(UIAlertView::topAlert(), first);
    EXPECT_TRUE(UIAlertView::answerTopAlert(0));
    EXPECT_FALSE(UIAlertView::answerTopAlert(0));   // none left
    // shownAlerts still counts both alerts after both were answered, while answerTopAlert finds
    // nothing left to answer.
    EXPECT_EQ(UIAlertView::shownAlerts().size(), 2u);
    // An alert without buttons of its own still counts them from 0.
    auto bare = std::make_shared<UIAlertView>();
    bare->initWithTitle("t", "m", {}, std::nullopt, {"a", "b"});
    EXPECT_EQ(bare->cancelButtonIndex(), -1);
    EXPECT_EQ(bare->firstOtherButtonIndex(), 0);
}

// Alerts shown while one is up stack: the newest is on screen over one dimming layer, the
// covered ones wait (not visible) and come back in turn without hearing of it.
TEST_F(AlertTest, StackedAlertsShowOneAtATimeOverOneDimming) {
    // Logs each callback with the alert's title and whether the alert is visible at that moment,
    // so one expected list shows both the order and the visibility.
    struct StackLog : UIAlertViewDelegate {
        std::vector<std::string> calls;
        void note(const std::shared_ptr<UIAlertView>& a, const std::string& what) {
            calls.push_back(a->title().value_or("") + " " + what + (a->isVisible() ? " visible" : ""));
        }
        void willPresentAlertView(const std::shared_ptr<UIAlertView>& a) override { note(a, "willPresent"); }
        void didPresentAlertView(const std::shared_ptr<UIAlertView>& a) override { note(a, "didPresent"); }
        void alertView_clickedButtonAtIndex(const std::shared_ptr<UIAlertView>& a, long) override { note(a, "clicked"); }
        void alertView_willDismissWithButtonIndex(const std::shared_ptr<UIAlertView>& a, long) override { note(a, "willDismiss"); }
        void alertView_didDismissWithButtonIndex(const std::shared_ptr<UIAlertView>& a, long) override { note(a, "didDismiss"); }
    };
    // The screenshots need the window on screen over a known white background.
    show();
    window->setBackgroundColor(UIColor::whiteColor());
    auto dir = std::filesystem::temp_directory_path() / ("uikit-alert-stack-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    auto corner = [&] {   // the saved screen's top-left pixel, away from any alert's box
        auto path = (dir / "shot.png").string();
        EXPECT_TRUE(UIHarness::screenshot(path));
        auto image = UIImage::imageWithContentsOfFile(path);
        // Returns -1 when the saved file cannot be read, so the comparisons below fail instead of
        // reading a missing image.
        return image ? int(image->CGImage()->pixelAt(2, 2).r) : -1;
    };
    // Red value of the corner on the plain white screen, the baseline for every dimming check.
    const int plain = corner();

    auto log = std::make_shared<StackLog>();
    std::vector<std::shared_ptr<UIAlertView>> alerts;
    int dimmedOnce = -1;
    for (const char* title : {"新闻获取失败", "获取新闻失败", "网评获取失败"}) {
        auto a = std::make_shared<UIAlertView>();
        a->initWithTitle(std::string(title), std::string(""), log, std::string("确定"));
        a->show();
        alerts.push_back(a);
        // Sampled right after the first alert appears, to give the brightness of exactly one
        // dimming layer.
        if (alerts.size() == 1) dimmedOnce = corner();
    }
    auto first = alerts[0], second = alerts[1], third = alerts[2];
    // Dimming must darken the white corner.
    EXPECT_LT(dimmedOnce, plain);
    EXPECT_EQ(corner(), dimmedOnce) << "three alerts dim the screen as one does";
    // Each new alert gets willPresent and didPresent while visible, even though the next alert
    // then covers it. No callback marks it being covered.
    EXPECT_EQ(log->calls, (std::vector<std::string>{"新闻获取失败 willPresent visible", "新闻获取失败 didPresent visible",
                                                    "获取新闻失败 willPresent visible", "获取新闻失败 didPresent visible",
                                                    "网评获取失败 willPresent visible", "网评获取失败 didPresent visible"}));
    EXPECT_EQ(UIAlertView::topAlert(), third);
    // visibleAlerts lists all three alerts in the order they were shown, even though only the last
    // one is on screen.
    EXPECT_EQ(UIAlertView::visibleAlerts(), alerts);
    EXPECT_EQ((std::vector<bool>{first->isVisible(), second->isVisible(), third->isVisible()}),
              (std::vector<bool>{false, false, true}));
    // The printed screen names the one on screen, then the waiting ones in the order they come back.
    std::string printed = UIHarness::viewTree();
    // find returns npos for a missing line, and npos is larger than any offset. For that reason
    // the on-screen alert's line is asserted present before the order checks use it.
    auto at = [&](const char* line) { return printed.find(line); };
    ASSERT_NE(at("UIAlertView title=\"网评获取失败\""), std::string::npos) << printed;
    EXPECT_LT(at("UIAlertView title=\"网评获取失败\""), at("UIAlertView waiting title=\"获取新闻失败\""));
    EXPECT_LT(at("UIAlertView waiting title=\"获取新闻失败\""), at("UIAlertView waiting title=\"新闻获取失败\""));

    log->calls.clear();
    ASSERT_TRUE(UIHarness::answerAlert(0));   // the one on screen
    first->dismissWithClickedButtonIndex(0, false);   // a waiting one dismissed in code
    // The first alert, dismissed in code while it waited, gets willDismiss and didDismiss but no
    // clicked, and is not visible at either. The answered alert is no longer visible by its
    // didDismiss.
    EXPECT_EQ(log->calls, (std::vector<std::string>{"网评获取失败 clicked visible", "网评获取失败 willDismiss visible",
                                                    "网评获取失败 didDismiss", "新闻获取失败 willDismiss",
                                                    "新闻获取失败 didDismiss"}));
    // With the third alert answered and the first removed, the second alert comes back to the top
    // and is on screen.
    EXPECT_EQ(UIAlertView::topAlert(), second);
    EXPECT_TRUE(second->isVisible());
    // One alert is still up, so the corner stays at the single-alert dimming level.
    EXPECT_EQ(corner(), dimmedOnce);
    ASSERT_TRUE(UIHarness::answerAlert(0));
    EXPECT_FALSE(UIAlertView::topAlert());
    // With no alert left the dimming is gone, and the corner matches the plain baseline again.
    EXPECT_EQ(corner(), plain);
    std::filesystem::remove_all(dir);
}

// Values set inside animation blocks apply at once, and completions wait for the clock. The
// zero-duration fade completes on the next run-loop turn. The two 0.2 s animations complete
// together, in the order they were started, once 0.2 s has passed.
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
    // One turn with no time passing runs only the zero-duration completion.
    runOnce();
    EXPECT_EQ(done, (std::vector<std::string>{"fade"}));
    // Halfway through 0.2 s neither longer animation has ended.
    advance(0.1);
    EXPECT_EQ(done.size(), 1u);
    advance(0.1);
    EXPECT_EQ(done, (std::vector<std::string>{"fade", "slide", "second 0.2"}));
    bool spun = false;   // a repeating animation never ends by itself
    UIView::animateWithDuration(0.1, 0, UIViewAnimationOptionRepeat, [] {}, [&](bool) { spun = true; });
    advance(1);
    EXPECT_FALSE(spun);
    // All four animations started in this test are recorded, including the zero-duration and
    // repeating ones. Entry 0 is the first one started, the 0.2 s slide.
    ASSERT_EQ(UIView::recordedAnimations().size(), 4u);
    EXPECT_DOUBLE_EQ(UIView::recordedAnimations()[0].duration, 0.2);
}

// The begin/commit form passes the name given to beginAnimations, the finished flag and the
// context pointer to the did-stop callback; here the context points to 7. The second animation's
// delegate is released before the clock moves, so its callback never runs.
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
    // No context is passed here, and this callback never reads one.
    UIView::beginAnimations("gone", nullptr);
    {
        auto shortLived = std::make_shared<Stopper>();
        UIView::setAnimationDelegate(shortLived);
        UIView::setAnimationDidStopSelector([&](const std::string& id, bool, void*) { stops.push_back(id); });
        UIView::commitAnimations();
    }
    // At 0.24 s the 0.25 s animation has not stopped; the next 0.01 s reaches its end.
    advance(0.24);
    EXPECT_TRUE(stops.empty());
    advance(0.01);
    // Only the first callback ran; no "gone" entry appears because that animation's delegate had
    // been released.
    EXPECT_EQ(stops, (std::vector<std::string>{"CommenShareViewDisAppear finished 7"}));
    EXPECT_EQ(UIView::recordedAnimations()[0].name, "CommenShareViewDisAppear");
}

// A layer animation leaves the model value alone and is removed from the layer when it ends. The
// completion block of the transaction that added it runs once it ends. An animation removed early
// reports finished as false to its delegate.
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
    // Set before addAnimation, inside the same begin/commit pair, so the block is tied to the
    // spin's transaction.
    CATransaction::setCompletionBlock([&] { committed = true; });
    v->layer()->addAnimation(spin, "spin");
    CATransaction::commit();
    EXPECT_EQ(v->transform(), CGAffineTransformIdentity);   // the model value stays
    EXPECT_EQ(v->layer()->animationForKey("spin"), spin);
    advance(1.0);
    // The completion block has run now that the 1 s spin has ended.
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
    // The first pass animates the frame change over 0.5 s. The second pass has actions disabled,
    // so its change is not animated.
    for (bool disabled : {false, true}) {
        CATransaction::begin();
        CATransaction::setAnimationDuration(0.5);
        CATransaction::setDisableActions(disabled);
        CATransaction::setCompletionBlock([&done, disabled] { done.push_back(disabled ? "still" : "moved"); });
        // x moves to 10 and then back to 0, so the final frame comes from the disabled pass.
        free->setFrame(CGRectMake(disabled ? 0 : 10, 0, 20, 20));
        CATransaction::commit();
    }
    EXPECT_EQ(free->frame(), CGRectMake(0, 0, 20, 20));   // the values apply at once
    runOnce();
    // The disabled transaction completes on the next turn, while the animated one still waits out
    // its 0.5 s. So the completions arrive in the opposite order to their commits.
    EXPECT_EQ(done, std::vector<std::string>{"still"});
    advance(0.5);
    EXPECT_EQ(done, (std::vector<std::string>{"still", "moved"}));
}
