#pragma once
// A thread-safe key-to-object cache. Limits on the number of entries and on their total cost
// (0: no limit); past a limit the least recently used entries go first (reading an entry counts
// as a use). Entries whose content has been discarded are evicted when the cache is asked to.
// A weak delegate hears of every object before it leaves: eviction, removal, replacement and
// removeAllObjects alike. The delegate is called on the caller's thread with the cache's lock
// held, so it may read the cache but other threads wait.
#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/foundation/NSObject.h"

class NSCache;

class NSCacheDelegate {
public:
    virtual ~NSCacheDelegate() = default;
    virtual void cache_willEvictObject(NSCache& cache, const std::shared_ptr<NSObject>& object) = 0;
};

// The content-discarding side of a cached object (the platform's discardable content).
class NSDiscardableContent {
public:
    virtual ~NSDiscardableContent() = default;
    virtual bool isContentDiscarded() const = 0;
};

class NSCache : public NSObject {
public:
    // The object, now the most recently used; null when absent, or when its content was discarded
    // and the cache evicts such objects (it is then evicted).
    std::shared_ptr<NSObject> objectForKey(const std::string& key);
    // A null object removes the key.
    void setObject(std::shared_ptr<NSObject> object, const std::string& key, std::size_t cost = 0);
    void removeObjectForKey(const std::string& key);
    void removeAllObjects();

    std::size_t countLimit() const;
    void setCountLimit(std::size_t limit);
    std::size_t totalCostLimit() const;
    void setTotalCostLimit(std::size_t limit);
    bool evictsObjectsWithDiscardedContent() const;
    void setEvictsObjectsWithDiscardedContent(bool evicts);
    std::size_t count() const;
    std::size_t totalCost() const;

    std::shared_ptr<NSCacheDelegate> delegate() const;
    void setDelegate(std::weak_ptr<NSCacheDelegate> d);

private:
    struct Entry {
        std::shared_ptr<NSObject> object;
        std::size_t cost = 0;
        std::list<std::string>::iterator use;
    };
    void drop(const std::string& key);   // caller holds mutex_; tells the delegate first
    void evict();                        // caller holds mutex_
    mutable std::recursive_mutex mutex_;
    std::size_t countLimit_ = 0, totalCostLimit_ = 0, totalCost_ = 0;
    bool evictsDiscarded_ = true;
    std::weak_ptr<NSCacheDelegate> delegate_;
    std::list<std::string> order_;   // least recently used first
    std::unordered_map<std::string, Entry> entries_;
};
