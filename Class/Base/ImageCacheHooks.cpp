#include "Class/Base/ImageCacheHooks.h"

namespace ImageCacheHooks {
void clearMemory() {}
void clearDisk() {}
}  // namespace ImageCacheHooks
