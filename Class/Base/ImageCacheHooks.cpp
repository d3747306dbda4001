/*
 * Each hook fetches the shared WIImageCache afresh on every call and forwards to it.
 */
#include "Class/Base/ImageCacheHooks.h"

#include "Class/Components/WebImage/WIImageCache.h"

namespace ImageCacheHooks {
void clearMemory() { WIImageCache::sharedImageCache()->clearMemory(); }
void clearDisk() { WIImageCache::sharedImageCache()->clearDisk(); }
}  // namespace ImageCacheHooks
