#pragma once
// A row of the picture-news list. The cell class keeps the picture cache that the rows, the
// list's landscape pager and the detail screen share: image views keyed by picture address, at
// most 10 of them.
#include <memory>

#include "platform/foundation/NSCache.h"
#include "platform/foundation/NSObject.h"

class MyPictureCell : public NSObject, public NSCacheDelegate {
public:
    static constexpr long kPictureTag = 34433332;
    // The class's shared picture cache (count and total-cost limits 10), made on first use.
    static std::shared_ptr<NSCache> MyPictureCache();
    static std::shared_ptr<NSCache> sharedPictureCache() { return MyPictureCache(); }
    static bool hasPictureCache();
    // Releases and forgets the shared picture cache, if there is one.
    static void AttemptDeallocMyPictureCache();
    // Logs each image view the cache lets go.
    void cache_willEvictObject(NSCache& cache, const std::shared_ptr<NSObject>& object) override;
};
