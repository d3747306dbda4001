#pragma once
// The shell's calls into the process's one web-image cache (`WIImageCache` `sharedImageCache`),
// made at the points, and in the order, where the cache is to be cleared.
namespace ImageCacheHooks {
// Empties the memory cache (and cancels its pending writes): memory warnings and termination.
void clearMemory();
// Empties the disk cache: a memory warning on the picture screen.
void clearDisk();
}  // namespace ImageCacheHooks
