// A picture as the writers and the resampler want it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;  // top-down rows of red, green, blue; width * 3 bytes each

  Picture() = default;
  Picture(int w, int h) : width(w), height(h), rgb(static_cast<size_t>(w) * h * 3) {}

  size_t Stride() const { return static_cast<size_t>(width) * 3; }
  uint8_t* Row(int y) { return rgb.data() + Stride() * y; }
  const uint8_t* Row(int y) const { return rgb.data() + Stride() * y; }
};
