// The one converted frame a page-decode pass leaves: a bitmap header and
// top-down, unpadded blue-green-red rows, both in fixed global memory.
#pragma once

#include <cstdint>

// The layout of a BITMAPINFOHEADER, 40 bytes with no padding.
struct BitmapInfoHeader {
  uint32_t biSize;
  int32_t biWidth;
  int32_t biHeight;
  uint16_t biPlanes;
  uint16_t biBitCount;
  uint32_t biCompression;
  uint32_t biSizeImage;
  int32_t biXPelsPerMeter;
  int32_t biYPelsPerMeter;
  uint32_t biClrUsed;
  uint32_t biClrImportant;
};
static_assert(sizeof(BitmapInfoHeader) == 40, "BITMAPINFOHEADER is 40 bytes");

struct ConvertedFrameBlocks {
  BitmapInfoHeader* header_block;  // both null when empty
  uint8_t* pixel_block;
};

extern ConvertedFrameBlocks ConvertedFrame;

// Frees both blocks and leaves the frame empty.
void ReleaseConvertedFrame();
