// Sharing to Xinghe Weibo against the demo portal's open interface: the web login, the token
// replies, the single sign-on returns, the requests as the portal sees them, and what the share
// hub keeps and shows.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "Class/Request/PortalHosts.h"
#include "Class/Share/CommenShare.h"
#include "ShellFixture.h"
#include "platform/foundation/CredentialStore.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/CGContext.h"
#include "platform/network/Security.h"
#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/harness/UIHarness.h"
#include "tools/demoportal/DemoPortal.h"

namespace {

// The bundle identifier passed as the source of sign-on returns that should be accepted; the cases
// below expect any other source, or none, to be ignored.
const std::string kXinghe = "com.xinghe.weibo";

// Delegate that records each callback as a short name, in order, so a case can compare the whole
// sequence at once. lastCode holds the code of the latest failure, or 0 when that error is null.
struct Recorder : XingheWeiboDelegate {
    std::vector<std::string> events;
    long lastCode = 0;
    void xingheweiboDidLogIn(const std::shared_ptr<XingheWeibo>&) override { events.push_back("login"); }
    void xingheweiboLogInDidCancel(const std::shared_ptr<XingheWeibo>&) override { events.push_back("cancel"); }
    void xingheweibo_logInDidFailWithError(const std::shared_ptr<XingheWeibo>&, const std::shared_ptr<NSError>& e) override {
        events.push_back("fail");
        lastCode = e ? e->code() : 0;
    }
    void xingheweibo_accessTokenInvalidOrExpired(const std::shared_ptr<XingheWeibo>&, const std::shared_ptr<NSError>&) override {
        events.push_back("expired");
    }
};

// Builds a 16x9 opaque image at scale 1, filled with one colour, for every share or request that
// needs a picture part.
std::shared_ptr<UIImage> picture() {
    UIGraphicsBeginImageContextWithOptions(CGSizeMake(16, 9), true, 1);
    UIGraphicsGetCurrentContext()->setRGBFillColor(0.8, 0.3, 0.1, 1);
    UIGraphicsGetCurrentContext()->fillRect(CGRectMake(0, 0, 16, 9));
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return image;
}

class XingheTest : public ShellFixture {
protected:
    // The portal starts on a free port. Its host names are registered with PortalHosts and its CA
    // certificate is added as a trust anchor, so the client's HTTPS requests reach it. A key,
    // visible window gives the login panel somewhere to appear.
    void SetUp() override {
        ShellFixture::SetUp();
        portal = std::make_unique<demoportal::DemoPortal>(demoportal::DemoPortal::Options{0, {}});
        std::string error;
        ASSERT_TRUE(portal->start(&error)) << error;
        for (const auto& [name, url] : portal->hosts()) PortalHosts::setHost(name, url);
        SecTrustAddAnchorCertificateFile(portal->caCertificatePath());
        window = std::make_shared<UIWindow>();
        window->initWithFrame(UIScreen::mainScreen()->bounds());
        window->makeKeyAndVisible();
        hub = CommenShare::shareController();
    }
    // Teardown releases the hub and window before the portal. It then drops the added anchors and
    // host overrides, so later tests start without them.
    void TearDown() override {
        hub.reset();
        window.reset();
        portal.reset();
        SecTrustRemoveAllAddedAnchors();
        PortalHosts::clearSetHosts();
        ShellFixture::TearDown();
    }
    // Signs in on the web panel that is shown; false when no panel shows a form.
    bool webLogin(const std::string& password = "xinghe01") {
        // Returns false if no page loads. Otherwise it fills form 0 with the test user and the
        // given password, then reports whether the run loop settled. When there is no form, it
        // records a failure with the portal's log and the view tree to show what was on screen.
        if (!UIHarness::waitForPages()) return false;
        if (!UIHarness::submitForm(0, {{"userId", "星河读者01"}, {"passwd", password}})) {
            ADD_FAILURE() << "no login form; the portal saw:\n" << portal->recordText() << UIHarness::viewTree();
            return false;
        }
        return UIHarness::settle();
    }
    // Returns the portal's record of the requests made to one path only.
    std::string record(const std::string& path) { return portal->recordText(path); }
    std::string lastAlertText() {
        auto a = UIAlertView::topAlert();
        // Formats the alert as "title / message", with a missing part left empty; gives an empty
        // string when no alert is up.
        return a ? a->title().value_or("") + " / " + a->message().value_or("") : "";
    }
    std::unique_ptr<demoportal::DemoPortal> portal;
    std::shared_ptr<UIWindow> window;
    std::shared_ptr<CommenShare> hub;
};

TEST_F(XingheTest, WebLoginPostsTheKeptShareAndKeepsTheLoginOnlyInTheCredentialStore) {
    // There is no stored login yet, so the share is kept as pending and the web login panel opens.
    hub->sendXingheWeiBoWithImage(nullptr, "岚屿网新闻");
    ASSERT_TRUE(hub->pendingXinghe());
    ASSERT_TRUE(webLogin("wrong"));   // a wrong password shows the form again
    EXPECT_TRUE(UIHarness::findByAccessibilityLabel("关闭"));
    // The right password completes the login, and the pending share is then posted straight away.
    ASSERT_TRUE(webLogin());
    EXPECT_EQ(lastAlertText(), "星河微博 / 发送消息成功!");
    EXPECT_FALSE(hub->pendingXinghe());
    EXPECT_FALSE(UIHarness::findByAccessibilityLabel("关闭"));   // the panel is gone

    // the portal saw the secret, the code and the token only in bodies
    std::string token = record("/2/oauth2/access_token"), update = record("/2/statuses/update.json");
    // The token request must carry all five fields in its body, as the portal records them.
    EXPECT_NE(token.find("fields client_id client_secret code grant_type redirect_uri"), std::string::npos) << token;
    EXPECT_NE(update.find("fields access_token status"), std::string::npos) << update;
    // The whole record must not contain the marker SECRET IN QUERY anywhere.
    EXPECT_EQ(portal->recordText().find("SECRET IN QUERY"), std::string::npos) << portal->recordText();

    // the login lives in the owner-only credential store, not in the preferences
    auto stored = CredentialStore::itemForKey(CommenShare::kXingheAuthKey);
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->contains("AccessTokenKey") && stored->contains("UserIDKey") && stored->contains("ExpirationDateKey"));
    // The refresh token from the reply is not kept; only the token, user id and expiry are stored.
    EXPECT_FALSE(stored->contains("refresh_token"));
    EXPECT_TRUE(NSUserDefaults::standardUserDefaults()->objectForKey(CommenShare::kXingheAuthKey).isNull());
    struct stat st {};
    ASSERT_EQ(::stat(CredentialStore::storePath().c_str(), &st), 0);
    // The store file must have mode 0600, meaning read and write for the owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // a new hub restores the login and posts a picture at once
    CommenShare::attemptDealloc();
    hub = CommenShare::shareController();
    hub->sendXingheWeiBoWithImage(picture(), "带图");
    EXPECT_FALSE(hub->pendingXinghe());
    ASSERT_TRUE(UIHarness::settle());
    EXPECT_EQ(lastAlertText(), "星河微博 / 发送图片成功!");
    // The picture travels as a multipart file part typed image/png.
    EXPECT_NE(record("/2/statuses/upload.json").find("part pic file=file type=image/png"), std::string::npos);
}

TEST_F(XingheTest, AnOldLoginInThePreferencesMovesToTheCredentialStoreOnce) {
    auto defaults = NSUserDefaults::standardUserDefaults();
    // The expiry lies 600 past the current time, so the migrated login is still valid when it is
    // checked.
    defaults->setObject(Value::dictionary({{"AccessTokenKey", "old-token"}, {"ExpirationDateKey", Value::date(Clock::now() + 600)},
                                           {"UserIDKey", "5800000001"}, {"refresh_token", "r"}}),
                        CommenShare::kXingheAuthKey);
    // initXinghe finds the old entry. It copies it into the credential store without refresh_token
    // and removes it from the preferences.
    hub->initXinghe();
    EXPECT_TRUE(hub->xingheweibo()->isAuthValid());
    EXPECT_TRUE(defaults->objectForKey(CommenShare::kXingheAuthKey).isNull());
    auto stored = CredentialStore::itemForKey(CommenShare::kXingheAuthKey);
    ASSERT_TRUE(stored);
    EXPECT_EQ((*stored->get("AccessTokenKey")).stringValue(), "old-token");
    EXPECT_FALSE(stored->contains("refresh_token"));
}

TEST_F(XingheTest, TokenRepliesDecideTheLogin) {
    struct Case { const char* fault; std::vector<std::string> events; bool valid; long code; };
    // An empty fault leaves the normal reply. A reply with no token fires no callback at all.
    // Malformed or server-error replies fail, with the HTTP status or the reply's error code as
    // the error code; a cut connection fails with code 0.
    const Case cases[] = {
        {"", {"login"}, true, 0},
        {"variant expires", {"login"}, true, 0},               // the standard reply: expires_in only
        {"variant three", {"login"}, true, 0},
        {"variant empty", {}, false, 0},                       // no token: silently nothing
        {"variant error21325", {"fail"}, false, 21325},
        {"notjson", {"fail"}, false, 200},
        {"html 500", {"fail"}, false, 500},
        {"cut 10", {"fail"}, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        // The control "clear" command is sent at the start of every case, and each fault applies
        // only once (times=1), so a case sees only the reply set up for it.
        portal->control("clear");
        if (*c.fault) {
            ASSERT_TRUE(portal->control(std::string("fault /2/oauth2/access_token ") + c.fault + " times=1").ok);
        }
        auto recorder = std::make_shared<Recorder>();
        auto client = std::make_shared<XingheWeibo>();
        XingheWeibo::setApiHost(PortalHosts::host("xinghe"));
        // A fresh client and recorder are made for each case, with the redirect URI on the
        // portal's api host.
        client->initWithAppKey("3915047268", "c22fb0fd554b289f1b9f29d4a28abb0f", PortalHosts::apiHost() + "/info/aboutus.html", recorder);
        UIDevice::setMultitaskingSupported(false);   // straight to the web panel
        client->logIn();
        ASSERT_TRUE(webLogin());
        EXPECT_EQ(recorder->events, c.events);
        EXPECT_EQ(client->isAuthValid(), c.valid);
        // A code of 0 skips the check, which includes the cut reply, whose error carries no code.
        if (c.code) {
            EXPECT_EQ(recorder->lastCode, c.code);
        }
    }
}

TEST_F(XingheTest, SingleSignOnReturnsAreTakenOnlyFromXingheWhileOneIsPending) {
    // With the sign-on scheme registered, logIn opens that URL instead of the web panel, as the
    // next assertions check.
    UIApplication::registerURLScheme("xingheweibosso", "Xinghe");
    XingheWeibo::setXingheBundleIdentifier(kXinghe);
    // Callback scheme built from the app key; returns on other schemes are expected to be ignored.
    const std::string cb = "xingheweibosso.3915047268://";
    // The source is the bundle id of the app that opened the URL, or nullopt for none. When
    // pending is false, the sign-on flag is cleared before the return arrives.
    struct Case { std::string url; std::optional<std::string> source; bool pending; std::vector<std::string> events; bool valid; long code; };
    // A token with a nonzero remind_in or expires_in and a uid logs in. A zero or missing lifetime
    // fails with 201, and a missing uid does nothing. Error 21330 and user cancel count as cancel,
    // invalid params fail with 202, and other error codes fail with their own code. A wrong
    // source, no source, no pending sign-on or a foreign scheme are all ignored.
    const Case cases[] = {
        {cb + "?access_token=t1&remind_in=3600&expires_in=3600&uid=58", kXinghe, true, {"login"}, true, 0},
        {cb + "?access_token=t1&expires_in=3600&uid=58", kXinghe, true, {"login"}, true, 0},
        {cb + "?access_token=t1&remind_in=0&uid=58", kXinghe, true, {"fail"}, false, 201},
        {cb + "?access_token=t1&uid=58", kXinghe, true, {"fail"}, false, 201},
        {cb + "?access_token=t1&remind_in=3600", kXinghe, true, {}, false, 0},              // no uid: nothing
        {cb + "?error_code=21330&error=access_denied", kXinghe, true, {"cancel"}, false, 0},
        {cb + "?error_code=21327&error_description=expired", kXinghe, true, {"fail"}, false, 21327},
        {cb + "?sso_error_user_cancelled=1", kXinghe, true, {"cancel"}, false, 0},
        {cb + "?sso_error_invalid_params=1", kXinghe, true, {"fail"}, false, 202},
        {cb + "?access_token=t1&remind_in=3600&uid=58", std::string("com.evil.app"), true, {}, false, 0},
        {cb + "?access_token=t1&remind_in=3600&uid=58", std::nullopt, true, {}, false, 0},
        {cb + "?access_token=t1&remind_in=3600&uid=58", kXinghe, false, {}, false, 0},
        {"other://?access_token=t1&remind_in=3600&uid=58", kXinghe, true, {}, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto recorder = std::make_shared<Recorder>();
        auto client = std::make_shared<XingheWeibo>();
        client->initWithAppKey("3915047268", "secret", "http://127.0.0.1/info/aboutus.html", recorder);
        client->logIn();
        EXPECT_TRUE(client->ssoLoggingIn());
        // The last opened URL must begin with the sign-on scheme's login path and the client id.
        EXPECT_EQ(UIApplication::sharedApplication()->openedURLs().back().url.rfind("xingheweibosso://login?client_id=3915047268", 0), 0u);
        if (!c.pending) client->setSsoLoggingIn(false);
        // handleOpenURL returns true in every case, including the ones it ignores, so only the
        // events and validity tell the cases apart.
        EXPECT_TRUE(client->handleOpenURL(NSURL::URLWithString(c.url), c.source));
        EXPECT_EQ(recorder->events, c.events);
        EXPECT_EQ(client->isAuthValid(), c.valid);
        if (c.code) {
            EXPECT_EQ(recorder->lastCode, c.code);
        }
    }
    // coming back to the front without an answer ends the sign-on as cancelled; a late answer is not taken
    auto recorder = std::make_shared<Recorder>();
    auto client = std::make_shared<XingheWeibo>();
    client->initWithAppKey("3915047268", "secret", "http://127.0.0.1/info/aboutus.html", recorder);
    client->logIn();
    // Becoming active while a sign-on is pending ends it with a cancel. The answer that arrives
    // after that produces no login event.
    UIApplication::sharedApplication()->sendLifecycleEvent(UIApplicationEvent::DidBecomeActive);
    client->handleOpenURL(NSURL::URLWithString(cb + "?access_token=t1&remind_in=3600&uid=58"), kXinghe);
    EXPECT_EQ(recorder->events, std::vector<std::string>{"cancel"});
    // a tablet tries its own edition first
    UIDevice::setUserInterfaceIdiom(UIUserInterfaceIdiomPad);
    // With the tablet idiom set and the HD scheme registered, logIn opens the HD scheme rather
    // than the phone one.
    UIApplication::registerURLScheme("xingheweibohdsso", "Xinghe HD");
    client->logIn();
    EXPECT_EQ(UIApplication::sharedApplication()->openedURLs().back().url.rfind("xingheweibohdsso://login?", 0), 0u);
}

TEST_F(XingheTest, ErrorRepliesFailTheShareAndAnInvalidTokenEndsTheLogin) {
    UIDevice::setMultitaskingSupported(false);
    hub->sendXingheWeiBoWithImage(nullptr, "登录");
    ASSERT_TRUE(webLogin());
    auto client = hub->xingheweibo();
    // Keeps the real token from the web login, so every case except the last can restore a login
    // the portal accepts.
    const std::string token = *client->accessToken();
    struct Case { const char* fault; bool picture; const char* alert; bool loginRemoved; };
    const Case cases[] = {
        {"variant error20019", false, "星河微博 / 发送消息失败!", false},
        {"html 500", true, "星河微博 / 发送图片失败!", false},
        {"notjson", false, "星河微博 / 发送消息失败!", false},
        {"cut 5", false, "星河微博 / 发送消息失败!", false},
        {"unknown token", false, "星河微博 / 发送消息失败!", true},   // 401 with 21327
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        UIAlertView::clearRecordedAlerts();
        // An item is written back under the auth key each round, so a removal can be seen in this
        // round alone.
        CredentialStore::setItem({{"AccessTokenKey", "x"}}, CommenShare::kXingheAuthKey);
        // The last case sends a token the portal does not know, so no fault is installed for it;
        // every other case restores a valid token, user id and expiry.
        client->setAccessToken(c.loginRemoved ? std::string("not-a-token") : token);
        client->setUserID(std::string("58"));
        client->setExpirationDate(Clock::now() + 600);
        const char* path = c.picture ? "/2/statuses/upload.json" : "/2/statuses/update.json";
        portal->control("clear");
        if (!c.loginRemoved) {
            ASSERT_TRUE(portal->control(std::string("fault ") + path + " " + c.fault + " times=1").ok);
        }
        hub->sendXingheWeiBoWithImage(c.picture ? picture() : nullptr, "文字");
        ASSERT_TRUE(UIHarness::settle());
        EXPECT_EQ(lastAlertText(), c.alert);
        // Only the invalid-token reply removes the stored login and invalidates the client; the
        // other failures only change the alert.
        EXPECT_EQ(!CredentialStore::itemForKey(CommenShare::kXingheAuthKey), c.loginRemoved);
        EXPECT_EQ(!client->isAuthValid(), c.loginRemoved);
    }
}

TEST_F(XingheTest, EachTargetKeepsItsOwnPendingShare) {
    UIDevice::setMultitaskingSupported(false);
    // The pending share for the other target is set directly, to show that Xinghe shares never
    // touch it.
    hub->setPendingLinli(PendingShare{"邻里的话", nullptr});
    hub->sendXingheWeiBoWithImage(nullptr, "第一条");
    hub->sendXingheWeiBoWithImage(nullptr, "第二条");   // replaces the first Xinghe share only
    EXPECT_EQ(hub->pendingXinghe()->content, "第二条");
    EXPECT_EQ(hub->pendingLinli()->content, "邻里的话");
    ASSERT_TRUE(webLogin());
    EXPECT_NE(record("/2/statuses/update.json").find("fields access_token status"), std::string::npos);
    // The update record's only newline is its last character, so the record holds a single line,
    // meaning one post.
    EXPECT_EQ(portal->recordText("/2/statuses/update.json").find("\n"), portal->recordText("/2/statuses/update.json").size() - 1);
    EXPECT_FALSE(hub->pendingXinghe());
    EXPECT_EQ(hub->pendingLinli()->content, "邻里的话");

    // a cancelled login drops its share; a late login then posts nothing
    CredentialStore::removeItem(CommenShare::kXingheAuthKey);
    hub->xingheweibo()->setAccessToken(std::nullopt);
    hub->sendXingheWeiBoWithImage(nullptr, "第三条");
    ASSERT_TRUE(UIHarness::waitForPages());
    ASSERT_TRUE(UIHarness::tap(UIHarness::findByAccessibilityLabel("关闭")));
    // Lets the cancel handling run to completion before checking that the pending share was
    // dropped.
    RunLoop::main().runUntilIdle();
    EXPECT_FALSE(hub->pendingXinghe());
}

TEST_F(XingheTest, MultipartBodiesCarryEveryBinaryPartAndAddressesKeepTheirOwnRules) {
    ValueDictionary params;
    params.set("status", "两张");
    params.set("pic", Value(picture()));
    // Raw bytes with no image type, used to show that parts other than the picture are sent as
    // well.
    params.set("extra", Value::data(Bytes{1, 2, 3, 4}));
    params.set("access_token", "t");
    auto request = XingheWeiboRequest::requestWithURL(PortalHosts::host("xinghe") + "/2/statuses/upload.json", "POST", params, {});
    bool binary = false;
    // Builds the multipart body and sets the flag because the parameters include binary parts.
    Bytes body = request->postBodyHasRawData(&binary);
    EXPECT_TRUE(binary);
    std::string text(body.begin(), body.end());
    const std::string closing = std::string("--") + XingheWeiboRequest::kBoundary + "--\r\n";
    // find returns the first match, so the closing delimiter sitting at the very end means it
    // appears exactly once.
    EXPECT_EQ(text.find(closing), text.size() - closing.size());   // one closing delimiter, at the end
    request->connect();
    ASSERT_TRUE(UIHarness::settle());
    std::string seen = record("/2/statuses/upload.json");
    EXPECT_NE(seen.find("part pic file=file type=image/png"), std::string::npos) << seen;
    // Raw data goes out as a file part typed content/unknown, with its byte count of 4.
    EXPECT_NE(seen.find("part extra file=file type=content/unknown size=4"), std::string::npos) << seen;

    struct Url { const char* base; ValueDictionary params; const char* expected; };
    // Values are percent-encoded, with a space as %20 and & as %26, and UTF-8 bytes encoded one by
    // one. An existing query is extended with &. With no parameters the URL still ends in "?".
    // Binary values are left out of the URL.
    const Url urls[] = {
        {"https://h/2/a", {{"status", "a b&c"}, {"n", Value(3)}}, "https://h/2/a?status=a%20b%26c&n=3"},
        {"https://h/2/a?x=1", {{"k", "中"}}, "https://h/2/a?x=1&k=%E4%B8%AD"},
        {"https://h/2/a", {}, "https://h/2/a?"},
        {"https://h/2/a", {{"pic", Value::data({1})}}, "https://h/2/a?"},
    };
    for (const auto& u : urls) EXPECT_EQ(XingheWeiboRequest::serializeURL(u.base, u.params, "GET"), u.expected);
    struct Param { const char* url; const char* name; std::optional<std::string> value; };
    // A name must match a whole key. When the first textual match sits inside a longer key, the
    // lookup gives nullopt rather than searching further. A name that already ends in "=" still
    // works, and values after a fragment are found and percent-decoded.
    const Param lookups[] = {
        {"x://cb?code=abc&state=s", "code", std::string("abc")},
        {"x://cb?error_code=1&code=abc", "code", std::nullopt},   // the first "code=" is inside error_code
        {"x://cb?a_uid=1&uid=2", "uid", std::nullopt},
        {"uid=7", "uid=", std::string("7")},
        {"x://cb#access_token=t%20t", "access_token", std::string("t t")},
    };
    for (const auto& l : lookups) EXPECT_EQ(XingheWeiboRequest::getParamValueFromUrl(l.url, l.name), l.value) << l.url;
}

// The web panel tells its page about landscape, and draws a dark fill (square, or with rounded
// corners through the path helper) with a thin opaque frame inside it.
using XinghePanelTest = ShellFixture;

TEST_F(XinghePanelTest, MarksLandscapeForItsPageAndDrawsItsFrame) {
    auto panel = std::make_shared<XingheWeiboAuthorizeView>();
    panel->initWithAuthParams({{"redirect_uri", "http://127.0.0.1/cb"}}, {});
    auto app = UIApplication::sharedApplication();
    struct Turn { UIInterfaceOrientation orientation; const char* script; };
    // Either landscape sets orientation 90 on the page body, and either portrait removes the
    // attribute.
    const Turn turns[] = {
        {UIInterfaceOrientationLandscapeLeft, "document.body.setAttribute('orientation', 90);"},
        {UIInterfaceOrientationPortraitUpsideDown, "document.body.removeAttribute('orientation');"},
        {UIInterfaceOrientationLandscapeRight, "document.body.setAttribute('orientation', 90);"},
        {UIInterfaceOrientationPortrait, "document.body.removeAttribute('orientation');"},
    };
    for (const auto& t : turns) {
        app->setStatusBarOrientation(t.orientation);
        panel->updateWebOrientation();
        // Only the most recent script evaluated by the panel's web view is compared.
        EXPECT_EQ(panel->webView()->evaluatedScripts().back(), t.script);
    }

    // Alpha of a pixel (x, y from the top-left) after drawing at 1x into a clear 100 x 60 bitmap.
    auto alphaAfter = [](const std::function<void()>& draw, std::vector<std::pair<int, int>> points) {
        UIGraphicsBeginImageContextWithOptions(CGSizeMake(100, 60), false, 1);
        draw();
        auto ctx = UIGraphicsGetCurrentContext();
        std::vector<int> alphas;
        for (auto [x, y] : points)
            alphas.push_back(static_cast<const unsigned char*>(ctx->data())[std::size_t(y) * ctx->bytesPerRow() + std::size_t(x) * 4 + 3]);
        UIGraphicsEndImageContext();
        return alphas;
    };
    const CGFloat fill[4] = {0.3, 0.3, 0.3, 1};
    const CGRect all = CGRectMake(0, 0, 100, 60);
    // corner, just inside the corner along the diagonal, centre, middle of an edge
    const std::vector<std::pair<int, int>> points = {{0, 0}, {4, 4}, {50, 30}, {0, 30}};
    // A radius of 0 fills the whole rectangle square, corner pixel included.
    EXPECT_EQ(alphaAfter([&] { panel->drawRect(all, fill, 0); }, points), (std::vector<int>{255, 255, 255, 255}));
    // With radius 20, the corner arc is centred at (20, 20). The centre of pixel (4, 4) lies about
    // 21.9 from it, so it is left clear along with (0, 0).
    EXPECT_EQ(alphaAfter([&] { panel->drawRect(all, fill, 20); }, points), (std::vector<int>{0, 0, 255, 255}));
    // a radius beyond half the shorter side rounds the short sides into half circles
    EXPECT_EQ(alphaAfter([&] { panel->drawRect(all, fill, 500); }, {{2, 30}, {50, 1}, {5, 5}}), (std::vector<int>{255, 255, 0}));

    // the panel: fill at 0.8 everywhere, the frame line one point wide at x 10 and x 89 at full opacity
    panel->setFrame(all);
    // The fill at 0.8 opacity gives alpha 204, which is 0.8 × 255. Columns 10 and 89 are the frame
    // at 255, and the columns just beside them return to the fill, so the line is one pixel wide
    // at 1x.
    EXPECT_EQ(alphaAfter([&] { panel->drawRect(all); }, {{5, 30}, {10, 30}, {11, 30}, {89, 30}, {90, 30}}),
              (std::vector<int>{204, 255, 204, 255, 204}));
}

// Shown in the application's window (which starts below the status bar), the panel and its modal
// background cover that window exactly: nothing hangs below its bottom edge.
TEST_F(XinghePanelTest, CoversTheApplicationWindowExactly) {
    auto window = std::make_shared<UIWindow>();
    // The application frame starts below the status bar, so this window's origin is not at the
    // screen's origin.
    window->initWithFrame(UIScreen::mainScreen()->applicationFrame());
    window->makeKeyAndVisible();
    ASSERT_NE(window->frame().origin.y, 0);   // the case that matters: a window not at the screen's origin
    auto panel = std::make_shared<XingheWeiboAuthorizeView>();
    panel->initWithAuthParams({{"redirect_uri", "http://127.0.0.1/cb"}}, {});
    panel->show();
    ASSERT_TRUE(panel->superview());
    // The modal background must equal the window's bounds rather than its frame, so it is not
    // shifted down by the window's offset.
    EXPECT_EQ(panel->superview()->frame(), window->bounds());
    EXPECT_EQ(panel->bounds().size, window->bounds().size);
    // The panel is centred in the window's own coordinates.
    EXPECT_EQ(panel->center(), CGPointMake(window->bounds().size.width / 2, window->bounds().size.height / 2));
    panel->hide();
    window->setHidden(true);
}

}  // namespace
