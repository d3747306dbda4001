// The download cache's files as an earlier run (or a damaged disk) left them: a headers file of any
// bytes, or a property list of the cache's keys with values of any type, beside a data file of any
// bytes. Every decision of the cache answers, a request served from them finishes (redirects they
// name go nowhere off the machine), and what it read stores back and reads again.
#include <fstream>

#include "HXHTTPRequest/HXDownloadCache.h"
#include "HXHTTPRequest/HXHTTPRequest.h"
#include "platform/foundation/PropertyList.h"
#include "fuzz/FuzzSupport.h"

namespace {
// Keys a stored headers dictionary may hold. Besides common response headers, it includes the
// cache's own status code and expiry entries.
const char* const kKeys[] = {"X-HXHTTPRequest-Response-Status-Code", "X-HXHTTPRequest-Expires", "Content-Length",
                             "Content-Type", "Content-Encoding", "Location", "Etag", "Last-Modified",
                             "Cache-Control", "Pragma", "Set-Cookie", "Expires", "Date"};

// Builds a random property-list value. Below depth 2 the draw spans 0 to 6, so arrays (5) and
// dictionaries (6) of up to three members can appear. At depth 2 it spans 0 to 4, so nesting stops
// there. Draw 4 falls to the default branch.
Value anyValue(FuzzedDataProvider& fdp, int depth = 0) {
    switch (fdp.ConsumeIntegralInRange(0, depth < 2 ? 6 : 4)) {
    case 0: return Value(fdp.ConsumeIntegral<long long>());
    case 1: return Value(fdp.ConsumeFloatingPoint<double>());
    case 2: return Value(fdp.ConsumeBool());
    case 3: {
        auto bytes = fdp.ConsumeBytes<std::uint8_t>(fdp.ConsumeIntegralInRange(0, 32));
        return Value::data(Bytes(bytes.begin(), bytes.end()));
    }
    case 5: {
        ValueArray list;
        for (int n = fdp.ConsumeIntegralInRange(0, 3); n > 0; --n) list.push_back(anyValue(fdp, depth + 1));
        return Value(std::move(list));
    }
    case 6: {
        ValueDictionary d;
        for (int n = fdp.ConsumeIntegralInRange(0, 3); n > 0; --n) d.set(fdp.ConsumeRandomLengthString(8), anyValue(fdp, depth + 1));
        return Value(std::move(d));
    }
    default: {
        // Texts as servers send them more often than not.
        switch (fdp.ConsumeIntegralInRange(0, 4)) {
        case 0: return Value(std::string("301"));
        case 1: return Value(std::string("http://127.0.0.1/elsewhere"));
        case 2: return Value(std::string("text/html; charset=gb2312"));
        case 3: return Value(std::string("max-age=60, no-cache"));
        default: return Value(fdp.ConsumeRandomLengthString(64));
        }
    }
    }
}

void writeFile(const std::string& path, const std::string& bytes) {
    // The parent directories are made first, so the write can succeed on a fresh home. The file is
    // truncated, so nothing from an earlier input stays in it.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size()));
}

std::shared_ptr<HXHTTPRequest> requestFor(const std::shared_ptr<NSURL>& url, const std::shared_ptr<HXDownloadCache>& cache,
                                          int policy) {
    auto request = HXHTTPRequest::requestWithURL(url, cache, policy);
    request->setProxyHost(std::string("127.0.0.1"));
    request->setProxyPort(fuzzsupport::refusingPort());
    request->setTimeOutSeconds(2);
    request->setUseCookiePersistence(false);
    request->setShouldPresentAuthenticationDialog(false);
    request->setShouldPresentProxyAuthenticationDialog(false);
    return request;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The temporary home is set up once per process and reused by every input.
    static const std::string* home = new std::string(fuzzsupport::useTemporaryHome());
    FuzzedDataProvider fdp(data, size);
    auto cache = std::make_shared<HXDownloadCache>();
    cache->setStoragePath(*home + "/cache");
    cache->setShouldRespectCacheControlHeaders(fdp.ConsumeBool());
    static const char* const kURLs[] = {"http://127.0.0.1/news/pic.jpg", "http://127.0.0.1/a/", "https://127.0.0.1/list.php?x=1"};
    auto url = NSURL::URLWithString(kURLs[fdp.ConsumeIntegralInRange(0, 2)]);
    const int policies[] = {HXOnlyLoadIfNotCachedCachePolicy, HXAskServerIfModifiedWhenStaleCachePolicy,
                            HXDontLoadCachePolicy, HXFallbackToCacheIfLoadFailsCachePolicy | HXAskServerIfModifiedCachePolicy};
    int policy = policies[fdp.ConsumeIntegralInRange(0, 3)];
    auto request = requestFor(url, cache, policy);
    request->setCacheStoragePolicy(fdp.ConsumeBool() ? HXCachePermanentlyCacheStoragePolicy : HXCacheForSessionDurationCacheStoragePolicy);
    // Both paths come from the cache for this very request, so the fuzzed files sit exactly where
    // the cache will look.
    std::string headersPath = cache->pathToStoreCachedResponseHeadersForRequest(request);
    std::string dataPath = cache->pathToStoreCachedResponseDataForRequest(request);
    // Either a raw headers file of up to 4096 bytes, or a property list of zero to eight keys from
    // kKeys with values of any type.
    if (fdp.ConsumeBool()) {
        writeFile(headersPath, fdp.ConsumeRandomLengthString(4096));
    } else {
        ValueDictionary headers;
        for (int n = fdp.ConsumeIntegralInRange(0, 8); n > 0; --n)
            headers.set(kKeys[fdp.ConsumeIntegralInRange<std::size_t>(0, std::size(kKeys) - 1)], anyValue(fdp));
        std::filesystem::create_directories(std::filesystem::path(headersPath).parent_path());
        writePropertyListToFile(Value(std::move(headers)), headersPath, false);
    }
    // The data file takes every remaining byte.
    writeFile(dataPath, fdp.ConsumeRemainingBytesAsString());

    (void)cache->cachedResponseHeadersForURL(url);
    (void)cache->cachedResponseDataForURL(url);
    (void)cache->canUseCachedDataForRequest(request);
    (void)cache->isCachedDataCurrentForRequest(request);
    (void)cache->expiryDateForRequest(request, 0);
    request->startSynchronous();
    // Even with the network refused, the synchronous request must end either complete or with an
    // error.
    FUZZ_CHECK(request->complete() || request->error(), "a request that neither finished nor failed");
    (void)request->responseString(), (void)request->responseStatusCode(), (void)request->responseHeaders();
    // Storing back only happens for a response that came from the cache without error, so what the
    // cache read is written and read again.
    if (request->didUseCachedResponse() && !request->error()) {
        // What was read stores back, and reads again.
        cache->updateExpiryForRequest(request, 60);
        cache->storeResponseForRequest(request, 60);
        (void)cache->cachedResponseHeadersForURL(request->url());
    }
    // Both storage policies are cleared, whichever one the request used.
    cache->clearCachedResponsesForStoragePolicy(HXCacheForSessionDurationCacheStoragePolicy);
    cache->clearCachedResponsesForStoragePolicy(HXCachePermanentlyCacheStoragePolicy);
    return 0;
}
