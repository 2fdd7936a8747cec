/*
 * Hands out large work blocks and takes them back. On Windows freed blocks go into one shared
 * cache, which AllocateWorkBlock tries before GlobalAlloc; elsewhere both calls go straight to the
 * Global functions. ReleaseWorkBlocks empties whichever store holds the freed blocks.
 */
#include "platform/work_memory.h"

#if defined(_WIN32)

#include "platform/block_cache.h"

namespace {

// Freed large blocks go back to the system on Windows (and Wine): the next
// pass would fault every page of its planes in afresh.
BlockCache cache = {};

void FreeHeld(void* block, size_t) { GlobalFree(block); }

}  // namespace

HGLOBAL AllocateWorkBlock(SIZE_T bytes) {
  if (void* block = TakeCachedBlock(&cache, bytes).block) return block;
  return GlobalAlloc(GMEM_FIXED, bytes);
}

void FreeWorkBlock(HGLOBAL block) {
  if (!block) return;
  if (!KeepCachedBlock(&cache, block, GlobalSize(block), FreeHeld)) GlobalFree(block);
}

void DiscardWorkPages(void*, SIZE_T) {}

void ReleaseWorkBlocks() { ReleaseCachedBlocks(&cache, FreeHeld); }

#else

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

#include "platform/posix/global_memory.h"

HGLOBAL AllocateWorkBlock(SIZE_T bytes) { return GlobalAlloc(GMEM_FIXED, bytes); }

void FreeWorkBlock(HGLOBAL block) {
  if (block) GlobalFree(block);
}

void DiscardWorkPages(void* part, SIZE_T bytes) {
  static const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t start = reinterpret_cast<uintptr_t>(part);
  // The start is rounded up and the end down, so neighbouring bytes keep their pages: with
  // 4096-byte pages, 10000 bytes at 5000 discard 8192 up to 12288. A part without a whole page
  // discards nothing.
  const uintptr_t first = (start + page - 1) / page * page;
  const uintptr_t end = (start + bytes) / page * page;
  if (first < end) madvise(reinterpret_cast<void*>(first), end - first, MADV_DONTNEED);
}

void ReleaseWorkBlocks() { ReleaseHeldGlobalBlocks(); }

#endif
