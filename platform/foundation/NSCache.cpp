/*
 * Implements an LRU cache. entries_ maps each key to its object, its cost and an iterator into
 * order_, the list of keys from least to most recently used. The two are kept in step so that
 * touching or removing an entry takes constant time. Every public method takes the recursive
 * mutex. drop is the single removal path and tells the delegate first. The recursive mutex lets a
 * delegate call back into the cache on the same thread.
 */
#include "platform/foundation/NSCache.h"

#include <vector>

using Lock = std::lock_guard<std::recursive_mutex>;

std::shared_ptr<NSObject> NSCache::objectForKey(const std::string& key) {
    Lock guard(mutex_);
    auto it = entries_.find(key);
    if (it == entries_.end()) return nullptr;
    if (evictsDiscarded_)
        if (auto d = std::dynamic_pointer_cast<NSDiscardableContent>(it->second.object); d && d->isContentDiscarded()) {
            drop(key);
            return nullptr;
        }
    // splice moves the key to the most recent end without invalidating the iterator stored in the
    // entry.
    order_.splice(order_.end(), order_, it->second.use);
    return it->second.object;
}

void NSCache::setObject(std::shared_ptr<NSObject> object, const std::string& key, std::size_t cost) {
    if (!object) {
        removeObjectForKey(key);
        return;
    }
    Lock guard(mutex_);
    if (auto it = entries_.find(key); it != entries_.end()) {
        // A different object goes through drop so the delegate hears of the old one. Setting the
        // same object again removes it quietly and then re-adds it with the new cost as most
        // recent.
        if (it->second.object != object) drop(key);
        else {
            totalCost_ -= it->second.cost;
            order_.erase(it->second.use);
            entries_.erase(it);
        }
    }
    order_.push_back(key);
    entries_[key] = Entry{std::move(object), cost, std::prev(order_.end())};
    totalCost_ += cost;
    // Eviction may drop the entry just added. For example, with a cost of 50 against a limit of 40
    // in an empty cache, the new key is the least recently used one.
    evict();
}

void NSCache::removeObjectForKey(const std::string& key) {
    Lock guard(mutex_);
    drop(key);
}

void NSCache::removeAllObjects() {
    Lock guard(mutex_);
    // The keys are copied first because drop edits order_ and the delegate may change it.
    std::vector<std::string> keys(order_.begin(), order_.end());
    for (const auto& key : keys) drop(key);
}

void NSCache::drop(const std::string& key) {
    auto it = entries_.find(key);
    if (it == entries_.end()) return;
    auto object = it->second.object;   // alive while the delegate looks at it
    if (auto d = delegate_.lock()) d->cache_willEvictObject(*this, object);
    it = entries_.find(key);           // the delegate may have changed the cache
    // If the delegate removed or replaced the entry, nothing more is removed here.
    if (it == entries_.end() || it->second.object != object) return;
    totalCost_ -= it->second.cost;
    order_.erase(it->second.use);
    entries_.erase(it);
}

void NSCache::evict() {
    auto over = [this] {
        return (countLimit_ && entries_.size() > countLimit_) || (totalCostLimit_ && totalCost_ > totalCostLimit_);
    };
    // Each round drops the least recently used entry; a delegate that puts it back cannot loop us.
    for (std::size_t rounds = entries_.size(); over() && rounds && !order_.empty(); --rounds) drop(order_.front());
}

std::size_t NSCache::countLimit() const {
    Lock guard(mutex_);
    return countLimit_;
}

void NSCache::setCountLimit(std::size_t limit) {
    Lock guard(mutex_);
    countLimit_ = limit;
    // Lowering a limit evicts at once.
    evict();
}

std::size_t NSCache::totalCostLimit() const {
    Lock guard(mutex_);
    return totalCostLimit_;
}

void NSCache::setTotalCostLimit(std::size_t limit) {
    Lock guard(mutex_);
    totalCostLimit_ = limit;
    evict();
}

bool NSCache::evictsObjectsWithDiscardedContent() const {
    Lock guard(mutex_);
    return evictsDiscarded_;
}

void NSCache::setEvictsObjectsWithDiscardedContent(bool evicts) {
    Lock guard(mutex_);
    // Turning the flag on sweeps nothing. Discarded entries leave only when read.
    evictsDiscarded_ = evicts;
}

std::size_t NSCache::count() const {
    Lock guard(mutex_);
    return entries_.size();
}

std::size_t NSCache::totalCost() const {
    Lock guard(mutex_);
    return totalCost_;
}

std::shared_ptr<NSCacheDelegate> NSCache::delegate() const {
    Lock guard(mutex_);
    return delegate_.lock();
}

void NSCache::setDelegate(std::weak_ptr<NSCacheDelegate> d) {
    Lock guard(mutex_);
    delegate_ = std::move(d);
}
