// The sign-in dialog, shown for real challenges of the local server and for prepared requests.
#include "HXHTTPRequest/HXAuthenticationDialog.h"
#include "tests/HXHTTPRequest/RequestTestSupport.h"
#include "tools/httpserver/AuthRoutes.h"
#include "tools/httpserver/ForwardProxy.h"

namespace {
// The proxy route serves this URL; a request that gets through the proxy receives "proxied "
// followed by it.
const std::string kDialogProxiedURL = "http://origin.test/page";
}

// Adds the server and proxy auth routes to RequestTest's server, and a key window the dialogs can
// appear in.
class AuthenticationDialogTest : public RequestTest {
protected:
    void SetUp() override {
        RequestTest::SetUp();
        testhttp::addAuthenticationRoutes(server);
        testhttp::addProxyAuthenticationRoute(server, kDialogProxiedURL);
        UIApplication::resetForTesting();
        window = std::make_shared<UIWindow>();
        window->initWithFrame(UIScreen::mainScreen()->bounds());
        window->makeKeyAndVisible();
    }
    void TearDown() override {
        // Removes any dialog a test left up and waits for it to go, so the next test's
        // currentDialog starts empty.
        HXAuthenticationDialog::dismissCurrentDialog();
        pumpUntil([] { return !HXAuthenticationDialog::currentDialog(); }, 5);
        // Restores portrait, which the landscape test changes.
        UIApplication::sharedApplication()->setStatusBarOrientation(UIInterfaceOrientationPortrait);
        // Clears session and proxy credentials so a login in one test cannot answer a challenge in
        // the next. The proxy store is cleared while holding the session credentials lock.
        HXHTTPRequest::clearSession();
        {
            std::lock_guard<std::recursive_mutex> l(HXHTTPRequest::sessionCredentialsLock());
            HXHTTPRequest::sessionProxyCredentialsStore().clear();
        }
        window.reset();
        RunLoop::main().runUntilIdle();
        UIApplication::resetForTesting();
        RequestTest::TearDown();
    }
    // Waits until the current dialog belongs to this request and its view is in a window, not just
    // created. It returns currentDialog even if the wait gave up, so callers assert on the result.
    static std::shared_ptr<HXAuthenticationDialog> waitForDialog(const std::shared_ptr<HXHTTPRequest>& request) {
        pumpUntil([&] {
            auto d = HXAuthenticationDialog::currentDialog();
            return d && d->request() == request && d->isViewLoaded() && d->view()->window();
        });
        return HXAuthenticationDialog::currentDialog();
    }
    // Sets the field texts directly, as if the user had typed them.
    static void type(const std::shared_ptr<HXAuthenticationDialog>& d, const std::string& user, const std::string& password) {
        d->usernameField()->setText(user);
        d->passwordField()->setText(password);
    }
    // A request as the dialog sees it after a challenge, without a transfer.
    static std::shared_ptr<HXHTTPRequest> prepared(const std::string& url, int needed) {
        auto r = HXHTTPRequest::requestWithURL(NSURL::URLWithString(url));
        // needed selects a server or a proxy dialog; the fixed proxy host is the title a proxy
        // dialog shows.
        r->setAuthenticationNeeded(needed);
        r->setProxyHost("proxy.test");
        r->setProxyPort(3128);
        return r;
    }
    static std::string header(const std::shared_ptr<HXAuthenticationDialog>& d, long section) {
        return d->tableView_titleForHeaderInSection(d->tableView(), section).value_or("<none>");
    }
    static std::string footer(const std::shared_ptr<HXAuthenticationDialog>& d, long section) {
        return d->tableView_titleForFooterInSection(d->tableView(), section).value_or("<none>");
    }
    void dismissAndWait() {
        HXAuthenticationDialog::dismissCurrentDialog();
        ASSERT_TRUE(pumpUntil([] { return !HXAuthenticationDialog::currentDialog(); }, 5));
    }

    std::shared_ptr<UIWindow> window;
};

// A real 407 from the proxy stand-in brings up the proxy dialog; its login lets the request through.
TEST_F(AuthenticationDialogTest, ProxyChallengeShowsTheDialogAndLoginPassesIt) {
    auto r = HXHTTPRequest::requestWithURL(NSURL::URLWithString(kDialogProxiedURL));
    // The local server also acts as the proxy, so the 407 comes from it and the bar title is its
    // host.
    r->setProxyHost(server.host());
    r->setProxyPort(server.port());
    r->setDelegate(delegate);
    r->startAsynchronous();
    auto d = waitForDialog(r);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->type(), HXProxyAuthenticationType);
    auto item = d->navigationBar()->topItem();
    EXPECT_EQ(item->title(), server.host());
    EXPECT_EQ(item->prompt(), "Login to this secure proxy server.");
    // In portrait the bar holds the prompt, so it is taller than a plain bar, and the table starts
    // right under it.
    EXPECT_EQ(d->navigationBar()->frame().size.height, UINavigationBar::kBarHeight + UINavigationBar::kPromptHeight);
    EXPECT_EQ(d->tableView()->frame().origin.y, d->navigationBar()->frame().size.height);
    EXPECT_EQ(d->tableView()->numberOfSections(), 1);
    EXPECT_EQ(header(d, 0), "Proxy Realm");
    EXPECT_EQ(footer(d, 0), "Password will be sent in the clear.");
    EXPECT_EQ(d->usernameField()->placeholder(), "User");
    EXPECT_TRUE(d->passwordField()->isSecureTextEntry());
    EXPECT_TRUE(d->usernameField()->isFirstResponder());
    // The keyboard that came up with it is kept clear of the form.
    EXPECT_GT(d->tableView()->contentInset().bottom, 0);
    EXPECT_EQ(d->tableView()->scrollIndicatorInsets().bottom, d->tableView()->contentInset().bottom);

    type(d, "jo", "s3cret");
    // The right bar button is the login action; pressing it sends the typed credentials.
    item->rightBarButtonItem()->performAction();
    ASSERT_TRUE(pumpUntil([&] { return delegate->done(); }));
    EXPECT_EQ(r->responseString(), "proxied " + kDialogProxiedURL);
    // After a successful login the dialog goes away by itself.
    EXPECT_TRUE(pumpUntil([] { return !HXAuthenticationDialog::currentDialog(); }, 5));
}

// What the footer says, and which realm heads the form: the kind of dialog decides.
TEST_F(AuthenticationDialogTest, FooterAndRealmFollowTheDialogsKind) {
    struct Case {
        int needed;
        std::string url, serverScheme, proxyScheme, footer;
    };
    // For a proxy dialog only the proxy scheme decides: Basic is "in the clear" even for an https
    // URL. For a server dialog, either https or Digest makes it "securely".
    const Case cases[] = {
        // A Basic proxy reads the password off a plain connection, whatever the server side is.
        {HXProxyAuthenticationNeeded, "http://site.test/", "Digest", "Basic", "Password will be sent in the clear."},
        {HXProxyAuthenticationNeeded, "https://site.test/", "Basic", "Basic", "Password will be sent in the clear."},
        {HXProxyAuthenticationNeeded, "http://site.test/", "Basic", "Digest", "Password will be sent securely."},
        {HXHTTPAuthenticationNeeded, "http://site.test/", "Basic", "", "Password will be sent in the clear."},
        {HXHTTPAuthenticationNeeded, "https://site.test/", "Basic", "", "Password will be sent securely."},
        {HXHTTPAuthenticationNeeded, "http://site.test/", "Digest", "", "Password will be sent securely."},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.url + " " + c.serverScheme + "/" + c.proxyScheme);
        auto r = prepared(c.url, c.needed);
        r->setAuthenticationScheme(c.serverScheme);
        r->setProxyAuthenticationScheme(c.proxyScheme);
        r->setAuthenticationRealm("Server Realm");
        r->setProxyAuthenticationRealm("Proxy Realm");
        // The dialog becomes current at once, so currentDialog is read without pumping.
        HXAuthenticationDialog::presentAuthenticationDialogForRequest(r);
        auto d = HXAuthenticationDialog::currentDialog();
        ASSERT_TRUE(d);
        EXPECT_EQ(footer(d, 0), c.footer);
        EXPECT_EQ(header(d, 0), c.needed == HXProxyAuthenticationNeeded ? "Proxy Realm" : "Server Realm");
        EXPECT_EQ(d->navigationBar()->topItem()->title(), c.needed == HXProxyAuthenticationNeeded ? "proxy.test" : "site.test");
        // Each case dismisses its dialog before the next one presents, so currentDialog always
        // belongs to the current case.
        dismissAndWait();
    }
    // NTLM adds the domain section; the footer stands under it.
    auto r = prepared("http://site.test/", HXHTTPAuthenticationNeeded);
    // With NTLM the form has a second, domain section; section 0 loses its footer and section 1
    // carries it.
    r->setAuthenticationScheme(kCFHTTPAuthenticationSchemeNTLM);
    HXAuthenticationDialog::presentAuthenticationDialogForRequest(r);
    auto d = HXAuthenticationDialog::currentDialog();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->tableView()->numberOfSections(), 2);
    EXPECT_EQ(footer(d, 0), "<none>");
    EXPECT_EQ(footer(d, 1), "Password will be sent securely.");
    EXPECT_EQ(d->domainField()->placeholder(), "Domain");
}

TEST_F(AuthenticationDialogTest, LandscapeDropsThePromptAndTheBarShrinks) {
    auto r = prepared("http://site.test/", HXHTTPAuthenticationNeeded);
    HXAuthenticationDialog::presentAuthenticationDialogForRequest(r);
    auto d = HXAuthenticationDialog::currentDialog();
    ASSERT_TRUE(d);
    auto app = UIApplication::sharedApplication();
    // The orientation is changed on the application, then orientationChanged is called by hand to
    // apply it.
    app->setStatusBarOrientation(UIInterfaceOrientationLandscapeLeft);
    d->orientationChanged();
    // In landscape both the prompt and its label go, the bar shrinks to plain height, and the
    // table moves up with it.
    EXPECT_FALSE(d->navigationBar()->topItem()->prompt());
    EXPECT_FALSE(d->navigationBar()->promptLabel());
    EXPECT_EQ(d->navigationBar()->frame().size.height, UINavigationBar::kBarHeight);
    EXPECT_EQ(d->tableView()->frame().origin.y, UINavigationBar::kBarHeight);
    app->setStatusBarOrientation(UIInterfaceOrientationPortrait);
    d->orientationChanged();
    // Back in portrait the server prompt comes back in both the item and the label.
    EXPECT_EQ(d->navigationBar()->topItem()->prompt(), "Login to this secure server.");
    ASSERT_TRUE(d->navigationBar()->promptLabel());
    EXPECT_EQ(d->navigationBar()->promptLabel()->text(), "Login to this secure server.");
}

// Two requests for the same server and realm are answered by one login; one on another port
// gets its own dialog once the first has gone.
TEST_F(AuthenticationDialogTest, OneLoginAnswersTheSameServerAndTheNextWaitsItsTurn) {
    // A second server on its own port: same realm, but a different server, so it needs its own
    // login.
    testhttp::TestHTTPServer other;
    testhttp::addAuthenticationRoutes(other);
    ASSERT_TRUE(other.start());
    auto start = [&](const std::string& url) {
        auto r = HXHTTPRequest::requestWithURL(NSURL::URLWithString(url));
        // Asks the request to show the sign-in dialog when the server challenges it.
        r->setShouldPresentAuthenticationDialog(true);
        r->startAsynchronous();
        return r;
    };
    auto a = start(server.url("/auth/basic"));
    auto d = waitForDialog(a);
    ASSERT_TRUE(d);
    auto b = start(server.url("/auth/basic?second"));
    auto c = start(other.url("/auth/basic"));
    // Both later requests are queued while the first dialog is up.
    ASSERT_TRUE(pumpUntil([] { return HXAuthenticationDialog::waitingRequests().size() == 2; }));
    // The dialog lists b and a, in that order, as answered by its login; c is left out because it
    // is on another server.
    EXPECT_EQ(d->requestsRequiringTheseCredentials(), (std::vector<std::shared_ptr<HXHTTPRequest>>{b, a}));

    type(d, "jo", "s3cret");
    // One login answers a and b; c is still waiting for its own dialog.
    d->loginWithCredentialsFromDialog();
    ASSERT_TRUE(pumpUntil([&] { return a->isFinished() && b->isFinished(); }));
    EXPECT_EQ(a->responseString(), "ok jo");
    EXPECT_EQ(b->responseString(), "ok jo");
    EXPECT_FALSE(c->isFinished());

    auto next = waitForDialog(c);
    ASSERT_TRUE(next);
    // c gets a new dialog object, not the first one reused.
    EXPECT_NE(next, d);
    type(next, "jo", "s3cret");
    next->loginWithCredentialsFromDialog();
    ASSERT_TRUE(pumpUntil([&] { return c->isFinished(); }));
    EXPECT_EQ(c->responseString(), "ok jo");
    other.stop();
}

// Empty fields send empty texts; a refusal brings the dialog back, and cancelling it fails the
// request with "Authentication needed".
TEST_F(AuthenticationDialogTest, EmptyLoginThenCancel) {
    auto r = make("/auth/basic");
    r->setShouldPresentAuthenticationDialog(true);
    r->startAsynchronous();
    auto d = waitForDialog(r);
    ASSERT_TRUE(d);
    // Logging in with untouched fields sets empty strings rather than leaving the credentials
    // unset.
    d->loginWithCredentialsFromDialog();
    EXPECT_EQ(r->username(), std::optional<std::string>(""));
    EXPECT_EQ(r->password(), std::optional<std::string>(""));
    // The server refuses the empty login, and a fresh dialog, not the old one, comes back for the
    // same request.
    ASSERT_TRUE(pumpUntil([&] {
        auto again = HXAuthenticationDialog::currentDialog();
        return again && again != d && again->isViewLoaded() && again->view()->window();
    }));
    // The first request carried no credentials; the retry carried an Authorization header built
    // from the two empty texts.
    EXPECT_EQ(server.requestCount(), 2u);
    EXPECT_EQ(server.requests()[1].header("Authorization"), "Basic Og==");
    HXAuthenticationDialog::currentDialog()->cancelAuthenticationFromDialog();
    ASSERT_TRUE(pumpUntil([&] { return delegate->done(); }));
    ASSERT_TRUE(r->error());
    // Cancelling the second dialog fails the request with the authentication error code.
    EXPECT_EQ(r->error()->code(), HXAuthenticationErrorType);
}

// Cancel fails every request waiting for the same proxy sign-in (the same proxy, scheme and
// realm, whichever server it goes to) once with "Authentication needed", and no dialog comes back
// for them: not for those already in line, nor for one in flight whose challenge reaches the
// dialog after the Cancel. A request started afterwards asks again.
TEST_F(AuthenticationDialogTest, CancelFailsEveryRequestWaitingForTheSameProxySignIn) {
    testhttp::ForwardProxy proxy;
    // The proxy accepts only this Basic login for "Proxy Realm", so every request through it is
    // challenged.
    proxy.requireBasic("jo", "s3cret", "Proxy Realm");
    ASSERT_TRUE(proxy.start());
    testhttp::TestHTTPServer other;
    ASSERT_TRUE(other.start());
    std::vector<std::shared_ptr<RecordingDelegate>> delegates;
    std::vector<std::shared_ptr<HXHTTPRequest>> requests;
    // Delegates and requests are stored at matching indices, so the checks below can pair them.
    auto throughProxy = [&](const std::string& url) {
        auto d = std::make_shared<RecordingDelegate>();
        auto r = HXHTTPRequest::requestWithURL(NSURL::URLWithString(url));
        r->setProxyHost("127.0.0.1");
        r->setProxyPort(proxy.port());
        r->setDelegate(d);
        delegates.push_back(d);
        requests.push_back(r);
        return r;
    };
    // Four requests through one proxy, to two different servers.
    for (const auto& url : {server.url("/list"), server.url("/list?2"), other.url("/list"), other.url("/list?2")})
        throughProxy(url)->startAsynchronous();
    // Waits until one dialog is on screen and the other three requests are queued behind it.
    ASSERT_TRUE(pumpUntil([&] {
        auto d = HXAuthenticationDialog::currentDialog();
        return d && d->isViewLoaded() && d->view()->window() && HXAuthenticationDialog::waitingRequests().size() == 3;
    }));
    auto dialog = HXAuthenticationDialog::currentDialog();
    EXPECT_EQ(dialog->type(), HXProxyAuthenticationType);
    // All four share the proxy, scheme and realm, so one dialog covers them even though they go to
    // two servers.
    EXPECT_EQ(dialog->requestsRequiringTheseCredentials().size(), 4u);
    // In flight at the Cancel; its challenge reaches the dialog only afterwards.
    auto late = throughProxy(other.url("/late"));
    late->setAuthenticationNeeded(HXProxyAuthenticationNeeded);
    late->setProxyAuthenticationRealm("Proxy Realm");

    dialog->cancelAuthenticationFromDialog();
    // Presented only after the Cancel; it is expected to fail straight away rather than bring up a
    // dialog.
    HXAuthenticationDialog::presentAuthenticationDialogForRequest(late);
    ASSERT_TRUE(pumpUntil([&] {
        return std::all_of(delegates.begin(), delegates.end(), [](const auto& d) { return d->done(); });
    }));
    // Lets any queued presentation run, so a dialog that came back would be seen by the checks
    // below.
    RunLoop::main().runUntilIdle();
    EXPECT_FALSE(HXAuthenticationDialog::currentDialog());
    EXPECT_TRUE(HXAuthenticationDialog::waitingRequests().empty());
    for (std::size_t i = 0; i < requests.size(); ++i) {
        SCOPED_TRACE(requests[i]->url()->absoluteString());
        // Each request, late included, fails exactly once and never finishes.
        EXPECT_EQ(delegates[i]->failed, 1);
        EXPECT_EQ(delegates[i]->finished, 0);
        ASSERT_TRUE(requests[i]->error());
        EXPECT_EQ(requests[i]->error()->code(), HXAuthenticationErrorType);
    }

    // A request started after the Cancel is not covered by it and gets a new dialog.
    auto again = throughProxy(server.url("/list"));
    again->startAsynchronous();
    auto asked = waitForDialog(again);
    ASSERT_TRUE(asked);
    asked->cancelAuthenticationFromDialog();
    // delegates.back() is the delegate of again, the last request added.
    EXPECT_TRUE(pumpUntil([&] { return delegates.back()->done(); }));
    proxy.stop();
    other.stop();
}
