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

void ReleaseWorkBlocks() { ReleaseCachedBlocks(&cache, FreeHeld); }

#else

#include "platform/posix/global_memory.h"

HGLOBAL AllocateWorkBlock(SIZE_T bytes) { return GlobalAlloc(GMEM_FIXED, bytes); }

void FreeWorkBlock(HGLOBAL block) {
  if (block) GlobalFree(block);
}

void ReleaseWorkBlocks() { ReleaseHeldGlobalBlocks(); }

#endif
