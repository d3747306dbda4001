#include "tests/HXHTTPRequest/RequestTestSupport.h"

using testhttp::RecordedRequest;
using testhttp::Response;

namespace {

// Seconds on the clock the requests measure their timeouts with (the wall clock, which the
// system may slew: a steady clock can disagree with it by several percent).
double seconds(double since) { return Clock::now() - since; }

TEST_F(RequestTest, NewRequestDefaults) {
    auto r = make("/");
    EXPECT_EQ(r->requestMethod(), "GET");
    EXPECT_EQ(r->timeOutSeconds(), HXHTTPRequest::defaultTimeOutSeconds());
    EXPECT_TRUE(r->shouldAttemptPersistentConnection());
    EXPECT_EQ(r->persistentConnectionTimeoutSeconds(), 60.0);
    EXPECT_TRUE(r->shouldRedirect());
    EXPECT_TRUE(r->allowCompressedResponse());
    EXPECT_EQ(r->defaultResponseEncoding(), NSISOLatin1StringEncoding);
    EXPECT_TRUE(r->userInfo().isNull());
}

TEST_F(RequestTest, PostLikeTheJSONClientReportsOnTheMainThread) {
    server.route("/rpc", [](const RecordedRequest& req) { return Response::text(200, "{\"got\":" + req.body + "}"); });
    auto r = make("/rpc");
    r->setTimeOutSeconds(30);
    r->setRequestMethod("POST");
    r->setResponseEncoding(NSUTF8StringEncoding);
    r->appendPostData(bytes("[1]"));
    runAsync(r);
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"started", "headers", "finished"}));
    EXPECT_FALSE(delegate->wrongThread);
    EXPECT_EQ(text(r->responseData()), "{\"got\":[1]}");
    EXPECT_EQ(r->responseStatusCode(), 200);
    auto sent = server.requests().at(0);
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.header("Content-Length"), "3");
    EXPECT_EQ(sent.header("Accept-Encoding"), "gzip");
    EXPECT_FALSE(r->shouldAttemptPersistentConnection());
    EXPECT_TRUE(r->isFinished());
}

TEST_F(RequestTest, BodyAndMethodRules) {
    server.setHandler([](const RecordedRequest& req) { return Response::text(200, req.method + ":" + req.body); });
    // A POST with no body stays a POST and sends no Content-Length.
    auto empty = make("/a");
    empty->setRequestMethod("POST");
    empty->startSynchronous();
    EXPECT_EQ(*empty->responseString(), "POST:");
    EXPECT_FALSE(server.requests().back().hasHeader("Content-Length"));
    // A GET with a body goes as a POST.
    auto withBody = make("/b");
    withBody->appendPostData(bytes("xyz"));
    withBody->startSynchronous();
    EXPECT_EQ(*withBody->responseString(), "POST:xyz");
    // Empty bytes change nothing; setting GET on a request without body keeps reuse on.
    auto get = make("/c");
    get->appendPostData(Bytes());
    get->setRequestMethod("GET");
    EXPECT_TRUE(get->shouldAttemptPersistentConnection());
    get->appendPostData(bytes("1"));
    get->setRequestMethod("GET");
    EXPECT_FALSE(get->shouldAttemptPersistentConnection());
}

TEST_F(RequestTest, BadURLFailsWithCode5) {
    for (auto url : {std::shared_ptr<NSURL>(), NSURL::URLWithString("ftp://127.0.0.1/file")}) {
        auto r = HXHTTPRequest::requestWithURL(url);
        r->startSynchronous();
        ASSERT_TRUE(r->error());
        EXPECT_EQ(r->error()->code(), HXUnableToCreateRequestErrorType);
        EXPECT_EQ(r->error()->localizedDescription(), "Unable to create request (bad url?)");
    }
}

TEST_F(RequestTest, HeaderInjectionIsRefused) {
    server.route("/", Response::text(200, "ok"));
    auto r = make("/");
    r->addRequestHeader("X-Evil", "1\r\nX-Injected: yes");
    r->startSynchronous();
    ASSERT_TRUE(r->error());
    EXPECT_EQ(server.requestCount(), 0u);
}

// Timeouts count on the clock: on a test clock that stands still, a request that hears nothing
// times out only once the clock is moved past its limit, however long the machine takes.
TEST_F(RequestTest, TimeoutRules) {
    Response silent;
    silent.neverAnswer = true;
    server.route("/silent", silent);
    struct Case {
        const char* name;
        std::string body;
        double quiet, late;   // clock moves: nothing may happen at `quiet`, the timeout at `late`
    };
    const Case cases[] = {
        // Without a body the request times out at the timeout.
        {"GET", "", 1.9, 2.1},
        // A POST whose first buffer did not go out further is given 1.5 times the timeout.
        {"POST", "body", 2.9, 3.1},
    };
    // Serves the main run loop, whose calls a test clock's loop would not wake for, until `done`.
    auto serve = [](const std::function<bool()>& done, std::chrono::steady_clock::time_point until) {
        while (!done() && std::chrono::steady_clock::now() < until) {
            RunLoop::main().runUntilIdle();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return done();
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        delegate = std::make_shared<RecordingDelegate>();
        auto r = make("/silent");
        r->setTimeOutSeconds(2.0);
        if (!c.body.empty()) r->appendPostData(bytes(c.body));
        if (!c.body.empty()) r->setUploadProgressDelegate(delegate);
        std::size_t asked = server.requestCount();
        Clock::useTestClock(Clock::now());
        r->startAsynchronous();
        bool heard = serve([&] { return server.requestCount() > asked; }, testsupport::waitDeadline(2));
        if (heard && !c.body.empty()) {
            // The body counts as activity once the request's next status check sees it sent: the
            // timeout counts from that check.
            Clock::advance(0.25);
            heard = serve([&] { return !delegate->progress.empty() && delegate->progress.back() == 1.0f; },
                          testsupport::waitDeadline(1));
        }
        if (heard) {
            Clock::advance(c.quiet);
            serve([&] { return delegate->done(); }, testsupport::after(0.3));   // nothing may end it
            EXPECT_FALSE(delegate->done());
            Clock::advance(c.late - c.quiet);
            EXPECT_TRUE(serve([&] { return delegate->done(); }, testsupport::waitDeadline(1)));
        }
        Clock::useRealClock();
        ASSERT_TRUE(heard);
        ASSERT_TRUE(r->error());
        EXPECT_EQ(r->error()->code(), HXRequestTimedOutErrorType);
        EXPECT_EQ(r->error()->localizedDescription(), "The request timed out");
    }
    // A timeout of 0 never fires.
    Response slow = Response::text(200, "late");
    slow.headerDelay = 0.8;
    server.route("/slow", slow);
    delegate = std::make_shared<RecordingDelegate>();
    auto patient = make("/slow");
    patient->setTimeOutSeconds(0);
    runAsync(patient);
    EXPECT_EQ(delegate->finished, 1);
    EXPECT_EQ(*patient->responseString(), "late");
}

// A reply that keeps trickling never looks idle; the overall deadline still ends it, and a
// retry allowance does not extend it. The idle timeout is longer than the whole body takes, so
// only the deadline can time the request out, and it does so with the body half read.
TEST_F(RequestTest, OverallDeadlineEndsATricklingReply) {
    Response trickle = Response::text(200, std::string(200, 't'));
    trickle.pieces = {1};
    trickle.pieceDelay = 0.1;   // 20 s for the whole body
    server.route("/trickle", trickle);
    auto r = make("/trickle");
    r->setTimeOutSeconds(600);
    r->setNumberOfTimesToRetryOnTimeout(2);
    r->setOverallTimeOutSeconds(1.5);
    double t0 = Clock::now();
    runAsync(r, 2);
    double elapsed = seconds(t0);
    ASSERT_TRUE(r->error());
    EXPECT_EQ(r->error()->code(), HXRequestTimedOutErrorType);
    EXPECT_EQ(delegate->failed, 1);
    EXPECT_GT(r->totalBytesRead(), 0u);
    EXPECT_LT(r->totalBytesRead(), 200u);
    EXPECT_EQ(r->retryCount(), 0);
    EXPECT_GE(elapsed, 1.5);
}

// Throttling that ran out of its allowance leaves a wake-up time behind; once throttling is
// off, a new request reads at once, even on a clock that has not reached that time.
TEST_F(RequestTest, AWakeUpTimeLeftByThrottlingTurnedOffHoldsNoRequestBack) {
    server.route("/x", Response::text(200, "x"));
    HXHTTPRequest::setMaxBandwidthPerSecond(4000);
    HXHTTPRequest::recordBandwidthUsage();
    HXHTTPRequest::incrementBandwidthUsedInLastSecond(5000);
    EXPECT_EQ(HXHTTPRequest::maxUploadReadLength(), 0u);   // nothing allowed: a wake-up time is set
    HXHTTPRequest::setMaxBandwidthPerSecond(0);
    Clock::useTestClock(1000000);   // stands still, long before that time
    auto r = make("/x");
    r->startAsynchronous();
    bool done = pumpUntil([&] { return delegate->done(); }, 10);
    RunLoop::main().runUntilIdle();
    Clock::useRealClock();
    HXHTTPRequest::recordBandwidthUsage();   // the next window starts empty
    ASSERT_TRUE(done);
    EXPECT_EQ(delegate->finished, 1);
    EXPECT_EQ(text(r->responseData()), "x");
}

TEST_F(RequestTest, TimeoutRetryUsesAFreshConnection) {
    std::atomic<int> calls{0};
    server.route("/flaky", [&](const RecordedRequest&) {
        Response r = Response::text(200, "second time");
        if (calls++ == 0) r.neverAnswer = true;
        return r;
    });
    auto r = make("/flaky");
    r->setTimeOutSeconds(0.5);
    r->setNumberOfTimesToRetryOnTimeout(1);
    runAsync(r);
    EXPECT_EQ(delegate->finished, 1);
    EXPECT_EQ(*r->responseString(), "second time");
    EXPECT_EQ(r->retryCount(), 1);
    EXPECT_EQ(server.connectionCount(), 2);
    // The timed-out attempt's socket was closed and its record dropped.
    EXPECT_TRUE(pumpUntil([&] { return server.openConnectionCount() <= 1; }, 3));
    for (auto& record : HXHTTPRequest::persistentConnectionRecords())
        EXPECT_NE(record.get("id")->intValue(), 0) << "records stay well formed";
}

TEST_F(RequestTest, CancelReportsOnceAndNothingAfter) {
    Response silent;
    silent.neverAnswer = true;
    server.route("/silent", silent);
    auto r = make("/silent");
    r->startAsynchronous();
    ASSERT_TRUE(server.waitForRequests(1, 5));
    r->cancel();
    ASSERT_TRUE(pumpUntil([&] { return delegate->done(); }, 5));
    r->cancel();
    settleFor(0.3);
    EXPECT_EQ(delegate->failed, 1);
    EXPECT_EQ(delegate->finished, 0);
    EXPECT_EQ(r->error()->code(), HXRequestCancelledErrorType);
    EXPECT_EQ(r->error()->localizedDescription(), "The request was cancelled");
    EXPECT_TRUE(r->isCancelled());
    // Cancelling a complete request does nothing.
    server.route("/ok", Response::text(200, "ok"));
    delegate = std::make_shared<RecordingDelegate>();
    auto done = make("/ok");
    runAsync(done);
    done->cancel();
    settleFor(0.2);
    EXPECT_FALSE(done->error());
    EXPECT_EQ(delegate->calls.back(), "finished");
}

TEST_F(RequestTest, ClearDelegatesAndCancelDropsCallbacksAlreadyQueued) {
    server.route("/ok", Response::text(200, "ok"));
    auto r = make("/ok");
    int blockCalls = 0;
    r->setCompletionBlock([&] { ++blockCalls; });
    r->setBytesReceivedBlock([&](unsigned long long, unsigned long long) { ++blockCalls; });
    r->setDownloadSizeIncrementedBlock([&](long long) { ++blockCalls; });
    r->startAsynchronous();
    // The transfer completes on the network thread while the main thread is busy here: the
    // callbacks wait in the main run loop.
    ASSERT_TRUE(waitOffMain([&] { return r->complete(); }, 5));
    r->clearDelegatesAndCancel();
    settleFor(0.3);
    EXPECT_TRUE(delegate->calls.empty());
    EXPECT_EQ(blockCalls, 0);
}

TEST_F(RequestTest, SharedQueueWidthHolds) {
    Response slow = Response::text(200, "x");
    slow.headerDelay = 0.3;
    server.route("/slow", slow);
    HXHTTPRequest::sharedQueue()->setMaxConcurrentOperationCount(5);
    std::vector<std::shared_ptr<HXHTTPRequest>> requests;
    int done = 0;
    for (int i = 0; i < 12; ++i) {
        auto r = make("/slow");
        r->setCompletionBlock([&] { ++done; });
        requests.push_back(r);
        r->startAsynchronous();
    }
    ASSERT_TRUE(pumpUntil([&] { return done == 12; }, 20));
    EXPECT_EQ(server.maxConcurrentRequests(), 5);
    HXHTTPRequest::sharedQueue()->setMaxConcurrentOperationCount(4);
}

TEST_F(RequestTest, SynchronousRequestOnTheMainThread) {
    server.route("/sync", Response::text(200, "sync body"));
    auto r = make("/sync");
    r->startSynchronous();
    EXPECT_EQ(*r->responseString(), "sync body");
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"started", "headers", "finished"}));
    EXPECT_FALSE(r->inProgress());
}

TEST_F(RequestTest, ConnectionRefusedIsAConnectionFailure) {
    testhttp::TestHTTPServer gone;
    ASSERT_TRUE(gone.start());
    std::string url = gone.url("/");
    gone.stop();
    auto r = HXHTTPRequest::requestWithURL(NSURL::URLWithString(url));
    r->startSynchronous();
    ASSERT_TRUE(r->error());
    EXPECT_EQ(r->error()->code(), HXConnectionFailureErrorType);
    EXPECT_EQ(r->error()->localizedDescription(), "A connection failure occurred");
    ASSERT_TRUE(r->error()->underlyingError());
    EXPECT_EQ(r->error()->underlyingError()->code(), 61);
}

}  // namespace

namespace {

TEST_F(RequestTest, HostNamesAreResolved) {
    server.route("/named", Response::text(200, "by name"));
    auto r = HXHTTPRequest::requestWithURL(
        NSURL::URLWithString("http://localhost:" + std::to_string(server.port()) + "/named"));
    r->setDelegate(delegate);
    runAsync(r);
    EXPECT_EQ(r->responseString(), std::optional<std::string>("by name"));
    auto unknown = HXHTTPRequest::requestWithURL(NSURL::URLWithString("http://no-such-host.invalid/"));
    unknown->startSynchronous();
    ASSERT_TRUE(unknown->error());
    EXPECT_EQ(unknown->error()->code(), HXConnectionFailureErrorType);
}

}  // namespace

namespace {

TEST_F(RequestTest, ProxySetOnTheRequestIsUsed) {
    server.setHandler([](const RecordedRequest& r) { return Response::text(200, "via " + r.target); });
    auto r = HXHTTPRequest::requestWithURL(NSURL::URLWithString("http://portal.invalid/news"));
    r->setDelegate(delegate);
    r->setProxyHost(std::string("127.0.0.1"));
    r->setProxyPort(server.port());
    runAsync(r);
    EXPECT_EQ(r->responseString(), std::optional<std::string>("via http://portal.invalid/news"));
    EXPECT_EQ(r->proxyType(), kCFProxyTypeHTTP);
}

}  // namespace

#include "platform/uikit/UIApplication.h"

namespace {

TEST_F(RequestTest, BackgroundTaskWhileRunningAndItsExpiry) {
    UIDevice::setMultitaskingSupported(true);
    auto app = UIApplication::sharedApplication();
    server.route("/quick", Response::text(200, "done"));
    Response slow = Response::text(200, "late");
    slow.headerDelay = 2;
    server.route("/slow", slow);

    auto quick = make("/quick");
    quick->setShouldContinueWhenAppEntersBackground(true);
    runAsync(quick);
    pumpUntil([&] { return app->activeBackgroundTasks() == 0; }, 2);
    EXPECT_EQ(app->activeBackgroundTasks(), 0u);

    delegate = std::make_shared<RecordingDelegate>();
    auto r = make("/slow");
    r->setShouldContinueWhenAppEntersBackground(true);
    r->startAsynchronous();
    ASSERT_TRUE(pumpUntil([&] { return app->activeBackgroundTasks() == 1; }, 5));
    app->expireBackgroundTasks();
    ASSERT_TRUE(pumpUntil([&] { return delegate->done(); }, 5));
    EXPECT_EQ(r->error()->code(), HXRequestCancelledErrorType);
    EXPECT_EQ(app->activeBackgroundTasks(), 0u);
    UIDevice::setMultitaskingSupported(false);
}

}  // namespace
