/*
 * Caches decoded pictures in memory and as files, one file per key named by the MD5 hex of the
 * key. The memory side is an LRU of byte costs: recency_ lists keys newest first and each
 * memCache_ entry holds its iterator, so lookups and removals touch no other entries. Disk writes
 * run one at a time on cacheInQueue_ and reads run on cacheOutQueue_; their results return through
 * the main run loop in request order via reads_ and deliverReads. Application notifications clear
 * memory on a warning or on entering the background, and prune old files at termination.
 */
#include "Class/Components/WebImage/WIImageCache.h"

#include "Class/Encoding/NSData_DigestExtensions.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSPathUtilities.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIKitDefines.h"

// Twice the screen's pixel size: the bound passed to imageWithData whenever a picture is decoded
// from disk.
CGSize WIImageLargestShownSize() {
    CGSize screen = UIScreen::mainScreen()->pixelSize();
    return CGSizeMake(2 * screen.width, 2 * screen.height);
}

std::shared_ptr<WIImageCache> WIImageCache::sharedImageCache() {
    // The initialiser of a function-local static runs once, even with concurrent first calls; init
    // needs the shared_ptr to exist first, because it registers the shared self as an observer.
    static std::shared_ptr<WIImageCache> shared = [] {
        auto cache = std::make_shared<WIImageCache>();
        cache->init();
        return cache;
    }();
    return shared;
}

void WIImageCache::init() {
    auto caches = NSSearchPathForDirectoriesInDomains(NSCachesDirectory, NSUserDomainMask, true);
    // If no caches directory is returned, the temporary directory is used instead.
    diskCachePath_ = stringByAppendingPathComponent(caches.empty() ? NSTemporaryDirectory() : caches.front(), "ImageCache");
    NSFileManager::defaultManager()->createDirectoryAtPath(diskCachePath_, true);
    cacheInQueue_ = std::make_shared<NSOperationQueue>();
    // A serial write queue, so two writes for the same key finish in the order they were queued.
    cacheInQueue_->setMaxConcurrentOperationCount(1);
    cacheOutQueue_ = std::make_shared<NSOperationQueue>();
    cacheOutQueue_->setMaxConcurrentOperationCount(kConcurrentReads);

    auto self = this->self<WIImageCache>();
    auto& center = NSNotificationCenter::defaultCenter();
    center.addObserver(self, UIApplicationDidReceiveMemoryWarningNotification, &WIImageCache::didReceiveMemoryWarning);
    center.addObserver(self, UIApplicationWillTerminateNotification, &WIImageCache::willTerminate);
    // Entering the background is handled like a memory warning, so it also empties the memory
    // cache.
    if (UIDevice::currentDevice()->isMultitaskingSupported())
        center.addObserver(self, UIApplicationDidEnterBackgroundNotification, &WIImageCache::didReceiveMemoryWarning);
}

// Observers are removed by raw pointer, so no notification reaches a cache that has been
// destroyed.
WIImageCache::~WIImageCache() { NSNotificationCenter::defaultCenter().removeObserver(this); }

void WIImageCache::didReceiveMemoryWarning(const NSNotification&) { clearMemory(); }
void WIImageCache::willTerminate(const NSNotification&) { cleanDisk(); }

std::size_t WIImageCache::costOfImage(const UIImagePtr& image) {
    if (!image || !image->CGImage()) return 0;
    // The cost is the decoded bitmap's bytes; a picture without a CGImage costs 0 and never forces
    // a trim.
    return image->CGImage()->bytesPerRow() * image->CGImage()->height();
}

void WIImageCache::memoryStore(const std::string& key, const UIImagePtr& image) {
    // Removing first keeps cost_ from counting a replaced picture twice.
    memoryRemove(key);
    recency_.push_front(key);
    Entry entry{image, costOfImage(image), recency_.begin()};
    cost_ += entry.cost;
    memCache_.emplace(key, std::move(entry));
    trimMemory();
}

UIImagePtr WIImageCache::memoryLookup(const std::string& key) {
    auto it = memCache_.find(key);
    if (it == memCache_.end()) return nullptr;
    // splice moves the key to the front without invalidating the entry's iterator.
    recency_.splice(recency_.begin(), recency_, it->second.order);
    return it->second.image;
}

void WIImageCache::memoryRemove(const std::string& key) {
    auto it = memCache_.find(key);
    if (it == memCache_.end()) return;
    cost_ -= it->second.cost;
    recency_.erase(it->second.order);
    memCache_.erase(it);
}

// Drops the least recently used pictures until the cost fits; the newest one always stays.
void WIImageCache::trimMemory() {
    while (cost_ > costLimit_ && memCache_.size() > 1) memoryRemove(recency_.back());
}

void WIImageCache::setMemoryCostLimit(std::size_t bytes) {
    costLimit_ = bytes;
    trimMemory();
}

std::string WIImageCache::cachePathForKey(const std::string& key) const {
    // Hashing gives every key, separators included, a fixed-length file name inside the cache
    // directory.
    return stringByAppendingPathComponent(diskCachePath_, hexString(MD5Digest(key)));
}

void WIImageCache::storeImage(const UIImagePtr& image, const std::optional<Bytes>& data,
                              const std::optional<std::string>& key, bool toDisk) {
    if (!image || !key) return;
    memoryStore(*key, image);
    // Without data nothing is written; the overloads that take no data therefore store in memory
    // only.
    if (!toDisk || !data) return;
    std::string path = cachePathForKey(*key);
    Bytes bytes = *data;
    ++diskWorkBegun_;
    // The write goes to a temporary file that is renamed into place, so a lookup running on the
    // read queue meanwhile sees no file or the whole file, never a part.
    cacheInQueue_->addOperation(NSBlockOperation::blockOperationWithBlock(
        [path, bytes = std::move(bytes)] { writeDataToFile(bytes, path, true); }));
}

void WIImageCache::storeImage(const UIImagePtr& image, const std::optional<std::string>& key) {
    storeImage(image, std::nullopt, key, true);
}

void WIImageCache::storeImage(const UIImagePtr& image, const std::optional<std::string>& key, bool toDisk) {
    storeImage(image, std::nullopt, key, toDisk);
}

UIImagePtr WIImageCache::imageFromKey(const std::optional<std::string>& key) { return imageFromKey(key, true); }

UIImagePtr WIImageCache::imageFromKey(const std::optional<std::string>& key, bool fromDisk) {
    if (!key) return nullptr;
    // A memory hit also refreshes the picture's place in the LRU.
    if (auto image = memoryLookup(*key)) return image;
    if (!fromDisk) return nullptr;
    auto data = dataWithContentsOfFile(cachePathForKey(*key));
    auto image = data ? UIImage::imageWithData(*data, 1, WIImageLargestShownSize()) : nullptr;
    // A disk hit is copied into memory so the next lookup skips the file.
    if (image) memoryStore(*key, image);
    return image;
}

void WIImageCache::queryDiskCacheForKey(const std::optional<std::string>& key,
                                        const std::shared_ptr<WIImageCacheDelegate>& delegate, const Value& userInfo) {
    if (!delegate) return;
    auto self = this->self<WIImageCache>();
    // With no key the delegate is still answered, at once and with a nullopt key.
    if (!key) {
        delegate->imageCache_didNotFindImageForKey_userInfo(self, std::nullopt, userInfo);
        return;
    }
    if (auto image = memoryLookup(*key)) {
        delegate->imageCache_didFindImage_forKey_userInfo(self, image, *key, userInfo);
        return;
    }
    // Reads run on the read queue, a few at a time; the answers still come in the order the
    // lookups were made (deliverReads holds back a read that finished before an earlier one).
    auto read = std::make_shared<PendingRead>();
    read->key = *key;
    read->delegate = delegate;
    read->userInfo = userInfo;
    // The read joins reads_ before its operation is queued, which fixes the order of answers.
    reads_.push_back(read);
    ++lookupsInFlight_;
    ++diskWorkBegun_;
    std::string path = cachePathForKey(*key);
    CGSize shown = WIImageLargestShownSize();   // the screen's settings are read on this thread only
    cacheOutQueue_->addOperation(NSBlockOperation::blockOperationWithBlock([self, read, path, shown] {
        auto data = dataWithContentsOfFile(path);
        read->image = data ? UIImage::imageWithData(*data, 1, shown) : nullptr;
        read->done = true;
        // Each finished read schedules delivery on the main run loop, so every delegate call
        // happens on the main thread.
        RunLoop::main().perform([self] { self->deliverReads(); });
    }));
}

void WIImageCache::deliverReads() {
    auto self = this->self<WIImageCache>();
    // Delivery stops at the first unfinished read: if B finishes before A, B waits, and A's
    // completion delivers A and then B.
    while (!reads_.empty() && reads_.front()->done) {
        auto read = reads_.front();
        reads_.pop_front();
        --lookupsInFlight_;
        if (read->image) {
            // A found picture enters memory before its delegate is called.
            memoryStore(read->key, read->image);
            read->delegate->imageCache_didFindImage_forKey_userInfo(self, read->image, read->key, read->userInfo);
        } else {
            read->delegate->imageCache_didNotFindImageForKey_userInfo(self, read->key, read->userInfo);
        }
    }
}

void WIImageCache::removeImageForKey(const std::optional<std::string>& key) {
    if (!key) return;
    memoryRemove(*key);
    NSFileManager::defaultManager()->removeItemAtPath(cachePathForKey(*key));
}

void WIImageCache::clearMemory() {
    // Queued disk writes that have not started are cancelled too, so a memory warning can drop
    // pending disk stores.
    cacheInQueue_->cancelAllOperations();
    memCache_.clear();
    recency_.clear();
    cost_ = 0;
}

void WIImageCache::clearDisk() {
    cacheInQueue_->cancelAllOperations();
    auto fm = NSFileManager::defaultManager();
    // The directory is deleted and recreated, leaving it present but empty.
    fm->removeItemAtPath(diskCachePath_);
    fm->createDirectoryAtPath(diskCachePath_, true);
}

void WIImageCache::cleanDisk() {
    // Files modified at or before now minus kMaxCacheAge are deleted.
    double limit = Clock::now() - kMaxCacheAge;
    auto fm = NSFileManager::defaultManager();
    auto walk = fm->enumeratorAtPath(diskCachePath_);
    if (!walk) return;
    while (auto name = walk->nextObject()) {
        auto attributes = walk->fileAttributes();
        const Value* modified = attributes.get(NSFileModificationDate);
        // Entries without a modification date are kept.
        if (!modified || !modified->asDate()) continue;
        if (*modified->asDate() <= limit) {
            fm->removeItemAtPath(stringByAppendingPathComponent(diskCachePath_, *name));
            // For a removed directory this stops the walk from entering it.
            walk->skipDescendants();
        }
    }
}

float WIImageCache::sizeOfDiskMemorry() {
    double total = 0;
    auto walk = NSFileManager::defaultManager()->enumeratorAtPath(diskCachePath_);
    if (!walk) return 0;
    while (walk->nextObject()) {
        auto attributes = walk->fileAttributes();
        const Value* type = attributes.get(NSFileType);
        const Value* size = attributes.get(NSFileSize);
        // Only regular files count, and their sizes add up as a double before the result is
        // narrowed to float.
        if (type && type->asString() && *type->asString() == NSFileTypeRegular && size) total += size->doubleValue();
    }
    return float(total);
}
