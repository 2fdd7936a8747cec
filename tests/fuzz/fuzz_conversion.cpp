// libFuzzer target over the frame conversion: one frame store of a geometry
// the input chooses, its planes filled from the input, converted as the
// frame output converts it; the announced size may exceed the stores, as a
// later sequence header's may.
//
//   byte 0  bits 0-1 the stores' chroma format (0 taken as 4:2:0),
//           2 progressive_frame, 3 MPEG-2 chroma siting
//   byte 1  bits 0-2 macroblock columns - 1, 4-6 macroblock rows - 1
//   byte 2  horizontal_size: coded width - 16 + (byte modulo 33)
//   byte 3  vertical_size likewise
//   byte 4  matrix_coefficients, reserved values too
//   rest    the Y, Cb and Cr planes one after the other, the bytes repeated
//           as often as they need to be
//
// The frame is converted with the portable kernels and with those this CPU
// selects; the bitmaps must be the same, of the size the geometry allows.
#include <cstdint>
#include <cstring>
#include <vector>

#include "decode/converted_frame.h"
#include "decode/decode_run.h"
#include "decode/dsp_init.h"
#include "decode/frame_conversion.h"
#include "fuzz_support.h"
#include "platform/cpu.h"
#include "stream/bit_reader.h"
#include "video/frame_store.h"
#include "video/header_state.h"

namespace {

struct Bitmap {
  BitmapInfoHeader header{};
  std::vector<uint8_t> pixels;
  bool operator==(const Bitmap& other) const {
    return std::memcmp(&header, &other.header, sizeof header) == 0 && pixels == other.pixels;
  }
};

Bitmap Convert(const FrameStore& store, uint32_t cpu_flags) {
  DspInit(cpu_flags);
  ConvertFrameStore(&store);
  Bitmap bitmap;
  if (ConvertedFrame.header_block) {
    bitmap.header = *ConvertedFrame.header_block;
    const uint8_t* pixels = ConvertedFrame.pixel_block;
    bitmap.pixels.assign(pixels, pixels + bitmap.header.biSizeImage);
  }
  ReleaseConvertedFrame();
  return bitmap;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool initialised = [] {
    DecoderInit();  // the clip tables, kept for the whole process
    return true;
  }();
  (void)initialised;

  InputBytes input(data, size);
  uint32_t b = input.Byte();
  int32_t format = (b & 3) == 0 ? 1 : static_cast<int32_t>(b & 3);
  progressive_frame = (b >> 2) & 1;
  ReaderRecord.video.is_mpeg2 = (b >> 3) & 1;
  b = input.Byte();
  coded_width = 16 * (1 + static_cast<int32_t>(b & 7));
  coded_height = 16 * (1 + static_cast<int32_t>((b >> 4) & 7));
  chroma_width = format == 3 ? coded_width : coded_width / 2;
  chroma_height = format == 1 ? coded_height / 2 : coded_height;
  horizontal_size = coded_width - 16 + input.Byte() % 33;
  vertical_size = coded_height - 16 + input.Byte() % 33;
  matrix_coefficients = input.Byte();
  size_t sample_bytes;
  const uint8_t* samples = input.Rest(&sample_bytes);

  // Planes of exactly the stores' size, so that a read beyond one is seen.
  std::vector<uint8_t> planes[3];
  size_t next = 0;
  FrameStore store{};
  for (int32_t c = 0; c < 3; ++c) {
    size_t bytes = c == 0 ? size_t(coded_width) * size_t(coded_height)
                          : size_t(chroma_width) * size_t(chroma_height);
    planes[c].resize(bytes);
    for (uint8_t& sample : planes[c]) {
      sample = sample_bytes ? samples[next++ % sample_bytes] : 0x80;
    }
    store.planes[c] = planes[c].data();
  }

  Bitmap portable = Convert(store, 0);
  int32_t width = horizontal_size < coded_width ? horizontal_size : coded_width;
  int32_t height = vertical_size < coded_height ? vertical_size : coded_height;
  if (width <= 0 || height <= 0) {
    Require(portable.pixels.empty(), "a bitmap of no pixels");
  } else {
    Require(portable.header.biWidth == width && portable.header.biHeight == height,
            "the bitmap not of the displayed size");
    Require(portable.pixels.size() == size_t(width) * size_t(height) * 3,
            "the bitmap's rows not whole");
  }
  const uint32_t cpu_flags = CpuFlags();
  if (cpu_flags != 0) {
    Require(Convert(store, cpu_flags) == portable,
            "the CPU's kernels convert otherwise than the portable ones");
  }
  ReaderRecord.video.is_mpeg2 = 0;
  return 0;
}
