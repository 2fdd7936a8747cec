#include "deinterlace.h"

#include <algorithm>

void BlendedRow(const PixelRows& rows, int y, uint8_t* out) {
  // The edge lines have one neighbour, taken for both.
  const uint8_t* above = rows.Row(std::max(y - 1, 0));
  const uint8_t* line = rows.Row(y);
  const uint8_t* below = rows.Row(std::min(y + 1, rows.height - 1));
  const size_t row_bytes = static_cast<size_t>(rows.width) * 3;
  // (above + 2 line + below + 2) / 4 as two byte averages, which vector
  // code does without widening: the outer lines' average rounded down, then
  // its average with the line rounded up gives the same byte for every input.
  for (size_t i = 0; i < row_bytes; ++i) {
    const auto outer =
        static_cast<uint8_t>(((above[i] + below[i] + 1) >> 1) - ((above[i] ^ below[i]) & 1));
    out[i] = static_cast<uint8_t>((line[i] + outer + 1) >> 1);
  }
}

Picture Deinterlaced(const PixelRows& rows) {
  Picture blended(rows.width, rows.height);
  const size_t row_bytes = blended.Stride();
  for (int y = 0; y < rows.height; ++y) {
    uint8_t* out = blended.Row(y);
    BlendedRow(rows, y, out);
    if (rows.bgr) {
      for (size_t i = 0; i < row_bytes; i += 3) std::swap(out[i], out[i + 2]);
    }
  }
  return blended;
}
