// Global memory as the plug-in uses it: GMEM_FIXED blocks only, the handle
// being the block's address. Every block is the C library's own, so a host
// may free a bitmap it was handed with free().
#include <cstddef>
#include <cstdlib>
#include <cstring>

#if defined(__linux__)
#include <malloc.h>
#endif

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TOVRIK_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define TOVRIK_ASAN 1
#endif
#if defined(TOVRIK_ASAN)
#include <sanitizer/asan_interface.h>
#endif
#if defined(__has_include)
#if __has_include(<valgrind/memcheck.h>)
#include <valgrind/memcheck.h>
#define TOVRIK_MEMCHECK 1
#endif
#endif

#include "platform/block_cache.h"
#include "platform/posix/global_memory.h"
#include "platform/posix/large_block.h"
#include "platform/posix/test_hooks.h"
#include "platform/win32.h"

namespace {

int32_t allocations_until_failure = -1;
int32_t live_blocks = 0;

// The byte every handed-out block is filled with, -1 for none; until the
// first GlobalAlloc or FillFreshGlobalBlocks it may still come from the
// environment.
int32_t fill_byte = -1;
bool fill_byte_settled = false;

void SettleFillByte() {
  if (fill_byte_settled) return;
  fill_byte_settled = true;
  const char* text = std::getenv("TOVRIK_GLOBAL_FILL");
  if (!text || !*text) return;
  char* end = nullptr;
  long value = std::strtol(text, &end, 10);
  if (*end == '\0' && value >= 0 && value <= 255) fill_byte = static_cast<int32_t>(value);
}

// Large blocks freed lately (platform/block_cache.h), until the host closes
// an image (ReleaseHeldGlobalBlocks): a host that holds no image then holds
// none of the decoder's memory. A held block is not live (LiveGlobalBlocks). Under AddressSanitizer
// held blocks are poisoned, so that a use after GlobalFree is still
// reported; under Valgrind's memcheck likewise, and a block taken again reads
// as undefined, as a fresh one would. A block taken again may be up to a
// quarter larger than asked: only the asked bytes become usable, and the
// rest stays poisoned, so that an overrun is caught as it would be in a
// fresh block.
BlockCache cache = {};

void Poison(void* block, size_t bytes) {
#if defined(TOVRIK_ASAN)
  ASAN_POISON_MEMORY_REGION(block, bytes);
#endif
#if defined(TOVRIK_MEMCHECK)
  VALGRIND_MAKE_MEM_NOACCESS(block, bytes);
#endif
  (void)block;
  (void)bytes;
}

void Unpoison(void* block, size_t bytes) {
#if defined(TOVRIK_ASAN)
  ASAN_UNPOISON_MEMORY_REGION(block, bytes);
#endif
#if defined(TOVRIK_MEMCHECK)
  VALGRIND_MAKE_MEM_UNDEFINED(block, bytes);
#endif
  (void)block;
  (void)bytes;
}

// What each large block handed out lately can hold. The C library's usable
// size of a block on huge pages counts up to 2 MiB of alignment slack, which
// varies from run to run with where the system placed the block; held on that
// figure, a block was as often as not judged too wasteful for the very size
// it was made for. A block this small table has forgotten falls back on the
// usable size, and no entry is believed beyond it: a bitmap the host freed
// with free() leaves its entry behind for an address that comes back.
struct SizedBlock {
  void* block;
  size_t bytes;
};
constexpr size_t kSizedBlocks = 32;
SizedBlock sized_blocks[kSizedBlocks] = {};
size_t next_sized_block = 0;

void RememberSize(void* block, size_t bytes) {
  if (bytes < kBlockCacheSmallest) return;
  for (SizedBlock& entry : sized_blocks) {
    if (entry.block == block) {
      entry.bytes = bytes;
      return;
    }
  }
  sized_blocks[next_sized_block] = {block, bytes};
  next_sized_block = (next_sized_block + 1) % kSizedBlocks;
}

// 0 when the block is not remembered.
size_t ForgetSize(void* block) {
  for (SizedBlock& entry : sized_blocks) {
    if (entry.block == block) {
      size_t bytes = entry.bytes;
      entry = {};
      return bytes;
    }
  }
  return 0;
}

void* TakeCached(size_t bytes) {
  CachedBlock held = TakeCachedBlock(&cache, bytes);
  if (!held.block) return nullptr;
  Unpoison(held.block, bytes);
  RememberSize(held.block, held.bytes);
  return held.block;
}

void FreeHeld(void* block, size_t bytes) {
  Unpoison(block, bytes);
  std::free(block);
}

// 0 where the C library cannot tell, which keeps nothing in the cache.
size_t UsableBytes(void* block) {
#if defined(__linux__)
  return malloc_usable_size(block);
#else
  (void)block;
  return 0;
#endif
}

// Keeps `block` for later, or answers false when it is not worth holding.
bool KeepCached(void* block) {
  size_t bytes = UsableBytes(block);
  size_t remembered = ForgetSize(block);
  if (remembered > 0 && remembered < bytes) bytes = remembered;
  if (!KeepCachedBlock(&cache, block, bytes, FreeHeld)) return false;
  Poison(block, bytes);
  return true;
}

}  // namespace

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
  if (allocations_until_failure == 0) return nullptr;
  if (allocations_until_failure > 0) --allocations_until_failure;
  // Windows hands out a real block for a size of 0 as well.
  if (bytes == 0) bytes = 1;
  SettleFillByte();
  void* block = TakeCached(bytes);
  if (block) {
    if (flags & GMEM_ZEROINIT) std::memset(block, 0, bytes);
  } else {
    block = AllocateBlock(bytes, (flags & GMEM_ZEROINIT) != 0);
    if (block) RememberSize(block, bytes);
  }
  if (!block) return nullptr;
  if (fill_byte >= 0 && !(flags & GMEM_ZEROINIT)) std::memset(block, fill_byte, bytes);
  ++live_blocks;
  return block;
}

LPVOID GlobalLock(HGLOBAL block) { return block; }

BOOL GlobalUnlock(HGLOBAL) { return FALSE; }  // a fixed block is never locked

HGLOBAL GlobalFree(HGLOBAL block) {
  if (!block) return nullptr;
  --live_blocks;
  if (!KeepCached(block)) std::free(block);
  return nullptr;
}

void ReleaseHeldGlobalBlocks() { ReleaseCachedBlocks(&cache, FreeHeld); }

size_t HeldGlobalBytes() { return cache.bytes; }

void FailGlobalAllocAfter(int32_t successful_allocations) {
  allocations_until_failure = successful_allocations;
}

void FillFreshGlobalBlocks(int32_t fill) {
  fill_byte_settled = true;
  fill_byte = (fill >= 0 && fill <= 255) ? fill : -1;
}

int32_t LiveGlobalBlocks() { return live_blocks; }
