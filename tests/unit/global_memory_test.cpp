// The POSIX global memory: fixed blocks whose handle is their address, with
// large freed blocks held for reuse by the next pass.
#include <gtest/gtest.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <sys/mman.h>
#include <sys/resource.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/posix/test_hooks.h"
#include "platform/win32.h"
#include "platform/work_memory.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TOVRIK_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define TOVRIK_TEST_ASAN 1
#endif
#if defined(TOVRIK_TEST_ASAN)
#include <sanitizer/asan_interface.h>
#endif

namespace {

// A frame plane's size: large enough to be held once freed.
constexpr SIZE_T kPlaneBytes = 720 * 576;

int64_t MinorPageFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

TEST(GlobalMemory, AFreedLargeBlockComesBackWithoutFaultingItsPagesAgain) {
  // What the next page pass gains: its planes are there already. The C
  // library alone would give such a block back to the system and fault all
  // of its pages in afresh. Blocks on huge pages come with alignment slack
  // that varies with where the system placed them: a mapping of a different
  // size in front moves each round's block. Every round maps its blocks
  // afresh, as the first pass of a process does: the C library would
  // otherwise take them from its heap once it has seen one freed.
#if defined(__GLIBC__)
  mallopt(M_MMAP_THRESHOLD, 128 << 10);
#endif
  for (SIZE_T bytes : {SIZE_T{4} << 20, SIZE_T{1920} * 1088, kPlaneBytes}) {
    for (int round = 0; round < 20; ++round) {
      SCOPED_TRACE(testing::Message() << bytes << " bytes, round " << round);
      const size_t spacer_bytes = static_cast<size_t>(round + 1) * 27 * 4096;
      void* spacer = mmap(nullptr, spacer_bytes, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      ASSERT_NE(spacer, MAP_FAILED);
      void* first = GlobalAlloc(GMEM_FIXED, bytes);
      ASSERT_NE(first, nullptr);
      std::memset(first, 0x5A, bytes);
      GlobalFree(first);
      const int64_t faults_before = MinorPageFaults();
      void* second = GlobalAlloc(GMEM_FIXED, bytes);
      ASSERT_NE(second, nullptr);
      std::memset(second, 0xA5, bytes);
      const int64_t faults = MinorPageFaults() - faults_before;
      EXPECT_EQ(second, first);
      // Well below the block's pages, with room for what a tool such as
      // Valgrind faults in.
      EXPECT_LT(faults, static_cast<int64_t>(bytes / 4096 / 2));
      GlobalFree(second);
      ReleaseWorkBlocks();
      munmap(spacer, spacer_bytes);
    }
  }
}

TEST(GlobalMemory, ClosingAnImageGivesTheHeldBlocksBack) {
  // What VSK_CloseImage does once the image is gone.
  GlobalFree(GlobalAlloc(GMEM_FIXED, kPlaneBytes));
  EXPECT_GE(HeldGlobalBytes(), kPlaneBytes);
  ReleaseWorkBlocks();
  EXPECT_EQ(HeldGlobalBytes(), 0u);
}

TEST(GlobalMemory, ZeroInitZeroesAReusedBlock) {
  void* dirty = GlobalAlloc(GMEM_FIXED, kPlaneBytes);
  ASSERT_NE(dirty, nullptr);
  std::memset(dirty, 0xFF, kPlaneBytes);
  GlobalFree(dirty);
  auto* zeroed = static_cast<uint8_t*>(GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, kPlaneBytes - 100));
  ASSERT_NE(zeroed, nullptr);
  std::vector<uint8_t> zeros(kPlaneBytes - 100, 0);
  EXPECT_EQ(0, std::memcmp(zeroed, zeros.data(), zeros.size()));
  GlobalFree(zeroed);
}

TEST(GlobalMemory, HeldBlocksAreNotLiveAndFailuresStillFail) {
  const int32_t before = LiveGlobalBlocks();
  void* blocks[3];
  for (void*& block : blocks) block = GlobalAlloc(GMEM_FIXED, kPlaneBytes);
  void* small = GlobalAlloc(GMEM_FIXED, 0);
  EXPECT_NE(small, nullptr);
  EXPECT_EQ(LiveGlobalBlocks(), before + 4);
  for (void* block : blocks) GlobalFree(block);
  GlobalFree(small);
  EXPECT_EQ(LiveGlobalBlocks(), before);

  // A held block that fits does not make an injected failure succeed.
  FailGlobalAllocAfter(1);
  void* granted = GlobalAlloc(GMEM_FIXED, kPlaneBytes);
  void* refused = GlobalAlloc(GMEM_FIXED, kPlaneBytes);
  FailGlobalAllocAfter(-1);
  EXPECT_NE(granted, nullptr);
  EXPECT_EQ(refused, nullptr);
  EXPECT_EQ(LiveGlobalBlocks(), before + 1);
  GlobalFree(granted);
  EXPECT_EQ(LiveGlobalBlocks(), before);
  EXPECT_EQ(GlobalFree(nullptr), nullptr);
  EXPECT_EQ(LiveGlobalBlocks(), before);
}

TEST(GlobalMemory, ManyLargeBlocksComeAndGoWhole) {
  // More blocks and bytes than are ever held: each is writable in full and
  // keeps its contents until freed.
  std::vector<uint8_t*> blocks;
  for (int i = 0; i < 40; ++i) {
    SIZE_T bytes = kPlaneBytes + static_cast<SIZE_T>(i) * 65536;
    auto* block = static_cast<uint8_t*>(GlobalAlloc(GMEM_FIXED, bytes));
    ASSERT_NE(block, nullptr);
    std::memset(block, i, bytes);
    blocks.push_back(block);
  }
  for (int i = 0; i < 40; ++i) {
    SIZE_T bytes = kPlaneBytes + static_cast<SIZE_T>(i) * 65536;
    EXPECT_EQ(blocks[i][0], i);
    EXPECT_EQ(blocks[i][bytes - 1], i);
    GlobalFree(blocks[i]);
  }
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 40; ++i) {
      auto* block = static_cast<uint8_t*>(GlobalAlloc(GMEM_FIXED, kPlaneBytes * (1 + i % 5)));
      ASSERT_NE(block, nullptr);
      std::memset(block, 1, kPlaneBytes * (1 + i % 5));
      GlobalFree(block);
    }
  }
}

TEST(GlobalMemory, FillByteFillsFreshAndHeldBlocksAndZeroInitStillZeroes) {
  // Small ones from the C library, held ones, and ones on huge pages: a
  // 1920 x 1088 luma plane, made up to one, and a converted HD frame.
  const SIZE_T sizes[] = {1, 100, kPlaneBytes, 1920 * 1088, 1920 * 1080 * 3 + 40};
  for (int32_t fill : {0x00, 0xA7}) {
    FillFreshGlobalBlocks(fill);
    for (SIZE_T bytes : sizes) {
      for (int pass = 0; pass < 2; ++pass) {  // the second pass takes a held block
        auto* block = static_cast<uint8_t*>(GlobalAlloc(GMEM_FIXED, bytes));
        ASSERT_NE(block, nullptr);
        std::vector<uint8_t> expected(bytes, static_cast<uint8_t>(fill));
        EXPECT_EQ(0, std::memcmp(block, expected.data(), bytes)) << fill << " " << bytes;
        std::memset(block, fill ^ 0xFF, bytes);
        GlobalFree(block);
      }
      auto* zeroed = static_cast<uint8_t*>(GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, bytes));
      ASSERT_NE(zeroed, nullptr);
      std::vector<uint8_t> zeros(bytes, 0);
      EXPECT_EQ(0, std::memcmp(zeroed, zeros.data(), bytes)) << fill << " " << bytes;
      GlobalFree(zeroed);
    }
  }
  FillFreshGlobalBlocks(-1);
}

TEST(GlobalMemory, AnOverrunIntoAReusedBlocksSlackIsCaught) {
#if !defined(TOVRIK_TEST_ASAN)
  GTEST_SKIP() << "needs AddressSanitizer";
#else
  // A size no other test holds, so that the block freed is the one that fits best.
  const SIZE_T held = (3 << 20) + 4097;
  for (SIZE_T asked : {held - 1, held - 7, held - 4096}) {
    void* freed = GlobalAlloc(GMEM_FIXED, held);
    ASSERT_NE(freed, nullptr);
    GlobalFree(freed);
    auto* block = static_cast<uint8_t*>(GlobalAlloc(GMEM_FIXED, asked));
    ASSERT_EQ(block, freed) << "the held block was not taken again";
    EXPECT_FALSE(__asan_address_is_poisoned(block)) << asked;
    EXPECT_FALSE(__asan_address_is_poisoned(block + asked - 1)) << asked;
    EXPECT_TRUE(__asan_address_is_poisoned(block + asked)) << asked;
    EXPECT_TRUE(__asan_address_is_poisoned(block + held - 1)) << asked;
    GlobalFree(block);
  }
  void* freed = GlobalAlloc(GMEM_FIXED, held);
  GlobalFree(freed);
  volatile uint8_t* block = static_cast<uint8_t*>(GlobalAlloc(GMEM_FIXED, held - 100));
  ASSERT_EQ(block, freed);
  EXPECT_DEATH(block[held - 100] = 1, "use-after-poison");
  GlobalFree(const_cast<uint8_t*>(block));
#endif
}

}  // namespace
