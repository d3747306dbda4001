// Server and proxy sign-in of HXHTTPRequest against the local server's authentication routes.
#include "tests/HXHTTPRequest/RequestTestSupport.h"
#include "tools/httpserver/AuthRoutes.h"

namespace authentication_tests {

// Answers the authentication questions with what `answer` does (on the main thread).
struct AskingDelegate : RecordingDelegate {
    std::function<void(const std::shared_ptr<HXHTTPRequest>&)> answer;
    int asked = 0, proxyAsked = 0;
    bool respondsToSelector(const std::string& selector) const override {
        if (selector == kHXSelAuthenticationNeeded || selector == kHXSelProxyAuthenticationNeeded) return bool(answer);
        return RecordingDelegate::respondsToSelector(selector);
    }
    void authenticationNeededForRequest(const std::shared_ptr<HXHTTPRequest>& r) override {
        ++asked;
        answer(r);
    }
    void proxyAuthenticationNeededForRequest(const std::shared_ptr<HXHTTPRequest>& r) override {
        ++proxyAsked;
        answer(r);
    }
};

const std::string kProxiedURL = "http://origin.test/page";

class AuthenticationTest : public RequestTest {
protected:
    void SetUp() override {
        RequestTest::SetUp();
        testhttp::addAuthenticationRoutes(server);
        testhttp::addProxyAuthenticationRoute(server, kProxiedURL);
        asking = std::make_shared<AskingDelegate>();
    }
    void TearDown() override {
        clearStores();
        RequestTest::TearDown();
    }
    static void clearStores() {
        HXHTTPRequest::clearSession();
        std::lock_guard<std::recursive_mutex> l(HXHTTPRequest::sessionCredentialsLock());
        HXHTTPRequest::sessionProxyCredentialsStore().clear();
    }
    std::shared_ptr<HXHTTPRequest> through(const std::string& url) {
        auto r = HXHTTPRequest::requestWithURL(NSURL::URLWithString(url));
        r->setProxyHost(server.host());
        r->setProxyPort(server.port());
        r->setDelegate(delegate);
        return r;
    }
    static long code(const std::shared_ptr<HXHTTPRequest>& r) { return r->error() ? r->error()->code() : 0; }
    static std::string body(const std::shared_ptr<HXHTTPRequest>& r) { return r->responseString().value_or(""); }

    std::shared_ptr<AskingDelegate> asking;
};

// Each route with the credentials a caller sets: what the request ends with and how many
// requests the server saw.
TEST_F(AuthenticationTest, ChallengesEndAsExpected) {
    struct Case {
        std::string path;
        std::optional<std::string> user, password, domain;
        long code;                 // 0: finished with 200
        std::string body;
        std::size_t requests;
    };
    const Case cases[] = {
        {"/auth/basic", "jo", "s3cret", {}, 0, "ok jo", 2},
        {"/auth/basic", "jo", "wrong", {}, HXAuthenticationErrorType, "", 2},
        {"/auth/basic", {}, {}, {}, HXAuthenticationErrorType, "", 1},
        {"/auth/refuse", "jo", "s3cret", {}, HXAuthenticationErrorType, "", 2},
        {"/auth/digest", "jo", "s3cret", {}, 0, "ok jo", 2},
        {"/auth/digest", "jo", "wrong", {}, HXAuthenticationErrorType, "", 2},
        {"/auth/digest-sess", "jo", "s3cret", {}, 0, "ok jo", 2},
        {"/auth/digest-stale", "jo", "s3cret", {}, 0, "ok jo", 3},
        {"/auth/ntlm", "jo", "s3cret", "CORP", 0, "ok CORP\\jo", 3},
        {"/auth/ntlm", "CORP\\jo", "s3cret", {}, 0, "ok CORP\\jo", 3},
        {"/auth/ntlm", "jo", "wrong", "CORP", HXAuthenticationErrorType, "", 3},
        // A scheme that takes no password: failed, not left hanging.
        {"/auth/unknown", "jo", "s3cret", {}, HXAuthenticationErrorType, "", 1},
        // After a redirect the new address's challenge is a new exchange (without the session store).
        {"/auth/digest-moved", "jo", "s3cret", {}, 0, "ok jo", 4},
        // A 401 without any challenge cannot be answered.
        {"/auth/none", "jo", "s3cret", {}, HXInternalErrorWhileApplyingCredentialsType, "", 1},
    };
    server.route("/auth/none", testhttp::Response::text(401, "no challenge"));
    for (auto& c : cases) {
        SCOPED_TRACE(c.path + " " + c.user.value_or("-") + "/" + c.password.value_or("-"));
        clearStores();
        server.clearLog();
        delegate = std::make_shared<RecordingDelegate>();
        auto r = make(c.path);
        r->setUsername(c.user);
        r->setPassword(c.password);
        r->setDomain(c.domain);
        r->setUseSessionPersistence(c.path != "/auth/digest-moved");
        runAsync(r);
        EXPECT_EQ(code(r), c.code);
        if (c.code == HXAuthenticationErrorType) {
            EXPECT_EQ(r->error()->userInfo()[NSLocalizedDescriptionKey].stringValue(), "Authentication needed");
        }
        if (c.code == 0) {
            EXPECT_EQ(body(r), c.body);
        }
        EXPECT_EQ(server.requestCount(), c.requests);
        EXPECT_EQ(delegate->finished + delegate->failed, 1);
    }
}

TEST_F(AuthenticationTest, NTLMStaysOnOneConnection) {
    auto r = make("/auth/ntlm");
    r->setUsername("jo");
    r->setPassword("s3cret");
    r->setDomain("CORP");
    runAsync(r);
    ASSERT_EQ(body(r), "ok CORP\\jo");
    auto log = server.requests();
    ASSERT_EQ(log.size(), 3u);
    for (auto& q : log) EXPECT_EQ(q.connectionId, log.front().connectionId);
    // The synchronous path runs the same exchange.
    clearStores();
    auto s = make("/auth/ntlm");
    s->setUsername("CORP\\jo");
    s->setPassword("s3cret");
    s->startSynchronous();
    EXPECT_EQ(body(s), "ok CORP\\jo");
}

// Credentials accepted once are sent up front by the next request to the same place, and a
// request with a user name but no scheme sends nothing before its challenge.
TEST_F(AuthenticationTest, SessionCredentialsAreReused) {
    // NTLM answers its own challenge with the stored credentials, on one connection.
    const std::tuple<std::string, std::string, std::size_t> cases[] = {
        {"/auth/basic", "ok jo", 1}, {"/auth/digest", "ok jo", 1}, {"/auth/ntlm", "ok CORP\\jo", 3}};
    for (auto& [path, expected, requests] : cases) {
        SCOPED_TRACE(path);
        clearStores();
        server.clearLog();
        auto first = make(path);
        first->setUsername("jo");
        first->setPassword("s3cret");
        first->setDomain("CORP");
        first->startSynchronous();
        ASSERT_EQ(body(first), expected);
        EXPECT_FALSE(server.requests().front().hasHeader("Authorization"));

        server.clearLog();
        auto second = make(path);
        second->startSynchronous();
        EXPECT_EQ(body(second), expected);
        ASSERT_EQ(server.requestCount(), requests);
        EXPECT_EQ(server.requests().front().hasHeader("Authorization"), requests == 1);
    }
    // Refused credentials leave the session store.
    clearStores();
    auto refused = make("/auth/refuse");
    refused->setUsername("jo");
    refused->setPassword("s3cret");
    refused->startSynchronous();
    EXPECT_EQ(code(refused), HXAuthenticationErrorType);
    std::lock_guard<std::recursive_mutex> l(HXHTTPRequest::sessionCredentialsLock());
    EXPECT_TRUE(HXHTTPRequest::sessionCredentialsStore().empty());
}

TEST_F(AuthenticationTest, DelegateSuppliesOrCancels) {
    // Right credentials from the delegate.
    asking->answer = [](const std::shared_ptr<HXHTTPRequest>& r) {
        r->setUsername("jo");
        r->setPassword("s3cret");
        r->retryUsingSuppliedCredentials();
    };
    delegate = asking;
    auto r = make("/auth/digest");
    runAsync(r);
    EXPECT_EQ(body(r), "ok jo");
    EXPECT_EQ(asking->asked, 1);

    // Cancelled from the delegate: "Authentication needed".
    clearStores();
    asking = std::make_shared<AskingDelegate>();
    asking->answer = [](const std::shared_ptr<HXHTTPRequest>& r) { r->cancelAuthentication(); };
    delegate = asking;
    auto c = make("/auth/basic");
    runAsync(c);
    EXPECT_EQ(code(c), HXAuthenticationErrorType);
}

// A server refusing every answer while the delegate keeps supplying credentials stops after three
// attempts instead of looping.
TEST_F(AuthenticationTest, RefusedAnswersStopAfterThreeAttempts) {
    asking->answer = [](const std::shared_ptr<HXHTTPRequest>& r) {
        r->setUsername("jo");
        r->setPassword("s3cret");
        r->retryUsingSuppliedCredentials();
    };
    delegate = asking;
    auto r = make("/auth/refuse");
    runAsync(r, 20);
    EXPECT_EQ(code(r), HXAuthenticationErrorType);
    EXPECT_EQ(server.requestCount(), 4u);
    EXPECT_EQ(r->authenticationRetryCount(), 3);
}

// A request waiting for its delegate's credentials can still be cancelled, and it then ends.
TEST_F(AuthenticationTest, CancelWhileWaitingForCredentialsEndsTheRequest) {
    std::shared_ptr<HXHTTPRequest> waiting;
    asking->answer = [&](const std::shared_ptr<HXHTTPRequest>& r) { waiting = r; };
    delegate = asking;
    auto r = make("/auth/basic");
    r->startAsynchronous();
    ASSERT_TRUE(pumpUntil([&] { return waiting != nullptr; }));
    r->cancel();
    ASSERT_TRUE(pumpUntil([&] { return delegate->done(); }));
    EXPECT_EQ(code(r), HXRequestCancelledErrorType);
    EXPECT_TRUE(pumpUntil([&] { return r->isFinished(); }));
}

TEST_F(AuthenticationTest, ProxyChallengeIsAnsweredAndRemembered) {
    auto r = through(kProxiedURL);
    r->setProxyUsername("jo");
    r->setProxyPassword("s3cret");
    runAsync(r);
    EXPECT_EQ(body(r), "proxied " + kProxiedURL);
    EXPECT_EQ(r->proxyAuthenticationRealm(), "Proxy Realm");
    ASSERT_EQ(server.requestCount(), 2u);
    EXPECT_EQ(server.requests()[1].header("Proxy-Authorization"), "Basic am86czNjcmV0");

    // The next request through the same proxy sends it at once.
    server.clearLog();
    auto next = through(kProxiedURL);
    next->startSynchronous();
    EXPECT_EQ(body(next), "proxied " + kProxiedURL);
    ASSERT_EQ(server.requestCount(), 1u);
    EXPECT_TRUE(server.requests()[0].hasHeader("Proxy-Authorization"));

    // The proxy's delegate question, when nothing is set: answered from the delegate.
    clearStores();
    server.clearLog();
    asking->answer = [](const std::shared_ptr<HXHTTPRequest>& r) {
        r->setProxyUsername("jo");
        r->setProxyPassword("s3cret");
        r->retryUsingSuppliedCredentials();
    };
    delegate = asking;
    auto asked = through(kProxiedURL);
    runAsync(asked);
    EXPECT_EQ(body(asked), "proxied " + kProxiedURL);
    EXPECT_EQ(asking->proxyAsked, 1);
}

// With keychain persistence, accepted credentials are saved for the host, port, scheme and realm
// and answer a later challenge there.
TEST_F(AuthenticationTest, KeychainCredentialsAnswerALaterChallenge) {
    auto first = make("/auth/basic");
    first->setUseKeychainPersistence(true);
    first->setUsername("jo");
    first->setPassword("s3cret");
    first->startSynchronous();
    ASSERT_EQ(body(first), "ok jo");
    auto saved = HXHTTPRequest::savedCredentialsForHost(server.host(), server.port(), "http", std::string("Basic Realm"));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->user(), "jo");

    clearStores();
    auto second = make("/auth/basic");
    second->setUseKeychainPersistence(true);
    second->startSynchronous();
    EXPECT_EQ(body(second), "ok jo");
    // Without keychain persistence the saved credential is not looked at.
    clearStores();
    auto third = make("/auth/basic");
    third->startSynchronous();
    EXPECT_EQ(code(third), HXAuthenticationErrorType);
    HXHTTPRequest::removeCredentialsForHost(server.host(), server.port(), "http", std::string("Basic Realm"));
    EXPECT_FALSE(HXHTTPRequest::savedCredentialsForHost(server.host(), server.port(), "http", std::string("Basic Realm")));
}

}  // namespace authentication_tests
