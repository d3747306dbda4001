#include "Class/Picture/MyPictureCell.h"

namespace {
std::shared_ptr<NSObject>& cacheSlot() {
    static std::shared_ptr<NSObject> cache;
    return cache;
}
}  // namespace

std::shared_ptr<NSObject> MyPictureCell::sharedPictureCache() {
    auto& slot = cacheSlot();
    if (!slot) slot = std::make_shared<NSObject>();
    return slot;
}

bool MyPictureCell::hasPictureCache() { return cacheSlot() != nullptr; }

void MyPictureCell::AttemptDeallocMyPictureCache() { cacheSlot().reset(); }
