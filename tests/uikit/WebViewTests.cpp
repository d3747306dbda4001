// URL loading and the web view against a local server (real clock: socket I/O waits in real time).
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/foundation/RunLoop.h"
#include "platform/network/HTTPLoadLimits.h"
#include "platform/network/HTTPReadStream.h"
#include "platform/network/NSHTTPCookie.h"
#include "platform/uikit/UIKit.h"
#include "platform/uikit/WebChoiceSheet.h"
#include "platform/uikit/WebDocument.h"
#include "platform/uikit/harness/UIHarness.h"
#include "tools/httpserver/TestHTTPServer.h"
#include "tests/support/Patience.h"
#include "tests/support/PeakMemory.h"

#include <litehtml.h>

using testhttp::RecordedRequest;
using testhttp::Response;
using testhttp::TestHTTPServer;

namespace {

bool pumpUntilTime(const std::function<bool()>& done, std::chrono::steady_clock::time_point deadline) {
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        RunLoop::main().runInMode(kDefaultRunLoopMode, 0.02, true);
    }
    return true;
}

// Until `done`, for a step of about `seconds` (the limit is a generous multiple of it).
bool pumpUntil(const std::function<bool()>& done, double seconds = 5) {
    return pumpUntilTime(done, testsupport::waitDeadline(seconds));
}

// A window in which something must not happen.
void settleFor(double seconds) { pumpUntilTime([] { return false; }, testsupport::after(seconds)); }

struct Loaded {
    std::shared_ptr<NSURLResponse> response;
    std::string body;
    std::shared_ptr<NSError> error;
    bool done = false;
};

Loaded load(const std::shared_ptr<NSURLRequest>& request) {
    Loaded out;
    bool returned = false;
    NSURLConnection::sendAsynchronousRequest(request, [&](const auto& r, const Bytes& d, const auto& e) {
        EXPECT_TRUE(returned) << "delivered inside the call that started the load";
        out.response = r;
        out.body.assign(d.begin(), d.end());
        out.error = e;
        out.done = true;
    });
    returned = true;
    EXPECT_TRUE(pumpUntil([&] { return out.done; }));
    return out;
}

std::shared_ptr<NSMutableURLRequest> req(const std::string& url) { return NSMutableURLRequest::requestWithURL(NSURL::URLWithString(url)); }

class URLLoadingTest : public ::testing::Test {
protected:
    void SetUp() override {
        Clock::useRealClock();
        NSHTTPCookieStorage::sharedHTTPCookieStorage()->deleteAllCookies();
        ASSERT_TRUE(server.start());
    }
    void TearDown() override {
        server.stop();
        HTTPConnectionPoolCloseAll();
        NSHTTPCookieStorage::sharedHTTPCookieStorage()->deleteAllCookies();
    }
    TestHTTPServer server;
};

TEST_F(URLLoadingTest, RequestsResponsesAndRedirects) {
    server.route("/echo", [](const RecordedRequest& r) {
        return Response::text(200, r.method + " " + r.body + " " + r.header("X-Test").value_or("-"), "text/html; charset=UTF-8");
    });
    server.route("/missing", Response::text(404, "nothing here"));
    server.route("/post-then-see", Response::redirect(302, "/echo?after"));
    server.route("/keep", Response::redirect(307, "/echo"));

    auto post = req(server.url("/echo"));
    post->setHTTPMethod("POST");
    post->setHTTPBody(Bytes{'a', '=', '1'});
    post->setValue_forHTTPHeaderField("yes", "X-Test");
    auto r = load(post);
    ASSERT_FALSE(r.error);
    EXPECT_EQ(r.body, "POST a=1 yes");
    auto http = std::dynamic_pointer_cast<NSHTTPURLResponse>(r.response);
    ASSERT_TRUE(http);
    EXPECT_EQ(http->statusCode(), 200);
    EXPECT_EQ(http->MIMEType(), "text/html");
    EXPECT_EQ(http->textEncodingName(), "utf-8");

    // An error status is a response, not a failure.
    r = load(req(server.url("/missing")));
    ASSERT_FALSE(r.error);
    EXPECT_EQ(std::dynamic_pointer_cast<NSHTTPURLResponse>(r.response)->statusCode(), 404);
    EXPECT_EQ(r.body, "nothing here");

    // 302 after a POST continues as GET without the body; 307 keeps method and body.
    auto p2 = req(server.url("/post-then-see"));
    p2->setHTTPMethod("POST");
    p2->setHTTPBody(Bytes{'x'});
    r = load(p2);
    EXPECT_EQ(r.body, "GET  -");
    EXPECT_EQ(r.response->URL()->absoluteString(), server.url("/echo?after"));
    auto p3 = req(server.url("/keep"));
    p3->setHTTPMethod("POST");
    p3->setHTTPBody(Bytes{'y'});
    EXPECT_EQ(load(p3).body, "POST y -");
}

TEST_F(URLLoadingTest, FailuresAreErrorsOfTheURLDomain) {
    Response silent;
    silent.neverAnswer = true;
    server.route("/silent", silent);
    struct Case { std::shared_ptr<NSURLRequest> request; long code; };
    auto slow = req(server.url("/silent"));
    slow->setTimeoutInterval(0.3);
    TestHTTPServer closed;
    ASSERT_TRUE(closed.start());
    std::string refused = closed.url("/");
    closed.stop();
    std::vector<Case> cases = {
        {NSURLRequest::requestWithURL(NSURL::URLWithString("hello")), NSURLErrorUnsupportedURL},
        {NSURLRequest::requestWithURL(NSURL::URLWithString("ftp://127.0.0.1/x")), NSURLErrorUnsupportedURL},
        {NSURLRequest::requestWithURL(nullptr), NSURLErrorBadURL},
        {slow, NSURLErrorTimedOut},
        {req(refused), NSURLErrorCannotConnectToHost},
        {req("file:///no/such/file.html"), NSURLErrorFileDoesNotExist},
    };
    for (const auto& c : cases) {
        auto r = load(c.request);
        ASSERT_TRUE(r.error) << c.code;
        EXPECT_EQ(r.error->domain(), NSURLErrorDomain);
        EXPECT_EQ(r.error->code(), c.code);
    }
}

// Every load starts with the process's limits: a body beyond the size limit (one that never
// ends among them) and a server that trickles below the low-speed floor fail the load, at once
// and without keeping the body; a request may carry its own limits.
TEST_F(URLLoadingTest, LoadsEndAtTheProcessLimits) {
    auto fresh = NSURLRequest::requestWithURL(NSURL::URLWithString(server.url("/")));
    EXPECT_EQ(fresh->maxBodySize(), 16ull << 20);
    EXPECT_EQ(fresh->overallTimeoutInterval(), 0);
    EXPECT_EQ(fresh->lowSpeedBytes(), 16ull << 10);
    EXPECT_EQ(fresh->lowSpeedSeconds(), 60);

    Response endless;
    endless.sharedBody = std::make_shared<const std::string>(std::size_t(48) << 20, 'x');
    endless.framing = Response::Framing::UntilClose;
    endless.version = "HTTP/1.0";
    Response trickle = Response::text(200, std::string(100000, 't'));
    trickle.pieces = {1};
    trickle.pieceDelay = 0.05;
    server.route("/endless", endless);
    server.route("/trickle", trickle);
    server.route("/small", Response::text(200, std::string(1000, 'a')));

    // A short low-speed window for the process while the trickling request is made: at a byte
    // every 50 ms, 1,000 bytes in half a second are out of its reach.
    const HTTPLoadLimits standard = HTTPDefaultLoadLimits();
    HTTPLoadLimits quick = standard;
    quick.lowSpeedBytes = 1000;
    quick.lowSpeedSeconds = 0.5;
    HTTPSetDefaultLoadLimits(quick);
    auto trickling = req(server.url("/trickle"));
    HTTPSetDefaultLoadLimits(standard);
    auto exact = req(server.url("/small"));
    exact->setMaxBodySize(1000);
    auto under = req(server.url("/small"));
    under->setMaxBodySize(999);
    struct Case {
        const char* name;
        std::shared_ptr<NSURLRequest> request;
        long code;   // 0: loads
    };
    const Case cases[] = {
        {"endless body", req(server.url("/endless")), NSURLErrorDataLengthExceedsMaximum},
        {"trickle", trickling, NSURLErrorTimedOut},
        {"body at its own limit", exact, 0},
        {"body over its own limit", under, NSURLErrorDataLengthExceedsMaximum},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = load(c.request);
        if (!c.code) {
            EXPECT_FALSE(r.error);
            EXPECT_EQ(r.body.size(), 1000u);
            continue;
        }
        ASSERT_TRUE(r.error);
        EXPECT_EQ(r.error->domain(), NSURLErrorDomain);
        EXPECT_EQ(r.error->code(), c.code);
    }
}

// A load that keeps coming, a little above the low-speed floor, is never ended, however long it
// takes (a movie or a page on a slow network). The test clock stands still; the test moves it 15
// seconds each time another 8 KB have arrived: 32 KB a minute against the floor's 16 KB (a minute
// holds at least three whole steps, 24 KB), for minutes of the clock.
TEST_F(URLLoadingTest, ASteadyLoadIsNeverEndedHoweverLongItTakes) {
    const std::string body(200 << 10, 'm');
    Response steady = Response::text(200, body, "video/mp4");
    steady.pieces = {8 << 10};
    steady.pieceDelay = 0.02;
    server.route("/steady", steady);
    struct StillClock {
        StillClock() { Clock::useTestClock(1000000); }
        ~StillClock() { Clock::useRealClock(); }
    } clock;
    struct Receiver : NSURLConnectionDelegate {
        std::size_t received = 0;
        std::shared_ptr<NSError> error;
        bool finished = false;
        void connection_didReceiveData(const std::shared_ptr<NSURLConnection>&, const Bytes& d) override { received += d.size(); }
        void connectionDidFinishLoading(const std::shared_ptr<NSURLConnection>&) override { finished = true; }
        void connection_didFailWithError(const std::shared_ptr<NSURLConnection>&, const std::shared_ptr<NSError>& e) override {
            error = e;
        }
    };
    auto receiver = std::make_shared<Receiver>();
    auto connection = NSURLConnection::connectionWithRequest(req(server.url("/steady")), receiver);
    double start = Clock::now();
    std::size_t mark = 0;
    auto giveUp = testsupport::waitDeadline(30);
    while (!receiver->finished && !receiver->error && std::chrono::steady_clock::now() < giveUp) {
        RunLoop::main().runUntilIdle();
        if (receiver->received >= mark + (8 << 10)) {
            mark = receiver->received;
            Clock::advance(15);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    EXPECT_FALSE(receiver->error) << (receiver->error ? receiver->error->description() : "");
    EXPECT_TRUE(receiver->finished);
    EXPECT_EQ(receiver->received, body.size());
    EXPECT_GT(Clock::now() - start, 60);   // the load outlasted a whole window
}

class RedirectStopper : public NSURLConnectionDelegate {
public:
    std::vector<std::string> log;
    std::shared_ptr<NSURLRequest> connection_willSendRequest(const std::shared_ptr<NSURLConnection>&,
                                                             const std::shared_ptr<NSURLRequest>& request,
                                                             const std::shared_ptr<NSURLResponse>& redirect) override {
        log.push_back("redirect " + request->URL()->path() + (redirect ? " after response" : ""));
        return nullptr;
    }
    void connection_didReceiveResponse(const std::shared_ptr<NSURLConnection>&, const std::shared_ptr<NSURLResponse>& r) override {
        log.push_back("response " + std::to_string(std::dynamic_pointer_cast<NSHTTPURLResponse>(r)->statusCode()));
    }
    void connectionDidFinishLoading(const std::shared_ptr<NSURLConnection>&) override { log.push_back("finish"); }
    void connection_didFailWithError(const std::shared_ptr<NSURLConnection>&, const std::shared_ptr<NSError>&) override {
        log.push_back("fail");
    }
};

TEST_F(URLLoadingTest, RefusedRedirectEndsWithTheRedirectAndCookiesTravel) {
    server.route("/go", Response::redirect(302, "/target").header("Set-Cookie", "sid=42; Path=/"));
    server.route("/target", [](const RecordedRequest& r) { return Response::text(200, r.header("Cookie").value_or("none")); });
    auto d = std::make_shared<RedirectStopper>();
    auto c = NSURLConnection::connectionWithRequest(req(server.url("/go")), d);
    c.reset();   // the connection keeps itself alive while it loads
    ASSERT_TRUE(pumpUntil([&] { return d->log.size() >= 3; }));
    EXPECT_EQ(d->log, (std::vector<std::string>{"redirect /target after response", "response 302", "finish"}));
    // The cookie the redirect set goes with the next request to the host.
    EXPECT_EQ(load(req(server.url("/target"))).body, "sid=42");

    // A cancelled connection tells its delegate nothing more.
    auto quiet = std::make_shared<RedirectStopper>();
    auto c2 = NSURLConnection::connectionWithRequest(req(server.url("/target")), quiet);
    c2->cancel();
    EXPECT_FALSE(c2->isLoading());
    settleFor(0.2);
    EXPECT_TRUE(quiet->log.empty());
}

// ---------------------------------------------------------------------------------------------

class PageDelegate : public UIWebViewDelegate {
public:
    std::vector<std::string> log;
    std::function<bool(const std::shared_ptr<NSURLRequest>&, UIWebViewNavigationType)> decide;
    std::function<void(const std::shared_ptr<UIWebView>&, const std::shared_ptr<NSError>&)> onFail;
    int finished = 0, failed = 0;
    bool webView_shouldStartLoadWithRequest(const std::shared_ptr<UIWebView>&, const std::shared_ptr<NSURLRequest>& r,
                                            UIWebViewNavigationType type) override {
        log.push_back("should " + r->URL()->absoluteString() + " " + std::to_string(type));
        return decide ? decide(r, type) : true;
    }
    void webViewDidStartLoad(const std::shared_ptr<UIWebView>&) override { log.push_back("start"); }
    void webViewDidFinishLoad(const std::shared_ptr<UIWebView>&) override {
        log.push_back("finish");
        ++finished;
    }
    void webView_didFailLoadWithError(const std::shared_ptr<UIWebView>& w, const std::shared_ptr<NSError>& e) override {
        log.push_back("fail " + e->domain() + " " + std::to_string(e->code()));
        ++failed;
        if (onFail) onFail(w, e);
    }
};

class WebViewTest : public URLLoadingTest {
protected:
    void SetUp() override {
        URLLoadingTest::SetUp();
        web = std::make_shared<UIWebView>();
        web->initWithFrame(CGRectMake(0, 0, 320, 400));
        delegate = std::make_shared<PageDelegate>();
        web->setDelegate(delegate);
    }
    bool settle() { return pumpUntil([&] { return !web->isLoading(); }); }
    std::shared_ptr<UIWebView> web;
    std::shared_ptr<PageDelegate> delegate;
};

TEST_F(WebViewTest, LoadsPagesFollowsLinksAndKeepsHistory) {
    server.route("/a", Response::text(200,
                                      "<html><head><title>First &amp; best</title><script>var x='<b>';</script></head>"
                                      "<body><p>Hello <b>world</b></p><a href=\"/b?x=1\">next page</a><br>中文&#x4E00;</body></html>",
                                      "text/html"));
    server.route("/b", Response::text(200, "<title>Second</title><p>two</p>", "text/html"));
    web->loadRequest(NSURLRequest::requestWithURL(NSURL::URLWithString(server.url("/a"))));
    EXPECT_TRUE(web->isLoading());
    EXPECT_EQ(delegate->log, std::vector<std::string>{"should " + server.url("/a") + " 5"});   // start comes later
    ASSERT_TRUE(settle());
    EXPECT_EQ(delegate->log, (std::vector<std::string>{"should " + server.url("/a") + " 5", "start", "finish"}));
    EXPECT_EQ(web->pageTitle(), "First & best");
    EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("document.title"), "First & best");
    EXPECT_EQ(web->pageText(), "Hello world\nnext page\n中文一");
    ASSERT_EQ(web->links().size(), 1u);
    EXPECT_EQ(web->links()[0].url->absoluteString(), server.url("/b?x=1"));
    EXPECT_FALSE(web->canGoBack());

    delegate->log.clear();
    ASSERT_TRUE(web->clickLink("next page"));
    ASSERT_TRUE(settle());
    EXPECT_EQ(delegate->log.front(), "should " + server.url("/b?x=1") + " 0");
    EXPECT_EQ(web->pageTitle(), "Second");
    EXPECT_TRUE(web->canGoBack());
    EXPECT_FALSE(web->canGoForward());

    web->goBack();
    ASSERT_TRUE(settle());
    EXPECT_EQ(web->pageTitle(), "First & best");
    EXPECT_TRUE(web->canGoForward());
    web->goForward();
    ASSERT_TRUE(settle());
    EXPECT_EQ(web->pageTitle(), "Second");
    EXPECT_EQ(delegate->log[delegate->log.size() - 3], "should " + server.url("/b?x=1") + " 2");

    // A refused link leaves the page as it was.
    delegate->decide = [](const auto&, UIWebViewNavigationType t) { return t != UIWebViewNavigationTypeLinkClicked; };
    web->goBack();
    ASSERT_TRUE(settle());
    int finishedBefore = delegate->finished;
    EXPECT_TRUE(web->clickLink("/b?x=1"));
    EXPECT_FALSE(web->isLoading());
    settleFor(0.1);
    EXPECT_EQ(delegate->finished, finishedBefore);
    EXPECT_EQ(web->pageTitle(), "First & best");
    // Pages in other charsets, named by the response or by the page itself.
    server.route("/gbk", Response::text(200, "<title>\xD6\xD0\xCE\xC4</title>", "text/html; charset=GBK"));
    server.route("/meta", Response::text(200, "<meta charset=\"gb2312\"><title>\xD6\xD0</title>", "text/html"));
    for (const auto& [path, title] : std::vector<std::pair<std::string, std::string>>{{"/gbk", "中文"}, {"/meta", "中"}}) {
        web->loadRequest(NSURLRequest::requestWithURL(NSURL::URLWithString(server.url(path))));
        ASSERT_TRUE(settle());
        EXPECT_EQ(web->pageTitle(), title);
    }
}

TEST_F(WebViewTest, FormsRedirectsAndRefusedRedirects) {
    server.route("/login", Response::text(200,
                                          "<form action=\"/submit\" method=\"post\"><input name=\"user\" value=\"\">"
                                          "<input type=\"password\" name=\"pw\"><input type=\"submit\" value=\"Go\"></form>",
                                          "text/html"));
    server.route("/submit", Response::redirect(302, "http://127.0.0.1:1/callback#access_token=abc&expires_in=3600"));
    web->loadRequest(NSURLRequest::requestWithURL(NSURL::URLWithString(server.url("/login"))));
    ASSERT_TRUE(settle());
    ASSERT_EQ(web->forms().size(), 1u);
    EXPECT_EQ(web->forms()[0].fields.size(), 2u);   // the unnamed submit button sends nothing

    std::string seen;
    delegate->decide = [&](const std::shared_ptr<NSURLRequest>& r, UIWebViewNavigationType) {
        if (r->URL()->path() == "/callback") {
            seen = r->URL()->fragment().value_or("");
            return false;
        }
        return true;
    };
    delegate->log.clear();
    ASSERT_TRUE(web->submitForm(0, {{"user", "张 三"}, {"pw", "a&b"}}));
    ASSERT_TRUE(settle());
    auto posted = server.requests().back();
    EXPECT_EQ(posted.method, "POST");
    EXPECT_EQ(posted.body, "user=%E5%BC%A0%20%E4%B8%89&pw=a%26b");
    EXPECT_EQ(seen, "access_token=abc&expires_in=3600");
    EXPECT_EQ(delegate->log.front(), "should " + server.url("/submit") + " 1");
    EXPECT_EQ(delegate->log.back(), "fail WebKitErrorDomain 102");
    EXPECT_EQ(web->forms().size(), 1u);   // still the login page

    // A form whose address is no URL is not sent.
    server.route("/badform", Response::text(200, "<form action=\"//b:c:/\"><input name=\"q\"></form>", "text/html"));
    web->loadRequest(NSURLRequest::requestWithURL(NSURL::URLWithString(server.url("/badform"))));
    ASSERT_TRUE(settle());
    ASSERT_EQ(web->forms().size(), 1u);
    EXPECT_FALSE(web->submitForm(0, {{"q", "x"}}));
    EXPECT_FALSE(web->isLoading());
}

TEST_F(WebViewTest, FirstFailureShowsHTMLAndStoppingCancels) {
    // The browser's rule: on the first failure it loads its own error page from a string.
    delegate->onFail = [](const std::shared_ptr<UIWebView>& w, const std::shared_ptr<NSError>&) {
        w->loadHTMLString("<body><center><br><br><font color=\"#F00\" size=\"40px\">打开失败</font></center></body>", nullptr);
    };
    web->loadRequest(NSURLRequest::requestWithURL(NSURL::URLWithString("hello")));
    ASSERT_TRUE(settle());
    ASSERT_TRUE(pumpUntil([&] { return delegate->finished == 1; }));
    EXPECT_EQ(delegate->log[2], "fail NSURLErrorDomain -1002");
    EXPECT_EQ(web->pageText(), "打开失败");
    EXPECT_FALSE(web->canGoBack());
    // The blank page loads without a connection.
    web->loadRequest(NSURLRequest::requestWithURL(NSURL::URLWithString("about:blank")));
    ASSERT_TRUE(settle());
    EXPECT_EQ(delegate->finished, 2);
    EXPECT_EQ(web->pageText(), "");

    // Stopping a load reports it as cancelled.
    delegate->onFail = nullptr;
    Response silent;
    silent.neverAnswer = true;
    server.route("/silent", silent);
    web->loadRequest(NSURLRequest::requestWithURL(NSURL::URLWithString(server.url("/silent"))));
    ASSERT_TRUE(pumpUntil([&] { return server.requestCount() > 0; }));
    web->stopLoading();
    EXPECT_FALSE(web->isLoading());
    EXPECT_EQ(delegate->log.back(), "fail NSURLErrorDomain -999");
    EXPECT_EQ(web->pageText(), "");   // the blank page stays
    EXPECT_TRUE(web->canGoBack());
}

TEST_F(WebViewTest, HarnessScriptsDrivePages) {
    server.route("/a", Response::text(200, "<title>Start</title><p>第一页</p><a href=\"/form\">登录</a>", "text/html"));
    server.route("/form", Response::text(200, "<title>Form</title><form action=\"/done\"><input name=\"q\"></form>", "text/html"));
    server.route("/done", [](const RecordedRequest& r) {
        return Response::text(200, "<title>Done " + r.query() + "</title>", "text/html");
    });
    UIApplication::resetForTesting();
    auto window = std::make_shared<UIWindow>();
    window->initWithFrame(UIScreen::mainScreen()->bounds());
    window->addSubview(web);
    window->makeKeyAndVisible();
    web->loadRequest(NSURLRequest::requestWithURL(NSURL::URLWithString(server.url("/a"))));

    std::string printed;
    UIScriptRunner runner([&](const std::string& s) { printed += s; });
    auto result = runner.run("load\nexpect text=Start\nlink 登录\nload 5\nsubmit 0 q=x\nload\nprint\n");
    EXPECT_TRUE(result.ok) << result.line << ": " << result.error;
    EXPECT_EQ(web->pageTitle(), "Done q=x");
    EXPECT_NE(printed.find("UIWebView (0 0; 320 400) text=\"Done q=x\" page=\"" + server.url("/done?q=x") + "\""),
              std::string::npos)
        << printed;
    EXPECT_FALSE(runner.run("link nowhere").ok);

    // The page's text is drawn: dark pixels where the first line stands.
    web->loadHTMLString("<p>██████████</p>", nullptr);
    ASSERT_TRUE(UIHarness::waitForPages(5));
    auto img = UIRenderViewToImage(web, 1);
    ASSERT_TRUE(img);
    auto image = img->CGImage();
    bool dark = false;
    for (int x = 8; x < 100 && !dark; ++x)
        for (int y = 8; y < 30; ++y)
            if (image->pixelAt(x, y).r < 100) { dark = true; break; }
    EXPECT_TRUE(dark);
    EXPECT_EQ(image->pixelAt(300, 300).r, 255u);
    UIApplication::resetForTesting();
}

// A web view in a key window, for taps; pages from the test server.
class TappedPageTest : public WebViewTest {
protected:
    void SetUp() override {
        WebViewTest::SetUp();
        UIApplication::resetForTesting();
        UIWebView::clearPictureCache();
        window = std::make_shared<UIWindow>();
        window->initWithFrame(UIScreen::mainScreen()->bounds());
        window->addSubview(web);
        window->makeKeyAndVisible();
    }
    void TearDown() override {
        window.reset();
        UIApplication::resetForTesting();
        WebViewTest::TearDown();
    }
    void open(const std::string& path) {
        web->loadRequest(NSURLRequest::requestWithURL(NSURL::URLWithString(server.url(path))));
        ASSERT_TRUE(settle());
        web->layoutIfNeeded();
    }
    CGRect box(const std::string& id) {
        auto el = web->document()->root()->select_one("#" + id);
        EXPECT_TRUE(el) << id;
        return web->document()->boxOf(el).value_or(CGRectZero);
    }
    bool tapAt(CGRect r) { return UIHarness::tap(web, CGPointMake(CGRectGetMidX(r), CGRectGetMidY(r))); }
    std::shared_ptr<UIWindow> window;
};

std::string redPNG(int w, int h) {
    UIGraphicsBeginImageContextWithOptions(CGSizeMake(w, h), true, 1);
    auto ctx = UIGraphicsGetCurrentContext();
    ctx->setRGBFillColor(1, 0, 0, 1);
    ctx->fillRect(CGRectMake(0, 0, w, h));
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    auto png = UIImagePNGRepresentation(image);
    return png ? std::string(png->begin(), png->end()) : std::string();
}

TEST_F(TappedPageTest, PicturesLoadThroughTheConnectionKeepTheirBoxAndDrawWhenTheyArrive) {
    Response slow = Response::text(200, redPNG(20, 10), "image/png");
    slow.headerDelay = 0.3;
    server.route("/slow.png", slow);
    server.route("/red.png", Response::text(200, redPNG(20, 10), "image/png"));
    server.route("/gone.png", Response::text(404, "no"));
    server.route("/page", Response::text(200,
                                         "<body style=\"margin:0\"><img id=\"a\" src=\"/slow.png\" width=\"40\" height=\"30\">"
                                         "<img id=\"b\" src=\"red.png\"><img id=\"c\" src=\"/gone.png\" width=\"8\" height=\"8\">"
                                         "<div id=\"bg\" style=\"width:50px;height:50px;background:url(/red.png)\"></div></body>",
                                         "text/html"));
    open("/page");
    // While the pictures load, the sized one keeps its box.
    CGRect a = box("a");
    EXPECT_EQ(a.size.width, 40);
    EXPECT_EQ(a.size.height, 30);
    ASSERT_TRUE(pumpUntil([&] { return server.requestCount() >= 4 && NSURLConnection::inFlightCount() == 0; }));
    pumpUntil([] { return false; }, 0.05);
    web->layoutIfNeeded();
    EXPECT_EQ(box("a").size.width, 40);
    CGRect b = box("b");
    EXPECT_EQ(b.size.width, 20);   // the picture's own size once it came
    EXPECT_EQ(b.size.height, 10);
    EXPECT_EQ(box("c").size.width, 8);   // a picture that failed keeps its box
    auto img = UIRenderViewToImage(web, 1);
    ASSERT_TRUE(img);
    auto image = img->CGImage();
    auto isRed = [&](CGRect r) {
        auto p = image->pixelAt(size_t(CGRectGetMidX(r)), size_t(CGRectGetMidY(r)));
        return p.r == 255 && p.g == 0 && p.b == 0;
    };
    EXPECT_TRUE(isRed(a));
    EXPECT_TRUE(isRed(b));
    EXPECT_TRUE(isRed(box("bg")));   // the background picture, tiled
    // Shown again, the page's pictures come from the cache: no second fetch.
    size_t fetched = server.requestCount();
    open("/page");
    pumpUntil([] { return false; }, 0.1);
    EXPECT_EQ(server.requestCount(), fetched + 2);   // the page itself and the picture that failed
}

TEST_F(TappedPageTest, APageOfManyPicturesFetchesAFewAtATime) {
    Response slow = Response::text(200, redPNG(4, 4), "image/png");
    slow.headerDelay = 0.05;
    const int pictures = 4 * UIWebView::kPictureFetchesAtOnce;
    std::string page = "<body>";
    for (int i = 0; i < pictures; ++i) {
        std::string path = "/p" + std::to_string(i) + ".png";
        server.route(path, slow);
        page += "<img src=\"" + path + "\">";
    }
    server.route("/many", Response::text(200, page + "</body>", "text/html"));
    open("/many");
    ASSERT_TRUE(pumpUntil([&] { return server.requestCount() >= size_t(pictures) + 1 && NSURLConnection::inFlightCount() == 0; }));
    EXPECT_LE(server.maxConcurrentRequests(), UIWebView::kPictureFetchesAtOnce);
    EXPECT_EQ(server.requestCount(), size_t(pictures) + 1);
    for (int i = 0; i < pictures; ++i)
        EXPECT_TRUE(web->document()->hasPicture(server.url("/p" + std::to_string(i) + ".png"))) << i;
}

// Pictures small on the wire and large decoded (4 MB each): the page holds as many as its limit
// allows, and the others keep their box and draw as placeholders without being decoded.
TEST_F(TappedPageTest, APagesDecodedPicturesStayWithinItsLimit) {
    const int side = 1024, pictures = 300;
    const Response big = Response::text(200, redPNG(side, side), "image/png");
    std::string page = "<body style=\"margin:0\">";
    for (int i = 0; i < pictures; ++i) {
        std::string path = "/p" + std::to_string(i) + ".png";
        server.route(path, big);
        // Every other one with a declared size of its own.
        page += "<img id=\"i" + std::to_string(i) + "\" src=\"" + path + "\"" + (i % 2 ? " width=\"50\" height=\"40\"" : "") + "><br>";
    }
    server.route("/many", Response::text(200, page + "</body>", "text/html"));
    auto growth = testsupport::peakGrowthMB([&] {
        open("/many");
        ASSERT_TRUE(pumpUntil([&] { return server.requestCount() >= size_t(pictures) + 1 && NSURLConnection::inFlightCount() == 0; }, 30));
        pumpUntil([] { return false; }, 0.05);
        web->layoutIfNeeded();
    });
    const size_t fit = WebDocument::kMaxPictureBytes / (size_t(side) * side * 4);
    auto* doc = web->document();
    EXPECT_LE(doc->pictureBytes(), WebDocument::kMaxPictureBytes);
    if (growth) {
        EXPECT_LT(*growth, 3 * int(WebDocument::kMaxPictureBytes >> 20)) << "the pictures decoded, with the cache's";
    }
    size_t held = 0, withheld = 0;
    for (int i = 0; i < pictures; ++i) {
        std::string url = server.url("/p" + std::to_string(i) + ".png");
        held += doc->hasPicture(url);
        withheld += doc->isWithheld(url);
    }
    EXPECT_EQ(held, fit);
    EXPECT_EQ(withheld, size_t(pictures) - fit);
    // Each keeps its box: its declared size, else the size its file announces.
    for (int i : {0, 1, int(fit) + 10, int(fit) + 11, pictures - 1}) {
        CGRect b = box("i" + std::to_string(i));
        EXPECT_EQ(b.size.width, i % 2 ? 50 : side) << i;
        EXPECT_EQ(b.size.height, i % 2 ? 40 : side) << i;
    }
    // Those held draw; the others draw as placeholders (a light fill, not the picture's red).
    auto pixelAt = [&](const std::string& id) {
        CGRect b = box(id);
        web->scrollView()->setContentOffset(CGPointMake(0, b.origin.y));
        auto img = UIRenderViewToImage(web, 1);
        return img ? img->CGImage()->pixelAt(size_t(std::min<CGFloat>(20, b.size.width / 2)), size_t(std::min<CGFloat>(20, b.size.height / 2)))
                   : CGImage::RGBA{};
    };
    auto first = pixelAt("i0");
    EXPECT_EQ(first.r, 255u);
    EXPECT_EQ(first.g, 0u);
    auto last = pixelAt("i" + std::to_string(pictures - 1));
    EXPECT_GT(last.g, 200u) << "a placeholder";
    EXPECT_GT(last.r, 200u);
}

TEST_F(TappedPageTest, ADownloadPastTheLargestPageStopsAndFails) {
    server.route("/small", Response::text(200, "<p id=\"kept\">small</p>", "text/html"));
    server.route("/huge", Response::text(200, "<p>" + std::string(WebDocument::kMaxHTMLBytes, 'x'), "text/html"));
    open("/small");
    delegate->log.clear();
    open("/huge");
    EXPECT_EQ(delegate->log.back(), "fail WebKitErrorDomain 103");
    EXPECT_TRUE(web->document()->root()->select_one("#kept"));
}

TEST_F(TappedPageTest, ATapOnALinkNavigatesThroughTheDelegateAndCanBeRefused) {
    server.route("/a", Response::text(200, "<title>First</title><h1>标题</h1><p>正文</p><p><a href=\"/b\">下一页</a></p>",
                                      "text/html"));
    server.route("/b", Response::text(200, "<title>Second</title><p>two</p>", "text/html"));
    open("/a");
    auto link = web->rectOfLink("下一页");
    ASSERT_TRUE(link);
    // Refused: nothing loads.
    delegate->decide = [](const auto&, UIWebViewNavigationType t) { return t != UIWebViewNavigationTypeLinkClicked; };
    delegate->log.clear();
    ASSERT_TRUE(tapAt(*link));
    EXPECT_EQ(delegate->log, std::vector<std::string>{"should " + server.url("/b") + " 0"});
    EXPECT_FALSE(web->isLoading());
    // Allowed: the page follows the link.
    delegate->decide = nullptr;
    ASSERT_TRUE(tapAt(*link));
    ASSERT_TRUE(settle());
    EXPECT_EQ(web->pageTitle(), "Second");
    // A tap beside the link does nothing; the script step taps where the link stands.
    web->goBack();
    ASSERT_TRUE(settle());
    web->layoutIfNeeded();
    delegate->log.clear();
    ASSERT_TRUE(UIHarness::tap(web, CGPointMake(300, 300)));
    EXPECT_TRUE(delegate->log.empty());
    UIScriptRunner runner([](const std::string&) {});
    auto result = runner.run("webtap link 下一页\nload\nexpect text=Second\n");
    EXPECT_TRUE(result.ok) << result.line << ": " << result.error;
}

TEST_F(TappedPageTest, ScriptLinksAreRecordedAndNeverLoadedHoweverTheyAreWritten) {
    struct Case { std::string href, script; };
    const std::vector<Case> cases = {
        {"javascript:one()", "one()"},
        {"JavaScript:void(0)", "void(0)"},
        {" javascript:two()", "two()"},
        {"\n\tJAVASCRIPT:three() ", "three()"},
    };
    std::string page = "<body style=\"margin:0\">";
    for (size_t i = 0; i < cases.size(); ++i)
        page += "<p><a href=\"" + cases[i].href + "\">link" + std::to_string(i) + "</a></p>";
    server.route("/scripts", Response::text(200, page + "</body>", "text/html"));
    open("/scripts");
    for (size_t i = 0; i < cases.size(); ++i) {
        auto link = web->rectOfLink("link" + std::to_string(i));
        ASSERT_TRUE(link) << cases[i].href;
        delegate->log.clear();
        ASSERT_TRUE(tapAt(*link)) << cases[i].href;
        EXPECT_TRUE(delegate->log.empty()) << cases[i].href << ": " << (delegate->log.empty() ? "" : delegate->log[0]);
        EXPECT_FALSE(web->isLoading()) << cases[i].href;
        ASSERT_FALSE(web->evaluatedScripts().empty()) << cases[i].href;
        EXPECT_EQ(web->evaluatedScripts().back(), cases[i].script) << cases[i].href;
    }
}

// Links and form actions resolve against the page's <base>, as its pictures do.
TEST_F(TappedPageTest, LinksAndFormsFollowThePagesBase) {
    server.route("/dir/page", Response::text(200,
        "<head><base href=\"/other/sub/\"></head><body style=\"margin:0\"><p><a href=\"next\">相对</a></p>"
        "<p><a href=\"../up\">上一级</a></p><form action=\"go\"><input name=\"q\" value=\"v\"><button>找</button></form></body>",
        "text/html"));
    open("/dir/page");
    delegate->decide = [](const auto&, UIWebViewNavigationType) { return false; };   // asked, nothing loads
    struct Case { std::string kind, what, expected; };
    const std::vector<Case> cases = {
        {"link", "相对", server.url("/other/sub/next")},
        {"link", "上一级", server.url("/other/up")},
        {"button", "找", server.url("/other/sub/go?q=v")},
    };
    for (const auto& c : cases) {
        delegate->log.clear();
        ASSERT_TRUE(UIHarness::tapPage(c.kind, c.what)) << c.what;
        ASSERT_FALSE(delegate->log.empty()) << c.what;
        EXPECT_EQ(delegate->log[0].substr(0, delegate->log[0].rfind(' ')), "should " + c.expected) << c.what;
    }
    // A base that is a script is no base.
    delegate->decide = nullptr;
    server.route("/dir/script-base", Response::text(200, "<base href=\"javascript:run()/\"><a href=\"next\">相对</a>", "text/html"));
    open("/dir/script-base");
    delegate->decide = [](const auto&, UIWebViewNavigationType) { return false; };
    delegate->log.clear();
    ASSERT_TRUE(UIHarness::tapPage("link", "相对"));
    ASSERT_FALSE(delegate->log.empty());
    EXPECT_EQ(delegate->log[0], "should " + server.url("/dir/next") + " 0");
}

// Disabled buttons submit nothing, whichever way the page writes them.
TEST_F(TappedPageTest, ADisabledButtonSubmitsNothing) {
    server.route("/off", Response::text(200,
        "<form action=\"/go\"><input name=\"q\" value=\"v\"><button disabled>按钮</button>"
        "<input type=\"submit\" value=\"提交\" disabled></form>", "text/html"));
    open("/off");
    for (const char* label : {"按钮", "提交"}) {
        delegate->log.clear();
        ASSERT_TRUE(UIHarness::tapPage("button", label)) << label;
        EXPECT_TRUE(delegate->log.empty()) << label << ": " << (delegate->log.empty() ? "" : delegate->log[0]);
    }
    // Return in the field presses the form's first button: disabled, it submits nothing either.
    ASSERT_TRUE(UIHarness::tapPage("field", "q"));
    delegate->log.clear();
    ASSERT_TRUE(UIHarness::type("\n"));
    EXPECT_TRUE(delegate->log.empty()) << (delegate->log.empty() ? "" : delegate->log[0]);
}

TEST_F(TappedPageTest, AFormFilledByTapsAndTypingSubmitsTheRightBody) {
    server.route("/form", Response::text(200,
        "<form method=\"post\" action=\"/submit\"><input type=\"hidden\" name=\"scope\" value=\"read\">"
        "<p>账号 <input name=\"account\" value=\"\"></p><p>密码 <input type=\"password\" name=\"password\"></p>"
        "<p><input type=\"checkbox\" name=\"agree\" value=\"yes\"> 同意 <input type=\"checkbox\" name=\"news\" checked></p>"
        "<p><input type=\"radio\" id=\"s\" name=\"size\" value=\"s\" checked><input type=\"radio\" id=\"l\" name=\"size\" value=\"l\"></p>"
        "<p><select name=\"city\"><option value=\"sh\">上海</option><option value=\"bj\" selected>北京</option></select></p>"
        "<textarea name=\"note\">hi</textarea><input type=\"text\" name=\"off\" value=\"x\" disabled>"
        "<p><input type=\"submit\" name=\"action\" value=\"授权\"> <input type=\"submit\" name=\"action\" value=\"拒绝\"></p></form>"
        "<form action=\"/search\"><input name=\"q\"><button>找</button></form>", "text/html"));
    server.route("/submit", Response::text(200, "<title>Done</title>", "text/html"));
    server.route("/search", Response::text(200, "<title>Found</title>", "text/html"));
    open("/form");
    // A tap on a field gives it focus and brings the keyboard; typing goes into it.
    ASSERT_TRUE(tapAt(*web->rectOfControl("account")));
    ASSERT_TRUE(web->focusedControl());
    EXPECT_EQ(web->focusedControl()->name(), "account");
    EXPECT_TRUE(web->isFirstResponder());
    EXPECT_TRUE(UIKeyboard::isVisible());
    ASSERT_TRUE(UIHarness::type("张 三"));
    ASSERT_TRUE(tapAt(*web->rectOfControl("password")));
    ASSERT_TRUE(UIHarness::type("a&b"));
    EXPECT_EQ(web->focusedControl()->value(), "a&b");
    // Boxes tick, radios choose one of their group, the choice list offers its options.
    ASSERT_TRUE(tapAt(*web->rectOfControl("agree")));
    EXPECT_FALSE(web->isFirstResponder());   // the field lost focus
    ASSERT_TRUE(tapAt(*web->rectOfControl("news")));
    ASSERT_TRUE(tapAt(box("l")));
    ASSERT_TRUE(tapAt(*web->rectOfControl("city")));
    auto sheet = WebChoiceSheet::visibleSheet();
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(UIHarness::pick(sheet->picker(), 0, 0));
    sheet->done();
    delegate->log.clear();
    ASSERT_TRUE(tapAt(*web->rectOfControl("授权")));
    ASSERT_TRUE(settle());
    EXPECT_EQ(delegate->log.front(), "should " + server.url("/submit") + " 1");
    auto posted = server.requests().back();
    EXPECT_EQ(posted.method, "POST");
    EXPECT_EQ(posted.body, "scope=read&account=%E5%BC%A0%20%E4%B8%89&password=a%26b&agree=yes&size=l&city=sh&note=hi"
                           "&action=%E6%8E%88%E6%9D%83");
    EXPECT_EQ(web->pageTitle(), "Done");

    // Return in a field submits its form (GET) as its first button would; a <button> submits too.
    web->goBack();
    ASSERT_TRUE(settle());
    web->layoutIfNeeded();
    // (The second form is below the view: the step scrolls it into view, as a reader would.)
    ASSERT_TRUE(UIHarness::tapPage("field", "q"));
    EXPECT_GT(web->scrollView()->contentOffset().y, 0);
    ASSERT_TRUE(web->isFirstResponder());
    ASSERT_TRUE(UIHarness::type("书\n"));
    ASSERT_TRUE(settle());
    EXPECT_EQ(server.requests().back().target, "/search?q=%E4%B9%A6");
    EXPECT_FALSE(UIKeyboard::isVisible());
    web->goBack();
    ASSERT_TRUE(settle());
    web->layoutIfNeeded();
    ASSERT_TRUE(UIHarness::tapPage("field", "q"));
    ASSERT_TRUE(UIHarness::type("x"));
    ASSERT_TRUE(UIHarness::tapPage("button", "找"));
    ASSERT_TRUE(settle());
    EXPECT_EQ(server.requests().back().target, "/search?q=x");
}

// A page in GBK (named by the response or, as GB2312, by its <meta>) sends its forms in GBK, by
// taps and by the harness's submit: a character GBK lacks goes as "&#N;", and the form's own
// accept-charset, when it names a known charset, goes before the page's.
TEST_F(TappedPageTest, FormsAreSentInThePagesCharset) {
    auto gbk = [](const std::string& utf8) {
        auto bytes = dataUsingEncoding(utf8, NSGBKStringEncoding);
        EXPECT_TRUE(bytes) << utf8;
        return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
    };
    auto form = [](const std::string& method, const std::string& attrs) {
        return "<form method=\"" + method + "\" action=\"/sent\"" + attrs +
               "><input name=\"名\" value=\"中文\"><input name=\"q\"><input type=\"submit\" value=\"提交\"></form>";
    };
    server.route("/sent", Response::text(200, "<title>Sent</title>", "text/html"));
    struct Case {
        const char* name;
        std::string page, contentType, typed, expected;   // expected: the body, or the query of a GET
    };
    const std::string chinese = "%C3%FB=%D6%D0%CE%C4";   // 名=中文 in GBK
    const std::vector<Case> cases = {
        {"GBK by the response, POST", gbk(form("post", "")), "text/html; charset=GBK", "书😀",
         chinese + "&q=%CA%E9%26%23128512%3B"},
        {"GB2312 by the page, GET, a character of GBK", "<meta charset=\"gb2312\">" + gbk(form("get", "")), "text/html", "镕",
         chinese + "&q=%E9F"},
        {"GBK page, the form asks for UTF-8", gbk(form("post", " accept-charset=\"nonesuch utf-8\"")), "text/html; charset=gbk",
         "😀", "%E5%90%8D=%E4%B8%AD%E6%96%87&q=%F0%9F%98%80"},
        {"UTF-8 page, the form asks for GBK", form("get", " accept-charset=\"GBK\""), "text/html; charset=utf-8", "a b&",
         chinese + "&q=a%20b%26"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.route("/form", Response::text(200, c.page, c.contentType));
        open("/form");
        ASSERT_TRUE(UIHarness::tapPage("field", "q"));
        ASSERT_TRUE(UIHarness::type(c.typed));
        ASSERT_TRUE(UIHarness::tapPage("button", "提交"));
        ASSERT_TRUE(settle());
        const auto sent = server.requests().back();
        EXPECT_EQ(sent.path(), "/sent");
        EXPECT_EQ(sent.method == "POST" ? sent.body : sent.query(), c.expected);
    }
    // The harness's submit sends the fields it is given in the page's charset too.
    server.route("/form", Response::text(200, gbk(form("get", "")), "text/html; charset=GBK"));
    open("/form");
    ASSERT_TRUE(web->submitForm(0, {{"q", "书"}}));
    ASSERT_TRUE(settle());
    EXPECT_EQ(server.requests().back().query(), chinese + "&q=%CA%E9");
}

// A link to a place in the page shown scrolls there without a request; one to another page loads.
TEST_F(TappedPageTest, AFragmentLinkScrollsToItsPlaceWithoutARequest) {
    const std::string tall = "<div style=\"height:900px\">.</div>";
    server.route("/long", Response::text(200,
        "<body style=\"margin:0\"><p id=\"links\"><a href=\"#part2\">二</a> <a href=\"/long#part3\">三</a> "
        "<a href=\"#nowhere\">无</a> <a href=\"#top\">顶</a> <a href=\"#end\">尾</a> <a href=\"#%E7%AB%A0\">章</a> <a href=\"#章\">字</a> <a href=\"#part4\">四</a> "
        "<a href=\"/other#part2\">别页</a></p>" + tall + "<h2 id=\"part2\">第二部分</h2>" + tall +
        "<p id=\"p3\"><a name=\"part3\">第三部分</a></p>" + tall + "<h3 id=\"章\">章</h3>" + tall +
        "<a name=\"part4\"></a><p id=\"p4\">四</p>" + tall + "<p id=\"end\">完</p></body>", "text/html"));
    server.route("/other", Response::text(200, "<title>Other</title>", "text/html"));
    open("/long");
    const CGFloat viewHeight = web->scrollView()->bounds().size.height;
    const CGFloat maxY = web->scrollView()->contentSize().height - viewHeight;
    ASSERT_GT(maxY, 3000);
    const size_t requests = server.requestCount();
    auto offset = [&] { return web->scrollView()->contentOffset().y; };
    auto top = [&](const std::string& selector) { return web->document()->boxOf(web->document()->root()->select_one(selector))->origin.y; };

    // By a tap: the link asks the delegate, and nothing starts loading.
    delegate->log.clear();
    ASSERT_TRUE(UIHarness::tapPage("link", "二"));
    EXPECT_EQ(offset(), box("part2").origin.y);
    EXPECT_GT(offset(), 900);
    EXPECT_EQ(delegate->log, std::vector<std::string>{"should " + server.url("/long#part2") + " 0"});
    EXPECT_FALSE(web->isLoading());

    struct Case { const char* link; std::function<CGFloat()> expected; };
    const std::vector<Case> cases = {
        {"三", [&] { return box("p3").origin.y; }},                 // the page's own URL, an <a name>
        {"章", [&] { return top("h3"); }},                 // an escaped name
        {"无", [&] { return top("h3"); }},                 // no such place: it stays
        {"四", [&] { return box("p4").origin.y; }},                 // an empty <a name>
        {"字", [&] { return top("h3"); }},                 // a name written in Chinese
        {"尾", [&] { return maxY; }},                               // no further than the page's end
        {"顶", [&] { return CGFloat(0); }},                         // "top" is the top
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(web->clickLink(c.link)) << c.link;
        EXPECT_EQ(offset(), c.expected()) << c.link;
        EXPECT_FALSE(web->isLoading()) << c.link;
    }
    settleFor(0.1);
    EXPECT_EQ(server.requestCount(), requests);
    EXPECT_EQ(web->request()->URL()->absoluteString(), server.url("/long"));

    // Refused by the delegate, the link does not move the page either.
    delegate->decide = [](const auto&, UIWebViewNavigationType) { return false; };
    ASSERT_TRUE(web->clickLink("二"));
    EXPECT_EQ(offset(), 0);
    delegate->decide = nullptr;

    // Another page with a fragment is loaded as any link is.
    ASSERT_TRUE(web->clickLink("别页"));
    ASSERT_TRUE(settle());
    EXPECT_EQ(web->pageTitle(), "Other");
    EXPECT_EQ(server.requestCount(), requests + 1);

    // HTML given in code with no URL: a bare "#name" is a place in it.
    web->loadHTMLString("<body style=\"margin:0\"><a href=\"#b\">下</a>" + tall + "<p id=\"b\">b</p>" + tall + "</body>", nullptr);
    ASSERT_TRUE(settle());
    web->layoutIfNeeded();
    ASSERT_TRUE(web->clickLink("下"));
    EXPECT_EQ(offset(), box("b").origin.y);
    EXPECT_FALSE(web->isLoading());
}

// A tap on a choice list shows its options in a sheet; the one picked is sent with the form,
// and a cancelled sheet leaves the choice as it was.
TEST_F(TappedPageTest, AChoiceListOffersItsOptionsAndSendsThePickedOne) {
    server.route("/choose", Response::text(200,
        "<form action=\"/chosen\"><select name=\"city\"><option value=\"sh\"> 上海 </option>"
        "<option value=\"bj\" selected>北京</option><optgroup label=\"南方\"><option value=\"gz\">\n广州\n</option>"
        "<option value=\"sz\">深圳</option></optgroup><option> 杭州\n</option></select>"
        "<input type=\"submit\" value=\"提交\"></form>", "text/html"));
    server.route("/chosen", Response::text(200, "<title>Chosen</title>", "text/html"));
    open("/choose");
    UIScriptRunner runner([](const std::string&) {});
    auto result = runner.run("webtap field city\n");
    ASSERT_TRUE(result.ok) << result.error;
    auto sheet = WebChoiceSheet::visibleSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->labels(), (std::vector<std::string>{"上海", "北京", "广州", "深圳", "杭州"}));
    EXPECT_EQ(sheet->picker()->selectedRowInComponent(0), 1);   // the list's choice
    // The sheet lies over the page, within the window, and takes the taps around it.
    EXPECT_EQ(sheet->window(), window);
    CGRect panel = sheet->picker()->superview()->frame();
    EXPECT_EQ(CGRectGetMaxY(panel), window->bounds().size.height);
    ASSERT_TRUE(UIHarness::tapPage("button", "提交"));
    EXPECT_FALSE(web->isLoading());   // the tap fell on the dimmed window
    EXPECT_TRUE(WebChoiceSheet::visibleSheet());

    result = runner.run("pick class=UIPickerView 0 2\ntap text=\"完成\"\n");
    ASSERT_TRUE(result.ok) << result.line << ": " << result.error;
    EXPECT_FALSE(WebChoiceSheet::visibleSheet());
    EXPECT_FALSE(sheet->window());
    // Cancelled: the choice stays.
    result = runner.run("webtap field city\npick class=UIPickerView 0 4\ntap text=\"取消\"\n");
    ASSERT_TRUE(result.ok) << result.line << ": " << result.error;
    EXPECT_FALSE(WebChoiceSheet::visibleSheet());
    result = runner.run("webtap button 提交\nload\n");
    ASSERT_TRUE(result.ok) << result.line << ": " << result.error;
    EXPECT_EQ(web->pageTitle(), "Chosen");
    EXPECT_EQ(server.requests().back().target, "/chosen?city=gz");
    // An option without a value sends its text.
    open("/choose");
    result = runner.run("webtap field city\npick class=UIPickerView 0 4\ntap text=\"完成\"\nwebtap button 提交\nload\n");
    ASSERT_TRUE(result.ok) << result.line << ": " << result.error;
    EXPECT_EQ(server.requests().back().target, "/chosen?city=%E6%9D%AD%E5%B7%9E");

    // A sheet answered after its page has gone changes nothing on the new one.
    open("/choose");
    ASSERT_TRUE(UIHarness::tapPage("field", "city"));
    sheet = WebChoiceSheet::visibleSheet();
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(UIHarness::pick(sheet->picker(), 0, 4));
    open("/choose");
    sheet->done();
    ASSERT_TRUE(UIHarness::tapPage("button", "提交"));
    ASSERT_TRUE(settle());
    EXPECT_EQ(server.requests().back().target, "/chosen?city=bj");
}

}  // namespace
