#pragma once
// A fresh home, preferences, window and test clock for each test, and the demo portal playing
// the Linli hosts on their loopback addresses.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "Class/Linli/Linli.h"
#include "Class/Request/PortalHosts.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSPathUtilities.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/CGContext.h"
#include "platform/graphics/UIImage.h"
#include "platform/network/Security.h"
#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UIApplication.h"
#include "tools/demoportal/DemoPortal.h"
#include "tests/support/Patience.h"

namespace linlitest {

// Serves the main run loop until `done` or the time point.
inline bool serveUntilTime(const std::function<bool()>& done, std::chrono::steady_clock::time_point until) {
    while (true) {
        RunLoop::main().runUntilIdle();
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Serves the main run loop until `done`, for a step of about `seconds` (a sign-in over TLS takes
// a few): the limit is a generous multiple of that (testsupport::waitLimit), and a passing wait
// ends as soon as `done` holds.
inline bool serveUntil(const std::function<bool()>& done, double seconds = 5) {
    return serveUntilTime(done, testsupport::waitDeadline(seconds));
}

// Serves the main run loop for `seconds`: a window in which something must not happen.
inline void settleFor(double seconds) { serveUntilTime([] { return false; }, testsupport::after(seconds)); }

// A small picture.
inline std::shared_ptr<UIImage> testImage(CGFloat w, CGFloat h) {
    UIGraphicsBeginImageContext(CGSizeMake(w, h));
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return image;
}

// The delegate's record of what it heard.
class Heard : public LinliDelegate {
public:
    std::vector<std::string> events;
    std::shared_ptr<LOResponse> response;
    std::shared_ptr<LOError> error;
    void linliDidLogin(const std::shared_ptr<Linli>&) override { events.push_back("login"); }
    void linli_loginFailWithError(const std::shared_ptr<Linli>&, const std::shared_ptr<LOError>& e) override {
        error = e;
        events.push_back("loginFail");
    }
    void linliDialogDidCancel(const std::shared_ptr<Linli>&) override { events.push_back("cancel"); }
    void linli_requestDidReturnResponse(const std::shared_ptr<Linli>&, const std::shared_ptr<LOResponse>& r) override {
        response = r;
        events.push_back("response");
    }
    void linli_requestFailWithError(const std::shared_ptr<Linli>&, const std::shared_ptr<LOError>& e) override {
        error = e;
        events.push_back("requestFail");
    }
    void linliDidLogout(const std::shared_ptr<Linli>&) override { events.push_back("logout"); }
};

class LinliFixture : public ::testing::Test {
protected:
    void SetUp() override {
        home_ = std::filesystem::temp_directory_path() /
                ("lanyu-linli-" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(home_);
        std::filesystem::create_directories(home_);
        setApplicationHomeDirectory(home_.string());
        NSBundle::setMainBundleResourcePath(std::string(LANYU_SOURCE_DIR) + "/resources");
        NSUserDefaults::resetStandardUserDefaults();
        UIApplication::resetForTesting();
        UIAlertView::clearRecordedAlerts();
        Clock::useTestClock(1'700'000'000.0);
        window_ = std::make_shared<UIWindow>();
        window_->initWithFrame(UIScreen::mainScreen()->bounds());
        window_->makeKeyAndVisible();
        if (startPortal) {
            portal_ = std::make_unique<demoportal::DemoPortal>(demoportal::DemoPortal::Options{0, {}});
            std::string error;
            ASSERT_TRUE(portal_->start(&error)) << error;
            for (const auto& [name, url] : portal_->hosts())
                if (PortalHosts::isName(name)) PortalHosts::setHost(name, url);
            SecTrustAddAnchorCertificateFile(portal_->caCertificatePath());
        }
        heard_ = std::make_shared<Heard>();
        linli_ = Linli::newLinLi();
    }
    void TearDown() override {
        Clock::advance(2);   // closing dialogs finish fading and let go of themselves
        RunLoop::main().runUntilIdle();
        linli_.reset();
        UIApplication::resetForTesting();
        UIAlertView::clearRecordedAlerts();
        if (portal_) portal_->stop();
        PortalHosts::clearSetHosts();
        Clock::useRealClock();
        NSUserDefaults::resetStandardUserDefaults();
        setApplicationHomeDirectory("");
        std::filesystem::remove_all(home_);
    }

    // Signs in through the portal's sign-in page as the sample reader; true when the client
    // reports the login.
    bool signIn(const std::string& password = "lanyu123");
    // A session stored as if signed in (the portal does not know it).
    void storeSession(const std::string& key, std::optional<std::string> secret, double expiresIn = 3600);
    // The floating dialog on the window, if any.
    std::shared_ptr<UIWebView> dialogWebView() const;
    // Waits until the web view has loaded a page.
    bool waitForPage(const std::shared_ptr<UIWebView>& web, double seconds = 5);
    // The alerts' "title / message" texts, oldest first.
    std::vector<std::string> alertTexts() const;
    void control(const std::string& command) { ASSERT_TRUE(portal_->control(command).ok) << command; }

    bool startPortal = true;
    std::filesystem::path home_;
    std::shared_ptr<UIWindow> window_;
    std::unique_ptr<demoportal::DemoPortal> portal_;
    std::shared_ptr<Heard> heard_;
    std::shared_ptr<Linli> linli_;
};

}  // namespace linlitest
