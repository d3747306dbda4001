// The download cache: keys and file names, what is stored and when a stored answer is used,
// against the cache routes of the local server.
#include <filesystem>

#include <unistd.h>

#include "HXHTTPRequest/HXDownloadCache.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSFileManager.h"
#include "tests/HXHTTPRequest/RequestTestSupport.h"
#include "tools/httpserver/LibraryRoutes.h"

namespace {

namespace fs = std::filesystem;

// Each test gets an empty cache folder under the temp directory, removed first in case an earlier
// run left it. It also gets a hit counter from the cache routes, so a test can tell a server
// answer from a disk answer.
class DownloadCacheTest : public RequestTest {
protected:
    void SetUp() override {
        RequestTest::SetUp();
        hits = testhttp::addCacheRoutes(server);
        dir = fs::temp_directory_path() / ("hx-cache-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        cache = std::make_shared<HXDownloadCache>();
        cache->setStoragePath(dir.string());
    }
    void TearDown() override {
        fs::remove_all(dir);
        RequestTest::TearDown();
    }
    // A synchronous GET through the cache.
    std::shared_ptr<HXHTTPRequest> fetch(const std::string& path, int policy = HXUseDefaultCachePolicy) {
        // The cache and policy are given to the request when it is created. The request runs
        // synchronously, so the cache has been written by the time fetch returns.
        auto r = HXHTTPRequest::requestWithURL(NSURL::URLWithString(server.url(path)), cache, policy);
        r->startSynchronous();
        return r;
    }
    std::shared_ptr<NSURL> url(const std::string& path) { return NSURL::URLWithString(server.url(path)); }

    std::shared_ptr<testhttp::HitCounter> hits;
    fs::path dir;
    std::shared_ptr<HXDownloadCache> cache;
};

TEST(DownloadCacheNames, KeysAndDataFileExtensions) {
    auto key = HXDownloadCache::keyForURL(NSURL::URLWithString("http://h/a/"));
    ASSERT_TRUE(key);
    EXPECT_EQ(*key, *HXDownloadCache::keyForURL(NSURL::URLWithString("http://h/a")));
    EXPECT_EQ(key->size(), 32u);
    EXPECT_EQ(key->find_first_not_of("0123456789ABCDEF"), std::string::npos);
    EXPECT_NE(*key, *HXDownloadCache::keyForURL(NSURL::URLWithString("http://h/b")));

    struct Case { const char* url; const char* extension; };
    const Case cases[] = {
        {"http://h/index.php", "html"},    {"http://h/Photo.JPG", "JPG"},     {"http://h/list", "html"},
        {"http://h/a.CGI?x=1", "html"},    {"http://h/a.b/c", "html"},        {"http://h/a.tar%2Fx", "html"},
        {"http://h/a.x%22y", "html"},      {"http://h/a.abcdefghijklmnopq", "html"},
        {"http://h/a.abcdefghijklmnop", "abcdefghijklmnop"}, {"http://h/a.%E6%96%87", "html"},
    };
    // Per these cases: php and cgi in any letter case become html, and other extensions keep their
    // case. A URL with no extension, or with a dot only in an earlier path component, gets html.
    // So does an extension holding an encoded slash, quote or non-ASCII byte. Up to 16 characters
    // are kept as an extension, while 17 falls back to html.
    for (const auto& c : cases)
        EXPECT_EQ(HXDownloadCache::fileExtensionForURL(NSURL::URLWithString(c.url)), c.extension) << c.url;
}

TEST_F(DownloadCacheTest, CacheControlDirectivesDecideStoringAndRevalidation) {
    // stored: a headers file after the first answer; hits: server answers after a second request
    // with the default policy (4), which must still deliver the body.
    struct Case { const char* path; bool stored; int hits; bool fromCache; };
    const Case cases[] = {
        {"/cache/max-age", true, 1, true},
        {"/cache/expires-ahead", true, 1, true},
        {"/cache/no-store", false, 2, false},
        {"/cache/private-no-store", false, 2, false},
        {"/cache/no-cache", true, 2, true},            // stored, but asked again (304)
        {"/cache/no-cache-max-age", true, 2, true},    // max-age does not spare the question
        {"/cache/private-no-cache", true, 2, true},
        {"/cache/pragma-no-cache", true, 2, true},
        {"/cache/expires-past", true, 2, true},        // stale: 304, then the stored body
        {"/cache/none", true, 2, true},                // no expiry: never current
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // Each case uses its own path, so the first fetch of each always goes to the server.
        auto first = fetch(c.path);
        ASSERT_FALSE(first->error());
        EXPECT_FALSE(first->didUseCachedResponse());
        // Whether a response was stored is judged by its headers file. For no-store routes, not
        // even that file is written.
        EXPECT_EQ(cache->pathToCachedResponseHeadersForURL(url(c.path)).has_value(), c.stored);
        auto second = fetch(c.path);
        ASSERT_FALSE(second->error());
        EXPECT_EQ(hits->hits(c.path), c.hits);
        EXPECT_EQ(second->didUseCachedResponse(), c.fromCache);
        // Whatever the route, the second response must carry the full body, whether it came from
        // the server or from the disk after a 304.
        EXPECT_EQ(text(second->responseData()), std::string("body of ") + c.path);
    }
}

TEST_F(DownloadCacheTest, OnlyFinalAnswersAndRedirectsAreStored) {
    struct Case { int status; bool stored; };
    const Case cases[] = {{200, true}, {301, true}, {302, true}, {303, true}, {307, true},
                          {304, false}, {404, false}, {500, false}};
    for (const auto& c : cases) {
        // These responses are built by hand and handed straight to storeResponseForRequest,
        // without a server. Only 200 and the redirects 301, 302, 303 and 307 are kept; 304 and
        // error statuses are not.
        auto r = HXHTTPRequest::requestWithURL(url("/stored/" + std::to_string(c.status)), cache);
        r->setResponseHeaders(ValueDictionary{{"Content-Type", Value("text/plain")}});
        r->setResponseStatusCode(c.status);
        r->setRawResponseData(bytes("x"));
        cache->storeResponseForRequest(r, 0);
        EXPECT_EQ(cache->cachedResponseDataForURL(r->url()).has_value(), c.stored) << c.status;
    }
    // The same rule holds on the network path: a 404 from the server leaves no headers file.
    fetch("/cache/not-found");
    EXPECT_FALSE(cache->pathToCachedResponseHeadersForURL(url("/cache/not-found")));
}

TEST_F(DownloadCacheTest, PoliciesThatAnswerFromTheDisk) {
    // 32: an answer without loading, even with nothing stored.
    auto none = fetch("/cache/max-age", HXDontLoadCachePolicy);
    EXPECT_FALSE(none->error());
    // HXDontLoadCachePolicy with nothing stored still ends without an error, and the server is
    // never contacted.
    EXPECT_EQ(hits->hits("/cache/max-age"), 0);

    // 16: whatever is stored, even without an expiry.
    fetch("/cache/none");
    auto stored = fetch("/cache/none", HXOnlyLoadIfNotCachedCachePolicy);
    // There is one hit: the first fetch stored the response, and the second was answered from the
    // disk even though /cache/none has no expiry.
    EXPECT_EQ(hits->hits("/cache/none"), 1);
    EXPECT_TRUE(stored->didUseCachedResponse());
    EXPECT_EQ(text(stored->responseData()), "body of /cache/none");

    // 1: never from the disk.
    fetch("/cache/max-age");
    fetch("/cache/max-age", HXDoNotReadFromCacheCachePolicy);
    // There are two hits, because HXDoNotReadFromCacheCachePolicy ignores the copy the first fetch
    // stored.
    EXPECT_EQ(hits->hits("/cache/max-age"), 2);

    cache->setDefaultCachePolicy(HXUseDefaultCachePolicy);
    // Setting HXUseDefaultCachePolicy as the default is read back as
    // HXAskServerIfModifiedWhenStaleCachePolicy.
    EXPECT_EQ(cache->defaultCachePolicy(), HXAskServerIfModifiedWhenStaleCachePolicy);
}

TEST_F(DownloadCacheTest, StoragePathFoldersAndSessionAnswers) {
    auto session = fetch("/cache/max-age");
    auto permanent = HXHTTPRequest::requestWithURL(url("/cache/expires-ahead"), cache);
    // Permanent storage puts this response in a different folder from the session responses.
    permanent->setCacheStoragePolicy(HXCachePermanentlyCacheStoragePolicy);
    permanent->startSynchronous();
    ASSERT_TRUE(cache->pathToCachedResponseDataForURL(url("/cache/max-age")));
    // Setting the path again empties the session folder and keeps the permanent one.
    cache->setStoragePath(dir.string());
    EXPECT_FALSE(cache->pathToCachedResponseDataForURL(url("/cache/max-age")));
    auto kept = cache->pathToCachedResponseDataForURL(url("/cache/expires-ahead"));
    ASSERT_TRUE(kept);
    EXPECT_NE(kept->find("PermanentStore"), std::string::npos);

    std::string file = (dir / "plain-file").string();
    writeDataToFile(bytes("x"), file, false);
    try {
        // A path naming an existing plain file is refused with a FileExistsAtCachePath exception.
        cache->setStoragePath(file);
        FAIL() << "no exception";
    } catch (const NSException& e) {
        EXPECT_EQ(e.name(), "FileExistsAtCachePath");
    }
    // The lock was released before the exception left.
    std::thread other([&] { cache->storagePath(); });
    other.join();
}

TEST_F(DownloadCacheTest, ExpiryIsRenewedAfterARevalidation) {
    fetch("/cache/none");
    auto headers = cache->cachedResponseHeadersForURL(url("/cache/none"));
    ASSERT_TRUE(headers);
    EXPECT_FALSE(headers->get("X-HXHTTPRequest-Expires"));
    auto r = HXHTTPRequest::requestWithURL(url("/cache/none"), cache);
    // /cache/none sends no expiry, so the stored headers lack X-HXHTTPRequest-Expires. With
    // secondsToCache at 120, the revalidated copy gets that header.
    r->setSecondsToCache(120);
    r->startSynchronous();
    EXPECT_TRUE(r->didUseCachedResponse());
    headers = cache->cachedResponseHeadersForURL(url("/cache/none"));
    ASSERT_TRUE(headers && headers->get("X-HXHTTPRequest-Expires"));
    // Requiring more than 100 seconds ahead leaves 20 of the 120 seconds for the request itself.
    EXPECT_GT(headers->get("X-HXHTTPRequest-Expires")->doubleValue(), Clock::now() + 100);
    // Written through a temporary file and a rename: nothing else is left in the folder.
    int files = 0;
    for (auto& e : fs::directory_iterator(dir / "SessionStore")) files += e.is_regular_file();
    // Exactly two files remain: the headers and the data of the one stored response.
    EXPECT_EQ(files, 2);
}

// A default cache whose folder cannot be cleared.
struct UnclearableCache : EmptyCache {
    // This override always raises, as a cache whose folder cannot be removed would.
    void clearCachedResponsesForStoragePolicy(int) override {
        NSException::raise("FailedToRemoveCacheFile", "Failed to remove cached data at path '/x'");
    }
};

TEST(DownloadCacheSession, ClearSessionGoesOnWhenTheCacheCannotBeCleared) {
    HXHTTPRequest::setDefaultCache(std::make_shared<UnclearableCache>());
    HXHTTPRequest::addSessionCookie(NSHTTPCookie::cookieWithProperties(ValueDictionary{
        {"Name", Value("a")}, {"Value", Value("1")}, {"Domain", Value("h")}, {"Path", Value("/")}}));
    // clearSession must catch the cache's exception and still go on to clear the cookies.
    EXPECT_NO_THROW(HXHTTPRequest::clearSession());
    EXPECT_TRUE(HXHTTPRequest::sessionCookies().empty());
    // The default cache is process-wide, so it is reset for the tests that follow.
    HXHTTPRequest::setDefaultCache(nullptr);
}

}  // namespace
