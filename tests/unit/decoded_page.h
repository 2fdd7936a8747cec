// One page as a host gets it through the exports: its status and, when it
// decoded, the bitmap's bytes (the header and the rows).
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "host/plugin.h"
#include "image/plugin_image.h"
#include "platform/win32.h"

struct DecodedPage {
  int32_t status = 0;
  std::vector<uint8_t> bitmap;
  bool operator==(const DecodedPage& other) const {
    return status == other.status && bitmap == other.bitmap;
  }
};

inline DecodedPage DecodeImagePage(ImageHandle image, int32_t n) {
  PageDecodeParams params = {0, n};
  PageDecodeResult result = {};
  DecodedPage page;
  page.status = VSK_PageDecode(image, &params, &result);
  if (page.status == VSK_OK && result.bitmap) {
    // A BITMAPINFOHEADER and rows of 24-bit pixels.
    const uint8_t* bytes = static_cast<const uint8_t*>(GlobalLock(result.bitmap));
    int32_t width, height;
    std::memcpy(&width, bytes + 4, 4);
    std::memcpy(&height, bytes + 8, 4);
    page.bitmap.assign(bytes, bytes + 40 + size_t(BitmapStride(width)) * height);
    GlobalFree(result.bitmap);
  }
  return page;
}
