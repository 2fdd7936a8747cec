// The bitmap block that VSK_PageDecode hands over: a BITMAPINFOHEADER, then
// bottom-up rows of blue, green, red, each padded to a multiple of 4 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "picture.h"

class PageBitmap {
 public:
  PageBitmap() = default;

  // Takes ownership of `block`. False, with the block freed, when its header
  // is not one of a 24-bit uncompressed picture of a sane size.
  bool Adopt(void* block, std::string* error);

  int width() const { return width_; }
  int height() const { return height_; }

  // The block as the pixel data of a .bmp file: what follows its 14-byte
  // file header, byte for byte.
  const uint8_t* bytes() const { return block_.get(); }
  size_t size() const { return size_; }

  // The picture's rows in place, top row first. Valid until Free().
  PixelRows Rows() const;

  // Gives the block back as soon as its rows have been read.
  void Free() { block_.reset(); }

 private:
  struct FreeBlock {
    void operator()(uint8_t* block) const;
  };
  std::unique_ptr<uint8_t, FreeBlock> block_;
  int width_ = 0;
  int height_ = 0;
  bool top_down_ = false;
  size_t stride_ = 0;
  size_t size_ = 0;
};

// A .bmp file: the 14-byte BITMAPFILEHEADER, then the block unchanged.
std::vector<uint8_t> BmpFile(const PageBitmap& bitmap);
