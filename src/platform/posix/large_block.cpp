#include "platform/posix/large_block.h"

#include <cstdlib>
#include <cstring>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace {

// A block just short of a whole number of huge pages (the luma of
// 1920 x 1088 is 8 KiB short of one) is made up to it; any other tail stays
// in small pages, so that hardly more memory becomes resident than the
// block's own bytes.
constexpr size_t kHugePageBytes = size_t{2} << 20;
constexpr size_t kHugePageMakeUp = kHugePageBytes / 8;

}  // namespace

void* AllocateBlock(size_t bytes, bool zero) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  const size_t whole = (bytes + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
  const size_t advised =
      whole - bytes <= kHugePageMakeUp ? whole : bytes / kHugePageBytes * kHugePageBytes;
  if (advised > 0) {
    void* block = nullptr;
    if (posix_memalign(&block, kHugePageBytes, advised > bytes ? advised : bytes) != 0) {
      return nullptr;
    }
    // Only advice: where the system has no huge page to give, small ones come.
    madvise(block, advised, MADV_HUGEPAGE);
    // The C library may hand out heap memory freed before, which is not clear.
    if (zero) std::memset(block, 0, bytes);
    return block;
  }
#endif
  return zero ? std::calloc(bytes, 1) : std::malloc(bytes);
}
