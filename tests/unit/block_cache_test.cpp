// The bookkeeping of the cache of freed large blocks.
#include "platform/block_cache.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<void*> released;
void Release(void* block, size_t) { released.push_back(block); }

// Stand-ins: the cache never touches a block, it only keeps its address.
void* Block(int n) { return reinterpret_cast<void*>(static_cast<uintptr_t>(0x10000 * n)); }

TEST(BlockCache, TakesTheBestFitWithinAQuarterAndTheLatestOfEqualOnes) {
  released.clear();
  BlockCache cache = {};
  constexpr size_t kMiB = 1u << 20;
  ASSERT_TRUE(KeepCachedBlock(&cache, Block(1), 2 * kMiB, Release));
  ASSERT_TRUE(KeepCachedBlock(&cache, Block(2), kMiB, Release));
  ASSERT_TRUE(KeepCachedBlock(&cache, Block(3), kMiB, Release));
  // 1 MiB fits exactly twice: the later one; 2 MiB would waste half of itself.
  EXPECT_EQ(TakeCachedBlock(&cache, kMiB).block, Block(3));
  EXPECT_EQ(TakeCachedBlock(&cache, kMiB).block, Block(2));
  EXPECT_EQ(TakeCachedBlock(&cache, kMiB).block, nullptr);
  EXPECT_EQ(TakeCachedBlock(&cache, 2 * kMiB - kMiB / 4).block, Block(1));
  EXPECT_EQ(cache.count, 0u);
  EXPECT_EQ(cache.bytes, 0u);
  EXPECT_TRUE(released.empty());
}

TEST(BlockCache, StaysWithinItsBoundsByReleasingTheOldest) {
  released.clear();
  BlockCache cache = {};
  // Too small or too large to be worth holding: the caller frees them.
  EXPECT_FALSE(KeepCachedBlock(&cache, Block(1), kBlockCacheSmallest - 1, Release));
  EXPECT_FALSE(KeepCachedBlock(&cache, Block(1), kBlockCacheBytes + 1, Release));
  for (int n = 1; n <= static_cast<int>(kBlockCacheBlocks) + 2; ++n)
    ASSERT_TRUE(KeepCachedBlock(&cache, Block(n), kBlockCacheSmallest, Release));
  EXPECT_EQ(cache.count, kBlockCacheBlocks);
  EXPECT_EQ(released, (std::vector<void*>{Block(1), Block(2)}));
  // A block of the whole byte bound pushes every other one out.
  ASSERT_TRUE(KeepCachedBlock(&cache, Block(99), kBlockCacheBytes, Release));
  EXPECT_EQ(cache.count, 1u);
  EXPECT_EQ(released.size(), 2 + kBlockCacheBlocks);
  ReleaseCachedBlocks(&cache, Release);
  EXPECT_EQ(released.back(), Block(99));
  EXPECT_EQ(cache.count, 0u);
  EXPECT_EQ(cache.bytes, 0u);
}

}  // namespace
