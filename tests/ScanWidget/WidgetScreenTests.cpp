/*
 * Exercises ScanWidgetController end to end with a fake camera, clock, audio and log. The fixture
 * builds a widget with one QR reader and a Listener as delegate; framesOf writes a PNG holding a
 * code and CameraFrameSource::showPicture feeds it as camera frames. A scan runs only after the
 * view lifecycle calls and run-loop time, after which the listener holds the text and the widget
 * its parsed result. Other tests cover the overlay's geometry, cropping, torch, the add-contact
 * action and the encoder demo screen.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "Class/ScanWidget/QRCodeEncoderDemoViewController.h"
#include "Class/ScanWidget/ScanWidgetController.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSLog.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/UIApplication.h"
#include "tests/ScanWidget/ScanTestSupport.h"

namespace {

namespace fs = std::filesystem;

class Listener : public ScanWidgetDelegate {
public:
    std::vector<std::string> results;
    int cancels = 0;
    // Keeps every scanned text in order, so a test can tell one hit from several.
    void scanController_didScanResult(const std::shared_ptr<ScanWidgetController>&, const std::string& text) override {
        results.push_back(text);
    }
    void scanControllerDidCancel(const std::shared_ptr<ScanWidgetController>&) override { ++cancels; }
};

class WidgetTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fixed clock with a height-480 screen makes the overlay and crop sizes below exact.
        Clock::useTestClock(1'700'000'000.0);
        UIScreen::setMainScreenHeight(480);
        UIApplication::resetForTesting();
        CameraFrameSource::reset();
        AudioServicesResetForTesting();
        // The folder is named after the process so concurrent test processes do not share beep or
        // frame files.
        dir = fs::temp_directory_path() / ("lanyu-widget-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        listener = std::make_shared<Listener>();
        // Log lines are gathered here so tests can assert on messages such as a failed sound load.
        setLogSink([this](const std::string& line) { log += line + "\n"; });
    }
    void TearDown() override {
        // The sink captures this fixture, so it is removed before the fixture goes away.
        setLogSink(nullptr);
        CameraFrameSource::reset();
        fs::remove_all(dir);
    }
    std::shared_ptr<ScanWidgetController> widget(bool oneD = false) {
        auto w = std::make_shared<ScanWidgetController>();
        // oneD switches the widget to its thin turned strip for one-dimensional codes.
        w->initWithDelegate(listener, true, oneD);
        auto reader = std::make_shared<QRCodeReader>();
        reader->init();
        w->setReaders({reader});
        return w;
    }
    std::string framesOf(const std::string& text) {
        // A 480 × 360 white frame with a 200-pixel code in its middle, encoded as PNG.
        auto png = CGImageEncodePNG(scantest::pictureWithCode(text, 480, 360, 200)->CGImage());
        auto path = (dir / "frame.png").string();
        // Each call overwrites the same file, so only one picture is fed at a time.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png->data()), long(png->size()));
        return path;
    }
    fs::path dir;
    std::string log;
    std::shared_ptr<Listener> listener;
};

TEST_F(WidgetTest, OverlayMapsPointsAQuarterTurnAndKeepsFourOfThem) {
    auto w = widget();
    auto overlay = w->overlayView();
    CGRect crop = overlay->cropRect();
    EXPECT_EQ(crop.origin.x, 50);
    EXPECT_EQ(crop.origin.y, 78);
    EXPECT_EQ(crop.size.width, 220);
    EXPECT_EQ(crop.size.height, 220);
    struct Case { CGPoint in, out; };
    // The map is a quarter turn inside the 220 crop: (x, y) goes to (220 − y, x), so (0, 0) →
    // (220, 0) and the centre stays put.
    for (Case c : {Case{{110, 110}, {110, 110}}, Case{{0, 0}, {220, 0}}, Case{{220, 0}, {220, 220}}, Case{{0, 220}, {0, 0}}}) {
        CGPoint m = overlay->map(c.in);
        EXPECT_EQ(m.x, c.out.x) << c.in.x << "," << c.in.y;
        EXPECT_EQ(m.y, c.out.y) << c.in.x << "," << c.in.y;
    }
    // Only the last four points are kept.
    for (int i = 1; i <= 5; ++i) overlay->setPoint(CGPointMake(i, i));
    ASSERT_EQ(overlay->points().size(), 4u);
    EXPECT_EQ(overlay->points().front().x, 2) << "the fifth point pushes out the first";
    overlay->layoutSubviews();
    // The cancel button sits 20 points below the crop: 78 + 220 + 20 = 318.
    EXPECT_EQ(overlay->cancelButton()->frame().origin.y, 78 + 220 + 20);
    EXPECT_EQ(overlay->cancelButton()->titleForState(UIControlStateNormal),
              NSBundle::mainBundle()->localizedStringForKey("OverlayView cancel button title", "Cancel"));
    // Cancelling reaches the delegate through scanControllerDidCancel.
    overlay->cancel(nullptr);
    EXPECT_EQ(listener->cancels, 1);
}

TEST_F(WidgetTest, CropsTheFrameMiddleOrAThinTurnedStrip) {
    auto frame = CGImage::createBlank(480, 360);
    auto normal = widget(false)->imageToDecode(frame);
    EXPECT_EQ(normal->CGImage()->width(), 220u);
    EXPECT_EQ(normal->CGImage()->height(), 220u);
    auto oneD = widget(true);
    CGRect crop = oneD->overlayView()->cropRect();
    auto strip = oneD->imageToDecode(frame);
    // The crop's height from its top, as far as the 360-pixel frame reaches, lying across.
    EXPECT_EQ(strip->CGImage()->width(), std::size_t(360 - crop.origin.y));
    EXPECT_EQ(strip->CGImage()->height(), 10u);
    auto turned = ScanWidgetController::CGImageRotated90(CGImage::createBlank(30, 20));
    // A quarter turn swaps sides: 30 × 20 becomes 20 × 30.
    EXPECT_EQ(turned->width(), 20u);
    EXPECT_EQ(turned->height(), 30u);
}

TEST_F(WidgetTest, FirstHitIsParsedBeepedAndReportedThenDecodingStops) {
    struct Case { bool beepFile; bool missing; };
    // The three cases: no sound set, a sound file that exists, and a sound set whose file is
    // missing.
    for (Case c : {Case{false, false}, Case{true, false}, Case{true, true}}) {
        SCOPED_TRACE(std::to_string(c.beepFile) + std::to_string(c.missing));
        listener->results.clear();
        log.clear();
        AudioServicesResetForTesting();
        auto beep = dir / "beep.caf";
        // The file is written only when it should exist; the missing case just names a path.
        if (c.beepFile && !c.missing) std::ofstream(beep) << "caf";
        auto w = widget();
        if (c.beepFile) w->setSoundToPlay("file://" + beep.string());
        ASSERT_TRUE(CameraFrameSource::showPicture(framesOf("MECARD:N:Li Lei;TEL:+8621;;")));
        // The view is loaded and shown before frames are taken; viewDidAppear is what starts
        // decoding.
        w->view();
        w->viewWillAppear(false);
        w->viewDidAppear(false);
        EXPECT_TRUE(w->decoding());
        // Half a second of run-loop time lets frames be captured and decoded.
        RunLoop::main().advanceAndRun(0.5);
        ASSERT_EQ(listener->results.size(), 1u);
        EXPECT_EQ(listener->results[0], "MECARD:N:Li Lei;TEL:+8621;;");
        ASSERT_TRUE(w->result());
        EXPECT_EQ(w->result()->className(), "BusinessCardParsedResult");
        EXPECT_FALSE(w->decoding()) << "no frame is decoded after a hit";
        // The reported points of the hit are kept on the overlay, at most four of them.
        EXPECT_EQ(w->overlayView()->points().size(), 4u);
        // A beep is played only when the sound file loaded.
        EXPECT_EQ(AudioServicesPlayedSounds().size(), c.beepFile && !c.missing ? 1u : 0u);
        EXPECT_EQ(log.find("Problem loading nearSound.caf") != std::string::npos, c.missing);
        if (!c.beepFile) {
            EXPECT_TRUE(log.empty()) << log;
        }
        w->viewDidDisappear(false);
        // Leaving the screen tears down the capture session.
        EXPECT_FALSE(w->captureSession());
        // Removed so the next case starts without a sound file.
        fs::remove(beep);
    }
}

TEST_F(WidgetTest, TorchAndPlatform) {
    auto w = widget();
    w->setTorch(true);
    EXPECT_TRUE(w->torchIsOn());
    w->setTorch(false);
    EXPECT_FALSE(w->torchIsOn());
    EXPECT_FALSE(ScanWidgetController::getPlatform().empty());
    EXPECT_FALSE(ScanWidgetController::fixedFocus());
}

TEST_F(WidgetTest, AddContactSplitsTheNameAndReturnsWhenResolved) {
    auto nav = std::make_shared<UINavigationController>();
    auto root = std::make_shared<UIViewController>();
    root->init();
    nav->initWithRootViewController(root);
    struct Case { std::string name, first, middle, last; };
    for (const auto& c : {Case{"Owen, Sean Michael", "Sean", "Michael", "Owen"}, Case{"Sean", "Sean", "", ""},
                          Case{"Sean A B Owen", "Sean", "B", "Owen"}}) {
        // The address mixes ", ", ";" and a newline, and all three become line breaks in the
        // street.
        auto action = AddContactAction::actionWithName(c.name, {"+1", "+2"}, std::string("s@o.cn"), std::nullopt,
                                                       std::string("12 Main St, Shanghai;\n200000"), std::nullopt,
                                                       std::string("Lanyu"), std::nullopt);
        action->performActionWithController(root, true);
        auto person = action->person();
        ASSERT_TRUE(person);
        // Names are split this way: a comma puts the family name first; one word is only a first
        // name; with more words the first is first, the last is last and the second-to-last is the
        // middle, so "Sean A B Owen" gives middle "B".
        EXPECT_EQ(person->value(kABPersonFirstNameProperty).stringValue(), c.first);
        EXPECT_EQ(person->value(kABPersonMiddleNameProperty).stringValue(), c.middle);
        EXPECT_EQ(person->value(kABPersonLastNameProperty).stringValue(), c.last);
        EXPECT_EQ(person->multiValue(kABPersonPhoneProperty)->count(), 2u);
        // The first phone number gets the main label.
        EXPECT_EQ(person->multiValue(kABPersonPhoneProperty)->labelAtIndex(0), kABPersonPhoneMainLabel);
        EXPECT_EQ(person->multiValue(kABPersonAddressProperty)->valueAtIndex(0)[kABPersonAddressStreetKey].stringValue(),
                  "12 Main St\nShanghai\n200000");
        auto screen = std::dynamic_pointer_cast<ABUnknownPersonViewController>(nav->topViewController());
        ASSERT_TRUE(screen);
        // Resolving without a person leaves the pushed screen in place.
        screen->resolve(false);
        RunLoop::main().runUntilIdle();
        EXPECT_EQ(nav->topViewController(), screen) << "no person: nothing happens";
        // Resolving with a person pops back to the root screen once the run loop runs.
        screen->resolve(true);
        RunLoop::main().runUntilIdle();
        EXPECT_EQ(nav->topViewController(), root);
    }
}

TEST_F(WidgetTest, EncoderDemoShowsTheCodeCentred) {
    UIScreen::setMainScreenHeight(568);
    auto demo = std::make_shared<QRCodeEncoderDemoViewController>();
    demo->init();
    demo->view();
    auto iv = demo->imageView();
    ASSERT_TRUE(iv && iv->image());
    EXPECT_EQ(iv->frame().size.width, 250);
    // An x of 35 centres the 250-point code in a 320-point width.
    EXPECT_EQ(iv->frame().origin.x, 35);
    EXPECT_EQ(iv->image()->CGImage()->width(), 250u);
}

}  // namespace
