// Synchronous requests made on a thread of their own: everything that acts on the transfer (a
// confirmed redirect, a cancel from another thread) runs on that thread, in the request's mode.
// Also the requests made from another one (HEAD sub-requests and copies), the sockets left after
// failures, an exception raised while a request is set up, and the main thread's reports while
// another thread holds the request's transfer lock.
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "HXHTTPRequest/HXCacheDelegate.h"
#include "tests/HXHTTPRequest/RequestTestSupport.h"

using testhttp::Response;

namespace {

// Runs startSynchronous on a worker thread; the main run loop is pumped meanwhile (the delegate
// is called there). Answers whether the call returned in time; a worker that hangs is left behind.
// The worker's id goes to *workerId when asked.
bool runOnWorker(const std::shared_ptr<HXHTTPRequest>& r, double seconds, const std::function<void()>& whileRunning = {},
                 std::thread::id* workerId = nullptr) {
    auto returned = std::make_shared<std::atomic<bool>>(false);
    std::thread worker([r, returned] {
        r->startSynchronous();
        *returned = true;
    });
    if (workerId) *workerId = worker.get_id();
    if (whileRunning) whileRunning();
    bool ok = pumpUntil([&] { return returned->load(); }, seconds);
    if (ok) worker.join();
    else worker.detach();
    RunLoop::main().runUntilIdle();
    return ok;
}

TEST_F(RequestTest, SynchronousRequestOnAWorkerFollowsAConfirmedRedirect) {
    server.route("/from", Response::redirect(302, "/to"));
    server.route("/to", Response::text(200, "confirmed"));
    delegate->answerWillRedirect = true;
    auto r = make("/from");
    ASSERT_TRUE(runOnWorker(r, 8)) << "the redirect must be performed where the request runs";
    EXPECT_EQ(r->responseString(), std::optional<std::string>("confirmed"));
    EXPECT_EQ(delegate->finished, 1);
}

TEST_F(RequestTest, SynchronousRequestOnAWorkerCancelledFromTheMainThread) {
    Response silent;
    silent.neverAnswer = true;
    server.route("/silent", silent);
    auto r = make("/silent");
    r->setTimeOutSeconds(30);
    ASSERT_TRUE(runOnWorker(r, 8, [&] {
        ASSERT_TRUE(server.waitForRequests(1, 5));
        r->cancel();
    }));
    ASSERT_TRUE(r->error());
    EXPECT_EQ(r->error()->code(), HXRequestCancelledErrorType);
    EXPECT_EQ(delegate->failed, 1);
    EXPECT_EQ(delegate->finished, 0);
    EXPECT_TRUE(pumpUntil([&] { return server.openConnectionCount() == 0; }, 3)) << "the socket is closed";
}

// Notes the thread that marks the request cancelled: the one that ends its transfer.
struct CancelWatchingRequest : HXHTTPRequest {
    std::mutex m;
    std::optional<std::thread::id> cancelledOn;
    void willChangeValueForKey(const std::string& key) override {
        if (key == "isCancelled") {
            std::lock_guard l(m);
            cancelledOn = std::this_thread::get_id();
        }
        HXHTTPRequest::willChangeValueForKey(key);
    }
};

// A cancel sent before a synchronous start waits on the network thread; by the time that thread
// gets to it the worker is running the request's stream, which only the worker may close.
TEST_F(RequestTest, CancelQueuedBeforeASynchronousStartRunsOnTheWorker) {
    Response silent;
    silent.neverAnswer = true;
    server.route("/silent", silent);
    auto r = std::make_shared<CancelWatchingRequest>();
    r->initWithURL(NSURL::URLWithString(server.url("/silent")));
    r->setDelegate(delegate);
    r->setTimeOutSeconds(30);

    auto release = std::make_shared<std::promise<void>>();
    auto released = release->get_future().share();
    HXHTTPRequest::threadForRequest(r)->perform([released] { released.wait(); }, false);
    r->cancel();   // no request loop yet: queued behind the blocked network thread

    std::thread::id workerId;
    bool returned = runOnWorker(r, 8, [&] {
        EXPECT_TRUE(server.waitForRequests(1, 5)) << "the worker's stream is running";
        release->set_value();
    }, &workerId);
    ASSERT_TRUE(returned);
    ASSERT_TRUE(r->error());
    EXPECT_EQ(r->error()->code(), HXRequestCancelledErrorType);
    std::lock_guard l(r->m);
    EXPECT_EQ(r->cancelledOn, std::optional(workerId)) << "the cancel ran off the request's thread";
}

// A delegate that is asked about redirects and keeps the request waiting.
struct UndecidedDelegate : RecordingDelegate {
    void request_willRedirectToURL(const std::shared_ptr<HXHTTPRequest>&, const std::shared_ptr<NSURL>&) override {
        note("undecided");
    }
};

TEST_F(RequestTest, RequestWaitingForARedirectConfirmationCanEnd) {
    server.route("/from", Response::redirect(302, "/to"));
    server.route("/to", Response::text(200, "never"));
    // Cancelled while waiting: one code-4 failure, and the queue gets its slot back.
    auto undecided = std::make_shared<UndecidedDelegate>();
    undecided->answerWillRedirect = true;
    delegate = undecided;
    auto r = make("/from");
    r->startAsynchronous();
    ASSERT_TRUE(pumpUntil([&] { return !undecided->calls.empty() && undecided->calls.back() == "undecided"; }, 5));
    r->cancel();
    ASSERT_TRUE(pumpUntil([&] { return r->isFinished(); }, 5));
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(undecided->failed, 1);
    EXPECT_EQ(r->error()->code(), HXRequestCancelledErrorType);
    // A synchronous caller is not kept waiting beyond the timeout.
    auto waiting = std::make_shared<UndecidedDelegate>();
    waiting->answerWillRedirect = true;
    delegate = waiting;
    auto s = make("/from");
    s->setTimeOutSeconds(0.5);
    ASSERT_TRUE(runOnWorker(s, 5));
    ASSERT_TRUE(s->error());
    EXPECT_EQ(s->error()->code(), HXRequestTimedOutErrorType);
    EXPECT_EQ(server.requestCount(), 2u) << "the redirect target was never asked for";
}

}  // namespace

namespace {

TEST_F(RequestTest, HEADSubRequestReportsThroughItsMainRequest) {
    server.route("/file", Response::text(200, std::string(1234, 'x')));
    auto main = make("/file");
    main->addRequestHeader("X-From-Main", "yes");
    auto head = main->HEADRequest();
    EXPECT_EQ(head->requestMethod(), "HEAD");
    head->startSynchronous();
    EXPECT_FALSE(head->error());
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].method, "HEAD");
    EXPECT_TRUE(server.requests()[0].hasHeader("X-From-Main"));
    EXPECT_EQ(main->contentLength(), 1234u) << "the size goes to the main request";
    RunLoop::main().runUntilIdle();
    EXPECT_TRUE(delegate->calls.empty()) << "the sub-request reports nothing of its own";

    // Its failure is the main request's.
    testhttp::TestHTTPServer gone;
    ASSERT_TRUE(gone.start());
    std::string url = gone.url("/");
    gone.stop();
    auto failing = HXHTTPRequest::requestWithURL(NSURL::URLWithString(url));
    failing->setDelegate(delegate);
    failing->HEADRequest()->startSynchronous();
    RunLoop::main().runUntilIdle();
    ASSERT_TRUE(failing->error());
    EXPECT_EQ(failing->error()->code(), HXConnectionFailureErrorType);
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"failed"}));
}

TEST_F(RequestTest, CopyKeepsTheSettingsButNotTheCallbacks) {
    server.route("/echo", [](const testhttp::RecordedRequest& r) {
        return Response::text(200, r.method + ":" + r.body + ":" + (r.hasHeader("X-Kept") ? "kept" : "lost"));
    });
    auto original = make("/echo");
    original->appendPostData(Bytes{'h', 'i'});
    original->addRequestHeader("X-Kept", "1");
    original->setTimeOutSeconds(7);
    original->setTag(3);
    int blockCalls = 0;
    original->setCompletionBlock([&] { ++blockCalls; });
    auto copy = original->copy();
    EXPECT_EQ(copy->timeOutSeconds(), 7);
    EXPECT_EQ(copy->tag(), 3);
    runAsync(copy);
    EXPECT_EQ(copy->responseString(), std::optional<std::string>("POST:hi:kept"));
    EXPECT_EQ(delegate->finished, 1) << "the delegate is shared";
    EXPECT_EQ(blockCalls, 0) << "blocks are not";
}

// What a block holds is released on the main thread, even when a request dies on another thread.
TEST(RequestBlocksTest, ReleasedOnTheMainThreadWhenTheRequestIsDestroyed) {
    struct Held {
        Held(std::atomic<int>& main, std::atomic<int>& other) : onMain(main), elsewhere(other) {}
        std::atomic<int>& onMain;
        std::atomic<int>& elsewhere;
        ~Held() { ++(NSThread::isMainThread() ? onMain : elsewhere); }
    };
    std::atomic<int> onMain{0}, elsewhere{0};
    auto r = HXHTTPRequest::requestWithURL(NSURL::URLWithString("http://127.0.0.1/"));
    auto held = std::make_shared<Held>(onMain, elsewhere);
    r->setCompletionBlock([held] {});
    r->setDataReceivedBlock([held](const Bytes&) {});
    held.reset();
    std::thread([r = std::move(r)]() mutable { r.reset(); }).join();
    EXPECT_EQ(elsewhere, 0);
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(onMain, 1);
}

}  // namespace

namespace {

// Every way a request can fail closes its connection once the request is gone (the server sees
// each client leave).
TEST_F(RequestTest, FailedRequestsLeaveNoSocketOpen) {
    Response silent;
    silent.neverAnswer = true;
    server.route("/silent", silent);
    Response reset = Response::text(200, std::string(100000, 'r'));
    reset.resetAfterBodyBytes = 1000;
    server.route("/reset", reset);
    Response corrupt = Response::gzipped(std::string(5000, 'z'));
    corrupt.body[corrupt.body.size() / 2] ^= 0x55;
    server.route("/corrupt", corrupt);
    enum class How { Cancel, Timeout, Plain };
    struct Case {
        std::string path;
        How how;
        long code;
    } cases[] = {{"/silent", How::Cancel, HXRequestCancelledErrorType},
                 {"/silent", How::Timeout, HXRequestTimedOutErrorType},
                 {"/reset", How::Plain, HXConnectionFailureErrorType},
                 {"/corrupt", How::Plain, 11}};
    for (auto& c : cases) {
        delegate = std::make_shared<RecordingDelegate>();
        auto r = make(c.path);
        if (c.how == How::Timeout) r->setTimeOutSeconds(0.5);
        std::size_t before = server.requestCount();
        r->startAsynchronous();
        if (c.how == How::Cancel) {
            ASSERT_TRUE(server.waitForRequests(before + 1, 5));
            r->clearDelegatesAndCancel();
            ASSERT_TRUE(pumpUntil([&] { return r->isFinished(); }, 5));
        } else {
            ASSERT_TRUE(pumpUntil([&] { return delegate->done(); }, 10)) << c.path;
        }
        ASSERT_TRUE(r->error()) << c.path;
        EXPECT_EQ(r->error()->code(), c.code) << c.path;
        r.reset();
        EXPECT_TRUE(pumpUntil([&] { return server.openConnectionCount() == 0; }, 3)) << c.path;
    }
}

}  // namespace


namespace {

// A download cache that raises an exception as soon as a request consults it.
struct RaisingCache : EmptyCache {
    int defaultCachePolicy() const override { NSException::raise("CacheBroken", "the cache index is unreadable"); }
};

TEST_F(RequestTest, ExceptionWhileSettingUpBecomesCode10) {
    server.route("/", Response::text(200, "unused"));
    auto cache = std::make_shared<RaisingCache>();
    auto r = HXHTTPRequest::requestWithURL(NSURL::URLWithString(server.url("/")), cache);
    r->setDelegate(delegate);
    runAsync(r, 5);
    ASSERT_TRUE(r->error());
    EXPECT_EQ(r->error()->code(), HXUnhandledExceptionError);
    EXPECT_EQ(r->error()->localizedDescription(), "CacheBroken");
    EXPECT_EQ(r->error()->userInfo()["NSLocalizedFailureReason"].stringValue(), "the cache index is unreadable");
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"failed"}));
    EXPECT_TRUE(r->isFinished());
}

}  // namespace

// A request counts as in flight from startAsynchronous until its end has been reported on the
// main thread: finished on the network thread is not enough.
TEST_F(RequestTest, InFlightCountLastsUntilTheEndIsDeliveredOnTheMainThread) {
    Response slow = Response::text(200, "ok");
    slow.headerDelay = 0.1;
    server.route("/slow", slow);
    Response silent;
    silent.neverAnswer = true;
    server.route("/silent", silent);
    struct Case { const char* path; bool cancel; bool finishes; };
    for (const Case& c : {Case{"/slow", false, true}, Case{"/silent", true, false}}) {
        SCOPED_TRACE(c.path);
        delegate = std::make_shared<RecordingDelegate>();
        auto r = make(c.path);
        int countInsideTheEnd = -1;
        auto note = [&] { countInsideTheEnd = HXHTTPRequest::inFlightCount(); };
        r->setCompletionBlock(note);
        r->setFailedBlock(note);
        EXPECT_EQ(HXHTTPRequest::inFlightCount(), 0);
        r->startAsynchronous();
        EXPECT_EQ(HXHTTPRequest::inFlightCount(), 1);
        if (c.cancel) {
            ASSERT_TRUE(server.waitForRequests(1, 5));
            r->cancel();
        }
        ASSERT_TRUE(waitOffMain([&] { return r->isFinished(); }, 5));
        EXPECT_EQ(HXHTTPRequest::inFlightCount(), 1);   // the end waits on the main run loop
        RunLoop::main().runUntilIdle();
        EXPECT_EQ(delegate->finished, c.finishes ? 1 : 0);
        EXPECT_EQ(countInsideTheEnd, 1);
        EXPECT_EQ(HXHTTPRequest::inFlightCount(), 0);
        server.clearLog();
    }
}

// The reports on the main thread read the request's delegates and blocks without the lock of its
// transfer steps: a report is not held up while that lock is taken elsewhere (by the network
// thread handling the next event of the same request, in the application).
TEST_F(RequestTest, MainThreadReportsDoNotWaitForTheTransferLock) {
    server.route("/ok", Response::text(200, "ok"));
    Response silent;
    silent.neverAnswer = true;
    server.route("/silent", silent);
    struct Case { const char* path; bool cancel; std::vector<std::string> calls; };
    for (const Case& c : {Case{"/ok", false, {"started", "headers", "finished"}},
                          Case{"/silent", true, {"failed"}}}) {   // failed before its start was reported
        SCOPED_TRACE(c.path);
        delegate = std::make_shared<RecordingDelegate>();
        auto r = make(c.path);
        r->setDownloadProgressDelegate(delegate);
        std::atomic<bool> ended{false};
        bool bytesReported = false, finishedWhenReported = false;
        HXHTTPRequest* request = r.get();   // not held by its own blocks
        auto end = [&, request] {
            finishedWhenReported = request->isFinished();
            ended = true;
        };
        r->setBytesReceivedBlock([&](unsigned long long, unsigned long long) { bytesReported = true; });
        r->setCompletionBlock(end);
        r->setFailedBlock(end);
        r->startAsynchronous();
        if (c.cancel) {
            ASSERT_TRUE(server.waitForRequests(1, 5));
            r->cancel();
        }
        // Every report is queued on the main run loop once the request is finished.
        ASSERT_TRUE(waitOffMain([&] { return r->isFinished(); }, 5));
        std::atomic<bool> held{false}, gaveUp{false};
        std::thread holder([&] {
            std::lock_guard<std::recursive_mutex> lock(r->cancelledLock());
            held = true;
            gaveUp = !waitOffMain([&] { return ended.load(); }, 5);
        });
        ASSERT_TRUE(waitOffMain([&] { return held.load(); }, 5));
        RunLoop::main().runUntilIdle();
        holder.join();
        EXPECT_FALSE(gaveUp) << "a report waited for the transfer lock";
        EXPECT_TRUE(ended);
        EXPECT_TRUE(finishedWhenReported);
        EXPECT_EQ(delegate->calls, c.calls);
        if (!c.cancel) {
            EXPECT_TRUE(bytesReported);
            EXPECT_FALSE(delegate->progress.empty());
        }
        RunLoop::main().runUntilIdle();
        server.clearLog();
    }
}
