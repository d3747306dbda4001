/*
 * Turns a client's request for a web picture into a cache lookup and, on a miss, a download shared
 * by everyone asking for the same address, then tells each client the result. While the cache
 * answers, a request sits in cacheDelegates_/cacheURLs_, two arrays kept in step. A hit tells the
 * client at once. A miss moves the client to downloadDelegates_/downloaders_ and joins or starts
 * the one downloader that downloaderForURL_ keeps for each address. When a downloader ends, its
 * clients are taken out, the picture is stored or the address refused for a while in failedURLs_,
 * and then every client is told.
 */
#include "Class/Components/WebImage/WIWebImageManager.h"

#include "platform/foundation/RunLoop.h"

namespace {
// The request travels as userInfo through the cache and the downloader. Handlers drop any answer
// whose userInfo yields no request.
std::shared_ptr<WIWebImageRequest> requestOf(const Value& userInfo) { return userInfo.asObject<WIWebImageRequest>(); }
}  // namespace

std::shared_ptr<WIWebImageManager> WIWebImageManager::sharedManager() {
    static std::shared_ptr<WIWebImageManager> shared = std::make_shared<WIWebImageManager>();
    return shared;
}

// An address stays refused until its expiry time. The first check after that erases the entry, so
// a later failure starts a fresh period.
bool WIWebImageManager::isRefused(const std::shared_ptr<NSURL>& url) {
    if (!url) return false;
    auto it = failedURLs_.find(keyOf(url));
    if (it == failedURLs_.end()) return false;
    if (Clock::now() < it->second) return true;
    failedURLs_.erase(it);
    return false;
}

void WIWebImageManager::downloadWithURL(const std::shared_ptr<NSURL>& url,
                                        const std::shared_ptr<WIWebImageManagerDelegate>& delegate, unsigned options) {
    if (!url || !delegate) return;
    // A refused address is dropped silently, and the delegate gets no callback at all.
    // WIWebImageRetryFailed skips this check.
    if (!(options & WIWebImageRetryFailed) && isRefused(url)) return;
    // The pair is recorded before the query because a memory hit is answered before
    // queryDiskCacheForKey returns, and the handlers look the pair up. A cancel made before the
    // answer removes the pair, so the answer is then ignored.
    cacheDelegates_.push_back(delegate);
    cacheURLs_.push_back(url);
    auto request = std::make_shared<WIWebImageRequest>();
    request->delegate = delegate;
    request->url = url;
    request->options = options;
    // keyOf(url) is the key for the cache, for downloaderForURL_ and for failedURLs_ alike.
    WIImageCache::sharedImageCache()->queryDiskCacheForKey(keyOf(url), self<WIWebImageManager>(), Value(request));
}

void WIWebImageManager::downloadWithURL(const std::string& url,
                                        const std::shared_ptr<WIWebImageManagerDelegate>& delegate, unsigned options) {
    downloadWithURL(NSURL::URLWithString(url), delegate, options);
}

void WIWebImageManager::downloadWithURL(const std::shared_ptr<NSURL>& url,
                                        const std::shared_ptr<WIWebImageManagerDelegate>& delegate) {
    downloadWithURL(url, delegate, 0u);
}

void WIWebImageManager::downloadWithURL_delegate_retryFailed(const std::shared_ptr<NSURL>& url,
                                                             const std::shared_ptr<WIWebImageManagerDelegate>& delegate,
                                                             bool retryFailed) {
    downloadWithURL(url, delegate, retryFailed ? WIWebImageRetryFailed : 0u);
}

void WIWebImageManager::downloadWithURL_delegate_retryFailed_lowPriority(
    const std::shared_ptr<NSURL>& url, const std::shared_ptr<WIWebImageManagerDelegate>& delegate, bool retryFailed,
    bool lowPriority) {
    downloadWithURL(url, delegate, (retryFailed ? WIWebImageRetryFailed : 0u) | (lowPriority ? WIWebImageLowPriority : 0u));
}

long WIWebImageManager::indexOfDelegate(const std::shared_ptr<WIWebImageManagerDelegate>& delegate,
                                        const std::shared_ptr<NSURL>& url) const {
    // Matches the delegate by pointer and the URL by isEqual, returning the first match. A client
    // that asked twice for one address has two entries, and each cache answer uses up one of them.
    for (std::size_t i = 0; i < cacheDelegates_.size(); ++i)
        if (cacheDelegates_[i] == delegate && cacheURLs_[i]->isEqual(*url)) return long(i);
    return -1;
}

std::shared_ptr<WIWebImageDownloader> WIWebImageManager::downloaderForURL(const std::shared_ptr<NSURL>& url) const {
    if (!url) return nullptr;
    auto it = downloaderForURL_.find(keyOf(url));
    return it == downloaderForURL_.end() ? nullptr : it->second;
}

void WIWebImageManager::imageCache_didFindImage_forKey_userInfo(const std::shared_ptr<WIImageCache>&,
                                                                const UIImagePtr& image, const std::string&,
                                                                const Value& userInfo) {
    auto request = requestOf(userInfo);
    if (!request) return;
    long index = indexOfDelegate(request->delegate, request->url);
    if (index < 0) return;   // the client has cancelled
    // The entry goes before the client is called: a client that loads or cancels from its
    // callback then sees the arrays as they are.
    cacheDelegates_.erase(cacheDelegates_.begin() + index);
    cacheURLs_.erase(cacheURLs_.begin() + index);
    request->delegate->webImageManager_didFinishWithImage(self<WIWebImageManager>(), image);
}

void WIWebImageManager::imageCache_didNotFindImageForKey_userInfo(const std::shared_ptr<WIImageCache>&,
                                                                  const std::optional<std::string>&,
                                                                  const Value& userInfo) {
    auto request = requestOf(userInfo);
    if (!request) return;
    long index = indexOfDelegate(request->delegate, request->url);
    if (index < 0) return;
    cacheDelegates_.erase(cacheDelegates_.begin() + index);
    cacheURLs_.erase(cacheURLs_.begin() + index);

    bool lowPriority = request->options & WIWebImageLowPriority;
    // At most one downloader is kept per key, so a second client for an address in flight joins
    // the running transfer instead of starting another.
    auto downloader = downloaderForURL(request->url);
    if (downloader) {
        // The last client to join decides the options of the result.
        downloader->setUserInfo(Value(request));
        downloader->setLowPriority(lowPriority);
    } else {
        // The manager is passed as a weak delegate, so the downloader does not keep it alive.
        downloader = WIWebImageDownloader::downloaderWithURL(request->url, self<WIWebImageManager>(), Value(request),
                                                             lowPriority);
        downloaderForURL_[keyOf(request->url)] = downloader;
    }
    // These two arrays stay in step: entry i is a client waiting on downloader i, and a downloader
    // appears once for each client that joined it.
    downloadDelegates_.push_back(request->delegate);
    downloaders_.push_back(downloader);
}

std::vector<std::shared_ptr<WIWebImageManagerDelegate>> WIWebImageManager::takeClientsOf(
    const std::shared_ptr<WIWebImageDownloader>& downloader) {
    std::vector<std::shared_ptr<WIWebImageManagerDelegate>> clients;
    // Walking backwards keeps the indexes still to visit valid after each erase. Clients come out
    // newest first: if A, B and C joined in that order, they are told C, B, A.
    for (std::size_t i = downloaders_.size(); i-- > 0;) {
        if (downloaders_[i] != downloader) continue;
        clients.push_back(downloadDelegates_[i]);
        downloadDelegates_.erase(downloadDelegates_.begin() + long(i));
        downloaders_.erase(downloaders_.begin() + long(i));
    }
    auto it = downloaderForURL_.find(keyOf(downloader->url()));
    // The map entry is erased only if it still names this downloader, so a different downloader
    // under the same key stays registered.
    if (it != downloaderForURL_.end() && it->second == downloader) downloaderForURL_.erase(it);
    return clients;
}

void WIWebImageManager::imageDownloader_didFinishWithImage(const std::shared_ptr<WIWebImageDownloader>& downloader,
                                                           const UIImagePtr& image) {
    // The options are those of the last client that joined. With no request they are 0, so the
    // picture goes to disk and a nil image refuses the address.
    auto request = requestOf(downloader->userInfo());
    unsigned options = request ? request->options : 0;
    auto clients = takeClientsOf(downloader);
    // The cache holds the picture (or the address is refused) before any client hears of it,
    // so a client that asks again from its callback is answered from memory.
    if (image) {
        // The raw downloaded bytes, not the decoded picture, go to disk unless
        // WIWebImageCacheMemoryOnly is set.
        WIImageCache::sharedImageCache()->storeImage(image, downloader->imageData(), keyOf(downloader->url()),
                                                     !(options & WIWebImageCacheMemoryOnly));
    } else if (!(options & WIWebImageRetryFailed)) {
        // Only a nil image, meaning bytes that are no picture, refuses the address, until now plus
        // kFailedURLLifetime. Network failures and bad statuses arrive through
        // imageDownloader_didFailWithError, which refuses nothing.
        failedURLs_[keyOf(downloader->url())] = Clock::now() + kFailedURLLifetime;
    }
    deliver(clients, image, nullptr);
}

void WIWebImageManager::deliver(std::vector<std::shared_ptr<WIWebImageManagerDelegate>>& clients,
                                const UIImagePtr& image, const std::shared_ptr<NSError>& error) {
    auto self = this->self<WIWebImageManager>();
    // deliveries_ points at each client list being told, nested deliveries included, so
    // cancelForDelegate called from a callback can blank a later client. The entry is popped
    // before the caller's list goes away.
    deliveries_.push_back(&clients);
    for (std::size_t i = 0; i < clients.size(); ++i) {
        // The copy keeps the client alive even if its own callback blanks its slot in the list.
        auto client = clients[i];
        if (!client) continue;   // cancelled by an earlier client's callback
        if (image) client->webImageManager_didFinishWithImage(self, image);
        else client->webImageManager_didFailWithError(self, error);
    }
    deliveries_.pop_back();
}

void WIWebImageManager::imageDownloader_didFailWithError(const std::shared_ptr<WIWebImageDownloader>& downloader,
                                                         const std::shared_ptr<NSError>& error) {
    auto clients = takeClientsOf(downloader);
    deliver(clients, nullptr, error);
}

void WIWebImageManager::cancelForDelegate(const std::shared_ptr<WIWebImageManagerDelegate>& delegate) {
    if (!delegate) return;
    // Slots in a running delivery are set to null rather than erased, because deliver is walking
    // them by index.
    for (auto* clients : deliveries_)
        for (auto& client : *clients)
            if (client == delegate) client = nullptr;
    for (std::size_t i = cacheDelegates_.size(); i-- > 0;) {
        if (cacheDelegates_[i] != delegate) continue;
        cacheDelegates_.erase(cacheDelegates_.begin() + long(i));
        cacheURLs_.erase(cacheURLs_.begin() + long(i));
    }
    // A downloader is cancelled only when its last waiting client leaves. For example, with A and
    // B on one downloader, cancelling A leaves it running for B, and cancelling B then stops it
    // and drops its map entry.
    for (std::size_t i = downloadDelegates_.size(); i-- > 0;) {
        if (i >= downloadDelegates_.size() || downloadDelegates_[i] != delegate) continue;
        auto downloader = downloaders_[i];
        downloadDelegates_.erase(downloadDelegates_.begin() + long(i));
        downloaders_.erase(downloaders_.begin() + long(i));
        bool othersWait = false;
        for (const auto& d : downloaders_) othersWait = othersWait || d == downloader;
        if (othersWait) continue;
        // cancel tells no delegate, so the manager hears nothing more from this downloader.
        downloader->cancel();
        auto it = downloaderForURL_.find(keyOf(downloader->url()));
        if (it != downloaderForURL_.end() && it->second == downloader) downloaderForURL_.erase(it);
    }
}

// Only asks the cache, synchronously. No download is started and no delegate is told.
UIImagePtr WIWebImageManager::imageWithURL(const std::shared_ptr<NSURL>& url) {
    if (!url) return nullptr;
    return WIImageCache::sharedImageCache()->imageFromKey(keyOf(url));
}
