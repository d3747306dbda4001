#pragma once
// The shell's calls into the process's one web-image cache (`WIImageCache` `sharedImageCache`).
// There is no such cache in the build, so these calls do nothing. Every caller makes them at
// the point, and in the order, where the cache is to be cleared, so adding the cache only
// changes the bodies in ImageCacheHooks.cpp.
namespace ImageCacheHooks {
// Empties the memory cache (and cancels its pending writes): memory warnings and termination.
void clearMemory();
// Empties the disk cache: a memory warning on the picture screen.
void clearDisk();
}  // namespace ImageCacheHooks
