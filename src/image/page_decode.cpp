// Handing the host one page as a packed bitmap: the header, then rows
// bottom-up, each padded to a multiple of four bytes.
#include <cstring>

#include "decode/converted_frame.h"
#include "image/plugin_image.h"
#include "platform/win32.h"

int32_t BitmapStride(int32_t width) { return ((width * 24 + 31) / 32) * 4; }

int32_t MpegImage::PageDecode(const PageDecodeParams* params, PageDecodeResult* result) {
  int32_t status = DecodeToPage(params->page);
  if (status < 0) return status;
  return PackConvertedFrame(result);
}

namespace {

BitmapInfoHeader PageHeader(const BitmapInfoHeader& frame) {
  BitmapInfoHeader header = {};
  header.biSize = sizeof(BitmapInfoHeader);
  header.biWidth = frame.biWidth;
  header.biHeight = frame.biHeight;
  header.biPlanes = frame.biPlanes;
  header.biBitCount = frame.biBitCount;
  header.biCompression = frame.biCompression;
  header.biClrUsed = frame.biClrUsed;
  return header;
}

}  // namespace

int32_t PackConvertedFrame(PageDecodeResult* result) {
  const BitmapInfoHeader& frame = *ConvertedFrame.header_block;
  int32_t frame_width = frame.biWidth;
  int32_t frame_height = frame.biHeight;
  int32_t stride = BitmapStride(frame_width);
  size_t row_bytes = static_cast<size_t>(frame_width) * 3;
  const BitmapInfoHeader header = PageHeader(frame);

  if (static_cast<size_t>(stride) == row_bytes) {
    // Rows with no padding: the frame's own block becomes the bitmap, and
    // the page needs no second copy of the picture.
    uint8_t* bytes = ConvertedPixelBlockBase();
    std::memcpy(bytes, &header, sizeof header);
    GlobalFree(ConvertedFrame.header_block);
    ConvertedFrame = {};
    result->reserved_8 = 0;
    result->bitmap = static_cast<HGLOBAL>(bytes);
    return VSK_OK;
  }

  SIZE_T block_size = sizeof(BitmapInfoHeader) + static_cast<SIZE_T>(stride) * frame_height;
  HGLOBAL block = GlobalAlloc(GMEM_FIXED, block_size);
  if (!block) {
    // Nothing reaches the host, and the frame is not kept for a later page.
    ReleaseConvertedFrame();
    return VSK_ERR_FAILED;
  }
  result->reserved_8 = 0;
  result->bitmap = block;
  uint8_t* bytes = static_cast<uint8_t*>(GlobalLock(block));
  std::memcpy(bytes, &header, sizeof header);
  uint8_t* rows = bytes + sizeof(BitmapInfoHeader);
  for (int32_t k = 0; k < frame_height; ++k) {
    uint8_t* destination = rows + static_cast<size_t>(k) * stride;
    const uint8_t* source_row = ConvertedFrame.pixel_block + k * row_bytes;
    std::memcpy(destination, source_row, row_bytes);
    std::memset(destination + row_bytes, 0, stride - row_bytes);
  }
  GlobalUnlock(block);
  ReleaseConvertedFrame();
  return VSK_OK;
}
