/*
 * Declares the abstract interface a request calls to reach a download cache, together with the
 * cache-policy flags and storage policies passed through it. Every member is pure virtual, so
 * lookup, storing, expiry and removal all come from the implementing class, and nothing here holds
 * state.
 */
#pragma once
// The protocol through which a request talks to a download cache.
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/NSURL.h"
#include "platform/foundation/Value.h"

class HXHTTPRequest;

// Cache policies (bit flags of a request's cachePolicy).
enum HXCachePolicy : int {
    HXUseDefaultCachePolicy = 0,
    HXDoNotReadFromCacheCachePolicy = 1,
    HXDoNotWriteToCacheCachePolicy = 2,
    HXAskServerIfModifiedWhenStaleCachePolicy = 4,
    HXAskServerIfModifiedCachePolicy = 8,
    HXOnlyLoadIfNotCachedCachePolicy = 16,
    HXDontLoadCachePolicy = 32,
    HXFallbackToCacheIfLoadFailsCachePolicy = 64,
};

// Storage policies.
enum HXCacheStoragePolicy : int {
    // Unlike the cache policies, these are plain values handed to
    // clearCachedResponsesForStoragePolicy, not flags to combine.
    HXCacheForSessionDurationCacheStoragePolicy = 0,
    HXCachePermanentlyCacheStoragePolicy = 1,
};

class HXCacheDelegate {
public:
    virtual ~HXCacheDelegate() = default;
    virtual int defaultCachePolicy() const = 0;
    virtual void setDefaultCachePolicy(int policy) = 0;
    virtual bool canUseCachedDataForRequest(const std::shared_ptr<HXHTTPRequest>& request) = 0;
    virtual bool isCachedDataCurrentForRequest(const std::shared_ptr<HXHTTPRequest>& request) = 0;
    virtual void storeResponseForRequest(const std::shared_ptr<HXHTTPRequest>& request, double maxAge) = 0;
    virtual void updateExpiryForRequest(const std::shared_ptr<HXHTTPRequest>& request, double maxAge) = 0;
    virtual std::optional<double> expiryDateForRequest(const std::shared_ptr<HXHTTPRequest>& request, double maxAge) = 0;
    virtual std::optional<ValueDictionary> cachedResponseHeadersForURL(const std::shared_ptr<NSURL>& url) = 0;
    virtual std::optional<Bytes> cachedResponseDataForURL(const std::shared_ptr<NSURL>& url) = 0;
    // The URL lookups can come back empty as nullopt, whereas the two pathToStore methods below
    // must always produce a path for the request.
    virtual std::optional<std::string> pathToCachedResponseDataForURL(const std::shared_ptr<NSURL>& url) = 0;
    virtual std::optional<std::string> pathToCachedResponseHeadersForURL(const std::shared_ptr<NSURL>& url) = 0;
    virtual std::string pathToStoreCachedResponseDataForRequest(const std::shared_ptr<HXHTTPRequest>& request) = 0;
    virtual std::string pathToStoreCachedResponseHeadersForRequest(const std::shared_ptr<HXHTTPRequest>& request) = 0;
    virtual void removeCachedDataForURL(const std::shared_ptr<NSURL>& url) = 0;
    virtual void removeCachedDataForRequest(const std::shared_ptr<HXHTTPRequest>& request) = 0;
    virtual void clearCachedResponsesForStoragePolicy(int storagePolicy) = 0;
};
