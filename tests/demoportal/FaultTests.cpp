// Every fault kind as the project's HTTP client and JSON-RPC client meet it.
#include <chrono>
#include <functional>
#include <thread>

#include "Class/Request/RequestData.h"
#include "HXHTTPRequest/HXHTTPRequest.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/CGImage.h"
#include "tests/demoportal/PortalTestSupport.h"
#include "tests/support/Patience.h"

namespace {

// Builds a request with a 10 s timeout and blocks in startSynchronous until it ends, so status,
// body and error can be read straight off the returned request. A non-empty body makes the call a
// POST carrying it; an empty one leaves the request's default method.
std::shared_ptr<HXHTTPRequest> send(const std::string& url, const std::string& body = "") {
    auto r = HXHTTPRequest::requestWithURL(NSURL::URLWithString(url));
    r->setTimeOutSeconds(10);
    if (!body.empty()) {
        r->setRequestMethod("POST");
        r->appendPostData(Bytes(body.begin(), body.end()));
    }
    r->startSynchronous();
    return r;
}

// Gives an empty string when the request holds no response data, so a missing body and an empty
// body compare the same.
std::string text(const std::shared_ptr<HXHTTPRequest>& r) {
    auto data = r->responseData();
    return data ? std::string(data->begin(), data->end()) : "";
}

// Gives an empty string when there are no headers or the named one is absent, so the content-type
// check fails cleanly instead of dereferencing null.
std::string header(const std::shared_ptr<HXHTTPRequest>& r, const char* name) {
    auto headers = r->responseHeaders();
    const Value* v = headers ? headers->get(name) : nullptr;
    return v ? v->stringValue() : "";
}

// Runs what is due on the main loop and looks again every few milliseconds. The loop is never left
// waiting: on the test clock a wait ends only with work for the main thread, and a condition
// that changes elsewhere (a request arriving at the portal) brings none.
bool runUntilTime(const std::function<bool()>& done, std::chrono::steady_clock::time_point until) {
    while (!done() && std::chrono::steady_clock::now() < until) {
        RunLoop::main().runUntilIdle();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Asks once more after the loop, so a condition that came true just as the deadline passed
    // still counts as met.
    return done();
}

// Until `done`, for a step of about `seconds` (the limit is a generous multiple of it).
bool runUntil(const std::function<bool()>& done, double seconds = 5) {
    return runUntilTime(done, testsupport::waitDeadline(seconds));
}

// A window in which something must not happen.
void settleFor(double seconds) { runUntilTime([] { return false; }, testsupport::after(seconds)); }

// Records each callback in `heard`: a success as the whole reply, a failure as the string
// "failed". A test can then count the callbacks and tell the two kinds apart.
class Listener : public RequestDelegates {
public:
    void requestSuccess(const Value& reply, const std::shared_ptr<RequestData>&) override { heard.push_back(reply); }
    void requestFailed(const Value&, const std::shared_ptr<RequestData>&) override { heard.push_back(Value("failed")); }
    std::vector<Value> heard;
};

// A JSON-RPC getAqi call. Without a fault its answer is the exact reply asserted in the loop
// below.
const std::string kAqi = R"({"method":"getAqi","params":[{"area":"上海"}],"id":1})";

TEST_F(PortalTest, JSONFaultsAsTheHTTPClientSeesThem) {
    struct Case {
        const char* fault;
        int status;
        std::function<bool(const std::string&)> body;
    };
    // Each fault is armed for one call only. The predicate checks the body that actually arrives;
    // "notjson", for example, must start with "<html>".
    const Case cases[] = {
        {"status 503 {\"error\":\"busy\"}", 503, [](const std::string& b) { return b == "{\"error\":\"busy\"}"; }},
        {"status 500", 500, [](const std::string& b) { return b.empty(); }},
        {"notjson", 200, [](const std::string& b) { return b.rfind("<html>", 0) == 0; }},
        {"empty", 200, [](const std::string& b) { return b.empty(); }},
        {"notutf8", 200, [](const std::string& b) { return b.find("\xC9\xCF\xBA\xA3") != std::string::npos; }},
        {"error", 200, [](const std::string& b) { return fakeportal::parseJSON(b).value_or(Value())["error"]["code"] == Value(-32603); }},
        {"delay 0.2", 200, [](const std::string& b) { return b.find("\"api\":75") != std::string::npos; }},
        {"trickle 0.005", 200, [](const std::string& b) { return b.find("\"api\":75") != std::string::npos; }},
    };
    std::string url = portal.baseURL() + kNews;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        // "times=1" limits the fault to the next matching call. ASSERT stops the loop if the
        // portal refuses the control command.
        ASSERT_TRUE(portal.control(std::string("fault getAqi ") + c.fault + " times=1").ok);
        auto started = std::chrono::steady_clock::now();
        auto r = send(url, kAqi);
        // Every fault in this table is an HTTP-level answer, so the client must see a completed
        // response rather than a transport error. The streamed description is evaluated only when
        // the assertion fails, that is, only when an error exists.
        ASSERT_FALSE(r->error()) << r->error()->localizedDescription();
        EXPECT_EQ(r->responseStatusCode(), c.status);
        EXPECT_TRUE(c.body(text(r))) << text(r);
        // Only the delay case is timed, against the 0.2 s it names. The trickle case is checked
        // only for the body arriving whole.
        if (std::string(c.fault).rfind("delay", 0) == 0) {
            EXPECT_GE(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(), 0.2);
        }
        // times=1: the next call is answered normally.
        EXPECT_EQ(text(send(url, kAqi)), R"({"result":{"api":75,"quality":"良"},"id":1})");
    }
}

// A trickle faster than the machine's sleeps still keeps its rate: a picture at a microsecond a
// byte comes whole in a few hundredths of a second, not one sleep per byte.
TEST_F(PortalTest, AFastTrickleKeepsItsRate) {
    std::string picture = portal.baseURL() + "/pictures/park-spring.jpg";
    auto whole = text(send(picture));
    // The picture must be large enough for per-byte sleeping to show: at 0.1 ms a byte, 10000
    // bytes would already take a second, past the limit checked below.
    ASSERT_GT(whole.size(), 10000u);
    ASSERT_TRUE(portal.control("fault picture:park-spring.jpg trickle 0.000001 times=1").ok);
    auto started = std::chrono::steady_clock::now();
    auto trickled = send(picture);
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    ASSERT_FALSE(trickled->error()) << trickled->error()->localizedDescription();
    // The trickled body must match the earlier untouched download byte for byte.
    EXPECT_EQ(text(trickled), whole);
    EXPECT_LT(took, 1.0);
}

TEST_F(PortalTest, CutIsATransportFailure) {
    // Unlike the faults above, a cut has no HTTP answer at all.
    ASSERT_TRUE(portal.control("fault getAqi cut 10").ok);
    auto r = send(portal.baseURL() + kNews, kAqi);
    ASSERT_TRUE(r->error());
    // The error code must be a connection failure, not a timeout or an HTTP status.
    EXPECT_EQ(r->error()->code(), HXConnectionFailureErrorType);
}

TEST_F(PortalTest, DocumentAndPictureFaults) {
    std::string base = portal.baseURL();
    std::string weather = base + "/wmaps/xml/shanghai.xml";
    std::string bund = base + "/pictures/bund-night.jpg";
    std::string resized = base + resizePath(200, 150, bund);
    // Fetched before any fault is armed, so the picturestatus and truncated cases can be compared
    // with the real bytes.
    auto original = text(send(resized));
    struct Case {
        const char* fault;
        std::string url;
        int status;
        const char* contentType;
        std::function<bool(const std::string&)> body;
    };
    // Faults are addressed in several forms: an exact path, a path with `*`, `host:`, `picture:`
    // with a name or `*`. Each form is paired with a URL it must catch. For truncated, the body is
    // the first half of the original, with integer halving: 10001 bytes gives 5000.
    const Case cases[] = {
        {"/wmaps/xml/shanghai.xml nocharset", weather, 200, "text/xml",
         [](const std::string& b) { return b.find("市中心") != std::string::npos; }},
        {"/wmaps/xml/* gb2312", weather, 200, "text/xml; charset=gb2312",
         // 市中心 in GB2312, and the declaration saying so.
         [](const std::string& b) { return b.find("\xCA\xD0\xD6\xD0\xD0\xC4") != std::string::npos && b.find("gb2312") != std::string::npos; }},
        {"host:weather variant few", weather, 200, "text/xml; charset=utf-8",
         [](const std::string& b) { return b.find("<city") != std::string::npos && b.find("闵行") == std::string::npos; }},
        {"/maps/api/geocode/xml variant three", base + "/maps/api/geocode/xml?latlng=31.23,121.5", 200, "text/xml; charset=utf-8",
         [](const std::string& b) { return b.find("attribution") != std::string::npos; }},
        {"picture:bund-night.jpg html 404", resized, 404, "text/html; charset=utf-8",
         [](const std::string& b) { return b.find("404 Not Found") != std::string::npos; }},
        {"picture:* html 503", bund, 503, "text/html; charset=utf-8",
         [](const std::string& b) { return b.find("503") != std::string::npos; }},
        {"picture:bund-night.jpg picturestatus 404", resized, 404, "image/jpeg",
         [&](const std::string& b) { return b == original; }},
        {"picture:bund-night.jpg truncated", resized, 200, "image/jpeg",
         [&](const std::string& b) { return b.size() == original.size() / 2 && b == original.substr(0, b.size()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        // These faults carry no times= count, so each one is cleared at the end of its case before
        // the next is armed.
        ASSERT_TRUE(portal.control(std::string("fault ") + c.fault).ok);
        auto r = send(c.url);
        // Error pages and a failed picture status still reach the client as responses, not as
        // request errors.
        ASSERT_FALSE(r->error());
        EXPECT_EQ(r->responseStatusCode(), c.status);
        EXPECT_EQ(header(r, "Content-Type"), c.contentType);
        EXPECT_TRUE(c.body(text(r)));
        ASSERT_TRUE(portal.control("clear").ok);
    }
    // Another picture is untouched by a fault on one.
    ASSERT_TRUE(portal.control("fault picture:bund-night.jpg html 404").ok);
    // The fault armed just above names bund-night.jpg only, so a different picture must still
    // answer 200.
    EXPECT_EQ(send(base + "/pictures/lane.jpg")->responseStatusCode(), 200);
}

TEST_F(PortalTest, AFaultNarrowedByAParameterSparesOtherCalls) {
    ASSERT_TRUE(portal.control("fault getContentList?top=1 status 500").ok);
    std::string url = portal.baseURL() + kNews;
    // Sends getContentList with "top":"1" only when asked, and returns just the HTTP status.
    auto list = [&](bool top) {
        Value params = Value::dictionary({{"channel", "shanghai"}, {"currentPage", 1}});
        if (top) params.set("top", "1");
        return send(url, fakeportal::writeJSON(Value::dictionary({{"method", "getContentList"}, {"params", Value::array({params})}, {"id", 1}})))
            ->responseStatusCode();
    };
    EXPECT_EQ(list(true), 500);
    EXPECT_EQ(list(false), 200);
    // With no times= count, the fault keeps matching every top=1 call until `clear`.
    EXPECT_EQ(list(true), 500);   // until cleared
    ASSERT_TRUE(portal.control("clear").ok);
    EXPECT_EQ(list(true), 200);
}

// Each test gets a started portal, then a RequestData client that is initialised before the
// listener is attached as its delegate.
class RequestDataFaultTest : public PortalTest {
protected:
    void SetUp() override {
        PortalTest::SetUp();
        listener = std::make_shared<Listener>();
        client = std::make_shared<RequestData>();
        client->init();
        client->setDelegates(listener);
    }
    // Puts back the real clock, since a test here switches to the test clock and later tests would
    // otherwise run on it.
    void TearDown() override { Clock::useRealClock(); }
    void ask() {
        // Sends getAqi asynchronously with id "1". The outcome reaches `listener` only while the
        // main loop is run.
        client->requestAsynWithUrl(portal.baseURL() + kNews, "getAqi", Value::array({Value::dictionary({{"area", "上海"}})}), "1");
    }
    std::shared_ptr<Listener> listener;
    std::shared_ptr<RequestData> client;
};

TEST_F(RequestDataFaultTest, WhatTheJSONRPCClientHears) {
    struct Case { const char* fault; const char* heard; };   // heard: "failed" or a key of the reply
    const Case cases[] = {
        {"cut 10", "failed"}, {"notjson", "failed"}, {"empty", "failed"}, {"notutf8", "failed"},
        {"error", "error"}, {"status 500 {\"error\":\"busy\"}", "error"}, {"trickle 0.005", "result"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        listener->heard.clear();
        ASSERT_TRUE(portal.control(std::string("fault getAqi ") + c.fault + " times=1").ok);
        ask();
        // Taken right after `ask` so the wait below follows this particular request.
        auto request = client->requests1();
        ASSERT_TRUE(runUntil([&] { return request->isFinished(); }));
        // The request can finish before its delegate is called. A further 50 ms lets a late
        // callback, or a second one, arrive before the count is checked.
        settleFor(0.05);
        // A 500 status with a JSON body is heard as a reply carrying "error". A 200 whose body is
        // not usable JSON is heard as a failure.
        if (std::string(c.heard) == "failed") {
            ASSERT_EQ(listener->heard.size(), 1u);
            EXPECT_EQ(listener->heard[0], Value("failed"));
        } else {
            ASSERT_EQ(listener->heard.size(), 1u);
            EXPECT_FALSE(listener->heard[0][c.heard].isNull());
        }
    }
}

TEST_F(RequestDataFaultTest, SilentTimesOutOnTheTestClock) {
    // From here the clock stands still unless advanced. TearDown restores the real clock.
    Clock::useTestClock(1772438400);
    ASSERT_TRUE(portal.control("fault getAqi silent").ok);
    ask();
    // Real time passes, the test clock does not: no answer and no timeout.
    EXPECT_TRUE(runUntil([&] { return portal.inFlight() == 1; }));
    settleFor(0.3);
    EXPECT_TRUE(listener->heard.empty());
    // A second on the clock lets the client note its upload; then its timeout (one and a half
    // times 30 s for a POST) passes.
    Clock::advance(1);
    settleFor(0.3);
    EXPECT_TRUE(listener->heard.empty());
    // 50 s more, plus the 1 s before it, passes the 45 s POST timeout.
    Clock::advance(50);
    ASSERT_TRUE(runUntil([&] { return !listener->heard.empty(); }));
    EXPECT_EQ(listener->heard[0], Value("failed"));
    // The failure must come from the timeout, not from a connection failure.
    EXPECT_EQ(client->requests1()->error()->code(), HXRequestTimedOutErrorType);
}

}  // namespace
