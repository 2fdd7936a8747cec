#include <gtest/gtest.h>

#include "video/quant.h"

namespace {

// quantiser_scale in the units the functions take: MPEG-1's quantizer_scale
// code c is 2c here.
struct Case {
  const char* what;
  int32_t (*function)(int32_t level, int32_t weight, int32_t scale);
  int32_t level, weight, scale;
  int32_t expected;
};

TEST(VideoQuantTest, WorkedCases) {
  const Case cases[] = {
      // MPEG-1 intra: (2 * 3 * 5 * 16) / 16 = 30, even, made odd toward zero.
      {"mpeg1 intra oddified", InverseQuantiseIntraMpeg1, 3, 16, 10, 29},
      {"mpeg1 intra oddified, negative", InverseQuantiseIntraMpeg1, -3, 16, 10, -29},
      // (2 * 1 * 3 * 8) / 16 = 3 is odd already.
      {"mpeg1 intra odd", InverseQuantiseIntraMpeg1, 1, 8, 6, 3},
      // MPEG-1 non-intra: ((2 * 2 + 1) * 4 * 16) / 16 = 20 -> 19.
      {"mpeg1 non-intra oddified", InverseQuantiseNonIntraMpeg1, 2, 16, 8, 19},
      // ((2 * -1 - 1) * 1 * 16) / 16 = -3.
      {"mpeg1 non-intra odd", InverseQuantiseNonIntraMpeg1, -1, 16, 2, -3},
      // (2 * 255 * 31 * 83) / 16 is far beyond the range.
      {"mpeg1 saturates high", InverseQuantiseIntraMpeg1, 255, 83, 62, 2047},
      {"mpeg1 saturates low", InverseQuantiseIntraMpeg1, -255, 83, 62, -2048},
      // MPEG-2 intra: (2 * 1 * 19 * 3) / 32 = 3.56, truncated toward zero
      // on both sides.
      {"mpeg2 intra truncates", InverseQuantiseIntraMpeg2, 1, 19, 3, 3},
      {"mpeg2 intra truncates negative", InverseQuantiseIntraMpeg2, -1, 19, 3, -3},
      // No oddification in MPEG-2: (2 * 3 * 16 * 10) / 32 = 30.
      {"mpeg2 intra even stays", InverseQuantiseIntraMpeg2, 3, 16, 10, 30},
      // MPEG-2 non-intra: ((2 * 2 + 1) * 16 * 112) / 32 = 280.
      {"mpeg2 non-intra", InverseQuantiseNonIntraMpeg2, 2, 16, 112, 280},
      {"mpeg2 non-intra negative", InverseQuantiseNonIntraMpeg2, -2, 16, 112, -280},
      // The 12-bit escape's extremes saturate.
      {"mpeg2 saturates high", InverseQuantiseNonIntraMpeg2, 2047, 255, 112, 2047},
      {"mpeg2 saturates low", InverseQuantiseNonIntraMpeg2, -2047, 255, 112, -2048},
      // Zero stays zero: an escape's level 0 (which (2 * 0 + 1) would not
      // give), and a product that truncates to 0 (which oddification must
      // not turn into -1).
      {"non-intra level 0", InverseQuantiseNonIntraMpeg2, 0, 16, 10, 0},
      {"mpeg1 non-intra level 0", InverseQuantiseNonIntraMpeg1, 0, 16, 10, 0},
      {"mpeg1 intra truncates to 0", InverseQuantiseIntraMpeg1, 1, 1, 2, 0},
      {"mpeg1 intra scale 0", InverseQuantiseIntraMpeg1, -5, 16, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.function(c.level, c.weight, c.scale), c.expected) << c.what;
  }
}

TEST(VideoQuantTest, MismatchControlMakesTheSumOdd) {
  int16_t block[64] = {};
  // Sum 8 + 2 = 10, even: the last coefficient's lowest bit flips.
  block[0] = 8;
  block[5] = 2;
  EXPECT_TRUE(ApplyMismatchControl(block, 8 ^ 2));
  EXPECT_EQ(block[63], 1);
  // Odd sums are left alone.
  EXPECT_FALSE(ApplyMismatchControl(block, 8 ^ 2 ^ 1));
  EXPECT_EQ(block[63], 1);
  // A last coefficient that is odd goes down: 3 + 1 = 4, 1 becomes 0.
  int16_t other[64] = {};
  other[0] = 3;
  other[63] = 1;
  EXPECT_TRUE(ApplyMismatchControl(other, 3 ^ 1));
  EXPECT_EQ(other[63], 0);
  // Negative values count by their two's-complement lowest bit: -5 + 1 = -4.
  int16_t negative[64] = {};
  negative[1] = -5;
  negative[63] = 1;
  EXPECT_TRUE(ApplyMismatchControl(negative, static_cast<uint32_t>(-5) ^ 1u));
  EXPECT_EQ(negative[63], 0);
}

TEST(VideoQuantTest, ScanTablesArePermutations) {
  for (const uint8_t* scan : {kZigzagScan, kAlternateScan}) {
    bool seen[64] = {};
    for (int n = 0; n < 64; ++n) {
      ASSERT_LT(scan[n], 64);
      EXPECT_FALSE(seen[scan[n]]);
      seen[scan[n]] = true;
    }
  }
  // The first steps of each: zig-zag goes right, alternate goes down.
  EXPECT_EQ(kZigzagScan[1], 1);
  EXPECT_EQ(kZigzagScan[2], 8);
  EXPECT_EQ(kAlternateScan[1], 8);
  EXPECT_EQ(kAlternateScan[4], 1);
}

TEST(VideoQuantTest, QuantiserScales) {
  EXPECT_EQ(kQuantiserScale[0][1], 2);
  EXPECT_EQ(kQuantiserScale[0][31], 62);
  EXPECT_EQ(kQuantiserScale[1][8], 8);
  EXPECT_EQ(kQuantiserScale[1][9], 10);
  EXPECT_EQ(kQuantiserScale[1][17], 28);
  EXPECT_EQ(kQuantiserScale[1][31], 112);
}

}  // namespace
