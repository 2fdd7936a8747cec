// A picture as the writers and the resampler want it, and a view of rows of
// pixels wherever they lie.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "uninitialized_vector.h"

struct Picture {
  int width = 0;
  int height = 0;
  // Top-down rows of red, green, blue; width * 3 bytes each. Not cleared:
  // whoever makes a picture writes every byte of it.
  UninitializedVector<uint8_t> rgb;

  Picture() = default;
  Picture(int w, int h) : width(w), height(h), rgb(static_cast<size_t>(w) * h * 3) {}

  size_t Stride() const { return static_cast<size_t>(width) * 3; }
  uint8_t* Row(int y) { return rgb.data() + Stride() * y; }
  const uint8_t* Row(int y) const { return rgb.data() + Stride() * y; }
};

// Rows of 3-byte pixels in memory someone else owns: a Picture, or the
// plug-in's bitmap as it hands it over (bottom-up rows of blue, green, red),
// read in place so that no full-size copy of a page is made.
struct PixelRows {
  const uint8_t* top = nullptr;  // the first byte of the top row
  ptrdiff_t step = 0;            // bytes from one row to the next one down; negative bottom-up
  int width = 0;
  int height = 0;
  bool bgr = false;  // blue, green, red rather than red, green, blue

  const uint8_t* Row(int y) const { return top + step * y; }
};

inline PixelRows RowsOf(const Picture& picture) {
  return {picture.rgb.data(), static_cast<ptrdiff_t>(picture.Stride()), picture.width,
          picture.height, false};
}
