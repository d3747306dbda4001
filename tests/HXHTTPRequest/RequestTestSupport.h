/*
 * Gives request tests a local server, a cache that never holds anything, and a delegate that
 * records every callback. RecordingDelegate appends each callback's name to calls in arrival
 * order, counts ends, and flags any callback that runs off the main thread. Each test gets a
 * freshly started server and a new delegate. make points a request at that server with the shared
 * delegate. TearDown stops the server, closes pooled connections and deletes cookies so that no
 * socket or cookie carries over to the next test.
 */
#pragma once
// A recording delegate and a fixture with a local server for request tests.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "HXHTTPRequest/HXCacheDelegate.h"
#include "HXHTTPRequest/HXHTTPRequest.h"
#include "platform/network/HTTPReadStream.h"
#include "tests/network/NetworkTestSupport.h"
#include "tools/httpserver/TestHTTPServer.h"

// A download cache that holds nothing and stores nothing; tests override what they watch.
struct EmptyCache : HXCacheDelegate {
    int defaultCachePolicy() const override { return HXUseDefaultCachePolicy; }
    void setDefaultCachePolicy(int) override {}
    bool canUseCachedDataForRequest(const std::shared_ptr<HXHTTPRequest>&) override { return false; }
    bool isCachedDataCurrentForRequest(const std::shared_ptr<HXHTTPRequest>&) override { return false; }
    void storeResponseForRequest(const std::shared_ptr<HXHTTPRequest>&, double) override {}
    void updateExpiryForRequest(const std::shared_ptr<HXHTTPRequest>&, double) override {}
    std::optional<double> expiryDateForRequest(const std::shared_ptr<HXHTTPRequest>&, double) override { return {}; }
    std::optional<ValueDictionary> cachedResponseHeadersForURL(const std::shared_ptr<NSURL>&) override { return {}; }
    std::optional<Bytes> cachedResponseDataForURL(const std::shared_ptr<NSURL>&) override { return {}; }
    std::optional<std::string> pathToCachedResponseDataForURL(const std::shared_ptr<NSURL>&) override { return {}; }
    std::optional<std::string> pathToCachedResponseHeadersForURL(const std::shared_ptr<NSURL>&) override { return {}; }
    std::string pathToStoreCachedResponseDataForRequest(const std::shared_ptr<HXHTTPRequest>&) override { return ""; }
    std::string pathToStoreCachedResponseHeadersForRequest(const std::shared_ptr<HXHTTPRequest>&) override { return ""; }
    void removeCachedDataForURL(const std::shared_ptr<NSURL>&) override {}
    void removeCachedDataForRequest(const std::shared_ptr<HXHTTPRequest>&) override {}
    void clearCachedResponsesForStoragePolicy(int) override {}
};

struct RecordingDelegate : HXHTTPRequestDelegate, HXProgressDelegate {
    std::vector<std::string> calls;
    std::vector<float> progress;
    int finished = 0, failed = 0;
    // Set once any noted callback runs off the main thread and never cleared, so one stray call
    // marks the whole test.
    bool wrongThread = false;
    // While false, respondsToSelector denies the will-redirect selector, so
    // request_willRedirectToURL is never reported as available.
    bool answerWillRedirect = false;

    void note(const std::string& what) {
        if (!NSThread::isMainThread()) wrongThread = true;
        calls.push_back(what);
    }
    void requestStarted(const std::shared_ptr<HXHTTPRequest>&) override { note("started"); }
    void request_didReceiveResponseHeaders(const std::shared_ptr<HXHTTPRequest>&, const ValueDictionary&) override {
        note("headers");
    }
    void requestRedirected(const std::shared_ptr<HXHTTPRequest>&) override { note("redirected"); }
    void request_willRedirectToURL(const std::shared_ptr<HXHTTPRequest>& r, const std::shared_ptr<NSURL>& u) override {
        note("willRedirect " + u->absoluteString());
        // Confirms the redirect straight away by handing the offered URL back to the request.
        r->redirectToURL(u);
    }
    void requestFinished(const std::shared_ptr<HXHTTPRequest>&) override {
        note("finished");
        ++finished;
    }
    void requestFailed(const std::shared_ptr<HXHTTPRequest>&) override {
        note("failed");
        ++failed;
    }
    bool respondsToSelector(const std::string& selector) const override {
        // Checked before the base classes so this flag alone decides the answer for that selector.
        if (selector == kHXSelWillRedirectToURL) return answerWillRedirect;
        return HXHTTPRequestDelegate::respondsToSelector(selector) || HXProgressDelegate::respondsToSelector(selector);
    }
    // Progress skips note, so it never appears in calls and is not thread-checked.
    void setProgress(float p) override { progress.push_back(p); }
    // True after either end; a request reporting both still just counts as done.
    bool done() const { return finished + failed > 0; }
};

class RequestTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here skips the test body, so no test runs without a server.
        ASSERT_TRUE(server.start());
        delegate = std::make_shared<RecordingDelegate>();
    }
    void TearDown() override {
        server.stop();
        // Closing pooled connections keeps a kept-alive socket from one test out of the next
        // test's openConnectionCount.
        HTTPConnectionPoolCloseAll();
        NSHTTPCookieStorage::sharedHTTPCookieStorage()->deleteAllCookies();
    }

    std::shared_ptr<HXHTTPRequest> make(const std::string& path) {
        auto r = HXHTTPRequest::requestWithURL(NSURL::URLWithString(server.url(path)));
        // Every request made here shares the fixture's current delegate; replacing delegate
        // affects only later calls to make.
        r->setDelegate(delegate);
        return r;
    }
    // Starts on the shared queue and pumps the main run loop until the delegate heard the end.
    void runAsync(const std::shared_ptr<HXHTTPRequest>& r, double seconds = 10) {
        r->startAsynchronous();
        // A fatal failure here only leaves runAsync, so the calling test keeps going and should
        // not rely on the request having ended.
        ASSERT_TRUE(pumpUntil([&] { return delegate->done(); }, seconds));
        // Let the last queued callbacks run.
        RunLoop::main().runUntilIdle();
    }
    static std::string text(const std::optional<Bytes>& b) { return b ? std::string(b->begin(), b->end()) : "<none>"; }
    static Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }
    // Waits without running the main run loop (callbacks pile up on it).
    static bool waitOffMain(const std::function<bool()>& done, double seconds) {
        auto deadline = testsupport::waitDeadline(seconds);
        // done is checked before the deadline, so a condition met late still counts as success.
        while (!done()) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            // Polls every 5 ms, so a 5-second wait makes up to about 1000 checks.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    testhttp::TestHTTPServer server;
    std::shared_ptr<RecordingDelegate> delegate;
};
