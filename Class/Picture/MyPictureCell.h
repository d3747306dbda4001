#pragma once
// A row of the picture-news list. The cell class keeps one shared picture cache.
#include <memory>

#include "platform/foundation/NSCache.h"
#include "platform/foundation/NSObject.h"

class MyPictureCell : public NSObject {
public:
    // The class's shared picture cache, made on first use.
    static std::shared_ptr<NSCache> sharedPictureCache();
    static bool hasPictureCache();
    // Releases and forgets the shared picture cache, if there is one.
    static void AttemptDeallocMyPictureCache();
};
