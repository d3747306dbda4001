/*
 * These tests drive the root tab screen inside its own navigation stack and window, then check its
 * state through what a reader would see: tab buttons found by tag, the inner stack's class names,
 * recorded analytics events, user defaults and captured log lines. The fixture sends every log
 * line into `logs_` for the length of a test and puts the earlier sink back afterwards. `show()`
 * must run first, because the other helpers dereference `main_`. The offline download starts only
 * when `show(true)` moves the clock forward, so the other tests never see it.
 */
#include "Class/Channels/FollowPostView.h"
#include "Class/Channels/HotThemeViewController.h"
#include "Class/Channels/NetEvaluationViewController.h"
#include "Class/Channels/OpinionViewController.h"
#include "Class/Channels/ShanghaiViewController.h"
#include "Class/Main/MainViewController.h"
#include "Class/More/MyMoreViewController.h"
#include "Class/Picture/PictureViewController.h"
#include "Class/Request/RequestData.h"
#include "Class/Video/Neighborhood_ViewController.h"
#include "Class/Video/VedioViewController.h"
#include "ShellFixture.h"
#include "ZazerAgent/ZazerAgent.h"
#include "platform/foundation/NSLog.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UIApplication.h"

namespace {

// The root tab screen inside the application's root stack, in a window, without start-up.
class RootScreenTest : public ShellFixture {
protected:
    // Clearing `logs_` keeps lines from an earlier test from satisfying `logged()`, and the
    // previous sink is saved so that TearDown can restore it.
    void SetUp() override {
        ShellFixture::SetUp();
        logs_.clear();
        previousSink_ = setLogSink([this](const std::string& line) { logs_.push_back(line); });
    }
    // The sink is restored before anything else because the installed lambda captures `this`, so
    // any later log line would otherwise be written into a fixture that is being torn down.
    void TearDown() override {
        setLogSink(previousSink_);
        window_.reset();
        navi_.reset();
        main_.reset();
        ShellFixture::TearDown();
    }
    // Shows the root screen; the prefetch 0.1 s later runs only when `prefetch` is set.
    void show(bool prefetch = false) {
        main_ = std::make_shared<MainViewController>();
        main_->init();
        navi_ = std::make_shared<MyNavigationViewController>();
        navi_->initWithRootViewController(main_);
        navi_->setNavigationBarHidden(true);
        window_ = std::make_shared<UIWindow>();
        window_->initWithFrame(UIScreen::mainScreen()->bounds());
        window_->setRootViewController(navi_);
        window_->makeKeyAndVisible();
        // `runUntilIdle` drains the queued work without moving the clock, so the build finishes
        // but nothing that is timed has fired yet.
        RunLoop::main().runUntilIdle();
        // Moving 0.2 s clears the 0.1 s delay with room to spare. Without this step the clock
        // never reaches that delay, and the prefetch never starts.
        if (prefetch) RunLoop::main().advanceAndRun(0.2);
    }
    // Tags 100 to 104 are the news, opinion, video, pictures and view tabs, in that order, as the
    // layout test below checks. A failed ASSERT here returns only from this helper, not from the
    // test.
    void tap(long tag) {
        auto button = std::dynamic_pointer_cast<UIButton>(main_->view()->viewWithTag(tag));
        ASSERT_TRUE(button) << tag;
        if (!button->isUserInteractionEnabled()) return;   // the shown tab takes no touches
        button->sendActionsForControlEvents(UIControlEventTouchUpInside);
        // Draining the loop lets the pops and pushes that the tap queued finish before the caller
        // inspects the stack.
        RunLoop::main().runUntilIdle();
    }
    // Reads the stack that the tabs switch, the one `main_->navis()` returns and not the outer
    // `navi_`, listed from its bottom to its top.
    std::vector<std::string> innerStack() const {
        std::vector<std::string> names;
        for (auto& vc : main_->navis()->viewControllers()) names.push_back(vc->className());
        return names;
    }
    // The match is against whole lines, not parts of a line, so the text has to equal a logged
    // line exactly.
    bool logged(const std::string& text) const {
        return std::find(logs_.begin(), logs_.end(), text) != logs_.end();
    }

    std::shared_ptr<MainViewController> main_;
    std::shared_ptr<MyNavigationViewController> navi_;
    std::shared_ptr<UIWindow> window_;
    std::vector<std::string> logs_;
    LogSink previousSink_;
};

// With a 568-point screen the bar is 64 points tall, so the buttons sit at y = 568 − 64 = 504,
// each 64 wide at x = 0, 64, 128, 192 and 256. The inner stack's view fills the 504 points above
// the bar.
TEST_F(RootScreenTest, BuildsFiveTabsOverTheInnerStack) {
    UIScreen::setMainScreenHeight(568);
    show();
    struct Tab { long tag; CGFloat x; std::shared_ptr<UIButton> button; };
    const Tab tabs[] = {{100, 0, main_->newsBt()},  {101, 64, main_->opinoinBt()}, {102, 128, main_->vedioBt()},
                        {103, 192, main_->pictureBt()}, {104, 256, main_->viewBt()}};
    for (const auto& t : tabs) {
        ASSERT_TRUE(t.button);
        EXPECT_EQ(t.button->tag(), t.tag);
        EXPECT_EQ(t.button->frame(), CGRectMake(t.x, 568 - 64, 64, 44));
        EXPECT_TRUE(t.button->backgroundImageForState(UIControlStateNormal)) << t.tag;
        EXPECT_TRUE(t.button->backgroundImageForState(UIControlStateSelected)) << t.tag;
    }
    // At start the news tab is the current one: it is selected and takes no touches, which is what
    // makes `tap(100)` do nothing until another tab is chosen.
    EXPECT_EQ(main_->currentBtn(), main_->newsBt());
    EXPECT_TRUE(main_->newsBt()->isSelected());
    EXPECT_FALSE(main_->newsBt()->isUserInteractionEnabled());
    EXPECT_EQ(main_->navis()->view()->frame(), CGRectMake(0, 0, 320, 568 - 64));
    EXPECT_TRUE(main_->navis()->isNavigationBarHidden());
    EXPECT_EQ(innerStack(), std::vector<std::string>{"HotThemeViewController"});
    EXPECT_TRUE(main_->leftBt()->isHidden());
}

// After every switch the news home stays at the bottom of the inner stack and only the chosen
// screen sits above it. Returning to news leaves the news home alone.
TEST_F(RootScreenTest, SwitchingTabsKeepsOnlyTheNewsHomeAndTheChosenScreen) {
    show();
    tap(101);
    EXPECT_EQ(innerStack(), (std::vector<std::string>{"HotThemeViewController", "OpinionViewController"}));
    EXPECT_FALSE(main_->opinoinBt()->isUserInteractionEnabled());
    EXPECT_TRUE(main_->newsBt()->isUserInteractionEnabled());
    EXPECT_FALSE(main_->newsBt()->isSelected());
    tap(102);
    EXPECT_EQ(innerStack(), (std::vector<std::string>{"HotThemeViewController", "VedioViewController"}));
    tap(102);   // the shown tab ignores taps
    EXPECT_EQ(innerStack().size(), 2u);
    tap(103);
    EXPECT_EQ(innerStack(), (std::vector<std::string>{"HotThemeViewController", "PictureViewController"}));
    tap(104);
    EXPECT_EQ(innerStack(), (std::vector<std::string>{"HotThemeViewController", "NetEvaluationViewController"}));
    // The view tab's screen reports back to the root screen through its delegate.
    EXPECT_EQ(NetEvaluationViewController::shareController()->delegate().get(),
              static_cast<ShowContentDelegate*>(main_.get()));
    tap(100);
    EXPECT_EQ(innerStack(), std::vector<std::string>{"HotThemeViewController"});
}

TEST_F(RootScreenTest, SwitchingBetweenChannelsLeavesTheNewsHomeHidden) {
    // Counts the recorded analytics events whose tag equals the screen name, one for each
    // appearance that was recorded.
    auto appearances = [](const std::string& name) {
        int n = 0;
        for (auto& e : ZazerAgent::events()) n += e["tag"].stringValue() == name;
        return n;
    };
    show();
    tap(101);
    EXPECT_EQ(appearances("HotThemeViewController"), 1);
    EXPECT_EQ(appearances("OpinionViewController"), 1);
    tap(102);   // pops to the news home and pushes the video screen in one turn
    // The count staying at 1 shows that the news home, although briefly uncovered between the pop
    // and the push, was not recorded as shown.
    EXPECT_EQ(appearances("HotThemeViewController"), 1);
    EXPECT_EQ(appearances("VedioViewController"), 1);
    EXPECT_FALSE(HotThemeViewController::existingController()->isCurrentDisplay());
    EXPECT_FALSE(OpinionViewController::existingController()->isCurrentDisplay());
    EXPECT_TRUE(VedioViewController::existingController()->isCurrentDisplay());
    tap(100);
    EXPECT_EQ(appearances("HotThemeViewController"), 2);
    EXPECT_TRUE(HotThemeViewController::existingController()->isCurrentDisplay());
}

// On a 480-point screen the polls guide covers the whole view, and its frame starts at y = −20.
TEST_F(RootScreenTest, PollsGuideShowsOnceAndThePicturesTabShowsNone) {
    UIScreen::setMainScreenHeight(480);
    show();
    tap(103);
    // The subview count is taken after the pictures tab has been shown, so the guide added by the
    // polls tab is the only difference.
    size_t viewsBefore = main_->view()->subviews().size();
    tap(101);
    auto guide = main_->FirstMinDiaoBtn();
    ASSERT_TRUE(guide);
    EXPECT_EQ(guide->superview(), main_->view());
    EXPECT_EQ(main_->view()->subviews().back(), guide);
    EXPECT_EQ(guide->frame(), CGRectMake(0, -20, 320, 480));
    EXPECT_TRUE(guide->imageForState(UIControlStateNormal));
    EXPECT_EQ(main_->view()->subviews().size(), viewsBefore + 1);
    // The stored flag is what keeps the guide from being built a second time.
    EXPECT_TRUE(NSUserDefaults::standardUserDefaults()->boolForKey("MinDiaoFirstAdd"));

    // Touching the guide removes it from the view.
    guide->sendActionsForControlEvents(UIControlEventTouchUpInside);
    EXPECT_FALSE(guide->superview());
    tap(100);
    tap(101);
    EXPECT_EQ(main_->FirstMinDiaoBtn(), guide);   // no second guide
    EXPECT_EQ(main_->view()->subviews().size(), viewsBefore);
}

// Orientation notices are turned on only once the pictures guide has been seen.
TEST_F(RootScreenTest, OnlyThePicturesTabTurnsOrientationNoticesOnAndOnlyAfterItsGuide) {
    show();
    auto device = UIDevice::currentDevice();
    tap(103);   // the pictures guide has not been seen
    EXPECT_FALSE(device->isGeneratingDeviceOrientationNotifications());
    // Setting this flag marks the pictures guide as already seen.
    NSUserDefaults::standardUserDefaults()->setBool(true, "TuPianFirstAdd");
    tap(100);
    tap(103);
    EXPECT_TRUE(device->isGeneratingDeviceOrientationNotifications());
    tap(102);   // the video tab leaves them as they are
    EXPECT_TRUE(device->isGeneratingDeviceOrientationNotifications());
    tap(104);
    EXPECT_FALSE(device->isGeneratingDeviceOrientationNotifications());
}

// With no network the prefetch shows a single-button alert and loads none of the channel screens.
TEST_F(RootScreenTest, OfflineDownloadWithoutNetworkShowsTheAlert) {
    setNetwork(Network::None);
    show(true);
    auto alert = UIAlertView::topAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "当前网络不可用,请检查网络连接");
    EXPECT_EQ(alert->message(), "");
    EXPECT_EQ(alert->buttonTitleAtIndex(0), "确定");
    EXPECT_EQ(alert->numberOfButtons(), 1);
    EXPECT_FALSE(ShanghaiViewController::existingController());
}

// On a mobile network, with the reader's default left as it is, the prefetch only logs a line and
// sends no follow-up request.
TEST_F(RootScreenTest, OfflineDownloadOnMobileNetworkWaitsForWiFi) {
    setNetwork(Network::Mobile);
    show(true);
    EXPECT_TRUE(logged("wifi not ok !"));
    // No network alert (the news home's own requests may report that no portal answers).
    for (const auto& alert : UIAlertView::shownAlerts())
        EXPECT_NE(alert->title(), std::optional<std::string>("当前网络不可用,请检查网络连接"));
    EXPECT_FALSE(ShanghaiViewController::existingController());
    EXPECT_TRUE(main_->requestMutArr().empty());
}

// On Wi-Fi the prefetch loads the view of each of the seven channel screens and queues one request
// whose delegate is the follow-ups view.
TEST_F(RootScreenTest, OfflineDownloadOnWiFiLoadsSevenViewsAndAsksForFollowUps) {
    show(true);
    EXPECT_TRUE(HotThemeViewController::shareController()->isViewLoaded());
    EXPECT_TRUE(ShanghaiViewController::shareController()->isViewLoaded());
    EXPECT_TRUE(OpinionViewController::shareController()->isViewLoaded());
    EXPECT_TRUE(VedioViewController::shareController()->isViewLoaded());
    EXPECT_TRUE(Neighborhood_ViewController::shareController()->isViewLoaded());
    EXPECT_EQ(Neighborhood_ViewController::shareController()->county(), 1);
    EXPECT_TRUE(PictureViewController::shareController()->isViewLoaded());
    EXPECT_TRUE(NetEvaluationViewController::shareController()->isViewLoaded());
    ASSERT_EQ(main_->requestMutArr().size(), 1u);
    EXPECT_EQ(main_->requestMutArr()[0]->delegates().lock().get(),
              static_cast<RequestDelegates*>(FollowPostView::existingController().get()));
}

// `kWifiState` set to true lets the prefetch run on a mobile network as well.
TEST_F(RootScreenTest, MobileNetworkPrefetchesWhenTheReaderAllowsIt) {
    setNetwork(Network::Mobile);
    NSUserDefaults::standardUserDefaults()->setBool(true, "kWifiState");
    show(true);
    EXPECT_TRUE(NetEvaluationViewController::existingController());
    EXPECT_EQ(main_->requestMutArr().size(), 1u);
}

// A memory warning releases each singleton screen in the root screen's list unless it is on
// display, and it also drops the tab buttons.
TEST_F(RootScreenTest, MemoryWarningSparesTheScreenOnDisplayAndTheFollowUpRequest) {
    show(true);
    // `at(0)` throws if the prefetch queued nothing, so the test stops there instead of reading
    // past the end.
    auto client = main_->requestMutArr().at(0);
    auto hot = HotThemeViewController::existingController();
    ASSERT_TRUE(hot->isCurrentDisplay());
    auto video = VedioViewController::existingController();

    main_->didReceiveMemoryWarning();
    EXPECT_EQ(HotThemeViewController::existingController(), hot);   // on display
    EXPECT_FALSE(ShanghaiViewController::existingController());
    EXPECT_FALSE(VedioViewController::existingController());
    EXPECT_FALSE(NetEvaluationViewController::existingController());
    EXPECT_FALSE(FollowPostView::existingController());
    EXPECT_TRUE(OpinionViewController::existingController());       // not in the list
    // The news button's getter now returns null, yet `tap` still finds the buttons by tag in the
    // view.
    EXPECT_FALSE(main_->newsBt());
    EXPECT_TRUE(logged("======didReceiveMemoryWarning======="));

    // The follow-up request outlives its delegate: the reply finds no one to call.
    EXPECT_TRUE(client->delegates().expired());

    // The buttons still work and take the singletons again.
    tap(102);
    auto again = VedioViewController::existingController();
    ASSERT_TRUE(again);
    EXPECT_NE(again, video);
    EXPECT_EQ(innerStack(), (std::vector<std::string>{"HotThemeViewController", "VedioViewController"}));

    // Now that the video screen is on display it is the one spared, and the news home's singleton
    // is released.
    main_->didReceiveMemoryWarning();   // the video screen is on display now
    EXPECT_EQ(VedioViewController::existingController(), again);
    EXPECT_FALSE(HotThemeViewController::existingController());      // hidden under it
    // Only the singleton's own reference was dropped: the inner stack still holds the same
    // news-home object.
    EXPECT_EQ(main_->navis()->viewControllers()[0].get(), hot.get()); // the stack keeps it alive
}

// The right buttons push the settings hub onto the outer stack `navi_`, not onto the inner one.
// The one-second advance lets each push or pop finish.
TEST_F(RootScreenTest, RightButtonsOpenTheSettingsHubOnTheRootStack) {
    show();
    auto hot = HotThemeViewController::existingController();
    ASSERT_FALSE(hot->righttBt()->isHidden());
    hot->righttBt()->sendActionsForControlEvents(UIControlEventTouchUpInside);
    RunLoop::main().advanceAndRun(1);
    ASSERT_EQ(navi_->viewControllers().size(), 2u);
    auto more = std::dynamic_pointer_cast<MyMoreViewController>(navi_->topViewController());
    ASSERT_TRUE(more);
    EXPECT_EQ(more->titleLabel()->text(), "设置");
    more->leftBt()->sendActionsForControlEvents(UIControlEventTouchUpInside);
    RunLoop::main().advanceAndRun(1);
    EXPECT_EQ(navi_->viewControllers().size(), 1u);

    main_->rightAction();
    RunLoop::main().advanceAndRun(1);
    auto hub = navi_->topViewController();
    navi_->popViewControllerAnimated(false);
    main_->rightAction();   // the root screen's own hub is made once
    RunLoop::main().advanceAndRun(1);
    EXPECT_EQ(navi_->topViewController(), hub);
}

}  // namespace
