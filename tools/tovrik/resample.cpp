#include "resample.h"

#include <stb/stb_image_resize.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <utility>

namespace {

void TurnOver(Picture* picture) {
  for (int top = 0, bottom = picture->height - 1; top < bottom; ++top, --bottom) {
    std::swap_ranges(picture->Row(top), picture->Row(top) + picture->Stride(),
                     picture->Row(bottom));
  }
}

void SwapRedAndBlue(Picture* picture) {
  for (size_t i = 0; i < picture->rgb.size(); i += 3) {
    std::swap(picture->rgb[i], picture->rgb[i + 2]);
  }
}

}  // namespace

Picture Resample(const PixelRows& rows, int width, int height) {
  Picture scaled(width, height);
  const bool bottom_up = rows.step < 0;
  if (width == rows.width && height == rows.height) {
    for (int y = 0; y < height; ++y) std::memcpy(scaled.Row(y), rows.Row(y), scaled.Stride());
  } else {
    // stb reads its rows downward in memory: bottom-up rows are scaled as
    // they lie, upside down, and turned over after.
    const uint8_t* first = bottom_up ? rows.Row(rows.height - 1) : rows.top;
    const int stride = static_cast<int>(bottom_up ? -rows.step : rows.step);
    if (!stbir_resize_uint8_srgb(first, rows.width, rows.height, stride, scaled.rgb.data(), width,
                                 height, static_cast<int>(scaled.Stride()), 3,
                                 STBIR_ALPHA_CHANNEL_NONE, 0)) {
      // With sizes that are never empty, the one way for it to fail is its scratch memory.
      throw std::bad_alloc();
    }
    if (bottom_up) TurnOver(&scaled);
  }
  // Each channel is scaled on its own, so the order of the three can change after.
  if (rows.bgr) SwapRedAndBlue(&scaled);
  return scaled;
}

void FitInSquare(int width, int height, int box, int* fit_width, int* fit_height) {
  if (width <= box && height <= box) {
    *fit_width = width;
    *fit_height = height;
    return;
  }
  double scale = static_cast<double>(box) / std::max(width, height);
  *fit_width = std::max(1, static_cast<int>(std::lround(width * scale)));
  *fit_height = std::max(1, static_cast<int>(std::lround(height * scale)));
}

int ScaledHeight(int width, int height, int to_width) {
  return std::max(1, static_cast<int>(std::lround(static_cast<double>(height) * to_width / width)));
}
