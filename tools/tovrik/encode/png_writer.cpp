#include "png_writer.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "run_length_deflate.h"

namespace {

// PNG's filter type bytes: a row as it is, or each byte less the one a pixel to its left.
constexpr uint8_t kFilterNone = 0;
constexpr uint8_t kFilterSub = 1;

// Filtered rows are packed a strip of about this many bytes at a time.
constexpr size_t kStripBytes = 256 * 1024;
constexpr size_t kLargestChunk = 0x7FFFFFFF;

struct CompressorDeleter {
  void operator()(libdeflate_compressor* compressor) const {
    libdeflate_free_compressor(compressor);
  }
};

void PutBigEndian32(uint32_t value, uint8_t* out) {
  out[0] = static_cast<uint8_t>(value >> 24);
  out[1] = static_cast<uint8_t>(value >> 16);
  out[2] = static_cast<uint8_t>(value >> 8);
  out[3] = static_cast<uint8_t>(value);
}

void AppendChunk(const char type[4], const uint8_t* data, size_t length,
                 std::vector<uint8_t>* png) {
  uint8_t head[8];
  PutBigEndian32(static_cast<uint32_t>(length), head);
  std::memcpy(head + 4, type, 4);
  png->insert(png->end(), head, head + 8);
  uint32_t crc = libdeflate_crc32(0, head + 4, 4);
  // A null buffer would start the checksum over, as zlib's crc32 does.
  if (length > 0) {
    png->insert(png->end(), data, data + length);
    crc = libdeflate_crc32(crc, data, length);
  }
  uint8_t tail[4];
  PutBigEndian32(crc, tail);
  png->insert(png->end(), tail, tail + 4);
}

// Sixteen pixels: the channels come round three times in their bytes.
constexpr size_t kTurnSpan = 48;

// Which byte each byte of a span of blue, green, red pixels takes as red,
// green, blue: its own (green), the one two to its right (red, first) or
// the one two to its left (blue, last).
struct TurnMasks {
  uint8_t own[kTurnSpan];
  uint8_t right[kTurnSpan];
  uint8_t left[kTurnSpan];
};

constexpr TurnMasks MakeTurnMasks() {
  TurnMasks masks{};
  for (size_t i = 0; i < kTurnSpan; ++i) {
    masks.own[i] = i % 3 == 1 ? 0xFF : 0;
    masks.right[i] = i % 3 == 0 ? 0xFF : 0;
    masks.left[i] = i % 3 == 2 ? 0xFF : 0;
  }
  return masks;
}

constexpr TurnMasks kTurnMasks = MakeTurnMasks();

// Blue, green, red pixels as red, green, blue. Picking each byte by masks
// from three shifted reads is a plain loop over bytes, which the compiler
// turns into vector code: a quarter of the instructions of moving the
// channels pixel by pixel. The masked reads reach two bytes past a span
// on either side, so the first span and the last few pixels are moved one
// by one.
void TurnToRgb(const uint8_t* __restrict bgr, size_t bytes, uint8_t* __restrict rgb) {
  size_t i = 0;
  const auto move_pixels = [bgr, rgb, &i](size_t end) {
    for (; i < end; i += 3) {
      rgb[i] = bgr[i + 2];
      rgb[i + 1] = bgr[i + 1];
      rgb[i + 2] = bgr[i];
    }
  };
  move_pixels(std::min(bytes, kTurnSpan));
  for (; i + kTurnSpan + 2 <= bytes; i += kTurnSpan) {
    const uint8_t* in = bgr + i;
    uint8_t* out = rgb + i;
    for (size_t j = 0; j < kTurnSpan; ++j) {
      out[j] =
          static_cast<uint8_t>((in[j] & kTurnMasks.own[j]) | (in[j + 2] & kTurnMasks.right[j]) |
                               (in[j - 2] & kTurnMasks.left[j]));
    }
  }
  move_pixels(bytes);
}

// One row into its filtered form, the filter type byte first; the source's
// pixels in red, green, blue order, or blue, green, red with `bgr`. Blue
// first rows are put in order into `turned` (row_bytes of scratch) before
// they are filtered, which leaves the filter a plain loop over bytes as
// well.
void FilterRow(const uint8_t* row, size_t row_bytes, bool bgr, bool sub, uint8_t* turned,
               uint8_t* out) {
  *out++ = sub ? kFilterSub : kFilterNone;
  if (bgr) {
    TurnToRgb(row, row_bytes, sub ? turned : out);
    if (!sub) return;
    row = turned;
  }
  if (sub) {
    std::memcpy(out, row, 3);
    for (size_t i = 3; i < row_bytes; ++i) out[i] = static_cast<uint8_t>(row[i] - row[i - 3]);
  } else {
    std::memcpy(out, row, row_bytes);
  }
}

void AppendHeaderChunks(int width, int height, const PngText& text, std::vector<uint8_t>* png) {
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  png->insert(png->end(), kSignature, kSignature + 8);
  uint8_t header[13];
  PutBigEndian32(static_cast<uint32_t>(width), header);
  PutBigEndian32(static_cast<uint32_t>(height), header + 4);
  header[8] = 8;   // bits per sample
  header[9] = 2;   // truecolour
  header[10] = 0;  // deflate
  header[11] = 0;  // the adaptive filter types
  header[12] = 0;  // not interlaced
  AppendChunk("IHDR", header, sizeof header, png);
  for (const auto& [key, value] : text) {
    std::vector<uint8_t> data(key.begin(), key.end());
    data.push_back(0);
    data.insert(data.end(), value.begin(), value.end());
    AppendChunk("tEXt", data.data(), data.size(), png);
  }
}

bool Encode(int width, int height, const PngRowWriter* writer, bool writer_bgr,
            const PixelRows* rows, const PngText& text, int level, std::vector<uint8_t>* png,
            std::string* error) {
  png->clear();
  if (width < 1 || height < 1) {
    *error = "cannot encode PNG: the picture is empty";
    return false;
  }
  const size_t row_bytes = static_cast<size_t>(width) * 3;
  const size_t filtered_row = row_bytes + 1;
  const size_t filtered_size = filtered_row * static_cast<size_t>(height);
  const bool sub = level > 0;
  std::unique_ptr<uint8_t[]> line(writer ? new uint8_t[row_bytes] : nullptr);
  const bool bgr = writer ? writer_bgr : rows->bgr;
  std::unique_ptr<uint8_t[]> turned(bgr && sub ? new uint8_t[row_bytes] : nullptr);
  // Every byte is written before it is read: no block is zeroed first.
  const auto filter_rows = [&](int first, int count, uint8_t* out) {
    for (int y = first; y < first + count; ++y, out += filtered_row) {
      if (writer) {
        (*writer)(y, line.get());
        FilterRow(line.get(), row_bytes, bgr, sub, turned.get(), out);
      } else {
        FilterRow(rows->Row(y), row_bytes, bgr, sub, turned.get(), out);
      }
    }
  };

  // Rows are packed as runs in strips of the same rows at every level, so
  // that they pack to the same bytes.
  const int strip = static_cast<int>(std::max<size_t>(1, kStripBytes / filtered_row));

  AppendHeaderChunks(width, height, text, png);
  // One IDAT chunk, its length filled in once the stream is packed.
  const size_t idat = png->size();
  static const uint8_t kIdatHead[8] = {0, 0, 0, 0, 'I', 'D', 'A', 'T'};
  png->insert(png->end(), kIdatHead, kIdatHead + 8);
  if (level == kRunLengthPngLevel) {
    // A strip of rows at a time: the filtered rows stay in the cache, and
    // the picture is never held filtered whole.
    std::unique_ptr<uint8_t[]> filtered(new uint8_t[filtered_row * static_cast<size_t>(strip)]);
    png->reserve(png->size() + filtered_size / 3);
    RunLengthZlib packer(png);
    for (int y = 0; y < height; y += strip) {
      const int count = std::min(strip, height - y);
      filter_rows(y, count, filtered.get());
      packer.Add(filtered.get(), filtered_row * static_cast<size_t>(count));
    }
    packer.Finish();
  } else {
    std::unique_ptr<uint8_t[]> filtered(new uint8_t[filtered_size]);
    filter_rows(0, height, filtered.get());
    std::unique_ptr<libdeflate_compressor, CompressorDeleter> compressor(
        libdeflate_alloc_compressor(std::min(std::max(level, 0), kLargestPngLevel)));
    if (!compressor) throw std::bad_alloc();
    const bool stored = level <= kSmallestPngLevel;
    size_t room = libdeflate_zlib_compress_bound(compressor.get(), filtered_size);
    if (!stored) {
      // Packed as runs as well, and libdeflate's stream kept only when it
      // is smaller (it answers 0 when it does not fit in less room than
      // the runs took): on noisy pictures its search finds short repeats
      // that cost more than they save, and no level may give a larger file
      // than the default. The runs take a fifth to a third of the time of
      // libdeflate's fastest level.
      RunLengthZlib packer(png);
      for (int y = 0; y < height; y += strip) {
        const size_t count = static_cast<size_t>(std::min(strip, height - y));
        packer.Add(filtered.get() + filtered_row * static_cast<size_t>(y), filtered_row * count);
      }
      packer.Finish();
      room = png->size() - idat - 8 - 1;
    }
    std::unique_ptr<uint8_t[]> packed(new uint8_t[room]);
    const size_t packed_size = libdeflate_zlib_compress(compressor.get(), filtered.get(),
                                                        filtered_size, packed.get(), room);
    if (packed_size == 0 && stored) {
      *error = "cannot encode PNG: the packed rows did not fit their bound";
      return false;
    }
    filtered.reset();
    if (packed_size > 0) {
      png->resize(idat + 8);
      png->insert(png->end(), packed.get(), packed.get() + packed_size);
    }
  }
  const size_t length = png->size() - idat - 8;
  if (length > kLargestChunk) {
    *error = "cannot encode PNG: the picture packs to more than a PNG chunk holds";
    return false;
  }
  PutBigEndian32(static_cast<uint32_t>(length), png->data() + idat);
  uint8_t crc[4];
  PutBigEndian32(libdeflate_crc32(0, png->data() + idat + 4, length + 4), crc);
  png->insert(png->end(), crc, crc + 4);
  AppendChunk("IEND", nullptr, 0, png);
  return true;
}

}  // namespace

bool EncodePng(const PixelRows& rows, const PngText& text, int level, std::vector<uint8_t>* png,
               std::string* error) {
  return Encode(rows.width, rows.height, nullptr, false, &rows, text, level, png, error);
}

bool EncodePng(int width, int height, const PngRowWriter& writer, bool bgr, const PngText& text,
               int level, std::vector<uint8_t>* png, std::string* error) {
  return Encode(width, height, &writer, bgr, nullptr, text, level, png, error);
}
