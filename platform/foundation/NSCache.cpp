#include "platform/foundation/NSCache.h"

std::shared_ptr<NSObject> NSCache::objectForKey(const std::string& key) const {
    std::lock_guard<std::mutex> guard(mutex_);
    auto it = entries_.find(key);
    return it == entries_.end() ? nullptr : it->second.first;
}

void NSCache::setObject(std::shared_ptr<NSObject> object, const std::string& key) {
    if (!object) {
        removeObjectForKey(key);
        return;
    }
    std::lock_guard<std::mutex> guard(mutex_);
    if (auto it = entries_.find(key); it != entries_.end()) {
        order_.erase(it->second.second);
        entries_.erase(it);
    }
    order_.push_back(key);
    entries_.emplace(key, std::make_pair(std::move(object), std::prev(order_.end())));
    evict();
}

void NSCache::removeObjectForKey(const std::string& key) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (auto it = entries_.find(key); it != entries_.end()) {
        order_.erase(it->second.second);
        entries_.erase(it);
    }
}

void NSCache::removeAllObjects() {
    std::lock_guard<std::mutex> guard(mutex_);
    entries_.clear();
    order_.clear();
}

std::size_t NSCache::countLimit() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return countLimit_;
}

void NSCache::setCountLimit(std::size_t limit) {
    std::lock_guard<std::mutex> guard(mutex_);
    countLimit_ = limit;
    evict();
}

std::size_t NSCache::count() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return entries_.size();
}

void NSCache::evict() {
    while (countLimit_ && entries_.size() > countLimit_) {
        entries_.erase(order_.front());
        order_.pop_front();
    }
}
