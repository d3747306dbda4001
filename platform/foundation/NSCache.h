#pragma once
// A thread-safe key-to-object cache with an optional count limit: past the limit the entries
// stored longest ago go first. removeAllObjects empties it.
#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/foundation/NSObject.h"

class NSCache : public NSObject {
public:
    std::shared_ptr<NSObject> objectForKey(const std::string& key) const;
    // A null object removes the key.
    void setObject(std::shared_ptr<NSObject> object, const std::string& key);
    void removeObjectForKey(const std::string& key);
    void removeAllObjects();

    // 0: no limit.
    std::size_t countLimit() const;
    void setCountLimit(std::size_t limit);
    std::size_t count() const;

private:
    void evict();   // caller holds mutex_
    mutable std::mutex mutex_;
    std::size_t countLimit_ = 0;
    std::list<std::string> order_;   // oldest first
    std::unordered_map<std::string, std::pair<std::shared_ptr<NSObject>, std::list<std::string>::iterator>> entries_;
};
