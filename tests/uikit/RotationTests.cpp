/*
 * Turns the simulated device and checks how the interface follows. The checks cover the status-bar
 * orientation, the top screen's rotation callbacks, the navigation view's bounds and transform,
 * and refusals under different system versions. The fixture puts a Turning screen inside an
 * AskingNavigation that passes every rotation question on to it. It also starts the device's
 * orientation notifications and records the status-bar orientation that each notification observer
 * sees. Turning's fields let every case choose its answers.
 */
#include "UIKitTestSupport.h"

namespace rotation_tests {
class Turning : public UIViewController {
public:
    bool autorotate = true;
    unsigned mask = UIInterfaceOrientationMaskAllButUpsideDown;
    // Answer to the older per-orientation question. In the 5.1 cases only this answer decides: a
    // mask of 0 with autorotate off still turns, while mask All with this false does not.
    bool oldStyleAnswer = false;
    std::vector<std::string> log;
    bool shouldAutorotate() override { return autorotate; }
    unsigned supportedInterfaceOrientations() override { return mask; }
    bool shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation) override { return oldStyleAnswer; }
    void willRotateToInterfaceOrientation(UIInterfaceOrientation o, double d) override {
        // The duration is logged in tenths, so 0.3 seconds shows as 3.
        log.push_back("will " + std::to_string(o) + " " + std::to_string(int(d * 10)));
    }
    void willAnimateRotationToInterfaceOrientation(UIInterfaceOrientation o, double) override {
        log.push_back("animate " + std::to_string(o));
    }
    // Receives the orientation the interface left, so "did 1" follows a turn away from portrait.
    void didRotateFromInterfaceOrientation(UIInterfaceOrientation o) override { log.push_back("did " + std::to_string(o)); }
};
// The platform's navigation controller answers for itself; applications that let the top screen
// decide ask it, as this one does.
class AskingNavigation : public UINavigationController {
public:
    bool shouldAutorotate() override { return topViewController()->shouldAutorotate(); }
    unsigned supportedInterfaceOrientations() override { return topViewController()->supportedInterfaceOrientations(); }
    bool shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation o) override {
        return topViewController()->shouldAutorotateToInterfaceOrientation(o);
    }
};

class RotationTest : public UIKitTest {
protected:
    void SetUp() override {
        UIKitTest::SetUp();
        top = std::make_shared<Turning>();
        top->init();
        nav = std::make_shared<AskingNavigation>();
        nav->initWithRootViewController(top);
        nav->setNavigationBarHidden(true);
        window->setRootViewController(nav);
        show();
        UIDevice::currentDevice()->beginGeneratingDeviceOrientationNotifications();
        // Reading the status bar inside the device notification shows whether the interface had
        // already turned before observers were told.
        NSNotificationCenter::defaultCenter().addObserver(this, UIDeviceOrientationDidChangeNotification, [this](const NSNotification&) {
            seenByObservers.push_back(UIApplication::sharedApplication()->statusBarOrientation());
        });
    }
    void TearDown() override {
        // The observer block captures this, so it is removed before the fixture goes away.
        NSNotificationCenter::defaultCenter().removeObserver(this);
        UIKitTest::TearDown();
    }
    std::shared_ptr<Turning> top;
    std::shared_ptr<UINavigationController> nav;
    std::vector<int> seenByObservers;
};

TEST_F(RotationTest, InterfaceFollowsTheDeviceWhenTheTopScreenAgrees) {
    // Device landscape-left gives interface landscape-right, the mirrored value 3.
    UIDevice::setOrientation(UIDeviceOrientationLandscapeLeft);
    auto app = UIApplication::sharedApplication();
    EXPECT_EQ(app->statusBarOrientation(), UIInterfaceOrientationLandscapeRight);
    // Observers of the device already read the turned status bar.
    EXPECT_EQ(seenByObservers, std::vector<int>{UIInterfaceOrientationLandscapeRight});
    EXPECT_EQ(top->log, (std::vector<std::string>{"will 3 3", "animate 3"}));
    auto v = nav->view();
    // The bounds are swapped to 480x320, while the frame stays 320x480 because a rotation
    // transform turns the view.
    EXPECT_EQ(v->bounds().size, CGSizeMake(480, 320));
    CGRect f = v->frame();
    EXPECT_NEAR(f.size.width, 320, 1e-6);
    EXPECT_NEAR(f.size.height, 480, 1e-6);
    EXPECT_EQ(top->view()->bounds().size.width, 480);   // the shown screen fills the turned view
    // Once the 0.3-second turn has passed, didRotate reports the portrait it left.
    advance(0.3);
    EXPECT_EQ(top->log.back(), "did 1");

    // Face up changes nothing; back to portrait turns back.
    top->log.clear();
    // Face up has no interface orientation, so the status bar keeps landscape.
    UIDevice::setOrientation(UIDeviceOrientationFaceUp);
    EXPECT_EQ(app->statusBarOrientation(), UIInterfaceOrientationLandscapeRight);
    UIDevice::setOrientation(UIDeviceOrientationPortrait);
    EXPECT_EQ(app->statusBarOrientation(), UIInterfaceOrientationPortrait);
    EXPECT_EQ(v->bounds().size, CGSizeMake(320, 480));
    EXPECT_TRUE(CGAffineTransformIsIdentity(v->transform()));

    // Scripts turn the device too.
    UIScriptRunner runner([](const std::string&) {});
    // A script's landscapeRight is a device orientation, so the interface becomes landscape-left;
    // an unknown name fails.
    EXPECT_TRUE(runner.run("orientation landscapeRight").ok);
    EXPECT_EQ(app->statusBarOrientation(), UIInterfaceOrientationLandscapeLeft);
    EXPECT_FALSE(runner.run("orientation sideways").ok);
}

TEST_F(RotationTest, RefusalsKeepThePortraitInterface) {
    // version is the system version to simulate; autorotate, mask and oldStyle are the screen's
    // answers; turns says whether the interface should leave portrait.
    struct Case { std::string version; bool autorotate; unsigned mask; bool oldStyle; UIDeviceOrientation device; bool turns; };
    for (const auto& c : std::vector<Case>{
             {"7.0", false, UIInterfaceOrientationMaskAll, true, UIDeviceOrientationLandscapeLeft, false},
             {"7.0", true, UIInterfaceOrientationMaskPortrait, true, UIDeviceOrientationLandscapeLeft, false},
             {"7.0", true, UIInterfaceOrientationMaskAll, false, UIDeviceOrientationPortraitUpsideDown, false},  // the app's mask
             {"5.1", true, UIInterfaceOrientationMaskAll, false, UIDeviceOrientationLandscapeLeft, false},
             {"5.1", false, 0, true, UIDeviceOrientationLandscapeRight, true},
         }) {
        UIDevice::setSystemVersion(c.version);
        top->autorotate = c.autorotate;
        top->mask = c.mask;
        top->oldStyleAnswer = c.oldStyle;
        UIDevice::setOrientation(c.device);
        bool turned = UIApplication::sharedApplication()->statusBarOrientation() != UIInterfaceOrientationPortrait;
        EXPECT_EQ(turned, c.turns) << c.version << " " << c.device;
        // Puts both the interface and the device back to portrait so the next case starts there.
        UIApplication::sharedApplication()->setStatusBarOrientation(UIInterfaceOrientationPortrait);
        UIDevice::setOrientation(UIDeviceOrientationPortrait);
    }
    // Each of the 5 cases sets the device twice, giving 10 notifications whether or not the
    // interface turned.
    EXPECT_EQ(seenByObservers.size(), 10u);   // the device's notification comes either way
}

}  // namespace rotation_tests
