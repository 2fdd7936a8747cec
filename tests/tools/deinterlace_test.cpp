// The blend of a line with the lines above and below it, against the plain
// sum it stands for, over every three bytes there are.
#include "deinterlace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

TEST(Deinterlace, BlendsEveryThreeBytesAsTheirWeightedSum) {
  // Above and below run through every pair of bytes; the line is one byte.
  constexpr int kPairs = 256 * 256;
  constexpr int kWidth = (kPairs + 2) / 3;
  constexpr int kRowBytes = 3 * kWidth;
  std::vector<uint8_t> rows(3 * kRowBytes);
  for (int pair = 0; pair < kPairs; ++pair) {
    rows[pair] = static_cast<uint8_t>(pair >> 8);
    rows[2 * kRowBytes + pair] = static_cast<uint8_t>(pair);
  }
  const PixelRows pixels{rows.data(), kRowBytes, kWidth, 3, false};
  std::vector<uint8_t> out(kRowBytes);
  int wrong = 0;
  for (int line = 0; line < 256; ++line) {
    std::fill_n(rows.begin() + kRowBytes, kRowBytes, static_cast<uint8_t>(line));
    BlendedRow(pixels, 1, out.data());
    for (int pair = 0; pair < kPairs; ++pair) {
      wrong += out[pair] != ((pair >> 8) + 2 * line + (pair & 255) + 2) >> 2;
    }
  }
  EXPECT_EQ(wrong, 0);
}

}  // namespace
