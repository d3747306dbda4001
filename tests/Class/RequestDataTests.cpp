#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "Class/Request/LogRedaction.h"
#include "Class/Request/RequestData.h"
#include "HXHTTPRequest/HXHTTPRequest.h"
#include "platform/foundation/NSLog.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/UIAlertView.h"
#include "tools/fakeportal/FakePortal.h"
#include "tests/support/Patience.h"

namespace {

using fakeportal::Reply;

struct Heard {
    std::string kind;   // "success" or "failed"
    Value reply;
    std::shared_ptr<RequestData> client;
};

class Listener : public RequestDelegates {
public:
    void requestSuccess(const Value& reply, const std::shared_ptr<RequestData>& client) override {
        heard.push_back({"success", reply, client});
    }
    void requestFailed(const Value& nothing, const std::shared_ptr<RequestData>& client) override {
        heard.push_back({"failed", nothing, client});
    }
    std::vector<Heard> heard;
};

// Serves the main run loop's pending work until `done` or `seconds` of real time; unlike
// runUntil it never waits on the run loop, so it suits the test clock.
bool serveUntilTime(const std::function<bool()>& done, std::chrono::steady_clock::time_point until) {
    while (true) {
        RunLoop::main().runUntilIdle();
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Until `done`, for a step of about `seconds` (the limit is a generous multiple of it).
bool serveUntil(const std::function<bool()>& done, double seconds) {
    return serveUntilTime(done, testsupport::waitDeadline(seconds));
}

// Serves for `seconds`: a window in which something must not happen.
void serveFor(double seconds) { serveUntilTime([] { return false; }, testsupport::after(seconds)); }

struct TestClockScope {
    explicit TestClockScope(double start) { Clock::useTestClock(start); }
    ~TestClockScope() { Clock::useRealClock(); }
};

bool runUntilTime(const std::function<bool()>& done, std::chrono::steady_clock::time_point until) {
    while (!done() && std::chrono::steady_clock::now() < until)
        RunLoop::main().runMode(kDefaultRunLoopMode, Clock::now() + 0.02);
    return done();
}

// Runs the main run loop until `done`, for a step of about `seconds` (the limit is a generous
// multiple of it).
bool runUntil(const std::function<bool()>& done, double seconds = 5) {
    return runUntilTime(done, testsupport::waitDeadline(seconds));
}

// Runs the main run loop for `seconds`: a window in which something must not happen.
void runFor(double seconds) { runUntilTime([] { return false; }, testsupport::after(seconds)); }

class RequestDataTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(portal_.start());
        url_ = portal_.url(PortalHosts::kNewsService);
        listener_ = std::make_shared<Listener>();
        client_ = std::make_shared<RequestData>();
        client_->init();
        client_->setDelegates(listener_);
    }
    // Sends one call and waits until the portal answered it and the main loop had its turn.
    // Large replies get more time: moving 16 MB takes seconds on a busy machine.
    void callAndSettle(const std::string& method, std::size_t expectCalls, double seconds = 5) {
        client_->requestAsynWithUrl(url_, method, Value::array({Value::dictionary({{"area", "浦东"}})}), "1");
        ASSERT_TRUE(portal_.waitForCalls(expectCalls, 5));
        auto request = client_->requests1();
        ASSERT_TRUE(runUntil([&] { return request->isFinished(); }, seconds));
        runFor(0.05);   // the delivery turn
    }

    fakeportal::FakePortal portal_;
    std::string url_;
    std::shared_ptr<Listener> listener_;
    std::shared_ptr<RequestData> client_;
};

TEST_F(RequestDataTest, PostsTheEnvelopeAndDeliversADictionary) {
    portal_.script("getAqi", Reply::result(Value::dictionary({{"aqi", 42}})));
    callAndSettle("getAqi", 1);
    auto call = portal_.calls().at(0);
    EXPECT_EQ(call.request.method, "POST");
    EXPECT_TRUE(call.envelope);
    EXPECT_EQ(call.method, "getAqi");
    EXPECT_TRUE(call.idIsNumber);
    EXPECT_EQ(call.id, Value(1));
    EXPECT_EQ(call.params, Value::array({Value::dictionary({{"area", "浦东"}})}));
    ASSERT_EQ(listener_->heard.size(), 1u);
    EXPECT_EQ(listener_->heard[0].kind, "success");
    EXPECT_EQ(listener_->heard[0].reply["result"]["aqi"].intValue(), 42);
    EXPECT_EQ(listener_->heard[0].client, client_);
    EXPECT_EQ(client_->requests1()->timeOutSeconds(), 30);
}

// The body is read as UTF-8 whatever character set the reply's headers name.
TEST_F(RequestDataTest, RepliesAreReadAsUTF8WhateverTheirCharset) {
    portal_.script("getAqi", Reply::raw("{\"result\":\"浦东\"}", 200, "text/html; charset=ISO-8859-1"));
    callAndSettle("getAqi", 1);
    ASSERT_EQ(listener_->heard.size(), 1u);
    EXPECT_EQ(listener_->heard[0].reply["result"], Value("浦东"));
}

// Every reply that is not a JSON object reaches the caller as a failure of that kind, so that a
// screen showing a load can always end it.
TEST_F(RequestDataTest, RepliesThatAreNotObjectsAreFailures) {
    Reply cut = Reply::raw("{\"result\":{\"record\":[");
    cut.response.header("Content-Length", "400");
    cut.response.close = true;
    const std::pair<const char*, Reply> replies[] = {
        {"array", Reply::json(Value::array({1, 2}))},
        {"null", Reply::raw("null")},
        {"text", Reply::json(Value("ok"))},
        {"malformed", Reply::raw("{\"result\":")},
        {"HTML 500", Reply::raw("<html><body>Internal Server Error</body></html>", 500, "text/html")},
        {"not UTF-8", Reply::raw("{\"result\":\"\xff\xfe\"}")},
        {"empty", Reply::raw("")},
        {"cut", cut},
    };
    std::size_t n = 0;
    for (const auto& [name, reply] : replies) {
        SCOPED_TRACE(name);
        listener_->heard.clear();
        portal_.script("getContentList", reply);
        callAndSettle("getContentList", ++n);
        ASSERT_EQ(listener_->heard.size(), 1u);
        EXPECT_EQ(listener_->heard[0].kind, "failed");
        EXPECT_EQ(listener_->heard[0].client, client_);
        if (std::string(name) != "cut") {
            EXPECT_EQ(listener_->heard[0].reply, Value(kNotADictionaryReply));
        }
    }
}

TEST_F(RequestDataTest, AnErrorStatusWithAnObjectIsASuccess) {
    portal_.script("vote", Reply::json(Value::dictionary({{"error", "boom"}}), 500));
    callAndSettle("vote", 1);
    ASSERT_EQ(listener_->heard.size(), 1u);
    EXPECT_EQ(listener_->heard[0].kind, "success");
    EXPECT_EQ(listener_->heard[0].reply["error"], Value("boom"));
}

TEST_F(RequestDataTest, TransportFailureIsReported) {
    std::string dead = portal_.url(PortalHosts::kNewsService);
    portal_.stop();
    client_->requestAsynWithUrl(dead, "getAqi", Value::array({Value::dictionary({})}), "1");
    ASSERT_TRUE(runUntil([&] { return !listener_->heard.empty(); }));
    EXPECT_EQ(listener_->heard[0].kind, "failed");
    EXPECT_TRUE(listener_->heard[0].reply.isNull());
    EXPECT_EQ(listener_->heard[0].client, client_);
}

// A call ends with the timeout at 30 s of the clock, whether the portal stays silent (a POST
// would otherwise be given 45 s) or trickles a byte at a time and so never looks idle.
TEST_F(RequestDataTest, ACallEndsAtThirtySecondsWhateverThePortalDoes) {
    Reply trickle = Reply::raw(std::string(100000, ' '));
    trickle.response.pieces = {1};
    trickle.response.pieceDelay = 0.01;
    const std::pair<const char*, Reply> replies[] = {{"silent", Reply::silent()}, {"trickling", trickle}};
    std::size_t n = 0;
    for (const auto& [name, reply] : replies) {
        SCOPED_TRACE(name);
        listener_->heard.clear();
        portal_.script("getAqi", reply);
        TestClockScope clock(1000);
        client_->requestAsynWithUrl(url_, "getAqi", Value::array({Value::dictionary({})}), "1");
        ASSERT_TRUE(portal_.waitForCalls(++n, 5));
        auto request = client_->requests1();
        bool trickling = reply.response.pieceDelay > 0;
        for (int second = 0; second < 29; ++second) {
            Clock::advance(1);
            if (!trickling) continue;
            // Bytes keep arriving between the steps of the clock.
            unsigned long long before = request->totalBytesRead();
            ASSERT_TRUE(serveUntil([&] { return request->totalBytesRead() > before; }, 3));
        }
        Clock::advance(0.5);
        serveFor(0.1);
        EXPECT_FALSE(request->error()) << "still running at 29.5 s";
        Clock::advance(1);
        ASSERT_TRUE(serveUntil([&] { return !listener_->heard.empty(); }, 3));
        EXPECT_EQ(listener_->heard[0].kind, "failed");
        ASSERT_TRUE(request->error());
        EXPECT_EQ(request->error()->code(), HXRequestTimedOutErrorType);
    }
}

// A reply larger than 16 MB, as sent or once inflated, fails the call.
TEST_F(RequestDataTest, RepliesBeyondSixteenMegabytesFail) {
    const std::string big = "{\"result\":\"" + std::string(16 << 20, 'x') + "\"}";
    Reply bomb;
    bomb.response = testhttp::Response::gzipped(big, "application/json");
    const std::pair<const char*, Reply> replies[] = {{"as sent", Reply::raw(big)}, {"once inflated", bomb}};
    std::size_t n = 0;
    for (const auto& [name, reply] : replies) {
        SCOPED_TRACE(name);
        listener_->heard.clear();
        portal_.script("getContentList", reply);
        callAndSettle("getContentList", ++n, 60);
        ASSERT_EQ(listener_->heard.size(), 1u);
        EXPECT_EQ(listener_->heard[0].kind, "failed");
        ASSERT_TRUE(client_->requests1()->error());
        EXPECT_EQ(client_->requests1()->error()->code(), HXResponseTooLargeErrorType);
    }
}

TEST_F(RequestDataTest, AnAddressThatIsNotAURLFails) {
    client_->requestAsynWithUrl("http://bad host/x", "getAqi", Value::array({Value::dictionary({})}), "1");
    EXPECT_TRUE(listener_->heard.empty());   // never from inside the call
    ASSERT_TRUE(runUntil([&] { return !listener_->heard.empty(); }));
    EXPECT_EQ(listener_->heard[0].kind, "failed");
    EXPECT_EQ(portal_.calls().size(), 0u);
}

TEST_F(RequestDataTest, TwoQuickCallsBothDeliverWithTheSameClient) {
    portal_.script("first", Reply::result(Value("one")).delayed(0.5));
    portal_.script("second", Reply::result(Value("two")));
    client_->requestAsynWithUrl(url_, "first", Value::array({Value::dictionary({})}), "1");
    client_->requestAsynWithUrl(url_, "second", Value::array({Value::dictionary({})}), "1");
    ASSERT_TRUE(runUntil([&] { return listener_->heard.size() == 2; }));
    EXPECT_EQ(listener_->heard[0].reply["result"], Value("two"));   // in the order they arrive
    EXPECT_EQ(listener_->heard[1].reply["result"], Value("one"));
    EXPECT_EQ(listener_->heard[0].client, client_);
    EXPECT_EQ(listener_->heard[1].client, client_);
}

TEST_F(RequestDataTest, AClientReleasedMidRequestHearsNothing) {
    portal_.script("slow", Reply::result(Value("late")).delayed(0.3));
    client_->requestAsynWithUrl(url_, "slow", Value::array({Value::dictionary({})}), "1");
    client_->requestAsynWithUrl(url_, "slow", Value::array({Value::dictionary({})}), "1");   // replaces the first
    ASSERT_TRUE(portal_.waitForCalls(2, 5));
    std::weak_ptr<RequestData> gone = client_;
    auto held = client_->requests1();
    client_.reset();
    EXPECT_TRUE(gone.expired());
    EXPECT_TRUE(runUntil([&] { return held->isCancelled(); }, 2));   // cancelled on its own thread
    runFor(0.8);
    EXPECT_TRUE(listener_->heard.empty());
}

TEST_F(RequestDataTest, SecretsNeverReachTheLog) {
    std::vector<std::string> lines;
    auto old = setLogSink([&](const std::string& line) { lines.push_back(line); });
    portal_.script("login", Reply::result(Value("ok")));
    // The address carries user information; the parameters carry secrets under several names.
    std::string url = portal_.url(PortalHosts::kBlogService);
    url.insert(url.find("//") + 2, "admin:s3cret-url@");
    client_->requestAsynWithUrl(url, "login",
                                Value::array({Value::dictionary({{"username", "u"},
                                                                 {"password", "s3cret"},
                                                                 {"deviceToken", "s3cret-token"},
                                                                 {"verifyCode", "s3cret-code"},
                                                                 {"nested", Value::dictionary({{"client_secret", "s3cret-c"}})}})}),
                                "1");
    client_->requestAsynWithUrl("http://admin:s3cret-bad@host/ not a url", "login", Value::array({}), "2");
    ASSERT_TRUE(runUntil([&] { return listener_->heard.size() == 2; }));
    setLogSink(old);
    bool sawCall = false, sawAddress = false;
    for (auto& l : lines) {
        EXPECT_EQ(l.find("s3cret"), std::string::npos) << l;
        sawCall |= l.find(" request code: ") == 0 && l.find("\"login\"") != std::string::npos &&
                   l.find("\"username\":\"u\"") != std::string::npos;
        sawAddress |= l.find(portal_.url(PortalHosts::kBlogService)) != std::string::npos;
    }
    EXPECT_TRUE(sawCall);
    EXPECT_TRUE(sawAddress);   // the address is logged, without its user information
    // The portal still receives the password itself.
    EXPECT_EQ(portal_.calls().at(0).params[0]["password"], Value("s3cret"));
}

TEST(LogRedaction, SecretNamesAndAddresses) {
    for (const char* name : {"password", "newPassword", "passwd", "PWD", "oldPwd", "checkcode", "verifyCode",
                             "verify_code", "token", "deviceToken", "access_token", "secret", "client_secret"})
        EXPECT_TRUE(isSecretName(name)) << name;
    for (const char* name : {"username", "area", "nodeId", "pageSize", "method", "id"})
        EXPECT_FALSE(isSecretName(name)) << name;

    const std::pair<const char*, const char*> addresses[] = {
        {"http://u:p@host:8080/a?x=1&token=abc#f", "http://host:8080/a?x=1&token=******#f"},
        {"http://u@host", "http://host"},
        {"http://host/a@b?c=d", "http://host/a@b?c=d"},                  // '@' in the path is no user
        {"http://h/?access%5Ftoken=1&pwd&x=", "http://h/?access%5Ftoken=******&pwd&x="},
        {"http://a:b@c@d/ bad", "http://d/ bad"},                          // not a URL: still hidden
        {"plain text", "plain text"},
    };
    for (const auto& [in, out] : addresses) EXPECT_EQ(redactedURLForLog(in), out) << in;
}

TEST(RequestDataJson, JoinsOneMemberDictionaries) {
    EXPECT_EQ(*RequestData::dataJson({Value::dictionary({{"method", "m"}}), Value::dictionary({{"id", 1}}),
                                      Value::dictionary({{"method", "n"}})}),
              "{\"method\":\"n\",\"id\":1}");
    EXPECT_EQ(RequestData::dataJson({}), std::nullopt);
}

TEST(RequestDataAlerts, NormalAlertHasOneButtonAndTheShortOneGoesAfterASecondAndAHalf) {
    UIAlertView::clearRecordedAlerts();
    RequestData::ShowNormalAlert("已提交");
    ASSERT_EQ(UIAlertView::visibleAlerts().size(), 1u);
    auto normal = UIAlertView::visibleAlerts()[0];
    EXPECT_EQ(normal->title(), "  ");
    EXPECT_EQ(normal->message(), "已提交");
    EXPECT_EQ(normal->numberOfButtons(), 1);
    normal->dismissWithClickedButtonIndex(0, false);

    Clock::useTestClock(1000);
    RequestData::ShowAlert("稍候");
    ASSERT_EQ(UIAlertView::visibleAlerts().size(), 1u);
    auto brief = UIAlertView::visibleAlerts()[0];
    EXPECT_EQ(brief->numberOfButtons(), 0);
    RunLoop::main().advanceAndRun(1.4);
    EXPECT_TRUE(brief->isVisible());
    RunLoop::main().advanceAndRun(0.2);
    EXPECT_FALSE(brief->isVisible());
    Clock::useRealClock();
    UIAlertView::clearRecordedAlerts();
}

}  // namespace
