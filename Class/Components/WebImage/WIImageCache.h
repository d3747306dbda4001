#pragma once
// The process's web-picture cache: decoded pictures in memory, the downloaded bytes on disk in
// "<caches>/ImageCache", one file per key named by the MD5 of the key. Lookups that miss the
// memory read the disk on a queue of their own (a few reads at a time) and answer on the main
// run loop, in the order they were made.
//
// The memory part is bounded by a cost in decoded bytes (32 MiB unless set): storing past the
// limit drops the least recently used pictures. A memory warning still empties it.
#include <atomic>
#include <cstddef>
#include <deque>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSOperation.h"
#include "platform/foundation/Value.h"
#include "platform/graphics/UIImage.h"

class WIImageCache;

// The largest box, in pixels, a web picture is shown fitted into: twice the screen's, as the photo
// browser zooms to twice the screen. Pictures are decoded no larger than what covers it.
CGSize WIImageLargestShownSize();

// The answers of an asynchronous lookup; both optional.
class WIImageCacheDelegate {
public:
    virtual ~WIImageCacheDelegate() = default;
    virtual void imageCache_didFindImage_forKey_userInfo(const std::shared_ptr<WIImageCache>& /*cache*/,
                                                         const UIImagePtr& /*image*/, const std::string& /*key*/,
                                                         const Value& /*userInfo*/) {}
    virtual void imageCache_didNotFindImageForKey_userInfo(const std::shared_ptr<WIImageCache>& /*cache*/,
                                                           const std::optional<std::string>& /*key*/,
                                                           const Value& /*userInfo*/) {}
};

class WIImageCache : public NSObject {
public:
    static constexpr double kMaxCacheAge = 604800;                    // 7 days
    static constexpr std::size_t kDefaultMemoryCostLimit = 32u << 20;  // decoded bytes
    static constexpr int kConcurrentReads = 3;                         // disk reads at a time

    // Made on first use; lives as long as the process.
    static std::shared_ptr<WIImageCache> sharedImageCache();
    // Makes the folder under the home's caches folder (failures ignored), the two queues, and
    // observes memory warnings, termination and, with multitasking, entering the background.
    void init();
    ~WIImageCache() override;

    // Memory always; the bytes go to disk (atomically, on the write queue) only with toDisk.
    void storeImage(const UIImagePtr& image, const std::optional<Bytes>& data, const std::optional<std::string>& key,
                    bool toDisk);
    void storeImage(const UIImagePtr& image, const std::optional<std::string>& key);
    void storeImage(const UIImagePtr& image, const std::optional<std::string>& key, bool toDisk);

    // Memory, then (with fromDisk) the key's file read and decoded on the calling thread.
    UIImagePtr imageFromKey(const std::optional<std::string>& key);
    UIImagePtr imageFromKey(const std::optional<std::string>& key, bool fromDisk);
    // A memory hit answers before this returns; otherwise the disk is read on the read queue and
    // the answer comes later on the main run loop. Without a delegate nothing happens.
    void queryDiskCacheForKey(const std::optional<std::string>& key, const std::shared_ptr<WIImageCacheDelegate>& delegate,
                              const Value& userInfo);

    void removeImageForKey(const std::optional<std::string>& key);
    // Cancels the pending writes and empties the memory.
    void clearMemory();
    // Cancels the pending writes and leaves the folder empty.
    void clearDisk();
    // Deletes the files whose modification date is 7 days old or older.
    void cleanDisk();
    // The total size in bytes of the files in the folder.
    float sizeOfDiskMemorry();
    std::string cachePathForKey(const std::string& key) const;
    const std::string& diskCachePath() const { return diskCachePath_; }

    std::size_t memoryCostLimit() const { return costLimit_; }
    void setMemoryCostLimit(std::size_t bytes);
    std::size_t memoryCost() const { return cost_; }          // decoded bytes held
    std::size_t memoryCount() const { return memCache_.size(); }
    // Disk reads not yet answered plus disk writes not yet done (what a harness waits for).
    std::size_t pendingDiskWork() const { return lookupsInFlight_.load() + cacheInQueue_->operationCount(); }
    // Disk reads and writes begun so far.
    unsigned long long diskWorkBegun() const { return diskWorkBegun_.load(); }
    std::shared_ptr<NSOperationQueue> cacheInQueue() const { return cacheInQueue_; }
    std::shared_ptr<NSOperationQueue> cacheOutQueue() const { return cacheOutQueue_; }

    // The decoded bytes a picture takes in memory.
    static std::size_t costOfImage(const UIImagePtr& image);

private:
    struct Entry {
        UIImagePtr image;
        std::size_t cost = 0;
        std::list<std::string>::iterator order;
    };
    void memoryStore(const std::string& key, const UIImagePtr& image);
    UIImagePtr memoryLookup(const std::string& key);
    void memoryRemove(const std::string& key);
    void trimMemory();
    // On the main thread: answers the finished lookups at the front, in the order they were made.
    void deliverReads();
    void didReceiveMemoryWarning(const NSNotification&);
    void willTerminate(const NSNotification&);

    std::unordered_map<std::string, Entry> memCache_;
    std::list<std::string> recency_;   // most recently used first
    std::size_t cost_ = 0, costLimit_ = kDefaultMemoryCostLimit;
    std::string diskCachePath_;
    std::shared_ptr<NSOperationQueue> cacheInQueue_, cacheOutQueue_;
    std::atomic<std::size_t> lookupsInFlight_{0};
    std::atomic<unsigned long long> diskWorkBegun_{0};
    struct PendingRead {
        std::string key;
        std::shared_ptr<WIImageCacheDelegate> delegate;
        Value userInfo;
        UIImagePtr image;                 // written by the read before `done`
        std::atomic<bool> done{false};
    };
    std::deque<std::shared_ptr<PendingRead>> reads_;   // lookups not yet answered, in order (main thread)
};
