// Global memory as the plug-in uses it: GMEM_FIXED blocks only, the handle
// being the block's address.
#include <cstdlib>
#include <cstring>

#include "platform/posix/test_hooks.h"
#include "platform/win32.h"

namespace {
int32_t allocations_until_failure = -1;
int32_t live_blocks = 0;
}  // namespace

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
  if (allocations_until_failure == 0) return nullptr;
  if (allocations_until_failure > 0) --allocations_until_failure;
  // Windows hands out a real block for a size of 0 as well.
  void* block = (flags & GMEM_ZEROINIT) ? std::calloc(bytes ? bytes : 1, 1)
                                        : std::malloc(bytes ? bytes : 1);
  if (block) ++live_blocks;
  return block;
}

LPVOID GlobalLock(HGLOBAL block) { return block; }

BOOL GlobalUnlock(HGLOBAL) { return FALSE; }  // a fixed block is never locked

HGLOBAL GlobalFree(HGLOBAL block) {
  if (block) --live_blocks;
  std::free(block);
  return nullptr;
}

void FailGlobalAllocAfter(int32_t successful_allocations) {
  allocations_until_failure = successful_allocations;
}

int32_t LiveGlobalBlocks() { return live_blocks; }
