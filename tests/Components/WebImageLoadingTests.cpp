// The manager, its downloader and the image views against a local resize service (real clock:
// socket I/O waits in real time).
#include <gtest/gtest.h>

#include <map>
#include <mutex>

#include "Class/Components/WebImage/UIImageView_WebCache.h"
#include "Class/Encoding/NSData_Base64Extensions.h"
#include "Class/Components/WebImage/WIWebImageDecoder.h"
#include "Class/Components/WebImage/WIWebImageManager.h"
#include "Class/Components/WebImage/WIWebImagePrefetcher.h"
#include "ComponentsTestSupport.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSThread.h"
#include "tools/httpserver/TestHTTPServer.h"

using components_test::plainImage;
using components_test::pngText;
using components_test::pumpUntil;
using components_test::settleFor;
using testhttp::RecordedRequest;
using testhttp::Response;

namespace {

// A client that writes what it hears into a shared log.
class Client : public WIWebImageManagerDelegate {
public:
    // The client keeps the pointer to the fixture's log rather than a copy, so the order of
    // answers across several clients is recorded in one place. The fixture outlives every client.
    Client(std::string name, std::vector<std::string>* log) : name(std::move(name)), log(log) {}
    std::string name;
    std::vector<std::string>* log;
    UIImagePtr image;
    std::shared_ptr<NSError> error;
    int answers = 0;
    void webImageManager_didFinishWithImage(const std::shared_ptr<WIWebImageManager>&, const UIImagePtr& i) override {
        image = i;
        ++answers;
        log->push_back(name + " image");
    }
    // A null error means the manager failed without an NSError. The /page case below shows this
    // for a body that is not a picture, and logs it as "no picture".
    void webImageManager_didFailWithError(const std::shared_ptr<WIWebImageManager>&, const std::shared_ptr<NSError>& e) override {
        error = e;
        ++answers;
        log->push_back(name + (e ? " error " + std::to_string(e->code()) : " no picture"));
    }
};

class WebImageTest : public ::testing::Test {
protected:
    void SetUp() override {
        Clock::useRealClock();
        UIImage::setResourcePath(LANYU_SOURCE_DIR "/resources");
        // Serves each path from its scripted list. Each answer is used once until a single one is
        // left, which then repeats. An unknown path or an empty list gets a 404. The mutex guards
        // the script, which answer() can change while the server is handling requests.
        server.setHandler([this](const RecordedRequest& r) {
            std::lock_guard<std::mutex> lock(mutex);
            auto it = script.find(r.path());
            if (it == script.end() || it->second.empty()) return Response::text(404, "none");
            Response answer = it->second.front();
            if (it->second.size() > 1) it->second.erase(it->second.begin());
            return answer;
        });
        ASSERT_TRUE(server.start());
        // Resize addresses now point at the local server.
        WIResizeService::setApiHost(server.baseURL());
        manager = WIWebImageManager::sharedManager();
        // Clearing the shared cache keeps an address stored by an earlier test from being answered
        // from memory or disk.
        WIImageCache::sharedImageCache()->clearMemory();
        WIImageCache::sharedImageCache()->clearDisk();
    }
    void TearDown() override {
        // The real clock comes back first so settleFor waits in real time even after a test froze
        // the clock. Outstanding callbacks get to run before the server stops.
        Clock::useRealClock();
        settleFor(0.05);
        server.stop();
        Clock::useRealClock();
    }
    // Answers for a path, in turn; the last one repeats.
    void answer(const std::string& path, std::vector<Response> responses) {
        std::lock_guard<std::mutex> lock(mutex);
        script[path] = std::move(responses);
    }
    static Response picture(int w = 4, int h = 3) { return Response::text(200, pngText(w, h), "image/png"); }
    std::shared_ptr<NSURL> url(const std::string& path) { return NSURL::URLWithString(server.url(path)); }
    std::shared_ptr<Client> client(const std::string& name) { return std::make_shared<Client>(name, &log); }
    // Counts the recorded requests whose path matches exactly.
    std::size_t gets(const std::string& path) {
        std::size_t n = 0;
        for (const auto& r : server.requests()) n += r.path() == path;
        return n;
    }

    testhttp::TestHTTPServer server;
    std::mutex mutex;
    std::map<std::string, std::vector<Response>> script;
    std::shared_ptr<WIWebImageManager> manager;
    std::vector<std::string> log;
};

// Each dimension is cut to its integer part and then doubled: 100.9 by 75.5 gives 200x150, and
// 149.6 by 99.99 gives 298x198. The address follows in base64 as the last segment. The "/", "+"
// and "=" signs that base64 can produce stay as they are, and the result still parses as a URL.
TEST(WIResizeService, ResizeAddresses) {
    WIResizeService::setApiHost("http://api.example:8410");
    struct Case { std::string address; CGSize frame; std::string expected; };
    const Case cases[] = {
        {"http://img.example/1.jpg", {100.9, 75.5}, "200x150/aHR0cDovL2ltZy5leGFtcGxlLzEuanBn"},
        {"http://img.example/1.jpg", {0, 0}, "0x0/aHR0cDovL2ltZy5leGFtcGxlLzEuanBn"},
        {"http://img.example/1.jpg", {149.6, 99.99}, "298x198/aHR0cDovL2ltZy5leGFtcGxlLzEuanBn"},
        {"http://p.example/?q=>>?", {10, 10}, "20x20/aHR0cDovL3AuZXhhbXBsZS8/cT0+Pj8="},
        {"http://p.example/图片/上海.jpg", {50, 40}, "100x80/aHR0cDovL3AuZXhhbXBsZS/lm77niYcv5LiK5rW3LmpwZw=="},
    };
    for (const auto& c : cases) {
        std::string address = WIResizeService::resizeAddress(c.address, c.frame);
        EXPECT_EQ(address, "http://api.example:8410/news/service/photo/resize/" + c.expected);
        EXPECT_TRUE(NSURL::URLWithString(address)) << address;
    }
}

// Three clients for one slow address share a single request and are answered in reverse order of
// asking. Afterwards no download is pending and the address has no downloader. The bytes received
// are written to disk under the full URL string.
TEST_F(WebImageTest, ThreeClientsShareOneTransferLastAskerFirst) {
    Response slow = picture();
    slow.headerDelay = 0.3;
    answer("/p", {slow});
    auto a = client("a"), b = client("b"), c = client("c");
    // The third argument of 0 asks for no options.
    for (const auto& x : {a, b, c}) manager->downloadWithURL(url("/p"), x, 0u);
    ASSERT_TRUE(pumpUntil([&] { return log.size() == 3; }));
    EXPECT_EQ(log, (std::vector<std::string>{"c image", "b image", "a image"}));
    EXPECT_EQ(gets("/p"), 1u);
    EXPECT_EQ(manager->pendingDownloadCount(), 0u);
    EXPECT_EQ(manager->downloaderForURL(url("/p")), nullptr);

    // Stored in memory and on disk with the bytes received.
    WIImageCache::sharedImageCache()->cacheInQueue()->waitUntilAllOperationsAreFinished();
    auto stored = dataWithContentsOfFile(WIImageCache::sharedImageCache()->cachePathForKey(server.url("/p")));
    ASSERT_TRUE(stored);
    EXPECT_EQ(std::string(stored->begin(), stored->end()), pngText(4, 3));
    // A memory hit is answered within the call.
    auto d = client("d");
    // This time the image is in memory, so d is answered before the call returns and no lookup is
    // left pending.
    manager->downloadWithURL(url("/p"), d, 0u);
    EXPECT_EQ(d->answers, 1);
    EXPECT_EQ(manager->pendingLookupCount(), 0u);
}

TEST_F(WebImageTest, CancelRules) {
    Response slow = picture();
    slow.headerDelay = 0.3;
    answer("/shared", {slow});
    answer("/alone", {slow});
    auto a = client("a"), b = client("b"), lone = client("lone");
    manager->downloadWithURL(url("/shared"), a, 0u);
    manager->downloadWithURL(url("/shared"), b, 0u);
    manager->downloadWithURL(url("/alone"), lone, 0u);
    // Three clients on two addresses give a count of three, so pending downloads are counted per
    // client.
    ASSERT_TRUE(pumpUntil([&] { return manager->pendingDownloadCount() == 3; }));
    auto aloneDownload = manager->downloaderForURL(url("/alone"));
    ASSERT_TRUE(aloneDownload);

    // Cancelling one of two clients on an address leaves the transfer running. Cancelling the only
    // client removes the downloader and drops its connection, and only b is ever answered.
    manager->cancelForDelegate(a);                       // b still waits: the transfer goes on
    EXPECT_TRUE(manager->downloaderForURL(url("/shared")));
    manager->cancelForDelegate(lone);                    // the last one stops it
    EXPECT_EQ(manager->downloaderForURL(url("/alone")), nullptr);
    EXPECT_EQ(aloneDownload->connection(), nullptr);

    ASSERT_TRUE(pumpUntil([&] { return b->answers == 1; }));
    settleFor(0.5);
    EXPECT_EQ(log, std::vector<std::string>{"b image"});

    // A cancel before the cache has answered drops the answer.
    WIImageCache::sharedImageCache()->clearMemory();
    auto late = client("late");
    manager->downloadWithURL(url("/shared"), late, 0u);
    // Cancelling right after asking leaves no lookup pending, and 0.3 s later the client still has
    // heard nothing.
    manager->cancelForDelegate(late);
    settleFor(0.3);
    EXPECT_EQ(late->answers, 0);
    EXPECT_EQ(manager->pendingLookupCount(), 0u);
}

// Each address fails on the first ask and is then asked again. A 503, and a 404 that carries a
// PNG, fail with a bad-server-response error and are not refused. A body cut after 40 bytes fails
// with connection lost and is not refused. A 200 HTML page fails with no error and refuses the
// address. Only the refused address gets no second request or answer; the others load the second
// scripted picture.
TEST_F(WebImageTest, StatusRules) {
    Response unavailable = Response::text(503, "<html>busy</html>", "text/html");
    Response notFoundWithPicture = picture();
    notFoundWithPicture.status = 404;
    Response cut = picture(200, 200);
    cut.resetAfterBodyBytes = 40;
    answer("/busy", {unavailable, picture()});
    answer("/page", {Response::text(200, "<html>not a picture</html>", "text/html")});
    answer("/missing", {notFoundWithPicture, picture()});
    answer("/cut", {cut, picture()});

    struct Case { const char* path; std::string first; bool refused; };
    const Case cases[] = {
        {"/busy", "x error " + std::to_string(NSURLErrorBadServerResponse), false},
        {"/page", "x no picture", true},
        {"/missing", "x error " + std::to_string(NSURLErrorBadServerResponse), false},
        {"/cut", "x error " + std::to_string(NSURLErrorNetworkConnectionLost), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        log.clear();
        auto x = client("x");
        manager->downloadWithURL(url(c.path), x, 0u);
        ASSERT_TRUE(pumpUntil([&] { return x->answers == 1; }));
        EXPECT_EQ(log.front(), c.first);
        EXPECT_EQ(manager->isRefused(url(c.path)), c.refused);
        EXPECT_EQ(manager->imageWithURL(url(c.path)), nullptr);   // nothing of a failure is cached

        // Asking again: a refused address gets no request and no answer; the others load.
        auto again = client("again");
        manager->downloadWithURL(url(c.path), again, 0u);
        if (c.refused) {
            settleFor(0.3);
            EXPECT_EQ(again->answers, 0);
            EXPECT_EQ(gets(c.path), 1u);
        } else {
            ASSERT_TRUE(pumpUntil([&] { return again->answers == 1; }));
            EXPECT_TRUE(again->image);
            EXPECT_EQ(gets(c.path), 2u);
        }
    }

    // Retrying a refused address fetches it again; the refusal also runs out.
    auto retry = client("retry");
    // WIWebImageRetryFailed bypasses the refusal and sends one more request. Jumping the test
    // clock past kFailedURLLifetime then lifts the refusal.
    manager->downloadWithURL(url("/page"), retry, WIWebImageRetryFailed);
    ASSERT_TRUE(pumpUntil([&] { return retry->answers == 1; }));
    EXPECT_EQ(gets("/page"), 2u);
    Clock::useTestClock(Clock::now() + WIWebImageManager::kFailedURLLifetime + 1);
    EXPECT_FALSE(manager->isRefused(url("/page")));
}

// Each body is one byte over kMaxImageDataLength. The first states its length up front. The second
// streams until the connection closes, in 256 KiB pieces 1 ms apart, so the cap must be caught
// while receiving. Both end with the data-length error, no refusal and no downloader left.
TEST_F(WebImageTest, RepliesPastTheCapFail) {
    std::string big(WIWebImageDownloader::kMaxImageDataLength + 1, 'x');
    Response declared = Response::text(200, big, "image/png");
    Response trickle = declared;
    trickle.framing = Response::Framing::UntilClose;
    trickle.pieces = {256 * 1024};
    trickle.pieceDelay = 0.001;
    answer("/declared", {declared});
    answer("/trickle", {trickle});
    for (const char* path : {"/declared", "/trickle"}) {
        SCOPED_TRACE(path);
        auto x = client("x");
        manager->downloadWithURL(url(path), x, 0u);
        ASSERT_TRUE(pumpUntil([&] { return x->answers == 1; }, 20));
        ASSERT_TRUE(x->error);
        EXPECT_EQ(x->error->code(), WIWebImageErrorDataLengthExceedsMaximum);
        EXPECT_FALSE(manager->isRefused(url(path)));
        EXPECT_EQ(manager->downloaderForURL(url(path)), nullptr);
    }
}

TEST_F(WebImageTest, ASilentServerTimesOutOnTheClock) {
    Response silent;
    silent.neverAnswer = true;
    answer("/silent", {silent, picture()});
    // The clock is frozen at the current time. The loop is then spun with real 10 ms sleeps, up to
    // 500 times, until the request reaches the server, because the cache answer and the connection
    // setup both need the loop.
    Clock::useTestClock(Clock::now());
    auto x = client("x");
    manager->downloadWithURL(url("/silent"), x, 0u);
    // The cache's answer and the connection need the loop; the clock stands still meanwhile.
    for (int i = 0; i < 500 && server.requestCount() == 0; ++i) {
        RunLoop::main().runUntilIdle();
        NSThread::sleepForTimeInterval(0.01);
    }
    ASSERT_EQ(server.requestCount(), 1u);
    // kTimeout - 1 seconds of loop time bring no answer. Two more seconds, kTimeout + 1 in all,
    // bring a timed-out error, and a timeout does not refuse the address.
    RunLoop::main().advanceAndRun(WIWebImageDownloader::kTimeout - 1);
    EXPECT_EQ(x->answers, 0);
    RunLoop::main().advanceAndRun(2);
    ASSERT_EQ(x->answers, 1);
    ASSERT_TRUE(x->error);
    EXPECT_EQ(x->error->code(), NSURLErrorTimedOut);
    EXPECT_FALSE(manager->isRefused(url("/silent")));
    Clock::useRealClock();
}

TEST_F(WebImageTest, ImageViewsLoadThroughTheResizeService) {
    std::string address = "http://p.example/图片.jpg";
    // The view's 100.9 by 75.5 frame gives the 200x150 size, as in the resize-address cases. The
    // address bytes follow in base64 with no options.
    std::string path = "/news/service/photo/resize/200x150/" + *asBase64EncodedString(Bytes(address.begin(), address.end()), 0);
    answer(path, {picture(200, 150)});
    int finished = 0;
    std::shared_ptr<UIImageView> announced;
    NSNotificationCenter::defaultCenter().addObserver(this, kImageViewFinish, [&](const NSNotification& n) {
        ++finished;
        announced = n.userInfo[kImageView].asObject<UIImageView>();
    });

    auto placeholder = UIImage::imageNamed("xinwen_defaltIMG1.png");
    auto view = std::make_shared<UIImageView>();
    view->initWithFrame(CGRectMake(0, 0, 100.9, 75.5));
    // A null address sets the placeholder and starts nothing.
    setImageWithURL(view, std::nullopt, placeholder);
    EXPECT_EQ(view->image(), placeholder);
    setImageWithURL(view, address, placeholder);
    EXPECT_EQ(view->image(), placeholder);
    // The placeholder shows until the answer arrives. A kImageViewFinish notice then names the
    // view in its userInfo.
    ASSERT_TRUE(pumpUntil([&] { return finished == 1; }));
    EXPECT_EQ(announced, view);
    EXPECT_EQ(view->image()->size(), CGSizeMake(200, 150));
    EXPECT_EQ(gets(path), 1u);

    // A second view of the same size is answered from memory during the call; a view without
    // an address gets no request and no notice.
    auto twin = std::make_shared<UIImageView>();
    // A 100 by 75 frame gives the same 200x150 address, so the memory copy answers the twin during
    // the call and raises finished to 2 at once.
    twin->initWithFrame(CGRectMake(0, 0, 100, 75));
    setImageWithURL(twin, address);
    EXPECT_EQ(finished, 2);
    EXPECT_EQ(twin->image(), view->image());
    auto none = std::make_shared<UIImageView>();
    setImageWithURL(none, std::nullopt);
    EXPECT_EQ(finished, 2);
    EXPECT_EQ(server.requestCount(), 1u);
    NSNotificationCenter::defaultCenter().removeObserver(this);
}

TEST_F(WebImageTest, ACallbackThatLoadsAgainOrCancels) {
    // Three views wait for one transfer. The first one told loads a fourth view with the same
    // address and cancels the view that would be told last.
    Response slow = picture(60, 40);
    slow.headerDelay = 0.3;
    std::string address = "http://p.example/again.jpg";
    // The server path is the resize address for a 30 by 20 frame, with the base URL cut off.
    answer(WIResizeService::resizeAddress(address, CGSizeMake(30, 20)).substr(server.baseURL().size()), {slow});
    std::vector<std::shared_ptr<UIImageView>> views;
    for (int i = 0; i < 4; ++i) {
        auto v = std::make_shared<UIImageView>();
        v->initWithFrame(CGRectMake(0, 0, 30, 20));
        v->setTag(i);
        views.push_back(v);
    }
    std::vector<long> told;
    NSNotificationCenter::defaultCenter().addObserver(this, kImageViewFinish, [&](const NSNotification& n) {
        auto v = n.userInfo[kImageView].asObject<UIImageView>();
        told.push_back(v->tag());
        if (told.size() == 1) {
            setImageWithURL(views[3], address);
            cancelCurrentImageLoad(views[0]);
        }
    });
    for (int i = 0; i < 3; ++i) setImageWithURL(views[i], address);
    ASSERT_TRUE(pumpUntil([&] { return told.size() >= 3; }));
    settleFor(0.2);
    // Trace: view 2 is told first, since the last asker is answered first. Its callback loads view
    // 3 and cancels view 0, so view 3 is told next and then view 1. View 0 is never told and keeps
    // no image, and all of this takes one request.
    EXPECT_EQ(told, (std::vector<long>{2, 3, 1}));
    EXPECT_FALSE(views[0]->image());
    EXPECT_EQ(server.requestCount(), 1u);
    NSNotificationCenter::defaultCenter().removeObserver(this);
}

TEST_F(WebImageTest, AnAnswerForAViewThatHasGoneIsDropped) {
    Response slow = picture();
    slow.headerDelay = 0.2;
    std::string address = "http://p.example/gone.jpg";
    answer(WIResizeService::resizeAddress(address, CGSizeMake(10, 10)).substr(server.baseURL().size()), {slow});
    int finished = 0;
    NSNotificationCenter::defaultCenter().addObserver(this, kImageViewFinish, [&](const NSNotification&) { ++finished; });
    auto view = std::make_shared<UIImageView>();
    view->initWithFrame(CGRectMake(0, 0, 10, 10));
    setImageWithURL(view, address);
    // The view is released before the answer arrives. The weak pointer expiring shows the load
    // held no strong reference to it. The request is still made, but no notice is posted and no
    // download stays pending.
    std::weak_ptr<UIImageView> weak = view;
    view.reset();
    EXPECT_TRUE(weak.expired());
    ASSERT_TRUE(pumpUntil([&] { return server.requestCount() == 1; }));
    settleFor(0.5);
    EXPECT_EQ(finished, 0);
    EXPECT_EQ(manager->pendingDownloadCount(), 0u);
    NSNotificationCenter::defaultCenter().removeObserver(this);
}

// The crop keeps the centre of the image at the target's 304:229 shape. For 600 by 300 it keeps
// the full height and a width of 300 × 304 / 229 ≈ 398.25, centred across. For 300 by 600 it keeps
// the full width and a height of 229 × 300 / 304 ≈ 225.99, centred down. An image already at 304
// by 229 is kept whole.
TEST(WebImageCrop, CropTaggedViewsKeepTheMiddle) {
    struct Case { CGSize image; CGRect expected; };
    const Case cases[] = {
        {{600, 300}, {{(600 - 300 * 304 / 229.0) / 2, 0}, {300 * 304 / 229.0, 300}}},
        {{300, 600}, {{0, (600 - 229 * 300 / 304.0) / 2}, {300, 229 * 300 / 304.0}}},
        {{304, 229}, {{0, 0}, {304, 229}}},
    };
    for (const auto& c : cases) {
        CGRect r = cropRectForImage(c.image, CGSizeMake(304, 229));
        EXPECT_NEAR(r.origin.x, c.expected.origin.x, 1e-6);
        EXPECT_NEAR(r.origin.y, c.expected.origin.y, 1e-6);
        EXPECT_NEAR(r.size.width, c.expected.size.width, 1e-6);
        EXPECT_NEAR(r.size.height, c.expected.size.height, 1e-6);
    }
    auto view = std::make_shared<UIImageView>();
    view->initWithFrame(CGRectMake(8, 8, 304, 229));
    cropImage(view, CGRectMake(8, 8, 304, 229), plainImage(600, 300));
    EXPECT_NEAR(view->image()->size().width, 398, 1);
    EXPECT_EQ(view->image()->size().height, 300);
    cropImage(view, CGRectMake(8, 8, 304, 229), plainImage(300, 600));
    EXPECT_EQ(view->image()->size().width, 300);
    EXPECT_NEAR(view->image()->size().height, 226, 1);
    auto kept = view->image();
    // A null image leaves the view's current image in place.
    cropImage(view, CGRectMake(8, 8, 304, 229), nullptr);
    EXPECT_EQ(view->image(), kept);
}

// A button fetches the address as given, without the resize service, and shows the placeholder
// until the picture arrives.
TEST_F(WebImageTest, ButtonsLoadTheAddressAsGiven) {
    answer("/button.png", {picture(5, 5)});
    auto button = UIButton::buttonWithType(UIButtonTypeCustom);
    auto placeholder = plainImage(2, 2);
    setImageWithURL(button, server.url("/button.png"), placeholder);
    EXPECT_EQ(button->imageForState(UIControlStateNormal), placeholder);
    ASSERT_TRUE(pumpUntil([&] { return button->imageForState(UIControlStateNormal) != placeholder; }));
    EXPECT_EQ(button->imageForState(UIControlStateNormal)->size(), CGSizeMake(5, 5));
}

class Decoded : public WIWebImageDecoderDelegate {
public:
    UIImagePtr image;
    Value info;
    void imageDecoder_didFinishDecodingImage_userInfo(const std::shared_ptr<WIWebImageDecoder>&, const UIImagePtr& i,
                                                      const Value& u) override {
        image = i;
        info = u;
    }
};

// A source built at scale 2 from a 7 by 5 bitmap decodes to scale 1 with a size of 7 by 5, so the
// size becomes the pixel size. The userInfo comes back unchanged.
TEST_F(WebImageTest, DecoderAndPrefetcher) {
    auto decoded = std::make_shared<Decoded>();
    auto source = UIImage::imageWithCGImage(plainImage(7, 5)->CGImage(), 2);
    WIWebImageDecoder::sharedImageDecoder()->decodeImage(source, decoded, Value("u"));
    ASSERT_TRUE(pumpUntil([&] { return decoded->image != nullptr; }));
    EXPECT_EQ(decoded->info.stringValue(), "u");
    EXPECT_EQ(decoded->image->scale(), 1);
    EXPECT_EQ(decoded->image->size(), CGSizeMake(7, 5));
    EXPECT_EQ(decoded->image->CGImage()->pixelAt(3, 3).b, 255);

    // Five addresses, one of which answers 500. Three requests start at once, all five end up
    // finished, one is counted as skipped, and a picture that loaded is found through the manager.
    // Cancelling resets the requested count to 0.
    for (int i = 0; i < 5; ++i) answer("/pre" + std::to_string(i), {i == 2 ? Response::text(500, "no") : picture()});
    std::vector<std::shared_ptr<NSURL>> urls;
    for (int i = 0; i < 5; ++i) urls.push_back(url("/pre" + std::to_string(i)));
    auto prefetcher = WIWebImagePrefetcher::sharedImagePrefetcher();
    prefetcher->prefetchURLs(urls);
    EXPECT_EQ(prefetcher->requestedCount(), 3);
    ASSERT_TRUE(pumpUntil([&] { return prefetcher->finishedCount() == 5; }));
    EXPECT_EQ(prefetcher->skippedCount(), 1);
    EXPECT_TRUE(manager->imageWithURL(urls[4]));
    prefetcher->cancelPrefetching();
    EXPECT_EQ(prefetcher->requestedCount(), 0);
}

}  // namespace
