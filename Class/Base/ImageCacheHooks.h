#pragma once
// The shell's calls into the process's one web-image cache (`WIImageCache` `sharedImageCache`).
// The cache comes with the picture-loading library; until it is part of the build these calls
// do nothing. Every caller already makes them at the point, and in the order, where the cache
// is to be cleared, so joining the cache only changes the bodies in ImageCacheHooks.cpp.
namespace ImageCacheHooks {
// Empties the memory cache (and cancels its pending writes): memory warnings and termination.
void clearMemory();
// Empties the disk cache: a memory warning on the picture screen.
void clearDisk();
}  // namespace ImageCacheHooks
