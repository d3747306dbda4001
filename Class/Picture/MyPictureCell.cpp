#include "Class/Picture/MyPictureCell.h"

namespace {
std::shared_ptr<NSCache>& cacheSlot() {
    static std::shared_ptr<NSCache> cache;
    return cache;
}
}  // namespace

std::shared_ptr<NSCache> MyPictureCell::sharedPictureCache() {
    auto& slot = cacheSlot();
    if (!slot) slot = std::make_shared<NSCache>();
    return slot;
}

bool MyPictureCell::hasPictureCache() { return cacheSlot() != nullptr; }

void MyPictureCell::AttemptDeallocMyPictureCache() { cacheSlot().reset(); }
