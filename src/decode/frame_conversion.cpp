#include "decode/frame_conversion.h"

#include "platform/cpu.h"
#include "platform/win32.h"
#include "platform/work_memory.h"
#include "stream/bit_reader.h"
#include "video/chroma_upsample.h"
#include "video/clip_tables.h"
#include "video/header_state.h"
#include "video/stream_state.h"
#include "x86/x86_dsp.h"

ConvertedFrameBlocks ConvertedFrame;

const MatrixCoefficients MatrixCoefficientTable[8] = {
    {117504, 138453, 13954, 34903},  // 0: forbidden, taken as 1
    {117504, 138453, 13954, 34903},  // 1: ITU-R BT.709
    {104597, 132201, 25675, 53279},  // 2: unspecified, taken as 5
    {104597, 132201, 25675, 53279},  // 3: reserved, taken as 5
    {104448, 132798, 24759, 53109},  // 4: FCC
    {104597, 132201, 25675, 53279},  // 5: ITU-R BT.470-2 System B, G
    {104597, 132201, 25675, 53279},  // 6: SMPTE 170M
    {117579, 136230, 16907, 35559},  // 7: SMPTE 240M
};

const MatrixCoefficients& MatrixRow(int32_t matrix_coefficients_value) {
  if (matrix_coefficients_value < 0 || matrix_coefficients_value > 7)
    return MatrixCoefficientTable[5];
  return MatrixCoefficientTable[matrix_coefficients_value];
}

void ReleaseConvertedFrame() {
  if (ConvertedFrame.header_block) GlobalFree(ConvertedFrame.header_block);
  if (ConvertedFrame.pixel_block) FreeWorkBlock(ConvertedPixelBlockBase());
  ConvertedFrame = {};
}

void ConvertLineReference(const uint8_t* luma, const uint8_t* cb, const uint8_t* cr, int32_t width,
                          const MatrixCoefficients& m, uint8_t* out) {
  const uint8_t* clip = SampleClipTable;
  for (int32_t j = 0; j < width; ++j) {
    int32_t y = kLumaFactor * (luma[j] - 16);
    int32_t u = cb[j] - 128;
    int32_t v = cr[j] - 128;
    out[0] = clip[(y + m.cb_blue * u + 32768) >> 16];
    out[1] = clip[(y - m.cb_green * u - m.cr_green * v + 32768) >> 16];
    out[2] = clip[(y + m.cr_red * v + 32768) >> 16];
    out += 3;
  }
}

FrameConversionDsp FrameConversion = {ConvertLineReference};

void FrameConversionDspInit(FrameConversionDsp* dsp, uint32_t cpu_flags) {
  dsp->convert_line = ConvertLineReference;
#if TOVRIK_ARCH_X86
  if (cpu_flags & kCpuSse2) FrameConversionDspInitSse2(dsp);
  if (cpu_flags & kCpuAvx2) FrameConversionDspInitAvx2(dsp);
#endif
  (void)cpu_flags;
}

namespace {

// The chroma lines of one conversion, in one block freed on every path: for
// 4:2:0 a band of the vertical interpolation per plane (half width), and
// per plane the full-width line being converted.
struct ChromaLines {
  uint8_t* block = nullptr;
  uint8_t* cb_band = nullptr;
  uint8_t* cr_band = nullptr;
  uint8_t* cb_line = nullptr;
  uint8_t* cr_line = nullptr;
  ~ChromaLines() {
    if (block) GlobalFree(block);
  }
  bool Make(size_t band_bytes, size_t line_bytes) {
    block = static_cast<uint8_t*>(GlobalAlloc(GMEM_FIXED, 2 * (band_bytes + line_bytes)));
    if (!block) return false;
    cb_band = block;
    cr_band = cb_band + band_bytes;
    cb_line = cr_band + band_bytes;
    cr_line = cb_line + line_bytes;
    return true;
  }
};

}  // namespace

void ConvertFrameStore(const FrameStore* store) {
  // A sequence header later in the run may announce more than the stores hold.
  int32_t width = horizontal_size < coded_width ? horizontal_size : coded_width;
  int32_t height = vertical_size < coded_height ? vertical_size : coded_height;
  if (width <= 0 || height <= 0 || !SampleClipTable) return;

  // The stores' layout, not chroma_format, which a sequence extension later
  // in the run may have changed.
  int32_t stored_format = StoredChromaFormat();
  bool mpeg2 = ReaderRecord.video.is_mpeg2 != 0;
  bool per_field = progressive_frame == 0;
  int32_t band_lines = ChromaBandLines(per_field);
  size_t half_width = static_cast<size_t>(coded_width / 2);
  ChromaLines chroma;
  if (stored_format != kChroma444) {
    size_t band_bytes = stored_format == kChroma420 ? band_lines * half_width : 0;
    if (!chroma.Make(band_bytes, static_cast<size_t>(coded_width))) return;
  }

  uint32_t pixel_bytes = static_cast<uint32_t>(width) * static_cast<uint32_t>(height) * 3;
  auto* header = static_cast<BitmapInfoHeader*>(GlobalAlloc(GMEM_FIXED, sizeof(BitmapInfoHeader)));
  auto* pixel_block = static_cast<uint8_t*>(AllocateWorkBlock(kPixelBlockRoom + pixel_bytes));
  if (!header || !pixel_block) {
    if (header) GlobalFree(header);
    FreeWorkBlock(pixel_block);
    return;
  }
  uint8_t* pixels = pixel_block + kPixelBlockRoom;
  *header = {};
  header->biSize = sizeof(BitmapInfoHeader);
  header->biWidth = width;
  header->biHeight = height;
  header->biPlanes = 1;
  header->biBitCount = 24;
  header->biCompression = 0;
  header->biSizeImage = pixel_bytes;

  const MatrixCoefficients& m = MatrixRow(matrix_coefficients);
  const uint8_t* luma = store->planes[0];
  const uint8_t* cb = store->planes[1];
  const uint8_t* cr = store->planes[2];
  ConvertLineFn convert_line = FrameConversion.convert_line;
  size_t row_bytes = static_cast<size_t>(width) * 3;
  for (int32_t i = 0; i < height; ++i) {
    size_t row = static_cast<size_t>(i) * coded_width;
    const uint8_t* cb_row = chroma.cb_line;
    const uint8_t* cr_row = chroma.cr_line;
    if (stored_format == kChroma444) {
      cb_row = cb + row;
      cr_row = cr + row;
    } else if (stored_format == kChroma422) {
      size_t half_row = static_cast<size_t>(i) * half_width;
      UpsampleChromaLine(cb + half_row, chroma.cb_line, mpeg2);
      UpsampleChromaLine(cr + half_row, chroma.cr_line, mpeg2);
    } else {
      // A band's chroma is interpolated as its first line comes up.
      int32_t in_band = i % band_lines;
      if (in_band == 0) {
        UpsampleChromaBand(cb, i / band_lines, per_field, chroma.cb_band);
        UpsampleChromaBand(cr, i / band_lines, per_field, chroma.cr_band);
      }
      UpsampleChromaLine(chroma.cb_band + in_band * half_width, chroma.cb_line, mpeg2);
      UpsampleChromaLine(chroma.cr_band + in_band * half_width, chroma.cr_line, mpeg2);
    }
    convert_line(luma + row, cb_row, cr_row, width, m, pixels + i * row_bytes);
  }
  ReleaseConvertedFrame();
  ConvertedFrame.header_block = header;
  ConvertedFrame.pixel_block = pixels;
}
