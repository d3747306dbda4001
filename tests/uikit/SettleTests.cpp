// Settling on the test clock: waiting in real time for connections, page loads and counted work,
// with the clock moving only while nothing is in flight.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/foundation/RunLoop.h"
#include "platform/network/HTTPReadStream.h"
#include "platform/uikit/UIKit.h"
#include "platform/uikit/harness/UIHarness.h"
#include "tools/httpserver/TestHTTPServer.h"

using testhttp::Response;

namespace {

constexpr double kStart = 1000000;

class SettleTest : public ::testing::Test {
protected:
    void SetUp() override {
        Clock::useTestClock(kStart);
        RunLoop::main().runUntilIdle();
        Response silent;
        silent.neverAnswer = true;
        server.route("/silent", silent);
        ASSERT_TRUE(server.start());
    }
    void TearDown() override {
        server.stop();
        RunLoop::main().runUntilIdle();
        HTTPConnectionPoolCloseAll();
        Clock::useRealClock();
    }
    void get(const std::string& path, std::function<void()> then = {}) {
        auto request = NSURLRequest::requestWithURL(NSURL::URLWithString(server.url(path)));
        NSURLConnection::sendAsynchronousRequest(request, [this, then](const auto&, const Bytes&, const auto& error) {
            ++loaded;
            if (!error) ++succeeded;
            if (then) then();
        });
    }
    static double elapsed() { return Clock::now() - kStart; }
    testhttp::TestHTTPServer server;
    int loaded = 0, succeeded = 0;
};

// A reply, then a second load 0.05 s after it: the clock stops where that load begins and moves
// 0.1 s once it is over, so the final clock is the same however fast the server answers.
TEST_F(SettleTest, WaitsForLoadsAndTheirFollowUpsOnAClockThatStandsStillMeanwhile) {
    for (double delay : {0.0, 0.3}) {
        SCOPED_TRACE(delay);
        Response slow = Response::text(200, "ok");
        slow.headerDelay = delay;
        server.route("/slow", slow);
        Clock::useTestClock(kStart);
        loaded = succeeded = 0;
        get("/slow", [this] { RunLoop::main().performAfterDelay(0.05, [this] { get("/slow"); }); });
        EXPECT_EQ(UIHarness::activity().inFlight, 1);
        ASSERT_TRUE(UIHarness::settle(5));
        EXPECT_EQ(succeeded, 2);
        EXPECT_NEAR(elapsed(), 0.15, 1e-6);
        EXPECT_EQ(UIHarness::activity().inFlight, 0);
    }
}

// The silent load never ends by itself (its timeout runs on the clock, which stands still while it
// is in flight): the waits end because they give up, and the load is still in flight when they do.
TEST_F(SettleTest, GivesUpWhenAPeerStaysSilent) {
    get("/silent");
    EXPECT_FALSE(UIHarness::settle(0.3));
    EXPECT_EQ(elapsed(), 0);   // nothing was quiet, so the clock never moved
    EXPECT_EQ(loaded, 0);
    EXPECT_EQ(UIHarness::activity().inFlight, 1);

    // The page-load wait is bounded the same way.
    auto web = std::make_shared<UIWebView>();
    web->initWithFrame(CGRectMake(0, 0, 320, 480));
    web->loadRequest(NSURLRequest::requestWithURL(NSURL::URLWithString(server.url("/silent"))));
    EXPECT_FALSE(UIHarness::waitForPages(0.3));
    EXPECT_TRUE(web->isLoading());
    web->stopLoading();
}

// The bound is on a stretch without any load finishing, not on the whole chain: a slow machine
// that keeps answering is waited for; a chain longer than ten times the bound is not.
TEST_F(SettleTest, BoundsAHangNotALongChainThatKeepsFinishing) {
    Response slow = Response::text(200, "ok");
    slow.headerDelay = 0.15;
    server.route("/slow", slow);
    std::function<void(int)> chain = [&](int left) {
        get("/slow", [&, left] { if (left > 1) chain(left - 1); });
    };
    chain(8);
    auto began = std::chrono::steady_clock::now();
    ASSERT_TRUE(UIHarness::settle(1));
    EXPECT_GT(std::chrono::steady_clock::now() - began, std::chrono::seconds(1));
    EXPECT_EQ(succeeded, 8);

    slow.headerDelay = 0.05;
    server.route("/slow", slow);
    chain(25);
    EXPECT_FALSE(UIHarness::settle(0.1));
    ASSERT_TRUE(UIHarness::settle(10));   // the rest of the chain, before `chain` goes
    EXPECT_EQ(succeeded, 33);
}

// Script steps: settle counts what the runner's counters report; a step of the caller's gets the
// rest of its line as written, and its error stops the script at that line.
TEST_F(SettleTest, ScriptStepsSettleOnCountersAndRunTheCallersSteps) {
    std::string printed;
    UIScriptRunner runner([&](const std::string& s) { printed += s; });
    std::atomic<int> busy{1};
    runner.addActivity([&] { return UIHarness::Activity{busy.load(), 1}; });
    std::thread worker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        busy = 0;
    });
    EXPECT_EQ(runner.runStep("settle 5"), "");
    worker.join();
    EXPECT_NEAR(elapsed(), 0.1, 1e-6);
    busy = 1;
    EXPECT_NE(runner.runStep("settle 0.1").find("1 request, connection or page load still in flight after 0.1 s"),
              std::string::npos);
    EXPECT_EQ(runner.runStep("settle soon"), "settle needs a number of seconds");

    std::vector<std::string> heard;
    runner.addStep("portal", [&](const std::string& rest, const std::function<void(const std::string&)>& out) {
        heard.push_back(rest);
        if (rest.rfind("expect", 0) == 0) return std::string("no such call");
        out("printed " + rest);
        return std::string();
    });
    auto result = runner.run("portal   fault getAqi status 500 \"<b>busy</b>\" times=2\n# a comment\nportal expect getAqi\nportal clear");
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.line, 3);
    EXPECT_EQ(result.error, "no such call");
    EXPECT_EQ(heard, (std::vector<std::string>{"fault getAqi status 500 \"<b>busy</b>\" times=2", "expect getAqi"}));
    EXPECT_EQ(printed, "printed fault getAqi status 500 \"<b>busy</b>\" times=2");
}

}  // namespace
