#pragma once
// Turns requests for the picture at an address into at most one download per address: the
// cache first, a downloader on a miss, the result to every client that waits, then the cache.
// Addresses whose 2xx reply was no picture are refused for a while (kFailedURLLifetime).
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Class/Components/WebImage/WIImageCache.h"
#include "Class/Components/WebImage/WIWebImageDownloader.h"

class WIWebImageManager;

// The clients of the manager; both operations optional.
class WIWebImageManagerDelegate {
public:
    virtual ~WIWebImageManagerDelegate() = default;
    virtual void webImageManager_didFinishWithImage(const std::shared_ptr<WIWebImageManager>& /*manager*/,
                                                    const UIImagePtr& /*image*/) {}
    virtual void webImageManager_didFailWithError(const std::shared_ptr<WIWebImageManager>& /*manager*/,
                                                  const std::shared_ptr<NSError>& /*error*/) {}
};

// Download options, a bit set.
enum WIWebImageOptions : unsigned {
    WIWebImageRetryFailed = 1,     // try a refused address, and do not refuse it if it fails again
    WIWebImageLowPriority = 2,     // yield to scrolling (served like normal priority here)
    WIWebImageCacheMemoryOnly = 4, // keep the result in memory, not on disk
};

// What travels with one request through the cache lookup and the downloader.
class WIWebImageRequest : public NSObject {
public:
    std::shared_ptr<WIWebImageManagerDelegate> delegate;
    std::shared_ptr<NSURL> url;
    unsigned options = 0;
};

class WIWebImageManager : public NSObject, public WIImageCacheDelegate, public WIWebImageDownloaderDelegate {
public:
    static constexpr double kFailedURLLifetime = 600;

    static std::shared_ptr<WIWebImageManager> sharedManager();

    // Nothing happens without an address or a client, or for a refused address (unless option
    // 1); the client is not told then. A memory hit answers within the call.
    void downloadWithURL(const std::shared_ptr<NSURL>& url, const std::shared_ptr<WIWebImageManagerDelegate>& delegate,
                         unsigned options);
    // An address given as text is made into an address first.
    void downloadWithURL(const std::string& url, const std::shared_ptr<WIWebImageManagerDelegate>& delegate,
                         unsigned options);
    void downloadWithURL(const std::shared_ptr<NSURL>& url, const std::shared_ptr<WIWebImageManagerDelegate>& delegate);
    void downloadWithURL_delegate_retryFailed(const std::shared_ptr<NSURL>& url,
                                              const std::shared_ptr<WIWebImageManagerDelegate>& delegate, bool retryFailed);
    void downloadWithURL_delegate_retryFailed_lowPriority(const std::shared_ptr<NSURL>& url,
                                                          const std::shared_ptr<WIWebImageManagerDelegate>& delegate,
                                                          bool retryFailed, bool lowPriority);
    // Forgets every pending request of the client; a download nobody else waits for stops.
    void cancelForDelegate(const std::shared_ptr<WIWebImageManagerDelegate>& delegate);
    // The cache's synchronous lookup for the address: memory, then disk.
    UIImagePtr imageWithURL(const std::shared_ptr<NSURL>& url);

    // Whether requests for the address are refused now.
    bool isRefused(const std::shared_ptr<NSURL>& url);
    std::size_t pendingLookupCount() const { return cacheDelegates_.size(); }
    std::size_t pendingDownloadCount() const { return downloadDelegates_.size(); }
    std::shared_ptr<WIWebImageDownloader> downloaderForURL(const std::shared_ptr<NSURL>& url) const;

    void imageCache_didFindImage_forKey_userInfo(const std::shared_ptr<WIImageCache>& cache, const UIImagePtr& image,
                                                 const std::string& key, const Value& userInfo) override;
    void imageCache_didNotFindImageForKey_userInfo(const std::shared_ptr<WIImageCache>& cache,
                                                   const std::optional<std::string>& key, const Value& userInfo) override;
    void imageDownloader_didFinishWithImage(const std::shared_ptr<WIWebImageDownloader>& downloader,
                                            const UIImagePtr& image) override;
    void imageDownloader_didFailWithError(const std::shared_ptr<WIWebImageDownloader>& downloader,
                                          const std::shared_ptr<NSError>& error) override;

private:
    static std::string keyOf(const std::shared_ptr<NSURL>& url) { return url->absoluteString(); }
    long indexOfDelegate(const std::shared_ptr<WIWebImageManagerDelegate>& delegate, const std::shared_ptr<NSURL>& url) const;
    // Takes the download entries of `downloader` out, last asker first, and drops the downloader.
    std::vector<std::shared_ptr<WIWebImageManagerDelegate>> takeClientsOf(const std::shared_ptr<WIWebImageDownloader>& downloader);
    // Tells each client of the snapshot that is still waiting.
    void deliver(std::vector<std::shared_ptr<WIWebImageManagerDelegate>>& clients, const UIImagePtr& image,
                 const std::shared_ptr<NSError>& error);

    std::vector<std::shared_ptr<WIWebImageManagerDelegate>> cacheDelegates_;
    std::vector<std::shared_ptr<NSURL>> cacheURLs_;
    std::vector<std::shared_ptr<WIWebImageManagerDelegate>> downloadDelegates_;
    std::vector<std::shared_ptr<WIWebImageDownloader>> downloaders_;
    std::map<std::string, std::shared_ptr<WIWebImageDownloader>> downloaderForURL_;
    std::map<std::string, double> failedURLs_;   // address -> when the refusal ends
    // The clients being told of a finished download right now (nested when a client's callback
    // finishes another): a client cancelled meanwhile is taken out and not told.
    std::vector<std::vector<std::shared_ptr<WIWebImageManagerDelegate>>*> deliveries_;
};
