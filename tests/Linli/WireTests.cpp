// Signed REST calls against the demo portal: the wire format, every kind of answer, and the
// session rules.
#include "LinliFixture.h"

#include "Class/Linli/LOUtility.h"
#include "platform/graphics/UIImage.h"
#include "platform/network/NSHTTPCookie.h"

using namespace linlitest;

namespace {
// Converts bytes to a string so request bodies can be compared as text.
std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }
}  // namespace

TEST(LinliWire, FormAndMultipartBodies) {
    auto form = LORequest::getRequestWithParams({{"method", Value("status.set")}, {"status", Value("a=b c")}}, "POST", {}, "http://x");
    // The pairs keep their given order, and values are percent-encoded with a space written as
    // %20.
    EXPECT_EQ(text(form->generatePostBody()), "method=status.set&status=a%3Db%20c");

    auto image = testImage(2, 2);
    // An object value among the parameters switches the body from form to multipart.
    auto multi = LORequest::getRequestWithParams(
        {{"method", Value("photos.upload")}, {"upload", Value(std::shared_ptr<NSObject>(image))}, {"aid", Value("0")}}, "POST", {},
        "http://x");
    std::string body = text(multi->generatePostBody());
    const std::string& b = kLinliMultipartBoundary;
    // Text parts come first in their given order, written as name = "…" with spaces, and the file
    // part comes last as name="upload";filename=no.jpg with a JPEG type. Its image bytes follow,
    // starting with the PNG signature.
    std::string expectedHead = "--" + b + "\nContent-Disposition: form-data; name = \"method\"\n\nphotos.upload\n--" + b +
                               "\nContent-Disposition: form-data; name = \"aid\"\n\n0\n--" + b +
                               "\nContent-Disposition: form-data; name=\"upload\";filename=no.jpg\nContent-Type:image/jpeg\n\n\x89PNG";
    EXPECT_EQ(body.substr(0, expectedHead.size()), expectedHead);
    // The tail is b.size() + 6 characters: "\n--", the boundary, then "--\n".
    EXPECT_EQ(body.substr(body.size() - b.size() - 6), "\n--" + b + "--\n");
    // Lines in the multipart head end in a bare "\n", with no carriage return.
    EXPECT_EQ(body.substr(0, expectedHead.size()).find('\r'), std::string::npos);

    ValueDictionary q{{"a", Value("1 2")}, {"upload", Value(std::shared_ptr<NSObject>(image))}};
    // The encoded pair is appended to the existing query with '&', and the object value is left
    // out.
    EXPECT_EQ(LORequest::serializeURL("http://h/p?x=1", q), "http://h/p?x=1&a=1%202");
}

class LinliRest : public LinliFixture {};

// signIn already puts "login" among the events, so each case clears the events and the stored
// error before its call.
TEST_F(LinliRest, EveryKindOfAnswerReachesTheDelegateOnce) {
    ASSERT_TRUE(signIn());
    struct Case {
        std::string fault;     // "" for the portal's own answer
        std::string expect;    // the delegate's event
        std::string domain;
        long code;
    };
    // A 200 reply with error_code keeps that code; error_msg alone, a false body or a body that is
    // not JSON gives 10000; an HTML 500 gives 500; a cut connection surfaces under
    // NSURLErrorDomain.
    const Case cases[] = {
        {"", "response", "", 0},
        {"status 200 {\"error_code\":10702,\"error_msg\":\"x\"}", "requestFail", kLinliErrDomain, 10702},
        {"status 200 {\"error_msg\":\"x\"}", "requestFail", kLinliErrDomain, 10000},
        {"status 200 false", "requestFail", kLinliErrDomain, 10000},
        {"html 500", "requestFail", kLinliErrDomain, 500},
        {"notjson", "requestFail", kLinliErrDomain, 10000},
        {"cut 0", "requestFail", NSURLErrorDomain, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        control("clear");
        // "clear" resets the portal so each case starts from its own answer, and times=1 limits
        // the fault to this one call.
        if (!c.fault.empty()) control("fault /restserver.do " + c.fault + " times=1");
        heard_->events.clear();
        heard_->error.reset();
        ASSERT_TRUE(linli_->requestWithParams({{"method", Value("status.set")}, {"status", Value("你好 a=b")}}, heard_));
        ASSERT_TRUE(serveUntil([&] { return !heard_->events.empty(); }));
        // Settling after the first event gives a second delegate call time to arrive, so the
        // equality below proves the delegate was told exactly once.
        settleFor(0.05);
        ASSERT_EQ(heard_->events, std::vector<std::string>{c.expect});
        if (c.expect == "response") {
            // status.set brings back no record, so the response is null or its root is null.
            EXPECT_TRUE(heard_->response == nullptr || heard_->response->rootObject.isNull());
        } else {
            EXPECT_EQ(heard_->error->domain(), c.domain);
            // A code of 0 in the table leaves the code unchecked, as for the cut connection.
            if (c.code) {
                EXPECT_EQ(heard_->error->code(), c.code);
            }
        }
    }
    // The portal recomputed the signature of each call and saw the status as it was typed.
    EXPECT_NE(portal_->recordText("status.set").find("\"status\":\"你好 a=b\""), std::string::npos);
    // The request sets no type of its own: the body goes out as a form, as on the device.
    EXPECT_NE(portal_->recordText("status.set").find("\"Content-Type\":\"application/x-www-form-urlencoded\""), std::string::npos);
}

TEST_F(LinliRest, ASignatureMadeWithTheWrongSecretIsRefused) {
    ASSERT_TRUE(signIn());
    // Replacing the stored secret changes the signature the client computes, and the portal
    // answers with code 104.
    NSUserDefaults::standardUserDefaults()->setObject(Value("not-the-secret"), kLinliSecretKeyKey);
    linli_->requestWithParams({{"method", Value("status.set")}, {"status", Value("x")}}, heard_);
    // The wait is for more than one event because the login from signIn is already in the list.
    ASSERT_TRUE(serveUntil([&] { return heard_->events.size() > 1; }));
    EXPECT_EQ(heard_->events.back(), "requestFail");
    EXPECT_EQ(heard_->error->code(), 104);
}

TEST_F(LinliRest, TypedCallsComeBackAsRecords) {
    ASSERT_TRUE(signIn());
    auto photo = std::make_shared<LOPublishPhotoRequestParam>();
    photo->imageFile = testImage(4, 4);
    photo->caption = "外滩";
    linli_->publishPhoto(photo, heard_);
    ASSERT_TRUE(serveUntil([&] { return heard_->events.size() > 1; }));
    ASSERT_EQ(heard_->events.back(), "response");
    // The reply's root is the photo record: the caption comes back as sent, and albumId is "0"
    // when no album was chosen.
    auto item = heard_->response->rootObject.asObject<LOPublishPhotoResponseItem>();
    ASSERT_TRUE(item);
    EXPECT_EQ(item->caption, std::optional<std::string>("外滩"));
    EXPECT_EQ(item->albumId, std::optional<std::string>("0"));

    linli_->getUsersInfo(std::make_shared<LOUserInfoRequestParam>(), heard_);
    ASSERT_TRUE(serveUntil([&] { return heard_->events.size() > 2; }));
    // User info arrives as an array of user records.
    auto user = heard_->response->rootObject[0].asObject<LOUserResponseItem>();
    ASSERT_TRUE(user);
    EXPECT_EQ(user->name, std::optional<std::string>("邻里小岚"));

    // A parameter object of another method is refused without a call.
    linli_->getAlbums(std::dynamic_pointer_cast<LOAlbumsInfoRequestParam>(std::shared_ptr<LORequestParam>()), heard_);
    settleFor(0.05);
    // The three events are the login and two responses, so the call made with a null parameter
    // added none.
    EXPECT_EQ(heard_->events.size(), 3u);
}

TEST_F(LinliRest, SessionRules) {
    // No session: nothing is sent and nobody is told.
    EXPECT_FALSE(linli_->isSessionValid());
    EXPECT_EQ(linli_->requestWithParams({{"method", Value("status.set")}}, heard_), nullptr);
    // An expiry equal to now is no session; a secret is not needed for a valid one.
    storeSession("SK-1", std::nullopt, 0);
    EXPECT_FALSE(linli_->isSessionValid());
    storeSession("SK-1", std::nullopt, 10);
    EXPECT_TRUE(linli_->isSessionValid());
    // Without a secret nothing can be signed: the call fails without going out.
    EXPECT_EQ(linli_->requestWithParams({{"method", Value("status.set")}}, heard_), nullptr);
    // The delegate hears one failure, and the portal records no /restserver.do request.
    EXPECT_EQ(heard_->events, std::vector<std::string>{"requestFail"});
    EXPECT_EQ(portal_->recordText("/restserver.do"), "");
    // No method: refused before anything else.
    EXPECT_EQ(linli_->requestWithParams({{"status", Value("x")}}, heard_), nullptr);
    // The event count stays at one, so a call without a method tells the delegate nothing.
    EXPECT_EQ(heard_->events.size(), 1u);

    // Sign-in with a valid session shows nothing and tells nobody, but drops the platform's cookies.
    storeSession("SK-1", std::string("S"));
    auto cookie = NSHTTPCookie::cookieWithProperties(
        ValueDictionary{{"Name", Value("sid")}, {"Value", Value("1")}, {"Domain", Value("127.0.0.2")}, {"Path", Value("/")}});
    NSHTTPCookieStorage::sharedHTTPCookieStorage()->setCookie(cookie);
    linli_->authorizationWithPermisson({"status_update"}, heard_);
    EXPECT_EQ(dialogWebView(), nullptr);
    // The graph host's cookies are removed even though no dialog opens.
    EXPECT_TRUE(NSHTTPCookieStorage::sharedHTTPCookieStorage()->cookiesForURL(*NSURL::URLWithString(LinliHosts::graph())).empty());

    linli_->logout(heard_);
    EXPECT_EQ(heard_->events.back(), "logout");
    EXPECT_FALSE(linli_->isSessionValid());
    // Logout clears the stored session key as well as reporting "logout".
    EXPECT_TRUE(NSUserDefaults::standardUserDefaults()->objectForKey(kLinliSessionKeyKey).isNull());
}

TEST_F(LinliRest, TheUserIdIsFetchedOncePerSession) {
    ASSERT_TRUE(signIn());
    // After signIn, the user id is fetched by a separate call and stored in user defaults.
    ASSERT_TRUE(serveUntil([] { return NSUserDefaults::standardUserDefaults()->stringForKey(kLinliSessionUserIdKey).has_value(); }));
    EXPECT_EQ(NSUserDefaults::standardUserDefaults()->stringForKey(kLinliSessionUserIdKey), std::optional<std::string>("428201"));
    // With the id already stored, asking again sends nothing new to the portal.
    linli_->getLoggedInUserId();
    settleFor(0.1);
    std::string calls = portal_->recordText("users.getLoggedInUser");
    // The portal records one line per call, so one newline means one users.getLoggedInUser
    // request.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), '\n'), 1);
    // The delegate heard only the login.
    EXPECT_EQ(heard_->events, std::vector<std::string>{"login"});
}

TEST_F(LinliRest, PasswordGrantOverHttps) {
    // The wrong password is tried first and then the right one, each on a cleared event list.
    for (auto [password, event] : {std::pair<std::string, std::string>{"wrong", "loginFail"}, {"lanyu123", "login"}}) {
        SCOPED_TRACE(password);
        heard_->events.clear();
        auto flow = std::make_shared<LOPasswordFlowRequestParam>();
        flow->userName = "linli@lanyu.example";
        flow->passWord = password;
        linli_->passwordFlowAuthorizationWithParam(flow, heard_);
        // The call writes apiKey into the passed parameter object itself.
        EXPECT_EQ(flow->apiKey, std::optional<std::string>("a118e1dba48f6cab2329983e5e792f5c"));
        ASSERT_TRUE(serveUntil([&] { return !heard_->events.empty(); }));
        EXPECT_EQ(heard_->events, std::vector<std::string>{event});
    }
    EXPECT_TRUE(linli_->isSessionValid());
    // The portal's own record of the token request shows the password masked.
    EXPECT_NE(portal_->recordText("/oauth/token").find("\"password\":\"******\""), std::string::npos);
}
