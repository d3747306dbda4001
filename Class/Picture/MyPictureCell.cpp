#include "Class/Picture/MyPictureCell.h"

#include "platform/foundation/NSLog.h"

namespace {
std::shared_ptr<NSCache>& cacheSlot() {
    static std::shared_ptr<NSCache> cache;
    return cache;
}
}  // namespace

std::shared_ptr<NSCache> MyPictureCell::MyPictureCache() {
    auto& slot = cacheSlot();
    if (!slot) {
        slot = std::make_shared<NSCache>();
        slot->setTotalCostLimit(10);
        slot->setCountLimit(10);
        slot->setEvictsObjectsWithDiscardedContent(true);
    }
    return slot;
}

bool MyPictureCell::hasPictureCache() { return cacheSlot() != nullptr; }

void MyPictureCell::AttemptDeallocMyPictureCache() { cacheSlot().reset(); }

void MyPictureCell::cache_willEvictObject(NSCache&, const std::shared_ptr<NSObject>& object) {
    NSLog("%@", object ? object->description() : std::string("(null)"));
}
