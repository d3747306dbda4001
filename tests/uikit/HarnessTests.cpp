/*
 * Tests for the harness itself. They cover launching an app through a delegate, the script steps
 * UIScriptRunner runs, and finding views by tag, path, text and point. They also cover URL
 * handling, remote-notification registration, pasteboards kept in files, the date step,
 * screenshots and web-view steps. Delegate plays the app delegate: it builds a window with a
 * button that shows an alert and a text field, and logs each lifecycle, alert and URL event. A
 * single step returns an empty string on success or an error text. A full run reports ok, the
 * failing line and the error.
 */
#include "UIKitTestSupport.h"

#include <unistd.h>

#include <filesystem>

#include "platform/foundation/NSDate.h"

namespace {
class Delegate : public UIResponder, public UIApplicationDelegate, public UIAlertViewDelegate {
public:
    std::vector<std::string> events;
    std::shared_ptr<UIWindow> window;
    Bytes token;
    // Builds the whole screen on launch. The first test expects launchWithDelegate to log launch
    // and then active.
    bool application_didFinishLaunchingWithOptions(const std::shared_ptr<UIApplication>&, const Value&) override {
        events.push_back("launch");
        window = makeView<UIWindow>(UIScreen::mainScreen()->bounds());
        window->setBackgroundColor(UIColor::whiteColor());
        auto b = UIButton::buttonWithType(UIButtonTypeCustom);
        b->setFrame(CGRectMake(0, 416, 64, 44));
        b->setTag(100);
        b->setTitle("确定", UIControlStateNormal);
        // The alert's delegate is this same object, obtained through shared_from_this, so answers
        // to the alert land in events.
        b->addTarget([this](const std::shared_ptr<UIControl>&) {
            auto a = std::make_shared<UIAlertView>();
            a->initWithTitle("请检查您的网络", "", std::static_pointer_cast<UIAlertViewDelegate>(
                                                           std::dynamic_pointer_cast<Delegate>(shared_from_this())), "确定", {});
            a->show();
        }, UIControlEventTouchUpInside);
        window->addSubview(b);
        auto field = makeView<UITextField>(CGRectMake(10, 10, 300, 30));
        field->setTag(5);
        window->addSubview(field);
        window->makeKeyAndVisible();
        return true;
    }
    void applicationDidBecomeActive(const std::shared_ptr<UIApplication>&) override { events.push_back("active"); }
    void applicationWillEnterForeground(const std::shared_ptr<UIApplication>&) override { events.push_back("foreground"); }
    void applicationDidEnterBackground(const std::shared_ptr<UIApplication>&) override { events.push_back("background"); }
    void applicationDidReceiveMemoryWarning(const std::shared_ptr<UIApplication>&) override { events.push_back("memory"); }
    void alertView_clickedButtonAtIndex(const std::shared_ptr<UIAlertView>&, long i) override {
        events.push_back("alert " + std::to_string(i));
    }
    // Returns true to claim the URL, after logging it.
    std::optional<bool> application_handleOpenURL(const std::shared_ptr<UIApplication>&, const std::shared_ptr<NSURL>& url) override {
        events.push_back("url " + url->absoluteString());
        return true;
    }
    void application_didRegisterForRemoteNotificationsWithDeviceToken(const std::shared_ptr<UIApplication>&, const Bytes& t) override {
        // Kept so the test can see when the registration has been answered.
        token = t;
    }
};
}  // namespace

using HarnessTest = UIKitTest;

// One script drives the launched app from start to end. Tapping the field and typing fills it, and
// tapping the button by its title shows the alert. print writes the view tree through the runner's
// callback, alert 0 answers the alert, and the event steps send lifecycle events. screenshot
// writes a picture into the chosen directory.
TEST_F(HarnessTest, ScriptDrivesTheApplication) {
    auto d = std::make_shared<Delegate>();
    auto app = UIApplication::sharedApplication();
    app->launchWithDelegate(d);
    EXPECT_EQ(d->events, (std::vector<std::string>{"launch", "active"}));
    std::string printed;
    UIScriptRunner runner([&](const std::string& s) { printed += s; });
    auto dir = std::filesystem::temp_directory_path() / ("uikit-harness-shots-" + std::to_string(::getpid()));
    runner.setScreenshotDirectory(dir.string());
    auto r = runner.run(R"(# a small tour
tap tag=5
type "岚屿"
tap text="确定"
expect text="请检查您的网络"
print
alert 0
event enterBackground
event enterForeground
event memoryWarning
wait 0.5
screenshot home
)");
    EXPECT_TRUE(r.ok) << r.line << ": " << r.error;
    // The alert and event entries follow launch and active in the order their steps ran.
    EXPECT_EQ(d->events, (std::vector<std::string>{"launch", "active", "alert 0", "background", "foreground", "memory"}));
    auto field = std::dynamic_pointer_cast<UITextField>(UIHarness::findByTag(5));
    EXPECT_EQ(field->text(), "岚屿");
    EXPECT_NE(printed.find("UIButton (0 416; 64 44) tag=100 text=\"确定\""), std::string::npos) << printed;
    EXPECT_NE(printed.find("UIAlertView title=\"请检查您的网络\""), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(dir / "home.png"));
    std::filesystem::remove_all(dir);

    // Failures name the line and the reason.
    auto bad = runner.run("tap tag=100\nalert 3\n");
    EXPECT_FALSE(bad.ok);
    EXPECT_EQ(bad.line, 2);
    EXPECT_EQ(runner.runStep("tap tag=999"), "no view matches tag=999");
    // A screenshot name that could reach outside the directory is refused.
    EXPECT_EQ(runner.runStep("screenshot ../x"), "screenshot names may not hold '/' or '..'");
    EXPECT_EQ(runner.runStep("fly away"), "unknown step \"fly\"");
}

// canOpenURL is true only for the registered scheme here. openURL records each URL it is given
// with a target: the https URL goes to the browser, while the unknown scheme returns false and is
// recorded with an empty target. deliverOpenURL hands an incoming URL to the delegate.
TEST_F(HarnessTest, URLsPushAndFindingByPath) {
    auto d = std::make_shared<Delegate>();
    auto app = UIApplication::sharedApplication();
    app->launchWithDelegate(d);
    UIApplication::registerURLScheme("chirp5e0a", "Chirp");
    EXPECT_TRUE(app->canOpenURL(NSURL::URLWithString("chirp5e0a://share")));
    EXPECT_FALSE(app->canOpenURL(NSURL::URLWithString("unknown://x")));
    EXPECT_TRUE(app->openURL(NSURL::URLWithString("https://example.org/a")));
    EXPECT_FALSE(app->openURL(NSURL::URLWithString("unknown://x")));
    ASSERT_EQ(app->openedURLs().size(), 2u);
    EXPECT_EQ(app->openedURLs()[0].target, "browser");
    EXPECT_EQ(app->openedURLs()[1].target, "");
    EXPECT_TRUE(app->deliverOpenURL(NSURL::URLWithString("lanyu://back"), std::string("Chirp")));
    EXPECT_EQ(d->events.back(), "url lanyu://back");

    // The token is set before registering, so the answer to the registration carries it.
    UIApplication::setRemoteNotificationDeviceToken({1, 2, 3});
    app->registerForRemoteNotificationTypes(UIRemoteNotificationTypeBadge | UIRemoteNotificationTypeSound | UIRemoteNotificationTypeAlert);
    EXPECT_TRUE(d->token.empty());   // answered on the next turn
    runOnce();
    EXPECT_EQ(d->token, (Bytes{1, 2, 3}));
    // The mask requested above reads back as 7.
    EXPECT_EQ(app->enabledRemoteNotificationTypes(), 7u);

    // A path is class names joined by '/'. '#5' matches a tag and '[0]' picks one match by index.
    // A bare class name finds the button, and a class with no view on screen gives null.
    EXPECT_EQ(UIHarness::findByPath("UIButton")->tag(), 100);
    EXPECT_EQ(UIHarness::findByPath("UITextField#5")->tag(), 5);
    EXPECT_EQ(UIHarness::findByPath("UIButton/UILabel[0]"), std::dynamic_pointer_cast<UIButton>(UIHarness::findByTag(100))->titleLabel());
    EXPECT_EQ(UIHarness::findByPath("UISwitch"), nullptr);
}

// Pasteboards are kept as files in the storage directory. A second lookup by name therefore finds
// the record the first one wrote, with its persistence and contents. A lookup with create set to
// false returns null when no pasteboard exists, including after it has been removed.
TEST_F(HarnessTest, PasteboardsAreSharedThroughTheirFiles) {
    auto dir = std::filesystem::temp_directory_path() / ("uikit-pasteboards-test-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    UIPasteboard::setStorageDirectory(dir.string());
    EXPECT_EQ(UIPasteboard::pasteboardWithName("chirp_data", false), nullptr);
    auto mine = UIPasteboard::pasteboardWithName("chirp_data", true);
    mine->setPersistent(true);
    mine->setValue(Value::dictionary({{"jj5e0a", Value::data({1, 2})}}), "content");
    // Another application reading the same folder sees the record.
    auto theirs = UIPasteboard::pasteboardWithName("chirp_data", false);
    ASSERT_NE(theirs, nullptr);
    EXPECT_TRUE(theirs->isPersistent());
    EXPECT_EQ(*theirs->valueForPasteboardType("content")["jj5e0a"].asData(), (Bytes{1, 2}));
    auto general = UIPasteboard::generalPasteboard();
    general->setString("岚屿网");
    EXPECT_EQ(UIPasteboard::generalPasteboard()->string(), "岚屿网");
    // A single setString leaves the general pasteboard's change count at 1.
    EXPECT_EQ(general->changeCount(), 1);
    UIPasteboard::removePasteboardWithName("chirp_data");
    EXPECT_EQ(UIPasteboard::pasteboardWithName("chirp_data", false), nullptr);
    std::filesystem::remove_all(dir);
    UIPasteboard::setStorageDirectory("");
}

// A plain TEST, since it needs no window. It installs a test clock and a default time zone and
// puts both back at the end.
TEST(HarnessDate, TheDateStepSetsLocalTimeEitherWayAndTimersKeepTheirDates) {
    Clock::useTestClock(1.5e9);   // 2017
    NSTimeZone::setDefaultTimeZone("Asia/Shanghai");
    int fired = 0;
    // The timer is due 10 s after the test clock's starting time, and timerDate keeps that
    // instant.
    RunLoop::main().addTimer(Timer::make(10, false, [&](Timer&) { ++fired; }));
    double timerDate = Clock::now() + 10;
    UIScriptRunner runner;
    // The step reads local time in the default time zone set above, as the formatted result shows.
    EXPECT_EQ(runner.runStep("date 2014-03-01 10:00"), "");
    EXPECT_EQ(NSDateFormatter::format(Clock::now(), "yyyy-MM-dd HH:mm"), "2014-03-01 10:00");
    EXPECT_EQ(fired, 0);   // a jump back: the timer waits for its own date
    // Without a time, the step means midnight.
    EXPECT_EQ(runner.runStep("date 2014-02-28"), "");
    EXPECT_EQ(NSDateFormatter::format(Clock::now(), "yyyy-MM-dd HH:mm"), "2014-02-28 00:00");
    // Each form is refused: no argument, a day the month lacks, trailing characters, hour 24, and
    // a word.
    for (const char* bad : {"date", "date 2014-02-30", "date 2014-3-1x", "date 2014-03-01 24:00", "date tomorrow"})
        EXPECT_EQ(runner.runStep(bad), "date needs YYYY-MM-DD or YYYY-MM-DD HH:MM") << bad;
    Clock::jumpTo(timerDate);   // a jump forward makes it due
    // Running until idle delivers the timer that is now due.
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(fired, 1);
    NSTimeZone::resetDefaultTimeZone();
    Clock::useRealClock();
}

// A screen turned for a landscape interface is saved as a landscape picture, its content upright
// (a red corner at its top left, a blue one at its bottom right), with an alert over it upright too.
TEST_F(HarnessTest, LandscapeScreensAreSavedAsLandscapePictures) {
    show();
    window->setBackgroundColor(UIColor::whiteColor());
    auto turned = makeView<UIView>(CGRectMake(0, 0, 480, 320));
    turned->setBackgroundColor(UIColor::whiteColor());
    auto red = makeView<UIView>(CGRectMake(0, 0, 40, 40));
    red->setBackgroundColor(UIColor::redColor());
    auto blue = makeView<UIView>(CGRectMake(440, 280, 40, 40));
    blue->setBackgroundColor(UIColor::blueColor());
    turned->addSubview(red);
    turned->addSubview(blue);
    window->addSubview(turned);
    auto dir = std::filesystem::temp_directory_path() / ("uikit-harness-turned-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    for (auto orientation : {UIInterfaceOrientationLandscapeRight, UIInterfaceOrientationLandscapeLeft}) {
        SCOPED_TRACE(orientation);
        // The turned view is rotated by the orientation's angle and centred in the 320 by 480
        // portrait window, so it fills the screen in landscape.
        UIApplication::sharedApplication()->setStatusBarOrientation(orientation);
        turned->setTransform(CGAffineTransformMakeRotation(UIInterfaceOrientationAngle(orientation)));
        turned->setCenter(CGPointMake(160, 240));
        for (bool withAlert : {false, true}) {
            std::shared_ptr<UIAlertView> alert;
            if (withAlert) {
                alert = std::make_shared<UIAlertView>();
                alert->initWithTitle(std::string("已保存"), std::nullopt, std::weak_ptr<UIAlertViewDelegate>(), std::string("确定"));
                alert->show();
            }
            auto path = (dir / "turned.png").string();
            ASSERT_TRUE(UIHarness::screenshot(path));
            auto image = UIImage::imageWithContentsOfFile(path);
            ASSERT_TRUE(image);
            auto shot = image->CGImage();
            // s is the picture's pixels per point. 480 points of landscape width give the saved
            // width, and the height must be 320 points at the same scale.
            CGFloat s = CGFloat(shot->width()) / 480;
            EXPECT_EQ(shot->height(), std::size_t(320 * s));
            // Samples are taken at landscape point positions, converted to pixels by s.
            auto at = [&](CGFloat x, CGFloat y) { return shot->pixelAt(int(x * s), int(y * s)); };
            EXPECT_GT(at(10, 10).r, 100u);   // red, dimmed under an alert
            EXPECT_EQ(at(10, 10).b, 0u);
            EXPECT_GT(at(470, 310).b, 100u);
            EXPECT_EQ(at(470, 310).r, 0u);
            if (alert) {
                // The middle of the picture is not plain white while the alert is up.
                EXPECT_NE(at(240, 160).r, 255u) << "the alert's panel lies in the middle of the picture";
                alert->dismissWithClickedButtonIndex(0, false);
            }
        }
    }
    std::filesystem::remove_all(dir);
}

namespace {
// Logs each link click and cancels it, so the page stays loaded. Every other kind of load is
// allowed.
class LinkRecorder : public UIWebViewDelegate {
public:
    std::vector<std::string> asked;
    bool webView_shouldStartLoadWithRequest(const std::shared_ptr<UIWebView>&, const std::shared_ptr<NSURLRequest>& request,
                                            UIWebViewNavigationType type) override {
        if (type == UIWebViewNavigationTypeLinkClicked) {
            asked.push_back(request->URL()->absoluteString());
            return false;
        }
        return true;
    }
};
}  // namespace

// The web steps name a link, field or button whose text holds spaces by the rest of the line,
// quoted as the view selectors quote theirs, or not.
TEST_F(HarnessTest, WebStepsTakeQuotedTextsWithSpaces) {
    auto web = makeView<UIWebView>(CGRectMake(0, 0, 320, 400));
    auto recorder = std::make_shared<LinkRecorder>();
    web->setDelegate(recorder);
    window->addSubview(web);
    show();
    web->loadHTMLString("<p><a href=\"/next\">下一页</a></p><p><a href=\"/more\">Read   more\n here</a></p>"
                        "<p><a href=\"/quote\">the \"best\" part</a></p>",
                        NSURL::URLWithString("http://127.0.0.1:9/page"));
    // The page loads asynchronously, so the test stops here if loading does not finish within the
    // given bound.
    ASSERT_TRUE(UIHarness::waitForPages(5));
    // Layout is forced so the links have positions before any step taps them.
    web->layoutIfNeeded();
    UIScriptRunner runner([](const std::string&) {});
    // Quoted text matches after the link's whitespace is collapsed, so 'Read   more\n here'
    // matches 'Read more here'. A backslash-escaped quote inside the quotes is a literal quote.
    // The step link works like webtap link.
    const std::pair<const char*, const char*> steps[] = {
        {"webtap link 下一页", "http://127.0.0.1:9/next"},
        {"webtap link \"Read more here\"", "http://127.0.0.1:9/more"},
        {"link \"Read more here\"", "http://127.0.0.1:9/more"},
        {"webtap link \"the \\\"best\\\" part\"", "http://127.0.0.1:9/quote"},
        // Unquoted, the rest of the line is the text.
        {"webtap link Read more here", "http://127.0.0.1:9/more"},
        {"link Read  more here", "http://127.0.0.1:9/more"},
    };
    for (auto [step, url] : steps) {
        recorder->asked.clear();
        EXPECT_EQ(runner.runStep(step), "") << step;
        EXPECT_EQ(recorder->asked, std::vector<std::string>{url}) << step;
    }
    // A prefix of a link's text matches no link.
    EXPECT_EQ(runner.runStep("webtap link \"Read more\""), "no web view shows a link \"Read more\"");
}

// `at=X,Y` picks the view a touch at that window point lands on; `scroll ... end+N` goes N points
// past the end of the content, wherever that end lies for the view's height.
TEST_F(HarnessTest, AtFindsTheTouchedViewAndScrollsReachTheEndOfAnyHeight) {
    show();
    auto back = makeView<UIView>(CGRectMake(0, 0, 320, 200));
    auto front = makeView<UIButton>(CGRectMake(100, 50, 100, 100));
    front->setTag(7);
    auto untouchable = makeView<UILabel>(CGRectMake(100, 50, 100, 100));   // labels take no touches
    back->addSubview(front);
    back->addSubview(untouchable);
    window->addSubview(back);
    UIScriptRunner runner([](const std::string&) {});
    // The button under the point is found. The label on top of it takes no touches, so it is
    // passed over.
    EXPECT_EQ(UIHarness::find("at=150,100"), front);
    EXPECT_EQ(UIHarness::find("at=20,20"), back);
    front->setHidden(true);
    // A hidden view is skipped, so the point falls through to back.
    EXPECT_EQ(UIHarness::find("at=150,100"), back);
    EXPECT_EQ(runner.runStep("expect at=150,100"), "");
    // Malformed coordinates make the selector match nothing, and the error is the usual no-match
    // text.
    for (const char* bad : {"at=150", "at=150,", "at=x,1", "at=1,2,3"})
        EXPECT_EQ(runner.runStep(std::string("expect ") + bad), std::string("no view matches ") + bad) << bad;

    // Each case gives the list height, the y argument and the expected offset. end is content
    // height minus list height, so 1000 - 400 = 600, and for 312 points end+70 is 688 + 70 = 758.
    // A 1200-point list is taller than its content, so end counts as 0 and end+5 gives 5.
    struct Case { CGFloat height; const char* y; CGFloat offset; };
    for (const Case& c : {Case{400, "end", 600}, Case{400, "end+70", 670}, Case{312, "end+70", 758},
                          Case{312, "end-12", 676}, Case{1200, "end+5", 5}, Case{400, "120", 120}}) {
        SCOPED_TRACE(std::string(c.y) + " on " + std::to_string(int(c.height)));
        auto list = makeView<UIScrollView>(CGRectMake(0, 0, 320, c.height));
        list->setContentSize({320, 1000});
        list->setTag(9);
        window->addSubview(list);
        EXPECT_EQ(runner.runStep("scroll tag=9 0 " + std::string(c.y)), "");
        EXPECT_EQ(list->contentOffset(), CGPointMake(0, c.offset));
        // Removed so the next case's tag=9 finds only the new list.
        list->removeFromSuperview();
    }
    auto list = makeView<UIScrollView>(CGRectMake(0, 0, 320, 400));
    list->setTag(9);
    window->addSubview(list);
    // Malformed end forms give the scroll error rather than being read as a number.
    for (const char* bad : {"end70", "end+", "ends", "end+x"})
        EXPECT_EQ(runner.runStep(std::string("scroll tag=9 0 ") + bad), "scroll: x and y must be numbers, end, end+N or end-N")
            << bad;
}
