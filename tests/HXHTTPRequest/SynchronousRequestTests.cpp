// Synchronous requests made on a thread of their own: everything that acts on the transfer (a
// confirmed redirect, a cancel from another thread) runs on that thread, in the request's mode.
#include <memory>
#include <thread>

#include "tests/HXHTTPRequest/RequestTestSupport.h"

using testhttp::Response;

namespace {

// Runs startSynchronous on a worker thread; the main run loop is pumped meanwhile (the delegate
// is called there). Answers whether the call returned in time; a worker that hangs is left behind.
bool runOnWorker(const std::shared_ptr<HXHTTPRequest>& r, double seconds, const std::function<void()>& whileRunning = {}) {
    auto returned = std::make_shared<std::atomic<bool>>(false);
    std::thread worker([r, returned] {
        r->startSynchronous();
        *returned = true;
    });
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
