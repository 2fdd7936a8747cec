// A decoded page as a .bmp file: the 14-byte file header, then the plug-in's
// block exactly as it came (info header and rows). Shared by the native page
// dumper and the Wine test host, so that the two write files the same way and
// only the plug-in's bytes can make them differ. Plain stdio, for both
// Linux and mingw.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>

// What the block's info header says, read byte by byte at its offsets.
struct PageBlockShape {
  int32_t width = 0;
  int32_t height = 0;
  uint32_t stride = 0;      // bytes per row, padded to a multiple of 4
  uint32_t block_size = 0;  // info header plus rows
};

inline uint32_t PageWordAt(const uint8_t* bytes, int offset) {
  return static_cast<uint32_t>(bytes[offset]) | static_cast<uint32_t>(bytes[offset + 1]) << 8 |
         static_cast<uint32_t>(bytes[offset + 2]) << 16 |
         static_cast<uint32_t>(bytes[offset + 3]) << 24;
}

// The block must be a packed 24-bit bottom-up bitmap without a colour table
// and of a sane size. False, with the reason in `why`, when it is not.
inline bool ReadPageBlockShape(const uint8_t* block, PageBlockShape* shape, char* why,
                               size_t why_size) {
  uint32_t header_size = PageWordAt(block, 0);
  int32_t width = static_cast<int32_t>(PageWordAt(block, 4));
  int32_t height = static_cast<int32_t>(PageWordAt(block, 8));
  uint32_t planes_and_bits = PageWordAt(block, 12);
  uint32_t compression = PageWordAt(block, 16);
  uint32_t colours_used = PageWordAt(block, 32);
  if (header_size != 40 || planes_and_bits != (24u << 16 | 1u) || compression != 0 ||
      colours_used != 0) {
    std::snprintf(why, why_size,
                  "not a 24-bit BI_RGB info header (biSize %u, planes and bits 0x%08X, "
                  "compression %u, colours %u)",
                  header_size, planes_and_bits, compression, colours_used);
    return false;
  }
  // 16383 keeps every size below in 32 bits; MPEG sizes stop there too.
  if (width < 1 || height < 1 || width > 16383 || height > 16383) {
    std::snprintf(why, why_size, "size %d x %d", width, height);
    return false;
  }
  shape->width = width;
  shape->height = height;
  shape->stride = (static_cast<uint32_t>(width) * 3 + 3) / 4 * 4;
  shape->block_size = 40 + shape->stride * static_cast<uint32_t>(height);
  return true;
}

// Answers false when the file cannot be written whole.
inline bool WritePageBmp(const char* path, const uint8_t* block, uint32_t block_size) {
  uint8_t file_header[14] = {'B', 'M'};
  uint32_t file_size = 14 + block_size;
  uint32_t pixels_at = 14 + 40;
  for (int i = 0; i < 4; ++i) {
    file_header[2 + i] = static_cast<uint8_t>(file_size >> (8 * i));
    file_header[10 + i] = static_cast<uint8_t>(pixels_at >> (8 * i));
  }
  std::FILE* file = std::fopen(path, "wb");
  if (!file) return false;
  bool ok = std::fwrite(file_header, 1, sizeof file_header, file) == sizeof file_header &&
            std::fwrite(block, 1, block_size, file) == block_size;
  return std::fclose(file) == 0 && ok;
}

// "mpeg2-352x288.m2v" and page 3 make "mpeg2-352x288.m2v-p03.bmp": the whole
// file name, so that streams differing only in their extension stay apart.
inline void PageBmpName(const char* stream_path, int page, char* out, size_t out_size) {
  const char* name = stream_path;
  for (const char* at = stream_path; *at; ++at)
    if (*at == '/' || *at == '\\') name = at + 1;
  std::snprintf(out, out_size, "%s-p%02d.bmp", name, page);
}
