/*
 * Exercises the base screen class and the navigation controller that hosts it: title bar layout,
 * back-button popping, reload on the foreground notification, page-view and event logging,
 * rotation answers, and the first-launch guide pager. make builds a screen and calls init on it.
 * host wraps the root in a navigation controller inside a key window and drains the run loop, so
 * appearance callbacks have run before any assertion. TearDown releases the window and navigation
 * controller, and with them their hold on the screens, before the fixture's own teardown.
 */
#include "Class/Base/NaViewController.h"
#include "Class/Guide/FirstGuideViewController.h"
#include "Class/Main/MyNavigationViewController.h"
#include "ShellFixture.h"
#include "ZazerAgent/ZazerAgent.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/UIImage.h"
#include "platform/uikit/UIApplication.h"

namespace {

// Records each flag loadData receives instead of loading anything, so a test can tell which
// screens reloaded and with what flag.
class ReloadingScreen : public NaViewController {
public:
    void loadData(int flag) override { loads.push_back(flag); }
    std::vector<int> loads;
};

class BaseScreenTest : public ShellFixture {
protected:
    void TearDown() override {
        window_.reset();
        nav_.reset();
        ShellFixture::TearDown();
    }
    template <class T>
    std::shared_ptr<T> make() {
        auto screen = std::make_shared<T>();
        screen->init();
        return screen;
    }
    void host(const std::shared_ptr<UIViewController>& root) {
        nav_ = std::make_shared<MyNavigationViewController>();
        nav_->initWithRootViewController(root);
        // The navigation bar is hidden; the screen's own title bar sits at y 0, as TitleBarLayout
        // checks.
        nav_->setNavigationBarHidden(true);
        window_ = std::make_shared<UIWindow>();
        window_->initWithFrame(UIScreen::mainScreen()->bounds());
        window_->setRootViewController(nav_);
        window_->makeKeyAndVisible();
        // Draining the run loop lets the push and appearance work triggered by makeKeyAndVisible
        // finish before the caller inspects anything.
        RunLoop::main().runUntilIdle();
    }
    std::shared_ptr<MyNavigationViewController> nav_;
    std::shared_ptr<UIWindow> window_;
};

TEST_F(BaseScreenTest, TitleBarLayout) {
    auto screen = make<NaViewController>();
    host(screen);
    // The frames assume a 320-point-wide screen. The label leaves 60 on each side (60 + 200 + 60 =
    // 320), and the right button starts at 320 - 50 = 270.
    EXPECT_EQ(screen->titleBar()->frame(), CGRectMake(0, 0, 320, 44));
    EXPECT_EQ(screen->titleBar()->superview(), screen->view());
    EXPECT_EQ(screen->titleLabel()->frame(), CGRectMake(60, 9, 200, 28));
    EXPECT_EQ(screen->titleLabel()->textAlignment(), NSTextAlignmentCenter);
    EXPECT_EQ(screen->leftBt()->frame(), CGRectMake(0, 2, 50, 44));
    EXPECT_FALSE(screen->leftBt()->isHidden());
    EXPECT_TRUE(screen->leftBt()->imageForState(UIControlStateNormal));
    EXPECT_EQ(screen->righttBt()->frame(), CGRectMake(270, 2, 50, 44));
    EXPECT_TRUE(screen->righttBt()->isHidden());
    EXPECT_TRUE(screen->righttBt()->imageForState(UIControlStateHighlighted));
    EXPECT_FALSE(screen->shouldAutorotate());
    EXPECT_TRUE(screen->prefersStatusBarHidden());
}

// Only the displayed screen reacts to kEnterForeground: first top alone reloads with flag 1. After
// the back button pops top, only under reloads.
TEST_F(BaseScreenTest, BackPopsAndOnlyTheDisplayedScreenReloadsOnForeground) {
    auto under = make<ReloadingScreen>();
    auto top = make<ReloadingScreen>();
    auto plain = make<NaViewController>();
    host(under);
    nav_->pushViewController(top, false);
    RunLoop::main().runUntilIdle();
    EXPECT_FALSE(under->isCurrentDisplay());
    EXPECT_TRUE(top->isCurrentDisplay());

    NSNotificationCenter::defaultCenter().postNotificationName("kEnterForeground");
    EXPECT_TRUE(under->loads.empty());
    EXPECT_EQ(top->loads, std::vector<int>{1});

    top->leftBt()->sendActionsForControlEvents(UIControlEventTouchUpInside);
    // Moves the clock one unit and runs, so the pop started by the back button has finished before
    // the top is checked.
    RunLoop::main().advanceAndRun(1);
    EXPECT_EQ(nav_->topViewController(), under);
    EXPECT_FALSE(top->isCurrentDisplay());
    NSNotificationCenter::defaultCenter().postNotificationName("kEnterForeground");
    EXPECT_EQ(under->loads, std::vector<int>{1});
    EXPECT_EQ(top->loads, std::vector<int>{1});

    // The weak pointer shows nothing else keeps top alive once the test drops it. The notification
    // posted afterwards must not reach the freed screen.
    std::weak_ptr<ReloadingScreen> gone = top;
    top.reset();
    NSNotificationCenter::defaultCenter().postNotificationName("kEnterForeground");   // a released screen is skipped
    EXPECT_TRUE(gone.expired());
}

// Each appearance logs one event tagged with the screen's class name, so the push gives two
// events. Only the first screen has disappeared, so there is one page view. Its 2.5 seconds on
// screen read back as 2 through intValue.
TEST_F(BaseScreenTest, EachAppearanceLogsOnePageViewAndOneEvent) {
    auto first = make<NaViewController>();
    auto second = make<ReloadingScreen>();
    host(first);
    Clock::advance(2.5);
    nav_->pushViewController(second, false);
    RunLoop::main().runUntilIdle();

    auto events = ZazerAgent::events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0]["tag"].stringValue(), "NaViewController");
    EXPECT_EQ(events[1]["tag"].stringValue(), second->className());
    auto views = ZazerAgent::zazerPageViews();
    ASSERT_EQ(views.size(), 1u);
    EXPECT_EQ(views[0][0].stringValue(), "NaViewController");
    EXPECT_EQ(views[0][1].intValue(), 2);
}

// The navigation controller answers rotation questions from its top screen. With a base screen on
// top only portrait autorotates. With Silent on top, which returns 0 and Unknown, the answers fall
// back to 2 and portrait.
TEST_F(BaseScreenTest, NavigationAsksTheTopScreenAboutRotation) {
    auto screen = make<NaViewController>();
    host(screen);
    EXPECT_FALSE(nav_->shouldAutorotate());
    EXPECT_TRUE(nav_->shouldAutorotateToInterfaceOrientation(UIInterfaceOrientationPortrait));
    EXPECT_FALSE(nav_->shouldAutorotateToInterfaceOrientation(UIInterfaceOrientationLandscapeLeft));
    EXPECT_EQ(nav_->supportedInterfaceOrientations(), 30u);
    EXPECT_EQ(nav_->preferredInterfaceOrientationForPresentation(), UIInterfaceOrientationLandscapeRight);

    class Silent : public UIViewController {
    public:
        unsigned supportedInterfaceOrientations() override { return 0; }
        UIInterfaceOrientation preferredInterfaceOrientationForPresentation() override {
            return UIInterfaceOrientationUnknown;
        }
    };
    auto silent = std::make_shared<Silent>();
    silent->init();
    nav_->pushViewController(silent, false);
    EXPECT_EQ(nav_->supportedInterfaceOrientations(), 2u);
    EXPECT_EQ(nav_->preferredInterfaceOrientationForPresentation(), UIInterfaceOrientationPortrait);
}

// Runs once per screen height. The scroll view is lifted 20 points and its content is three pages
// wide (3 × 320 = 960) and height - 200 tall. The taller screen uses the p5 picture set, the
// shorter the p4 set.
TEST_F(BaseScreenTest, GuideShowsThePicturesOfTheScreenAndClosesBeyondTheLast) {
    for (CGFloat height : {568.0, 480.0}) {
        UIScreen::setMainScreenHeight(height);
        auto root = make<NaViewController>();
        auto guide = make<FirstGuideViewController>();
        host(root);
        nav_->pushViewController(guide, false);
        RunLoop::main().runUntilIdle();
        auto scroll = guide->scrollView();
        ASSERT_TRUE(scroll);
        EXPECT_EQ(scroll->frame(), CGRectMake(0, -20, 320, height));
        EXPECT_EQ(scroll->contentSize(), CGSizeMake(960, height - 200));
        const char* set = height > 500 ? "p5岚屿网-" : "p4岚屿网-";
        int pages = 0;
        for (auto& sub : scroll->subviews()) {
            auto page = std::dynamic_pointer_cast<UIImageView>(sub);
            if (!page) continue;
            // Page n sits at x = 320n (0, 320, 640) and shows picture n + 1 of the chosen set.
            EXPECT_EQ(page->frame(), CGRectMake(320 * pages, -20, 320, height));
            EXPECT_EQ(page->image(), UIImage::imageNamed(std::string(set) + std::to_string(pages + 1) + ".png"));
            ++pages;
        }
        EXPECT_EQ(pages, 3);

        scroll->simulateDrag(CGPointMake(-200, 0), CGPointMake(800, 0));   // first -> second
        EXPECT_EQ(nav_->topViewController(), guide);
        scroll->simulateDrag(CGPointMake(-200, 0), CGPointMake(800, 0));   // second -> third
        EXPECT_EQ(nav_->topViewController(), guide);
        // Two drags move two pages: 2 × 320 = 640, still on the guide.
        EXPECT_EQ(scroll->contentOffset().x, 640);
        scroll->simulateDrag(CGPointMake(-120, 0), CGPointMake(800, 0));   // beyond the third
        // Dragging past the last page closes the guide and leaves root on top.
        EXPECT_EQ(nav_->topViewController(), root);
    }
}

}  // namespace
