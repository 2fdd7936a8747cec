// A bounded cache of large blocks freed lately, kept for the next
// allocation they fit. Every page pass makes and frees the same frame planes
// and frames; given back to the system allocator, such blocks go back to the
// system, and the next pass would fault all of their pages in afresh.
//
// Only the bookkeeping lives here; what a block is, how it is freed and
// whether it is poisoned while held is the caller's.
#pragma once

#include <cstddef>

constexpr size_t kBlockCacheBlocks = 16;           // a 4:2:0 page pass frees about 10 large blocks
constexpr size_t kBlockCacheBytes = 32u << 20;     // all of them for pictures up to 1920 x 1088
constexpr size_t kBlockCacheSmallest = 64u << 10;  // the heaps reuse smaller ones well

struct CachedBlock {
  void* block;
  size_t bytes;  // usable, at least what was asked for
};

// At most kBlockCacheBlocks blocks and kBlockCacheBytes bytes at all times,
// oldest first.
struct BlockCache {
  CachedBlock held[kBlockCacheBlocks];
  size_t count;
  size_t bytes;
};

// Hands a block on to be freed: one the cache gives up.
using ReleaseBlockFn = void (*)(void* block, size_t bytes);

// The held block that fits `bytes` best, when one fits without wasting more
// than a quarter of itself; of equal ones the latest freed, whose pages are
// likeliest still in the CPU's caches. A null block when none does.
CachedBlock TakeCachedBlock(BlockCache* cache, size_t bytes);

// Keeps a block of `bytes` usable bytes, handing the oldest held ones to
// `release` to make room; false when the block is not worth holding (too
// small or too large), and the caller frees it itself.
bool KeepCachedBlock(BlockCache* cache, void* block, size_t bytes, ReleaseBlockFn release);

// Hands every held block to `release`.
void ReleaseCachedBlocks(BlockCache* cache, ReleaseBlockFn release);
