#pragma once
// HXDownloadCache: HTTP responses kept on disk, one headers file and one data file per URL, in a
// session folder ("SessionStore") and a permanent folder ("PermanentStore") under storagePath.
//
//   auto cache = std::make_shared<HXDownloadCache>();
//   cache->setStoragePath("/tmp/cache");            // may raise "FileExistsAtCachePath" and others
//   auto request = HXHTTPRequest::requestWithURL(url, cache, HXOnlyLoadIfNotCachedCachePolicy);
//
// Every path and file operation runs under accessLock() (recursive). Folder set-up and clearing
// raise NSException on failure, always after the lock has been released.
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "HXHTTPRequest/HXCacheDelegate.h"
#include "platform/foundation/NSObject.h"

class HXDownloadCache : public NSObject, public HXCacheDelegate {
public:
    HXDownloadCache() = default;
    // The process-wide cache in "HXHTTPRequestCache" under the caches folder, made on first use.
    static std::shared_ptr<HXDownloadCache> sharedCache();

    std::optional<std::string> storagePath() const;
    void setStoragePath(const std::string& path);
    int defaultCachePolicy() const override;
    void setDefaultCachePolicy(int policy) override;   // 0 stores 4
    bool shouldRespectCacheControlHeaders() const { return shouldRespectCacheControlHeaders_; }
    void setShouldRespectCacheControlHeaders(bool v) { shouldRespectCacheControlHeaders_ = v; }
    std::recursive_mutex& accessLock() const { return accessLock_; }

    bool canUseCachedDataForRequest(const std::shared_ptr<HXHTTPRequest>& request) override;
    bool isCachedDataCurrentForRequest(const std::shared_ptr<HXHTTPRequest>& request) override;
    void storeResponseForRequest(const std::shared_ptr<HXHTTPRequest>& request, double maxAge) override;
    void updateExpiryForRequest(const std::shared_ptr<HXHTTPRequest>& request, double maxAge) override;
    std::optional<double> expiryDateForRequest(const std::shared_ptr<HXHTTPRequest>& request, double maxAge) override;
    std::optional<ValueDictionary> cachedResponseHeadersForURL(const std::shared_ptr<NSURL>& url) override;
    std::optional<Bytes> cachedResponseDataForURL(const std::shared_ptr<NSURL>& url) override;
    std::optional<std::string> pathToCachedResponseDataForURL(const std::shared_ptr<NSURL>& url) override;
    std::optional<std::string> pathToCachedResponseHeadersForURL(const std::shared_ptr<NSURL>& url) override;
    std::string pathToStoreCachedResponseDataForRequest(const std::shared_ptr<HXHTTPRequest>& request) override;
    std::string pathToStoreCachedResponseHeadersForRequest(const std::shared_ptr<HXHTTPRequest>& request) override;
    void removeCachedDataForURL(const std::shared_ptr<NSURL>& url) override;
    void removeCachedDataForRequest(const std::shared_ptr<HXHTTPRequest>& request) override;
    void clearCachedResponsesForStoragePolicy(int storagePolicy) override;

    // 32 upper-case hex digits of the MD5 of the URL's absolute text (less one trailing "/").
    static std::optional<std::string> keyForURL(const std::shared_ptr<NSURL>& url);
    // NO when the response says "no-store" (Cache-Control directives, any case).
    static bool serverAllowsResponseCachingForRequest(const std::shared_ptr<HXHTTPRequest>& request);
    static const std::vector<std::string>& fileExtensionsToHandleAsHTML();
    // The data file's extension for a URL: its last path component's extension when it is 1 to 16
    // ASCII letters or digits and not one of the HTML list, else "html".
    static std::string fileExtensionForURL(const std::shared_ptr<NSURL>& url);

private:
    std::optional<std::string> pathToFile(const std::string& fileName);
    std::string folderForStoragePolicy(int storagePolicy) const;   // hold the lock, with a storage path

    struct HeadersMemo {
        struct Identity {
            unsigned long long inode = 0;
            long long size = -1, seconds = 0, nanoseconds = 0;
            bool operator==(const Identity&) const = default;
        };
        std::string path;
        Identity identity;
        ValueDictionary headers;
    };

    mutable std::recursive_mutex accessLock_;
    HeadersMemo headersMemo_;   // the last headers file read (under the lock)
    std::optional<std::string> storagePath_;
    int defaultCachePolicy_ = HXAskServerIfModifiedWhenStaleCachePolicy;
    std::atomic<bool> shouldRespectCacheControlHeaders_{true};
};
