// Downloads to a file and compressed bodies at the end of the transfer: retries, redirects,
// failures and the temporary files they leave (or must not leave).
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include <random>

#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSPathUtilities.h"
#include "tests/HXHTTPRequest/RequestTestSupport.h"

using testhttp::RecordedRequest;
using testhttp::Response;

namespace {

namespace fs = std::filesystem;

class DownloadTest : public RequestTest {
protected:
    void SetUp() override {
        RequestTest::SetUp();
        dir = fs::temp_directory_path() / ("hx-downloads-" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override {
        fs::remove_all(dir);
        RequestTest::TearDown();
    }
    std::string path(const char* name) const { return (dir / name).string(); }
    static std::string contents(const std::string& file) {
        return text(NSFileManager::defaultManager()->contentsAtPath(file));
    }
    // A download request to `dest` whose answer is inflated on the fly or at the end.
    std::shared_ptr<HXHTTPRequest> download(const std::string& urlPath, const std::string& dest, bool waitToInflate) {
        delegate = std::make_shared<RecordingDelegate>();
        auto r = make(urlPath);
        r->setDownloadDestinationPath(dest);
        r->setShouldWaitToInflateCompressedResponses(waitToInflate);
        return r;
    }
    // The request library's temporary files of this process that are on disk now.
    static std::vector<std::string> leftovers() {
        std::vector<std::string> found;
        std::string prefix = "hxhttp-" + std::to_string(::getpid()) + "-";
        for (auto& e : fs::directory_iterator(NSTemporaryDirectory()))
            if (e.path().filename().string().rfind(prefix, 0) == 0) found.push_back(e.path().string());
        return found;
    }
    // An answer that sends its first 50,000 bytes at once and the rest only after a long pause.
    static Response stalling(Response r) {
        r.pieces = {50000};
        r.pieceDelay = 30;
        return r;
    }

    fs::path dir;
};

std::string sample(std::size_t n) {
    std::string s(n, ' ');
    for (std::size_t i = 0; i < n; ++i) s[i] = char('a' + (i * 7 + i / 13) % 26);
    return s;
}

// Bytes that do not compress.
std::string noise(std::size_t n) {
    std::mt19937 rng(11);
    std::string s(n, ' ');
    for (auto& c : s) c = char(rng());
    return s;
}

TEST_F(DownloadTest, TimeoutRetryStartsTheFileAfresh) {
    std::string body = sample(200000);
    std::atomic<int> calls{0};
    server.route("/retry", [&](const RecordedRequest&) {
        Response r = Response::text(200, body);
        return calls++ == 0 ? stalling(r) : r;
    });
    auto r = download("/retry", path("out"), true);
    r->setTimeOutSeconds(0.7);
    r->setNumberOfTimesToRetryOnTimeout(1);
    runAsync(r, 15);
    ASSERT_EQ(delegate->finished, 1);
    EXPECT_EQ(r->retryCount(), 1);
    EXPECT_EQ(server.requests().back().header("Range"), std::nullopt);
    auto got = contents(path("out"));
    EXPECT_EQ(got.size(), body.size());
    EXPECT_TRUE(got == body);
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(DownloadTest, ResumableTimeoutRetryGetsTheRestOrStartsAgain) {
    std::string body = sample(200000);
    for (bool honoursRange : {true, false}) {
        server.route("/resume", [&](const RecordedRequest& req) {
            auto range = req.header("Range");
            if (!range) return stalling(Response::text(200, body));
            if (!honoursRange) return Response::text(200, body);
            std::size_t from = std::stoul(range->substr(6));
            Response rest = Response::text(206, body.substr(from));
            rest.header("Content-Range", "bytes " + std::to_string(from) + "-" + std::to_string(body.size() - 1) +
                                             "/" + std::to_string(body.size()));
            return rest;
        });
        auto r = download("/resume", path("out"), true);
        r->setTemporaryFileDownloadPath(path("partial"));
        r->setAllowResumeForFileDownloads(true);
        r->setTimeOutSeconds(0.7);
        r->setNumberOfTimesToRetryOnTimeout(1);
        runAsync(r, 15);
        ASSERT_EQ(delegate->finished, 1) << honoursRange;
        EXPECT_EQ(server.requests().back().header("Range"), "bytes=50000-") << honoursRange;
        auto got = contents(path("out"));
        EXPECT_EQ(got.size(), body.size()) << honoursRange;
        EXPECT_TRUE(got == body) << honoursRange;
        EXPECT_FALSE(fs::exists(path("partial"))) << honoursRange;
    }
}

// The answer to a resume's "Range": only a 206 whose range starts where the partial file ends is
// appended; a 416 naming the file's own size completes the download from the file; any other
// range answer sends the request again without a range, and a whole body replaces the file.
TEST_F(DownloadTest, AResumeAppendsOnlyTheRestAndTakesA416OfTheFilesSizeAsDone) {
    const std::string body = sample(2048);
    const std::string page = "<html><body>416 Requested Range Not Satisfiable</body></html>";
    struct Case {
        const char* name;
        std::size_t partial;          // bytes of the body already in the file
        int status;                   // the answer to a "Range"
        const char* contentRange;     // "" for none; "%F" stands for the range from the file's end
        std::size_t requests;         // 2 when the request is sent again without a range
    };
    const Case cases[] = {
        {"416 of the file's size", 2048, 416, "bytes */2048", 1},
        {"416 of another size", 1024, 416, "bytes */2048", 2},
        {"416 without a size", 1024, 416, "", 2},
        {"416 of a smaller size", 2048, 416, "bytes */1024", 2},
        {"206 from the file's end", 1024, 206, "%F", 1},
        {"206 from elsewhere", 1024, 206, "bytes 0-2047/2048", 2},
        {"206 without a range", 1024, 206, "", 2},
        {"200 with the whole body", 1024, 200, "", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.clearLog();
        server.route("/file", [&](const RecordedRequest& req) {
            auto range = req.header("Range");
            if (!range || c.status == 200) return Response::text(200, body, "application/octet-stream");
            std::size_t from = std::stoul(range->substr(6));
            Response r = c.status == 206 ? Response::text(206, body.substr(std::min(from, body.size())), "application/octet-stream")
                                         : Response::text(416, page, "text/html");
            std::string cr = c.contentRange;
            if (cr == "%F") cr = "bytes " + std::to_string(from) + "-" + std::to_string(body.size() - 1) + "/" + std::to_string(body.size());
            if (!cr.empty()) r.header("Content-Range", cr);
            return r;
        });
        {
            std::ofstream partial(path("partial"), std::ios::binary | std::ios::trunc);
            partial << body.substr(0, c.partial);
        }
        auto r = download("/file", path("out"), true);
        r->setTemporaryFileDownloadPath(path("partial"));
        r->setAllowResumeForFileDownloads(true);
        runAsync(r);
        ASSERT_EQ(delegate->finished, 1);
        auto requests = server.requests();
        ASSERT_EQ(requests.size(), c.requests);
        EXPECT_EQ(requests[0].header("Range"), "bytes=" + std::to_string(c.partial) + "-");
        if (c.requests == 2) {
            EXPECT_EQ(requests[1].header("Range"), std::nullopt);
        }
        auto got = contents(path("out"));
        EXPECT_EQ(got.size(), body.size());
        EXPECT_TRUE(got == body);
        EXPECT_FALSE(fs::exists(path("partial")));
        fs::remove(path("out"));
    }
}

// The validator of the answer that began a partial file is kept beside it and sent with the
// resume as "If-Range": a file changed on the server since comes back whole (200) and replaces
// the partial one, never joined to it; an unchanged one is continued.
TEST_F(DownloadTest, AResumeAsksIfRangeWithTheFirstAnswersValidator) {
    const std::string v1 = sample(100000), v2 = noise(100000);
    struct Case {
        const char* name;
        const char* header;      // the validator's header
        const char* validators[2];
        bool changed;
    };
    const Case cases[] = {
        {"entity tag, changed", "ETag", {"\"v1\"", "\"v2\""}, true},
        {"modification date, changed", "Last-Modified", {"Mon, 07 Dec 2026 10:00:00 GMT", "Tue, 08 Dec 2026 10:00:00 GMT"}, true},
        {"entity tag, unchanged", "ETag", {"\"v1\"", "\"v1\""}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.clearLog();
        std::atomic<int> version{0};
        server.route("/file", [&](const RecordedRequest& req) {
            const std::string& body = version == 0 || !c.changed ? v1 : v2;
            std::string validator = c.validators[version];
            auto range = req.header("Range");
            auto ifRange = req.header("If-Range");
            // A server that honours a range unless If-Range names another version.
            if (range && (!ifRange || *ifRange == validator)) {
                std::size_t from = std::stoul(range->substr(6));
                Response rest = Response::text(206, body.substr(from), "application/octet-stream");
                rest.header("Content-Range", "bytes " + std::to_string(from) + "-" + std::to_string(body.size() - 1) + "/" +
                                                 std::to_string(body.size()));
                return rest.header(c.header, validator);
            }
            Response whole = Response::text(200, body, "application/octet-stream");
            whole.header(c.header, validator);
            return version == 0 ? stalling(whole) : whole;
        });
        // The first request stops after 50,000 bytes, leaving the partial file.
        auto first = download("/file", path("out"), true);
        first->setTemporaryFileDownloadPath(path("partial"));
        first->setAllowResumeForFileDownloads(true);
        first->setTimeOutSeconds(0.7);
        runAsync(first, 15);
        ASSERT_EQ(delegate->failed, 1);
        ASSERT_EQ(fs::file_size(path("partial")), 50000u);
        version = 1;
        auto second = download("/file", path("out"), true);
        second->setTemporaryFileDownloadPath(path("partial"));
        second->setAllowResumeForFileDownloads(true);
        runAsync(second);
        ASSERT_EQ(delegate->finished, 1);
        auto last = server.requests().back();
        EXPECT_EQ(last.header("Range"), "bytes=50000-");
        EXPECT_EQ(last.header("If-Range"), c.validators[0]);
        EXPECT_EQ(second->responseStatusCode(), c.changed ? 200 : 206);
        auto got = contents(path("out"));
        EXPECT_EQ(got.size(), 100000u);
        EXPECT_TRUE(got == (c.changed ? v2 : v1));
        // Nothing is left beside the delivered file.
        EXPECT_FALSE(fs::exists(path("partial")));
        EXPECT_FALSE(fs::exists(path("partial") + ".validator"));
        fs::remove(path("out"));
    }
}

TEST_F(DownloadTest, FailedDownloadsLeaveNoTemporaryFiles) {
    std::string body = noise(200000);
    server.route("/plain", stalling(Response::text(200, body)));
    server.route("/gz", stalling(Response::gzipped(body)));
    struct Case {
        const char* name;
        const char* urlPath;
        bool cancel;   // else time out
        bool resume;   // the downloaded part is kept for a later resume
    } cases[] = {
        {"cancelled", "/plain", true, false},
        {"timed out", "/plain", false, false},
        {"cancelled while inflating on the fly", "/gz", true, false},
        {"timed out, resumable", "/plain", false, true},
        {"cancelled, resumable, inflating on the fly", "/gz", true, true},
    };
    for (const auto& c : cases) {
        auto r = download(c.urlPath, path("out"), false);
        r->setAllowResumeForFileDownloads(c.resume);
        r->setTimeOutSeconds(c.cancel ? 20 : 0.7);
        r->startAsynchronous();
        std::size_t files = std::string(c.urlPath) == "/gz" ? 2 : 1;   // with the inflated copy
        ASSERT_TRUE(pumpUntil([&] { return leftovers().size() == files && r->totalBytesRead() >= 50000; }, 10))
            << c.name;
        if (c.cancel) r->cancel();
        ASSERT_TRUE(pumpUntil([&] { return delegate->done(); }, 10)) << c.name;
        RunLoop::main().runUntilIdle();
        ASSERT_TRUE(r->error()) << c.name;
        EXPECT_EQ(r->error()->code(), c.cancel ? HXRequestCancelledErrorType : HXRequestTimedOutErrorType) << c.name;
        auto left = leftovers();
        if (c.resume) {
            ASSERT_EQ(left.size(), 1u) << c.name;
            EXPECT_EQ(r->temporaryFileDownloadPath(), left[0]) << c.name;
            EXPECT_EQ(fs::file_size(left[0]), 50000u) << c.name;
            fs::remove(left[0]);
        } else {
            EXPECT_TRUE(left.empty()) << c.name;
            EXPECT_FALSE(r->temporaryFileDownloadPath()) << c.name;
        }
        EXPECT_FALSE(r->temporaryUncompressedDataDownloadPath()) << c.name;
        EXPECT_FALSE(fs::exists(path("out"))) << c.name;
    }
}

// A download cache that holds nothing and counts what it is asked to store.
struct CountingCache : EmptyCache {
    std::atomic<int> stored{0};
    void storeResponseForRequest(const std::shared_ptr<HXHTTPRequest>&, double) override { ++stored; }
};

TEST_F(DownloadTest, CutOrCorruptGzipDownloadFails) {
    auto cache = std::make_shared<CountingCache>();
    std::string good = testhttp::gzipCompress(sample(100000));
    Response cut = Response::text(200, good.substr(0, good.size() / 2));
    cut.header("Content-Encoding", "gzip");
    Response corrupt = Response::text(200, "this is not gzip at all, not even close");
    corrupt.header("Content-Encoding", "gzip");
    server.route("/cut", cut);
    server.route("/corrupt", corrupt);
    for (const char* urlPath : {"/cut", "/corrupt"}) {
        for (bool wait : {true, false}) {
            // What was at the destination before stays there.
            NSFileManager::defaultManager()->createFileAtPath(path("out"), bytes("earlier"));
            auto r = download(urlPath, path("out"), wait);
            r->setDownloadCache(cache);
            runAsync(r);
            ASSERT_EQ(delegate->failed, 1) << urlPath << wait;
            EXPECT_EQ(r->error()->code(), HXCompressionError) << urlPath << wait;
            EXPECT_EQ(contents(path("out")), "earlier") << urlPath << wait;
            EXPECT_FALSE(r->temporaryFileDownloadPath()) << urlPath << wait;
            EXPECT_FALSE(r->temporaryUncompressedDataDownloadPath()) << urlPath << wait;
            EXPECT_TRUE(leftovers().empty()) << urlPath << wait;
        }
    }
    EXPECT_EQ(cache->stored, 0) << "a failed download is not cached";
}

TEST_F(DownloadTest, DataReceiversGetGzipBodiesWithoutAFalseFailure) {
    std::string plain = sample(60000);
    Response gz = Response::gzipped(plain);
    gz.pieces = {4000};
    std::string good = gz.body;
    Response cut = Response::text(200, good.substr(0, good.size() / 2));
    cut.header("Content-Encoding", "gzip");
    server.route("/gz", gz);
    server.route("/cut", cut);
    struct Receiver : RecordingDelegate {
        bool viaDelegate = true;
        std::string received;
        bool respondsToSelector(const std::string& s) const override {
            return (viaDelegate && s == kHXSelDidReceiveData) || RecordingDelegate::respondsToSelector(s);
        }
        void request_didReceiveData(const std::shared_ptr<HXHTTPRequest>&, const Bytes& d) override {
            received.append(d.begin(), d.end());
        }
    };
    struct Case {
        const char* urlPath;
        bool wait, viaDelegate;
        bool finishes;
        std::string received;
    } cases[] = {
        // Waiting to inflate hands on the bytes as they came; inflating on the fly hands on the text.
        {"/gz", true, true, true, good},
        {"/gz", true, false, true, good},
        {"/gz", false, true, true, plain},
        {"/gz", false, false, true, plain},
        // What was inflated on the fly is still judged.
        {"/cut", false, true, false, ""},
    };
    for (const auto& c : cases) {
        auto receiver = std::make_shared<Receiver>();
        receiver->viaDelegate = c.viaDelegate;
        delegate = receiver;
        auto r = make(c.urlPath);
        r->setShouldWaitToInflateCompressedResponses(c.wait);
        if (!c.viaDelegate)
            r->setDataReceivedBlock([&](const Bytes& d) { receiver->received.append(d.begin(), d.end()); });
        runAsync(r);
        std::string what = std::string(c.urlPath) + (c.wait ? " waiting" : " on the fly") +
                           (c.viaDelegate ? " delegate" : " block");
        ASSERT_EQ(receiver->finished, c.finishes ? 1 : 0) << what;
        if (!c.finishes) {
            EXPECT_EQ(r->error()->code(), HXCompressionError) << what;
            continue;
        }
        EXPECT_FALSE(r->error()) << what;
        EXPECT_TRUE(receiver->received == c.received) << what;
        r->setDataReceivedBlock(nullptr);
    }
}

TEST_F(DownloadTest, EndWithoutADownloadFileDereferencesNothing) {
    // A temporary path without a destination: the body is kept in memory and the file is left alone.
    server.route("/hello", Response::text(200, "hello"));
    NSFileManager::defaultManager()->createFileAtPath(path("mine"), bytes("not the request's"));
    auto r = make("/hello");
    r->setTemporaryFileDownloadPath(path("mine"));
    runAsync(r);
    ASSERT_EQ(delegate->finished, 1);
    EXPECT_EQ(text(r->responseData()), "hello");
    EXPECT_EQ(contents(path("mine")), "not the request's");

    // A redirect whose own body went to the temporary file, then an answer without a body: the
    // redirect's body is never delivered, and no temporary file stays.
    Response emptyGz = Response::text(200, "");
    emptyGz.header("Content-Encoding", "gzip");
    server.route("/empty", Response::text(200, ""));
    server.route("/emptygz", emptyGz);
    for (const char* target : {"/empty", "/emptygz"}) {
        for (bool wait : {true, false}) {
            Response hop = Response::text(302, "the redirect's own page");
            hop.header("Location", target);
            server.route("/hop", hop);
            auto r2 = download("/hop", path("out"), wait);
            runAsync(r2);
            ASSERT_EQ(delegate->finished, 1) << target << wait;
            EXPECT_EQ(server.requests().back().path(), target);
            EXPECT_FALSE(fs::exists(path("out"))) << target << wait;
            EXPECT_FALSE(r2->temporaryFileDownloadPath()) << target << wait;
            EXPECT_FALSE(r2->temporaryUncompressedDataDownloadPath()) << target << wait;
            EXPECT_TRUE(leftovers().empty()) << target << wait;
        }
    }
}

// The test clock stands still until the test moves it; the real clock comes back at the end.
struct StillClock {
    StillClock() { Clock::useTestClock(1000000); }
    ~StillClock() { Clock::useRealClock(); }
};

// Runs `r` and moves the clock one second each time `perSecond` more body bytes have arrived,
// until the delegate heard the end: on the request's clock the body comes at least that fast, and
// no faster than one second a step, however busy the machine is. Returns the seconds moved.
double runPaced(const std::shared_ptr<HXHTTPRequest>& r, const RecordingDelegate& heard, unsigned long long perSecond) {
    double start = Clock::now();
    unsigned long long mark = 0;
    r->startAsynchronous();
    auto giveUp = testsupport::waitDeadline(30);
    while (!heard.done() && std::chrono::steady_clock::now() < giveUp) {
        RunLoop::main().runUntilIdle();
        if (heard.done()) break;
        unsigned long long got = r->totalBytesRead();
        if (got >= mark + perSecond) {
            mark = got;
            Clock::advance(1);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    RunLoop::main().runUntilIdle();
    return Clock::now() - start;
}

// Downloads of real size: with the process's limits, a 20 MB body goes to its file whole, and
// one that comes slowly but steadily, just above the low-speed floor, is never ended however long
// it takes; a server that trickles below the floor is ended at the end of the window, without the
// retry a silent one gets.
TEST_F(DownloadTest, ASlowButSteadyLargeDownloadFinishesAndATrickleIsEnded) {
    const std::string body = sample(std::size_t(20) << 20);
    Response large = Response::text(200, "", "application/octet-stream");
    large.sharedBody = std::make_shared<const std::string>(body);
    large.pieces = {64 << 10};
    large.pieceDelay = 0.005;   // at most 12.8 MB a second: the body spans many clock steps
    server.route("/large", large);
    Response trickle = Response::text(200, std::string(100000, 't'));
    trickle.pieces = {1};
    trickle.pieceDelay = 0.01;
    server.route("/trickle", trickle);

    StillClock clock;
    {
        SCOPED_TRACE("steady");
        // A window of 4 s that must move 1 MB, and 384 KB for every second of the clock: a window
        // holds at least three whole steps (its start falls inside one), 1.125 MB.
        auto r = download("/large", path("large"), true);
        EXPECT_EQ(r->maxDownloadFileSize(), 0u);
        r->setLowSpeedBytes(1 << 20);
        r->setLowSpeedSeconds(4);
        double seconds = runPaced(r, *delegate, 384 << 10);
        ASSERT_EQ(delegate->finished, 1) << (r->error() ? r->error()->localizedDescription() : "no end");
        EXPECT_GE(seconds, 8);   // windows were judged on the way
        EXPECT_EQ(r->totalBytesRead(), body.size());
        auto got = contents(path("large"));
        EXPECT_EQ(got.size(), body.size());
        EXPECT_TRUE(got == body);
    }
    {
        SCOPED_TRACE("trickle");
        // The process's rule: 16 KB a minute. A byte a second never looks idle.
        auto r = download("/trickle", path("trickle"), true);
        EXPECT_EQ(r->lowSpeedBytes(), 16u << 10);
        EXPECT_EQ(r->lowSpeedSeconds(), 60);
        r->setNumberOfTimesToRetryOnTimeout(2);
        double seconds = runPaced(r, *delegate, 1);
        ASSERT_TRUE(r->error());
        EXPECT_EQ(r->error()->code(), HXRequestTimedOutErrorType);
        EXPECT_EQ(delegate->failed, 1);
        EXPECT_GE(seconds, 60);   // not before the window's end
        EXPECT_LE(seconds, 62);   // at its first check, give or take the byte read meanwhile
        EXPECT_GT(r->totalBytesRead(), 0u);
        EXPECT_LT(r->totalBytesRead(), 16u << 10);
        EXPECT_EQ(r->retryCount(), 0);
        EXPECT_FALSE(fs::exists(path("trickle")));
    }
    EXPECT_TRUE(leftovers().empty());
}

}  // namespace
