/*
 * Keeps the held blocks packed at the front of the array in the order they were freed, so index 0
 * is always the next to give up and the byte total matches what is held.
 */
#include "platform/block_cache.h"

namespace {

CachedBlock RemoveHeld(BlockCache* cache, size_t index) {
  CachedBlock taken = cache->held[index];
  for (size_t i = index + 1; i < cache->count; ++i) cache->held[i - 1] = cache->held[i];
  --cache->count;
  cache->bytes -= taken.bytes;
  return taken;
}

}  // namespace

CachedBlock TakeCachedBlock(BlockCache* cache, size_t bytes) {
  if (bytes < kBlockCacheSmallest) return {};
  size_t best = cache->count;
  for (size_t i = 0; i < cache->count; ++i) {
    size_t held = cache->held[i].bytes;
    // A held block of 100 KiB serves requests from 75 KiB up, as the 25 KiB over is not more than
    // its quarter. The first test also keeps the unsigned subtraction from wrapping.
    if (held < bytes || held - bytes > held / 4) continue;
    if (best == cache->count || held <= cache->held[best].bytes) best = i;
  }
  if (best == cache->count) return {};
  return RemoveHeld(cache, best);
}

bool KeepCachedBlock(BlockCache* cache, void* block, size_t bytes, ReleaseBlockFn release) {
  if (bytes < kBlockCacheSmallest || bytes > kBlockCacheBytes) return false;
  while (cache->count == kBlockCacheBlocks || cache->bytes + bytes > kBlockCacheBytes) {
    CachedBlock oldest = RemoveHeld(cache, 0);
    release(oldest.block, oldest.bytes);
  }
  cache->held[cache->count++] = {block, bytes};
  cache->bytes += bytes;
  return true;
}

void ReleaseCachedBlocks(BlockCache* cache, ReleaseBlockFn release) {
  while (cache->count > 0) {
    CachedBlock oldest = RemoveHeld(cache, 0);
    release(oldest.block, oldest.bytes);
  }
}
