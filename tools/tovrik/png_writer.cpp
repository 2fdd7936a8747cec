#include "png_writer.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <new>

namespace {

// The Sub filter and run-length packing make a video frame's PNG as small as
// libpng's default (every filter tried on each row, zlib level 6) within a
// fifth, HD within a twentieth, and smaller for noisy pictures, in a fifth
// to a ninth of the time. zlib's own levels 1 to 3 lose to it on both, so
// they pack runs too; above 3 the search for repeats pays on clean pictures.
struct Compression {
  int filter;
  int zlib_level;
  int strategy;
};

Compression CompressionOf(int level) {
  if (level <= 0) return {PNG_FILTER_NONE, 0, Z_DEFAULT_STRATEGY};
  if (level <= 3) return {PNG_FILTER_SUB, level, Z_RLE};
  return {PNG_FILTER_SUB, std::min(level, kLargestPngLevel), Z_DEFAULT_STRATEGY};
}

// zlib hands its output over in pieces of this size.
constexpr size_t kOutputPiece = 64 * 1024;

struct Sink {
  std::vector<uint8_t>* bytes;
  std::string message;
  bool out_of_memory = false;
};

// No exception may cross libpng: a vector that cannot grow ends the write
// through libpng's own error path, and EncodePng throws once it is out.
void AppendBytes(png_structp png, png_bytep data, png_size_t length) {
  Sink* sink = static_cast<Sink*>(png_get_io_ptr(png));
  try {
    sink->bytes->insert(sink->bytes->end(), data, data + length);
  } catch (const std::bad_alloc&) {
    sink->out_of_memory = true;
  }
  if (sink->out_of_memory) png_error(png, "out of memory");  // never from inside the catch
}

void Flush(png_structp) {}

void OnError(png_structp png, png_const_charp message) {
  static_cast<Sink*>(png_get_error_ptr(png))->message = message;
  png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

// Kept apart from EncodePng so that no object with a destructor lives in the
// frame that longjmp leaves.
bool Encode(const PixelRows& picture, const Compression& compression, png_text* chunks,
            int chunk_count, std::vector<png_bytep>* rows, Sink* sink) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, sink, OnError, OnWarning);
  if (!png) {
    sink->out_of_memory = true;
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (!info) sink->out_of_memory = true;
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, sink, AppendBytes, Flush);
  png_set_IHDR(png, info, picture.width, picture.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, compression.filter);
  png_set_compression_level(png, compression.zlib_level);
  png_set_compression_strategy(png, compression.strategy);
  png_set_compression_buffer_size(png, kOutputPiece);
  if (chunk_count > 0) png_set_text(png, info, chunks, chunk_count);
  png_write_info(png, info);
  if (picture.bgr) png_set_bgr(png);
  png_write_image(png, rows->data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

bool EncodePng(const PixelRows& picture, const PngText& text, int level, std::vector<uint8_t>* png,
               std::string* error) {
  png->clear();
  std::vector<png_bytep> rows(picture.height);
  for (int y = 0; y < picture.height; ++y) rows[y] = const_cast<png_bytep>(picture.Row(y));
  std::vector<png_text> chunks(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    chunks[i] = {};
    chunks[i].compression = PNG_TEXT_COMPRESSION_NONE;
    chunks[i].key = const_cast<png_charp>(text[i].first.c_str());
    chunks[i].text = const_cast<png_charp>(text[i].second.c_str());
    chunks[i].text_length = text[i].second.size();
  }
  Sink sink{png, "", false};
  if (Encode(picture, CompressionOf(level), chunks.data(), static_cast<int>(chunks.size()), &rows,
             &sink))
    return true;
  if (sink.out_of_memory) throw std::bad_alloc();
  *error = "cannot encode PNG: " + sink.message;
  return false;
}
