// The one converted frame a page-decode pass leaves: a bitmap header and
// bottom-up, unpadded blue-green-red rows, both in fixed global memory.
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
  // kPixelBlockRoom bytes into its block (ConvertedPixelBlockBase).
  uint8_t* pixel_block;
};

extern ConvertedFrameBlocks ConvertedFrame;

// The room before the pixels in their block: a bitmap header's, so that a
// page whose rows need no padding is handed over in the block itself
// (PackConvertedFrame) instead of in a copy as large.
constexpr uint32_t kPixelBlockRoom = sizeof(BitmapInfoHeader);

// The start of the block the pixels were allocated in.
inline uint8_t* ConvertedPixelBlockBase() { return ConvertedFrame.pixel_block - kPixelBlockRoom; }

// Frees both blocks and leaves the frame empty.
void ReleaseConvertedFrame();
