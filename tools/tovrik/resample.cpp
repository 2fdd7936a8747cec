#include "resample.h"

#include <stb/stb_image_resize.h>

#include <algorithm>
#include <cmath>
#include <new>

Picture Resample(const Picture& picture, int width, int height) {
  if (width == picture.width && height == picture.height) return picture;
  Picture scaled(width, height);
  // With sizes that are never empty, the one way for it to fail is its scratch memory.
  if (!stbir_resize_uint8_srgb(picture.rgb.data(), picture.width, picture.height,
                               static_cast<int>(picture.Stride()), scaled.rgb.data(), width,
                               height, static_cast<int>(scaled.Stride()), 3,
                               STBIR_ALPHA_CHANNEL_NONE, 0)) {
    throw std::bad_alloc();
  }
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
