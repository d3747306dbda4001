// The request queue: counting, forwarding through selectors, progress sums, HEAD requests for
// accurate progress, and cancelling the rest after a failure.
#include "HXHTTPRequest/HXNetworkQueue.h"
#include "tests/HXHTTPRequest/RequestTestSupport.h"
#include "tools/httpserver/LibraryRoutes.h"

namespace {

// Records the selectors the queue performs on it, with the request's path (or "queue").
struct QueueDelegate : HXHTTPRequestDelegate {
    // Each entry is the selector, a space, then the request's URL path; when no request is passed
    // it is "queue" if the argument holds an HXNetworkQueue, otherwise "?".
    std::vector<std::string> calls;
    // Answering yes to every selector makes the queue perform each one it was given, so every
    // done:, failed: and allDone: call is recorded.
    bool respondsToSelector(const std::string&) const override { return true; }
    void performSelector(const std::string& selector, const std::shared_ptr<HXHTTPRequest>& request,
                         const Value& argument) override {
        std::string who = request ? request->url()->path() : (argument.asObject<HXNetworkQueue>() ? "queue" : "?");
        calls.push_back(selector + " " + who);
    }
    int count(const std::string& prefix) const {
        // rfind(prefix, 0) == 0 is a starts-with test. For example, "done: /download" counts for
        // the prefix "done:", while "allDone: queue" does not, because it starts with "a".
        return int(std::count_if(calls.begin(), calls.end(), [&](auto& c) { return c.rfind(prefix, 0) == 0; }));
    }
};

class NetworkQueueTest : public RequestTest {
protected:
    void SetUp() override {
        RequestTest::SetUp();
        testhttp::addDownloadRoutes(server);
        // The three-second header delay keeps the /slow requests running long enough for /fail to
        // fail first and cancel them.
        testhttp::Response slow = testhttp::Response::text(200, "slow");
        slow.headerDelay = 3;
        server.route("/slow", slow);
        queue = HXNetworkQueue::queue();
        queueDelegate = std::make_shared<QueueDelegate>();
        queue->setDelegate(queueDelegate);
        // The selectors are set before any request is added, so no callback can arrive without
        // them.
        queue->setRequestDidFinishSelector("done:");
        queue->setRequestDidFailSelector("failed:");
        queue->setQueueDidFinishSelector("allDone:");
    }
    std::shared_ptr<HXHTTPRequest> request(const std::string& path) {
        return HXHTTPRequest::requestWithURL(NSURL::URLWithString(server.url(path)));
    }
    std::shared_ptr<HXNetworkQueue> queue;
    std::shared_ptr<QueueDelegate> queueDelegate;
};

TEST_F(NetworkQueueTest, RunsNothingUntilGoAndReportsTheLastRequestOnce) {
    queue->addOperation(request("/download?bytes=10"));
    queue->addOperation(request("/download?bytes=20"));
    EXPECT_EQ(queue->requestsCount(), 2);
    // Two queued requests give totals of 2, not the 30 bytes their downloads ask for, so these
    // totals do not yet come from the response sizes.
    EXPECT_EQ(queue->totalBytesToDownload(), 2u);
    EXPECT_EQ(queue->totalBytesToUpload(), 2u);
    // No request reaches the server within 0.3 seconds, because nothing is sent before go().
    settleFor(0.3);
    EXPECT_EQ(server.requestCount(), 0u);

    queue->go();
    ASSERT_TRUE(pumpUntil([&] { return queueDelegate->count("allDone:") > 0; }));
    // Draining the run loop after the first allDone: lets any callback still queued arrive, so the
    // checks below would catch a second allDone: or a late done:.
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(queueDelegate->count("done:"), 2);
    EXPECT_EQ(queueDelegate->calls.back(), "allDone: queue");
    EXPECT_EQ(queueDelegate->count("allDone:"), 1);
    EXPECT_EQ(queue->requestsCount(), 0);

    try {
        // A plain block operation is not a request, so the queue refuses it with an NSException
        // named AttemptToAddInvalidRequest.
        queue->addOperation(std::make_shared<NSBlockOperation>());
        FAIL() << "no exception";
    } catch (const NSException& e) {
        EXPECT_EQ(e.name(), "AttemptToAddInvalidRequest");
    }
}

TEST_F(NetworkQueueTest, AccurateProgressSendsAHEADRequestFirst) {
    queue->setShowAccurateProgress(true);
    queue->addOperation(request("/download?bytes=5000"));
    auto ops = queue->operations();
    // With accurate progress on, adding one request also queues a HEAD request ahead of it, at
    // queue priority 10, yet requestsCount still counts only 1.
    ASSERT_EQ(ops.size(), 2u);
    auto head = std::dynamic_pointer_cast<HXHTTPRequest>(ops[0]);
    ASSERT_TRUE(head);
    EXPECT_EQ(head->requestMethod(), "HEAD");
    EXPECT_EQ(int(head->queuePriority()), 10);
    EXPECT_EQ(queue->requestsCount(), 1);

    queue->go();
    ASSERT_TRUE(pumpUntil([&] { return queueDelegate->count("allDone:") > 0; }));
    RunLoop::main().runUntilIdle();
    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].method, "HEAD");
    EXPECT_EQ(seen[1].method, "GET");
    // Once the HEAD and GET requests have both run, the download total is the real body size of
    // 5000 and all of it has been received.
    EXPECT_EQ(queue->totalBytesToDownload(), 5000u);
    EXPECT_EQ(queue->bytesDownloadedSoFar(), 5000u);
}

TEST_F(NetworkQueueTest, AFailureCancelsTheOthers) {
    queue->addOperation(request("/slow"));
    queue->addOperation(request("/slow"));
    queue->addOperation(request("/fail"));
    queue->go();
    // The failure of /fail cancels both /slow requests while their headers are still delayed, and
    // each cancelled request is also reported through failed:, which brings the count to 3.
    ASSERT_TRUE(pumpUntil([&] { return queueDelegate->count("failed:") == 3; }));
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(queueDelegate->calls.front(), "failed: /fail");
    EXPECT_EQ(queueDelegate->count("done:"), 0);
    // The failure that cancelled the others did not end the queue; the last cancelled one did.
    EXPECT_EQ(queueDelegate->count("allDone:"), 1);
    EXPECT_EQ(queueDelegate->calls.back(), "allDone: queue");
    for (auto& op : queue->operations()) EXPECT_TRUE(op->isCancelled());
}

TEST_F(NetworkQueueTest, ProgressTakenBackAfterAResetDoesNotWrap) {
    auto r = request("/download?bytes=1");
    queue->request_incrementUploadSizeBy(r, 100);
    queue->request_didSendBytes(r, 60);
    queue->cancelAllOperations();
    // After the reset, taking back 60 bytes would go below zero. The sums stay at 0 instead of
    // wrapping the unsigned counters, so a later gain of 10 reads exactly 10.
    queue->request_didSendBytes(r, -60);
    queue->request_didReceiveBytes(r, -5);
    EXPECT_EQ(queue->bytesUploadedSoFar(), 0u);
    EXPECT_EQ(queue->bytesDownloadedSoFar(), 0u);
    queue->request_didSendBytes(r, 10);
    EXPECT_EQ(queue->bytesUploadedSoFar(), 10u);

    // A copy keeps the settings and is suspended, without the requests.
    queue->addOperation(r);
    // The copy is suspended, keeps the selectors and holds none of the queued operations.
    auto copied = queue->copy();
    EXPECT_TRUE(copied->isSuspended());
    EXPECT_EQ(copied->requestDidFinishSelector(), "done:");
    EXPECT_EQ(copied->operationCount(), 0u);
    // Running the queue lets r finish, so the test ends with no request still in flight.
    queue->go();
    ASSERT_TRUE(pumpUntil([&] { return queueDelegate->count("allDone:") > 0; }));
    RunLoop::main().runUntilIdle();
}

}  // namespace
