#include "page_bitmap.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kInfoHeaderSize = 40;
constexpr size_t kFileHeaderSize = 14;
// horizontal_size and vertical_size are 12-bit numbers (their MPEG-2
// extensions add 2 bits each).
constexpr int32_t kLargestSide = 1 << 14;

int32_t LoadLe32(const uint8_t* p) {
  return static_cast<int32_t>(uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 |
                              uint32_t{p[3]} << 24);
}

uint16_t LoadLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

void StoreLe32(uint8_t* p, uint32_t value) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

// On Windows the block is a GMEM_FIXED global-memory block, freed with
// GlobalFree. libtovrik.so keeps its GlobalFree to itself (it exports only the
// eight VSK_ entry points), but its GMEM_FIXED blocks are plain malloc blocks
// whose handle is their address, so free() is what GlobalFree does with them.
void PageBitmap::FreeBlock::operator()(uint8_t* block) const { std::free(block); }

bool PageBitmap::Adopt(void* block, std::string* error) {
  block_.reset(static_cast<uint8_t*>(block));
  const uint8_t* header = block_.get();
  if (!header) {
    *error = "the plug-in answered success without a bitmap";
    return false;
  }
  int32_t header_size = LoadLe32(header);
  int32_t width = LoadLe32(header + 4);
  int32_t height = LoadLe32(header + 8);
  uint16_t bit_count = LoadLe16(header + 14);
  int32_t compression = LoadLe32(header + 16);
  if (header_size != static_cast<int32_t>(kInfoHeaderSize) || bit_count != 24 || compression != 0 ||
      width <= 0 || width > kLargestSide || height == 0 || height < -kLargestSide ||
      height > kLargestSide) {
    block_.reset();
    *error = "the plug-in's bitmap is not a 24-bit picture";
    return false;
  }
  width_ = width;
  top_down_ = height < 0;
  height_ = top_down_ ? -height : height;
  stride_ = (static_cast<size_t>(width_) * 3 + 3) & ~size_t{3};
  size_ = kInfoHeaderSize + stride_ * height_;
  return true;
}

PixelRows PageBitmap::Rows() const {
  const uint8_t* rows = block_.get() + kInfoHeaderSize;
  const ptrdiff_t stride = static_cast<ptrdiff_t>(stride_);
  if (top_down_) return {rows, stride, width_, height_, true};
  return {rows + stride * (height_ - 1), -stride, width_, height_, true};
}

std::vector<uint8_t> BmpFile(const PageBitmap& bitmap) {
  std::vector<uint8_t> file(kFileHeaderSize + bitmap.size());
  file[0] = 'B';
  file[1] = 'M';
  StoreLe32(&file[2], static_cast<uint32_t>(file.size()));
  StoreLe32(&file[10], static_cast<uint32_t>(kFileHeaderSize + kInfoHeaderSize));
  std::memcpy(&file[kFileHeaderSize], bitmap.bytes(), kInfoHeaderSize);
  // What the plug-in leaves in the padding is undefined: never let it reach a file.
  const size_t row_bytes = static_cast<size_t>(bitmap.width()) * 3;
  const size_t stride = (row_bytes + 3) & ~size_t{3};
  for (int y = 0; y < bitmap.height(); ++y) {
    size_t offset = kInfoHeaderSize + stride * y;
    std::memcpy(&file[kFileHeaderSize + offset], bitmap.bytes() + offset, row_bytes);
  }
  return file;
}
