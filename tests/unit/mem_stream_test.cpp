/*
 * Checks the in-memory stream functions, which offer a byte buffer through integer handles much as
 * a file would be. MemStreamReset ties a buffer to a source and frees all handles, MemStreamOpen
 * hands out a handle for a source, and reads and seeks then move that handle's position. The
 * handles are shared by the whole process, so the fixture resets them before each test.
 */
#include "stream/mem_stream.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class MemStreamTest : public testing::Test {
 protected:
  void SetUp() override {
    data.resize(5000);
    // A multiplier of 7 makes neighbouring bytes differ and repeats only after 256, so a read from
    // a slightly wrong position shows.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
    MemStreamReset(data.data(), static_cast<uint32_t>(data.size()), &source);
  }
  std::vector<uint8_t> data;
  MemStreamSource source{};
};

TEST_F(MemStreamTest, ResetFillsTheSource) {
  EXPECT_EQ(source.size, 5000u);
  EXPECT_EQ(source.data, data.data());
}

TEST_F(MemStreamTest, NineteenHandlesThenNoneAndFreedSlotsAreReused) {
  for (int32_t expected = 1; expected <= 19; ++expected)
    EXPECT_EQ(MemStreamOpen(&source), expected);
  EXPECT_EQ(MemStreamOpen(&source), -1);
  EXPECT_EQ(MemStreamClose(7), 0);
  // All the other slots are taken, so the freed 7 is the only one left to hand out.
  EXPECT_EQ(MemStreamOpen(&source), 7);
  MemStreamReset(data.data(), 10, &source);
  EXPECT_EQ(MemStreamOpen(&source), 1);
}

TEST_F(MemStreamTest, HandlesThatNameNoOpenStreamAreRefused) {
  uint8_t byte;
  // Covers zero, numbers past 19, a negative one, and 5, which is in range but not open. Close
  // reports failure as 1, read and seek as -1.
  for (int32_t handle : {0, 20, 25, -3, 5}) {
    EXPECT_EQ(MemStreamClose(handle), 1) << handle;
    EXPECT_EQ(MemStreamRead(handle, &byte, 1), -1) << handle;
    EXPECT_EQ(MemStreamSeek(handle, 0, MEMSTREAM_SEEK_SET), -1) << handle;
  }
  int32_t handle = MemStreamOpen(&source);
  EXPECT_EQ(MemStreamClose(handle), 0);
  EXPECT_EQ(MemStreamClose(handle), 1);
  EXPECT_EQ(MemStreamRead(handle, &byte, 1), -1);
}

TEST_F(MemStreamTest, ReadsInBlocksUntilTheEndThenZero) {
  int32_t handle = MemStreamOpen(&source);
  std::vector<uint8_t> block(2048);
  std::vector<uint8_t> joined;
  for (int32_t expected : {2048, 2048, 904, 0, 0}) {
    int32_t got = MemStreamRead(handle, block.data(), 2048);
    ASSERT_EQ(got, expected);
    joined.insert(joined.end(), block.begin(), block.begin() + got);
  }
  EXPECT_EQ(joined, data);
  // A count beyond what is left, even one that would overflow, yields what is left.
  MemStreamSeek(handle, 4990, MEMSTREAM_SEEK_SET);
  // In 32 bits 4990 + 0xFFFFFFFF wraps to 4989, which would pass a plain comparison with the size.
  EXPECT_EQ(MemStreamRead(handle, block.data(), 0xFFFFFFFFu), 10);
}

TEST_F(MemStreamTest, SeekWrapsAndNeverClamps) {
  int32_t handle = MemStreamOpen(&source);
  uint8_t byte = 0;
  EXPECT_EQ(MemStreamSeek(handle, 0, MEMSTREAM_SEEK_END), 5000);
  EXPECT_EQ(MemStreamRead(handle, &byte, 1), 0);
  EXPECT_EQ(MemStreamSeek(handle, -10, MEMSTREAM_SEEK_SET), -10);
  EXPECT_EQ(MemStreamRead(handle, &byte, 1), 0);
  // The position before the start was kept, so -10 + 20 gives 10; one clamped to 0 would give 20.
  EXPECT_EQ(MemStreamSeek(handle, 20, MEMSTREAM_SEEK_CUR), 10);
  EXPECT_EQ(MemStreamRead(handle, &byte, 1), 1);
  EXPECT_EQ(byte, data[10]);
  EXPECT_EQ(MemStreamSeek(handle, -4, MEMSTREAM_SEEK_END), 4996);
  EXPECT_EQ(MemStreamSeek(handle, 1, 3), -1);
  // The unknown origin 3 was refused without moving the position.
  EXPECT_EQ(MemStreamSeek(handle, 0, MEMSTREAM_SEEK_CUR), 4996);
}

TEST_F(MemStreamTest, EmptySourceIsAtItsEndAtOnce) {
  MemStreamSource empty{};
  int32_t handle = MemStreamOpen(&empty);
  uint8_t byte;
  EXPECT_EQ(MemStreamRead(handle, &byte, 1), 0);
}

}  // namespace
