// The scanner screen and the in-app browser, fed by camera frames from picture files and pages
// from a local server.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "Class/Barcode/BarcodeScannerViewController.h"
#include "Class/Barcode/LYWebBroswerViewController.h"
#include "Class/Main/ShowContentDelegate.h"
#include "Class/Video/VedioDetailViewController.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSPathUtilities.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/graphics/CGContext.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/harness/UIHarness.h"
#include "tests/ScanWidget/ScanTestSupport.h"
#include "tools/httpserver/TestHTTPServer.h"

namespace {

namespace fs = std::filesystem;

// Delegate for the scanner and the browser: a screen they ask to show is pushed onto the test's
// navigation stack, so its top controller tells what a scan opened; presenting and dismissing do
// nothing.
class StackHost : public ShowContentDelegate {
public:
    explicit StackHost(std::shared_ptr<UINavigationController> nav) : nav_(std::move(nav)) {}
    void showContentView(const std::shared_ptr<UIViewController>& screen) override { nav_->pushViewController(screen, true); }
    void presentContentView(const std::shared_ptr<UIViewController>&) override {}
    void dismissContentView() override {}
private:
    std::shared_ptr<UINavigationController> nav_;
};

// Each test gets a fresh home folder, test defaults, a 568-point screen on system 7.0, a camera
// showing blank frames, a local server with the pages below, and a window whose navigation stack
// starts with one plain root controller.
class ScannerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder is named after the process id and cleared first, so files left by an earlier
        // run with the same id cannot leak into this one.
        home = fs::temp_directory_path() / ("lanyu-scanner-" + std::to_string(::getpid()));
        fs::remove_all(home);
        fs::create_directories(home);
        setApplicationHomeDirectory(home.string());
        NSBundle::setMainBundleResourcePath(std::string(LANYU_SOURCE_DIR) + "/resources");
        NSUserDefaults::resetStandardUserDefaults();
        UIApplication::resetForTesting();
        UIAlertView::clearRecordedAlerts();
        UIScreen::setMainScreenHeight(568);
        UIDevice::setSystemVersion("7.0");
        Clock::useTestClock(1'700'000'000.0);
        CameraFrameSource::reset();
        CameraFrameSource::showNothing();
        // page.html links to page2.html as "next", which the browser test follows to enable its
        // back button.
        server.route("/qr/page.html", [](const testhttp::RecordedRequest&) {
            return testhttp::Response::text(200, "<html><head><title>Page</title></head><body><p>one</p>"
                                                 "<a href=\"/qr/page2.html\">next</a></body></html>", "text/html");
        });
        server.route("/qr/page2.html", [](const testhttp::RecordedRequest&) {
            return testhttp::Response::text(200, "<html><body>two</body></html>", "text/html");
        });
        server.route("/qr/slow.html", [](const testhttp::RecordedRequest&) {
            auto r = testhttp::Response::text(200, "<html><body>slow page</body></html>", "text/html");
            // The 0.3 s wait before the headers keeps the first load running while the test taps
            // reload.
            r.headerDelay = 0.3;
            return r;
        });
        // The scanned movie never comes: the video screen stays up while a test looks at it (a
        // failed movie closes it).
        server.route("/video/sample.mp4", [](const testhttp::RecordedRequest&) {
            testhttp::Response silent;
            silent.neverAnswer = true;
            return silent;
        });
        // A server that fails to start ends the test here, before any screen is built.
        ASSERT_TRUE(server.start());
        nav = std::make_shared<UINavigationController>();
        auto bottom = std::make_shared<UIViewController>();
        bottom->init();
        // The root controller stays under every pushed screen, so a stack of 1 means only the root
        // is left, and a stack of 3 means root, scanner and one more screen.
        nav->initWithRootViewController(bottom);
        window = std::make_shared<UIWindow>();
        window->initWithFrame(UIScreen::mainScreen()->bounds());
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        host = std::make_shared<StackHost>(nav);
    }
    void TearDown() override {
        // Screens are released first and the loop drained so work they queued runs before the
        // server stops and the global state is reset.
        scanner.reset();
        window.reset();
        nav.reset();
        RunLoop::main().runUntilIdle();
        server.stop();
        CameraFrameSource::reset();
        UIApplication::resetForTesting();
        UIAlertView::clearRecordedAlerts();
        Clock::useRealClock();
        setApplicationHomeDirectory("");
        fs::remove_all(home);
    }

    // The scanner, pushed and past its 0.5 s start.
    void openScanner() {
        scanner = std::make_shared<BarcodeScannerViewController>();
        scanner->init();
        scanner->setDelegate(host);
        nav->pushViewController(scanner, false);
        // 0.5 s is the scanner's delay before it starts the camera; a test checks it below.
        RunLoop::main().advanceAndRun(0.5);
    }
    // Frames showing a code of the text (a file of the test's home).
    void showCode(const std::string& text) {
        // The counter gives each picture its own file name, so a new code never reuses an earlier
        // picture's path.
        auto path = (home / ("code-" + std::to_string(++codes) + ".png")).string();
        auto png = CGImageEncodePNG(scantest::pictureWithCode(text)->CGImage());
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png->data()), long(png->size()));
        ASSERT_TRUE(CameraFrameSource::showPicture(path));
    }
    // Runs the loop until the browser's loads are over (real sockets), at most 5 s.
    static void waitForPages() {
        // 500 rounds of 10 ms each give the 5 s limit; the last run delivers callbacks queued
        // after the final load ended.
        for (int i = 0; i < 500; ++i) {
            RunLoop::main().runUntilIdle();
            if (!UIWebView::anyLoading()) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        RunLoop::main().runUntilIdle();
    }
    std::shared_ptr<LYWebBroswerViewController> browser() const {
        // Null when the top screen is not the browser.
        return std::dynamic_pointer_cast<LYWebBroswerViewController>(nav->topViewController());
    }

    fs::path home;
    int codes = 0;
    testhttp::TestHTTPServer server;
    std::shared_ptr<UINavigationController> nav;
    std::shared_ptr<UIWindow> window;
    std::shared_ptr<StackHost> host;
    std::shared_ptr<BarcodeScannerViewController> scanner;
};

TEST_F(ScannerTest, LayoutFollowsTheScreenHeight) {
    struct Case { double height; double hintY; const char* overlay; };
    // On a 568-point screen the hint sits at y 140 over overlay Bj5; on 480 points it sits at 95
    // over Bj4.
    for (Case c : {Case{568, 140, "SaoSao_Bj5.png"}, Case{480, 95, "SaoSao_Bj4.png"}}) {
        UIScreen::setMainScreenHeight(c.height);
        auto s = std::make_shared<BarcodeScannerViewController>();
        s->init();
        auto hint = std::dynamic_pointer_cast<UILabel>(UIHarness::findByText("将二维码图案放置在下面方形区域内", s->view()));
        ASSERT_TRUE(hint);
        EXPECT_EQ(hint->frame().origin.y, c.hintY);
        EXPECT_EQ(hint->frame().size.width, 320);
        // The overlay is taken as the fifth subview from the end, so adding or reordering subviews
        // changes which view this finds.
        auto overlay = std::dynamic_pointer_cast<UIImageView>(s->view()->subviews()[s->view()->subviews().size() - 5]);
        ASSERT_TRUE(overlay);
        // The overlay is 20 points shorter than the screen, for example 548 on 568.
        EXPECT_EQ(overlay->frame().size.height, c.height - 20);
        auto expected = UIImage::imageWithContentsOfFile(*NSBundle::mainBundle()->pathForResource(c.overlay, ""));
        ASSERT_TRUE(expected && overlay->image());
        EXPECT_EQ(overlay->image()->size().height, expected->size().height);
        auto torch = UIHarness::findByAccessibilityLabel("闪光灯", s->view());
        ASSERT_TRUE(torch);
        EXPECT_EQ(torch->frame().origin.x, 270);
    }
}

TEST_F(ScannerTest, ScannedTextsOpenTheVideoScreenOrTheBrowser) {
    std::string base = server.url("");
    struct Case { std::string text; bool video; bool errorPage; };
    // Only the exact lower-case movie path with no query opens the video screen; a different case
    // or a query sends the text to the browser, while plain text and a file: address end on the
    // error page.
    const Case cases[] = {
        {base + "/video/sample.mp4", true, false},
        {base + "/video/SAMPLE.MP4", false, false},
        {base + "/video/sample.mp4?x=1", false, false},
        {base + "/qr/page.html", false, false},
        {"12345", false, true},
        {"岚屿网 12345", false, true},
        {"file://" + home.string() + "/Library/Preferences/com.lanyu.news.plist", false, true},
    };
    // Something to read if a file: address were loaded.
    fs::create_directories(home / "Library/Preferences");
    std::ofstream(home / "Library/Preferences/com.lanyu.news.plist") << "kLoginSuccess secret-state";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Reset for each case because the video screen turns the status bar to landscape and hides
        // it.
        UIApplication::resetForTesting();
        openScanner();
        ASSERT_TRUE(scanner->captureSession() && scanner->captureSession()->isRunning());
        showCode(c.text);
        // Frames are decoded off the main thread in real time: wait (at most 10 s) for the screen
        // the result opens.
        for (int i = 0; i < 1000 && nav->topViewController() == scanner; ++i) {
            RunLoop::main().advanceAndRun(0.01);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        auto top = nav->topViewController();
        EXPECT_FALSE(scanner->captureSession()->isRunning()) << "a result stops the camera";
        if (c.video) {
            auto player = std::dynamic_pointer_cast<VedioDetailViewController>(top);
            ASSERT_TRUE(player);
            EXPECT_EQ(player->urlPath(), c.text);
            EXPECT_EQ(UIApplication::sharedApplication()->statusBarOrientation(), UIInterfaceOrientationLandscapeRight);
            EXPECT_TRUE(UIApplication::sharedApplication()->isStatusBarHidden());
        } else {
            auto b = std::dynamic_pointer_cast<LYWebBroswerViewController>(top);
            ASSERT_TRUE(b);
            EXPECT_EQ(b->strBarcodeUrl(), c.text);
            waitForPages();
            auto page = b->webView()->pageHTML();
            EXPECT_EQ(page == LYWebBroswerViewController::kErrorPage, c.errorPage) << page;
            EXPECT_EQ(b->webView()->pageText().find("secret-state"), std::string::npos);
        }
        // Between cases: blank frames, back to the root, one second for pending work, then a new
        // scanner for the next case.
        CameraFrameSource::showNothing();
        nav->popToRootViewControllerAnimated(false);
        RunLoop::main().advanceAndRun(1);
        scanner.reset();
    }
}

TEST_F(ScannerTest, OneResultPerAppearanceAndBlankFramesOpenNothing) {
    openScanner();
    RunLoop::main().advanceAndRun(1);
    EXPECT_EQ(nav->topViewController(), scanner) << "blank frames open nothing";
    // Over one second of blank frames more than ten are delivered, and none opens a screen.
    EXPECT_GT(scanner->captureSession()->deliveredFrames(), 10);
    // Two frames decoded in one turn, before the session stops: one browser.
    auto hit = TwoDDecoderResult::resultWithText(server.url("/qr/page.html"), {});
    // Both results arrive in the same turn, before the session has stopped; the stack of 3 shows
    // that only the first opened a browser.
    scanner->decoder_didDecodeImage_usingSubset_withResult(nullptr, nullptr, nullptr, hit);
    scanner->decoder_didDecodeImage_usingSubset_withResult(nullptr, nullptr, nullptr, hit);
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(nav->viewControllers().size(), 3u);
    ASSERT_TRUE(browser());
    waitForPages();
    // Back to the scanner: the camera starts again 0.5 s after it shows.
    nav->popViewControllerAnimated(false);
    // Back on the scanner, the camera is still off at 0.4 s and runs at 0.5 s.
    RunLoop::main().advanceAndRun(0.4);
    EXPECT_FALSE(scanner->captureSession()->isRunning());
    RunLoop::main().advanceAndRun(0.1);
    EXPECT_TRUE(scanner->captureSession()->isRunning());
    // The earlier browser was popped, so a second browser for this appearance again makes a stack
    // of 3.
    scanner->decoder_didDecodeImage_usingSubset_withResult(nullptr, nullptr, nullptr, hit);
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(nav->viewControllers().size(), 3u) << "a new appearance takes a new result";
    waitForPages();
    nav->popViewControllerAnimated(false);
    RunLoop::main().advanceAndRun(0.5);
    // Back stops the camera and leaves.
    auto session = scanner->captureSession();
    ASSERT_TRUE(UIHarness::tap(UIHarness::findByAccessibilityLabel("返回", scanner->view())));
    RunLoop::main().runUntilIdle();
    EXPECT_FALSE(session->isRunning());
    EXPECT_EQ(nav->viewControllers().size(), 1u);
}

// A video code whose movie cannot be had: one player, one word to the reader, and the code still
// in view is not acted on again; once the camera has seen something else it is tried again.
TEST_F(ScannerTest, AVideoThatCannotPlayIsTriedOnceAndTheReaderIsTold) {
    server.route("/video/gone.mp4", [](const testhttp::RecordedRequest&) { return testhttp::Response::text(404, "gone"); });
    int playersEnded = 0;
    // Each failed movie should post one playback-finished notification, so the count tells how
    // many players were tried.
    NSNotificationCenter::defaultCenter().addObserver(this, MPMoviePlayerPlaybackDidFinishNotification,
                                                      [&](const NSNotification&) { ++playersEnded; });
    // Counts the alerts shown so far that carry the scanner's video-failure title.
    auto failures = [] {
        int n = 0;
        for (const auto& a : UIAlertView::shownAlerts())
            n += a->title() == std::string(BarcodeScannerViewController::kVideoFailedTitle);
        return n;
    };
    // The movie fails over a real socket: wait (at most 10 s) for the reader's message.
    auto waitForFailures = [&](int n) {
        for (int i = 0; i < 1000 && failures() < n; ++i) {
            RunLoop::main().advanceAndRun(0.01);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return failures() == n;
    };
    openScanner();
    showCode(server.url("/video/gone.mp4"));
    ASSERT_TRUE(waitForFailures(1));
    EXPECT_EQ(playersEnded, 1);
    EXPECT_EQ(nav->topViewController(), scanner);
    // Answering closes the alert; the camera must then go on seeing the same code.
    ASSERT_TRUE(UIAlertView::answerTopAlert(0));
    // Five seconds more of the same code: the camera runs, nothing opens.
    for (int i = 0; i < 50; ++i) RunLoop::main().advanceAndRun(0.1);
    EXPECT_TRUE(scanner->captureSession()->isRunning());
    EXPECT_EQ(nav->topViewController(), scanner);
    EXPECT_EQ(playersEnded, 1);
    EXPECT_EQ(failures(), 1);
    // Something else, then the code again: a new attempt.
    CameraFrameSource::showNothing();
    RunLoop::main().advanceAndRun(0.2);
    showCode(server.url("/video/gone.mp4"));
    ASSERT_TRUE(waitForFailures(2));
    EXPECT_EQ(playersEnded, 2);
    // The observer's lambda holds a reference to a local counter, so it must be removed before the
    // test returns.
    NSNotificationCenter::defaultCenter().removeObserver(this);
}

TEST_F(ScannerTest, TorchSwitchesOrExplainsThatThereIsNone) {
    openScanner();
    auto device = AVCaptureDevice::defaultDeviceWithMediaType(AVMediaTypeVideo);
    // First tap turns the torch on; while locking fails a tap changes nothing, and the next tap
    // turns it off and leaves the device unlocked.
    scanner->btnNaviRightClicked();
    EXPECT_EQ(device->torchMode(), AVCaptureTorchModeOn);
    CameraFrameSource::setLockFails(true);
    scanner->btnNaviRightClicked();
    EXPECT_EQ(device->torchMode(), AVCaptureTorchModeOn) << "no lock, no change";
    CameraFrameSource::setLockFails(false);
    scanner->btnNaviRightClicked();
    EXPECT_EQ(device->torchMode(), AVCaptureTorchModeOff);
    EXPECT_FALSE(device->isLockedForConfiguration());

    CameraFrameSource::setTorchPresent(false);
    // With no torch, the tap stops nothing itself: the test stops the session, and answering the
    // alert starts it again.
    scanner->captureSession()->stopRunning();
    scanner->btnNaviRightClicked();
    auto alerts = UIAlertView::visibleAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0]->title(), "您的设备没有闪光灯");
    EXPECT_EQ(alerts[0]->buttonTitleAtIndex(0), "关闭");
    UIHarness::answerAlert(0);
    EXPECT_TRUE(scanner->captureSession()->isRunning()) << "the preview keeps running";

    // Without a camera: no session, and the same alert.
    nav->popToRootViewControllerAnimated(false);
    // Without a camera no session is built, and the torch tap still shows the one alert.
    CameraFrameSource::setCameraPresent(false);
    openScanner();
    EXPECT_FALSE(scanner->captureSession());
    scanner->btnNaviRightClicked();
    EXPECT_EQ(UIAlertView::visibleAlerts().size(), 1u);
}

TEST_F(ScannerTest, PreviewSitsUnderTheTitleBarBeneathEverySubview) {
    CameraFrameSource::showPicture(*NSBundle::mainBundle()->pathForResource("SaoSao_Bj5", "png"));
    openScanner();
    auto layer = scanner->captureVideoPreviewLayer();
    ASSERT_TRUE(layer);
    // The preview is the first sublayer of the view, so every subview draws above it.
    EXPECT_EQ(scanner->view()->layer()->sublayers().front(), layer);
    EXPECT_EQ(layer->frame().origin.y, 44);
    // Below a 44-point title bar, it is 568 - 64 = 504 points high.
    EXPECT_EQ(layer->frame().size.height, 568 - 64);
    EXPECT_EQ(scanner->captureSession()->sessionPreset(), AVCaptureSessionPresetiFrame960x540);
    RunLoop::main().advanceAndRun(0.1);
    // After 0.1 s the preview has drawn the frame taken from the picture file.
    EXPECT_TRUE(layer->contents());
}

class InAppBrowserTest : public ScannerTest {
protected:
    // Opens the browser the way a scan does, through the delegate, so it lands on top of the
    // navigation stack.
    std::shared_ptr<LYWebBroswerViewController> openBrowser(const std::string& address) {
        auto b = std::make_shared<LYWebBroswerViewController>();
        b->init();
        b->setStrBarcodeUrl(address);
        host->showContentView(b);
        RunLoop::main().runUntilIdle();
        return b;
    }
};

TEST_F(InAppBrowserTest, ToolBarHidesAfterFiveSecondsOnScrollDownAndTogglesOnTap) {
    auto b = openBrowser(server.url("/qr/page.html"));
    waitForPages();
    auto bar = b->viewBottomTools();
    CGFloat h = UIScreen::mainScreen()->applicationFrame().size.height;
    // The application frame height is h, so the bar's top at h - 40 puts it at the foot on system
    // 7, and the web view above it is h - 64 high.
    EXPECT_EQ(bar->frame().origin.y, h - 40) << "20 points higher on system 7: at the foot";
    EXPECT_EQ(b->webView()->frame().size.height, h - 64);
    EXPECT_FALSE(bar->isHidden());
    EXPECT_FALSE(b->btnBack()->isEnabled());
    // A tap hides a visible bar; the next tap shows it, and the five-second timer then hides it
    // again.
    b->gestureTapTrigger();
    EXPECT_TRUE(bar->isHidden());
    b->gestureTapTrigger();
    RunLoop::main().advanceAndRun(5.0);
    EXPECT_TRUE(bar->isHidden()) << "the timer hides it even right after a tap";

    auto scroll = b->webView()->scrollView();
    struct Step { double y; bool hidden; };
    // Scrolling to 120 hides the bar, going back to 40 shows it, staying at 40 keeps it shown, and
    // going down to 200 hides it again.
    for (Step s : {Step{120, true}, Step{40, false}, Step{40, false}, Step{200, true}}) {
        scroll->setContentOffset(CGPointMake(0, s.y));
        b->scrollViewDidEndDecelerating(scroll);
        EXPECT_EQ(bar->isHidden(), s.hidden) << s.y;
    }
    // Following a link enables back.
    ASSERT_TRUE(b->webView()->clickLink("next"));
    waitForPages();
    EXPECT_TRUE(b->btnBack()->isEnabled());
    EXPECT_FALSE(b->btnForward()->isEnabled());
}

TEST_F(InAppBrowserTest, OnlyTheFirstFailureShowsTheErrorPageAndCancelledLoadsAreNoFailure) {
    // A host that refuses: the error page.
    testhttp::TestHTTPServer gone;
    ASSERT_TRUE(gone.start());
    std::string goneURL = gone.url("/qr/page.html");
    gone.stop();
    auto b = openBrowser(goneURL);
    waitForPages();
    EXPECT_EQ(b->webView()->pageHTML(), LYWebBroswerViewController::kErrorPage);
    EXPECT_FALSE(UIApplication::sharedApplication()->isNetworkActivityIndicatorVisible());
    // A good page, then a failing load: the page stays.
    b->webView()->loadRequest(NSURLRequest::requestWithURL(NSURL::URLWithString(server.url("/qr/page2.html"))));
    waitForPages();
    b->webView()->loadRequest(NSURLRequest::requestWithURL(NSURL::URLWithString(goneURL)));
    waitForPages();
    EXPECT_EQ(b->webView()->pageText(), "two");

    // A reload during a slow first load cancels it: still no error page.
    auto slow = openBrowser(server.url("/qr/slow.html"));
    EXPECT_TRUE(slow->webView()->isLoading());
    // Reloading cancels the slow first load; the cancelled load must not show the error page, and
    // the browser is then no longer on its first entry.
    slow->btnRefreshClicked(nullptr);
    waitForPages();
    EXPECT_EQ(slow->webView()->pageText(), "slow page");
    EXPECT_FALSE(slow->isFirstEnter());
}

}  // namespace
