// The sign-in dialog against the portal's sign-in page: what each navigation does, and the
// session-key exchange that follows a sign-in.
#include "LinliFixture.h"

#include "Class/Linli/LOUtility.h"
#include "platform/uikit/harness/UIHarness.h"

using namespace linlitest;

// Adds two helpers to the fixture: one opens the floating sign-in dialog, the other reports
// whether any dialog web view is still on the window once closing animations have run.
class LinliDialog : public LinliFixture {
protected:
    // If a variant is named, the portal is first told to serve that variant of the sign-in page,
    // and a refused command fails the test. The helper then starts the floating sign-in with one
    // permission and waits for a page with forms. If no dialog appeared, the returned web view is
    // null and the expectation fails.
    std::shared_ptr<UIWebView> openDialog(const std::string& variant = "") {
        if (!variant.empty()) control("fault /oauth/authorize variant " + variant);
        linli_->authorizationWithPermisson({"status_update"}, heard_);
        auto web = dialogWebView();
        EXPECT_TRUE(waitForPage(web));
        return web;
    }
    // Moving the test clock one second lets a closing fade finish before the window is searched.
    // Without this step, a dialog that is still fading out would still be found and counted as
    // shown.
    bool dialogShown() {
        settleFor(0.02);
        Clock::advance(1);
        RunLoop::main().runUntilIdle();
        return dialogWebView() != nullptr;
    }
};

// The application's window starts below the status bar: the dialogs still stand where they should
// on the screen, the floating one centred under the status bar, the full-screen one filling all
// but the status bar.
TEST_F(LinliDialog, DialogsStandOnTheScreenInAWindowBelowTheStatusBar) {
    // Giving the window exactly the application frame puts its origin below the status bar. Window
    // coordinates and screen coordinates then differ, which is the case this test checks.
    CGRect app = UIScreen::mainScreen()->applicationFrame();
    window_->setFrame(app);
    // Converts a view's bounds into window coordinates, then from the window into screen
    // coordinates (a null target), so the result can be compared with applicationFrame.
    auto onScreen = [&](const std::shared_ptr<UIView>& v) {
        return window_->convertRect_toWindow(v->convertRect_toView(v->bounds(), nullptr), nullptr);
    };
    // Climbs from a view to the ancestor that is a direct subview of the window, which is the
    // dialog's outermost view. Returns null when the view is not under the window.
    auto inWindow = [&](std::shared_ptr<UIView> v) {
        while (v && v->superview() != window_) v = v->superview();
        return v;
    };
    auto web = openDialog();
    // The clock step lets the dialog's appearing animation end before its geometry is read.
    Clock::advance(1);
    RunLoop::main().runUntilIdle();
    auto dialog = inWindow(web);
    ASSERT_TRUE(dialog);
    // The dialog's centre, taken to screen coordinates, must be the centre of applicationFrame,
    // and its size 20 points smaller each way. For example, a 320 by 460 frame gives a 300 by 440
    // dialog.
    EXPECT_EQ(window_->convertPoint_toWindow(dialog->center(), nullptr), CGPointMake(CGRectGetMidX(app), CGRectGetMidY(app)));
    EXPECT_EQ(dialog->bounds().size, CGSizeMake(app.size.width - 20, app.size.height - 20));
    // The close control is found by its accessibility label, searched only inside this dialog.
    ASSERT_TRUE(UIHarness::tap(UIHarness::findByAccessibilityLabel("关闭", dialog)));
    EXPECT_FALSE(dialogShown());

    // The full-screen variant opens on the same window only after the floating dialog is gone.
    linli_->authorizationInNavigationWithPermisson({"status_update"}, heard_);
    auto panelWeb = dialogWebView();
    ASSERT_TRUE(waitForPage(panelWeb));
    Clock::advance(1);
    RunLoop::main().runUntilIdle();
    // The panel's outermost view must cover exactly applicationFrame on the screen.
    EXPECT_EQ(onScreen(inWindow(panelWeb)), app);
}

TEST_F(LinliDialog, TheFormsRedirectToTheCallbackSignsIn) {
    auto web = openDialog();
    EXPECT_EQ(web->forms().size(), 2u);
    // Form 0 is the sign-in form; the sample account's correct password is given.
    web->submitForm(0, {{"account", "linli@lanyu.example"}, {"password", "lanyu123"}});
    // Waits for the first delegate event, then settles briefly so that any second event arriving
    // later would show in the list.
    ASSERT_TRUE(serveUntil([&] { return !heard_->events.empty(); }));
    settleFor(0.05);
    EXPECT_EQ(heard_->events, std::vector<std::string>{"login"});   // once: the refused redirect's 102 is no failure
    EXPECT_TRUE(linli_->isSessionValid());
    // The sample user's id must be recoverable from the access token held by linli_.
    EXPECT_EQ(LOUtility::userIdFromToken(linli_->accessToken), std::optional<std::string>("428201"));
    // With the test clock the expiry is exact: now plus 2592000 seconds, which is 30 × 86400.
    EXPECT_DOUBLE_EQ(*linli_->expirationDate, Clock::now() + 2592000);
    // The session-key exchange that follows the sign-in also stored a secret.
    EXPECT_TRUE(linli_->secret.has_value());
    EXPECT_FALSE(dialogShown());
}

// Each case opens a fresh dialog and acts on it. It then checks which delegate events arrive, that
// no session results, and whether the dialog remains.
TEST_F(LinliDialog, NavigationsThatSignNobodyIn) {
    struct Case {
        std::string name;
        std::function<void(const std::shared_ptr<UIWebView>&)> act;
        std::vector<std::string> events;
        bool stillShown;
    };
    // Builds an action that navigates the page as if from the page itself, with the given
    // navigation type. A leading "CALLBACK" (8 characters) is replaced by the client's callback
    // URL. So "CALLBACK.evil?…" becomes the callback address with ".evil" added before its query,
    // which no longer matches it.
    auto go = [](const std::string& address, UIWebViewNavigationType type) {
        return [address, type](const std::shared_ptr<UIWebView>& web) {
            std::string url = address;
            if (url.rfind("CALLBACK", 0) == 0) url = LinliHosts::callbackURL() + url.substr(8);
            web->navigateFromPage(NSURLRequest::requestWithURL(NSURL::URLWithString(url)), type);
        };
    };
    // Expected outcomes per case: the refusing second form gives a cancel and closes the dialog. A
    // wrong password keeps the dialog up and silent. A token without expires_in is a login
    // failure, and an empty token is a cancel. A prefixed "xaccess_token" name is a cancel, not a
    // sign-in. Addresses other than the callback leave the dialog open with no event.
    const Case cases[] = {
        {"refused", [](const auto& web) { web->submitForm(1); }, {"cancel"}, false},
        {"wrong password", [](const auto& web) { web->submitForm(0, {{"account", "linli@lanyu.example"}, {"password", "x"}}); }, {}, true},
        {"token without expiry", go("CALLBACK#access_token=580462%7C6.a.1.2-428201", UIWebViewNavigationTypeOther), {"loginFail"}, false},
        {"empty token", go("CALLBACK#access_token=&expires_in=5", UIWebViewNavigationTypeOther), {"cancel"}, false},
        {"token on another page", go("CALLBACK.evil?access_token=T-1&expires_in=5", UIWebViewNavigationTypeFormSubmitted), {}, true},
        {"xaccess_token", go("CALLBACK?xaccess_token=T-1&expires_in=5", UIWebViewNavigationTypeOther), {"cancel"}, false},
        {"clicked link", go("http://127.0.0.9/elsewhere?access_token=T-1&expires_in=0", UIWebViewNavigationTypeLinkClicked), {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // heard_ is shared across the loop, so each case starts from an empty list.
        heard_->events.clear();
        auto web = openDialog();
        ASSERT_TRUE(web);
        c.act(web);
        // With no event to wait for, a fixed window is served so that an unexpected event would
        // still be caught.
        if (c.events.empty())
            settleFor(0.3);   // nothing may be heard
        else
            serveUntil([&] { return !heard_->events.empty(); });
        EXPECT_EQ(heard_->events, c.events);
        // No case may leave a valid session behind.
        EXPECT_FALSE(linli_->isSessionValid());
        EXPECT_EQ(dialogShown(), c.stillShown);
        // Open dialogs are closed by hand so cases do not pile dialogs on the window.
        if (c.stillShown) {
            // The close button ends the dialog and reports nothing.
            auto close = std::dynamic_pointer_cast<UIButton>(web->superview()->subviews().back());
            ASSERT_TRUE(close);
            close->sendActionsForControlEvents(UIControlEventTouchUpInside);
            EXPECT_FALSE(dialogShown());
            EXPECT_EQ(heard_->events, c.events);
        }
    }
    // The clicked link went to the system browser.
    auto opened = UIApplication::sharedApplication()->openedURLs();
    ASSERT_FALSE(opened.empty());
    EXPECT_EQ(opened.back().url, "http://127.0.0.9/elsewhere?access_token=T-1&expires_in=0");
}

TEST_F(LinliDialog, AFormToAnotherHostCarryingATokenLogsNobodyIn) {
    // The "evil" variant serves a third form. Reaching the page titled 领取成功 shows the submission
    // loaded as an ordinary page, yet no event and no stored token follow.
    auto web = openDialog("evil");
    ASSERT_EQ(web->forms().size(), 3u);
    web->submitForm(2);
    ASSERT_TRUE(serveUntil([&] { return !web->isLoading() && web->pageTitle() == "领取成功"; }));
    EXPECT_TRUE(heard_->events.empty());
    EXPECT_FALSE(linli_->isSessionValid());
    // Preferences are read directly to check that nothing went under the access-token key.
    EXPECT_TRUE(NSUserDefaults::standardUserDefaults()->objectForKey(kLinliAccessTokenKey).isNull());
}

TEST_F(LinliDialog, AFailedSessionKeyExchangeIsALoginFailureAndStoresNothing) {
    // Three answers from the session-key endpoint are tried: a server error, an empty object, and
    // an object holding only a session key. Each must produce exactly one loginFail and write none
    // of the three keys.
    for (const std::string fault : {"status 500", "status 200 {}", "status 200 {\"linli_token\":{\"session_key\":\"SK\"}}"}) {
        SCOPED_TRACE(fault);
        // "clear" resets the portal's injected answers and records between cases.
        control("clear");
        control("fault /linli_api/session_key " + fault);
        heard_->events.clear();
        EXPECT_FALSE(signIn());
        EXPECT_EQ(heard_->events, std::vector<std::string>{"loginFail"});
        for (const auto& key : {kLinliAccessTokenKey, kLinliSessionKeyKey, kLinliSecretKeyKey})
            EXPECT_TRUE(NSUserDefaults::standardUserDefaults()->objectForKey(key).isNull()) << key;
    }
}

TEST_F(LinliDialog, ASilentSessionKeyHostEndsAtTheLimitWhileTheMainLoopRuns) {
    // The session-key host never answers. The request must end between 19 and about 20 test-clock
    // seconds after it was recorded, while the main loop keeps running.
    control("fault /linli_api/session_key silent");
    auto web = openDialog();
    web->submitForm(0, {{"account", "linli@lanyu.example"}, {"password", "lanyu123"}});
    // Waits until the portal has recorded the request, so the clock steps count from it.
    ASSERT_TRUE(serveUntil([&] { return portal_->recordText("/linli_api/session_key") != ""; }));
    int ticks = 0;
    // A repeating one-second timer shows the main loop is not held up by the waiting request; 19
    // steps must give at least 18 ticks.
    auto timer = Timer::scheduled(1, true, [&](Timer&) { ++ticks; });
    for (int second = 0; second < 19; ++second) {
        Clock::advance(1);
        RunLoop::main().runUntilIdle();
    }
    EXPECT_GE(ticks, 18);
    EXPECT_TRUE(heard_->events.empty());
    // The extra 1.01 seconds carries the clock past the limit.
    Clock::advance(1.01);
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(heard_->events, std::vector<std::string>{"loginFail"});
    // The timer's block captures ticks by reference, so it is stopped before ticks goes out of
    // scope.
    timer->invalidate();
}

TEST_F(LinliDialog, TheFullScreenPanelSignsInToo) {
    linli_->authorizationInNavigationWithPermisson({"status_update"}, heard_);
    auto web = dialogWebView();
    ASSERT_TRUE(waitForPage(web));
    auto panel = web->superview();
    EXPECT_EQ(panel->frame(), UIScreen::mainScreen()->applicationFrame());
    // The web view sits under a 44-point bar and fills the rest of the panel. A 460-point-tall
    // panel, for example, gives a web view 416 tall starting at y 44.
    EXPECT_EQ(web->frame(), CGRectMake(0, 44, panel->frame().size.width, panel->frame().size.height - 44));
    web->submitForm(0, {{"account", "linli@lanyu.example"}, {"password", "lanyu123"}});
    ASSERT_TRUE(serveUntil([&] { return !heard_->events.empty(); }));
    EXPECT_EQ(heard_->events, std::vector<std::string>{"login"});
    EXPECT_FALSE(dialogShown());
}
