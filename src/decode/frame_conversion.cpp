/*
 * Turns the YCbCr planes of a decoded store into a packed 24-bit bitmap, one output line at a
 * time. ConvertFrameStore bounds the picture, picks a line kernel from the FrameConversion table
 * by the stores' chroma layout and the stream kind, and replaces ConvertedFrame only after the
 * last line is written. The portable kernels clip through SampleClipTable, so that table has to be
 * built first. When the store is given up, its pages are discarded behind the conversion, chroma
 * lagging luma because later lines still interpolate from it.
 */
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
  // pixel_block points kPixelBlockRoom bytes into its allocation, so the free must go through the
  // block's base.
  if (ConvertedFrame.pixel_block) FreeWorkBlock(ConvertedPixelBlockBase());
  ConvertedFrame = {};
}

namespace {

// One pixel of ConvertLineReference.
inline void ConvertPixel(int32_t luma, int32_t cb, int32_t cr, const MatrixCoefficients& m,
                         uint8_t* out) {
  const uint8_t* clip = SampleClipTable;
  // Products carry 16 fractional bits, and 32768 rounds them to nearest. With neutral chroma, luma
  // 235 gives 76309 * 219 + 32768 = 16744439, which shifts to 255. Luma 0 gives index -19, so the
  // clip table must be readable below zero as well as above 255.
  int32_t y = kLumaFactor * (luma - 16);
  int32_t u = cb - 128;
  int32_t v = cr - 128;
  out[0] = clip[(y + m.cb_blue * u + 32768) >> 16];
  out[1] = clip[(y - m.cb_green * u - m.cr_green * v + 32768) >> 16];
  out[2] = clip[(y + m.cr_red * v + 32768) >> 16];
}

// Chroma sample c of a line pair, interpolated between the two lines.
inline int32_t BetweenLines(const uint8_t* first, const uint8_t* second,
                            const ChromaRowSource& chroma, int32_t c) {
  // The weights are eighths, hence the shift by 3 with 4 to round: samples 100 and 60 weighted 6
  // and 2 give 724 >> 3 = 90.
  return SampleClipTable[(chroma.first_weight * first[c] + chroma.second_weight * second[c] + 4) >>
                         3];
}

// The full-width chroma of pixel x from one plane's line pair.
template <bool kMpeg2Siting>
int32_t ChromaOfPixel(const uint8_t* first, const uint8_t* second, const ChromaRowSource& chroma,
                      int32_t x) {
  const uint8_t* clip = SampleClipTable;
  const int32_t c = x >> 1;
  const int32_t at = BetweenLines(first, second, chroma, c);
  const bool odd = (x & 1) != 0;
  if (kMpeg2Siting && !odd) return at;
  // An odd pixel leans on the next chroma sample. With at = 100 and right = 104, MPEG-2 siting
  // gives the midpoint 102, while MPEG-1 siting, a quarter of the way across, gives 406 >> 2 =
  // 101. At the last sample right equals at, so the result is at unchanged.
  if (odd) {
    const int32_t right =
        BetweenLines(first, second, chroma, c + 1 < chroma.chroma_width ? c + 1 : c);
    return kMpeg2Siting ? clip[(at + right + 1) >> 1] : clip[(3 * at + right + 2) >> 2];
  }
  // Only MPEG-1 siting gets here: an even pixel lies a quarter step left of its sample, so pixel 2
  // mixes three parts of sample 1 with one of sample 0.
  const int32_t left = BetweenLines(first, second, chroma, c > 0 ? c - 1 : 0);
  return clip[(left + 3 * at + 2) >> 2];
}

template <bool kMpeg2Siting>
void ConvertSubsampledLineReference(const uint8_t* luma, const ChromaRowSource& chroma,
                                    int32_t width, const MatrixCoefficients& m, uint8_t* out) {
  for (int32_t x = 0; x < width; ++x) {
    ConvertPixel(luma[x], ChromaOfPixel<kMpeg2Siting>(chroma.cb_first, chroma.cb_second, chroma, x),
                 ChromaOfPixel<kMpeg2Siting>(chroma.cr_first, chroma.cr_second, chroma, x), m,
                 out + 3 * x);
  }
}

}  // namespace

void ConvertLineReference(const uint8_t* luma, const uint8_t* cb, const uint8_t* cr, int32_t width,
                          const MatrixCoefficients& m, uint8_t* out) {
  for (int32_t j = 0; j < width; ++j) ConvertPixel(luma[j], cb[j], cr[j], m, out + 3 * j);
}

void ConvertLineMpeg2Reference(const uint8_t* luma, const ChromaRowSource& chroma, int32_t width,
                               const MatrixCoefficients& m, uint8_t* out) {
  ConvertSubsampledLineReference<true>(luma, chroma, width, m, out);
}

void ConvertLineMpeg1Reference(const uint8_t* luma, const ChromaRowSource& chroma, int32_t width,
                               const MatrixCoefficients& m, uint8_t* out) {
  ConvertSubsampledLineReference<false>(luma, chroma, width, m, out);
}

FrameConversionDsp FrameConversion = {ConvertLineReference, ConvertLineMpeg2Reference,
                                      ConvertLineMpeg1Reference};

void FrameConversionDspInit(FrameConversionDsp* dsp, uint32_t cpu_flags) {
  dsp->convert_line = ConvertLineReference;
  dsp->convert_line_mpeg2 = ConvertLineMpeg2Reference;
  dsp->convert_line_mpeg1 = ConvertLineMpeg1Reference;
#if TOVRIK_ARCH_X86
  // Order matters: the AVX2 fill runs last, so its entries win over SSE2 ones when both flags are
  // set.
  if (cpu_flags & kCpuSse2) FrameConversionDspInitSse2(dsp);
  if (cpu_flags & kCpuAvx2) FrameConversionDspInitAvx2(dsp);
#endif
  (void)cpu_flags;
}

namespace {

// How many lines are converted between two discards of what they leave.
constexpr int32_t kDiscardLines = 64;

// Gives back the first `luma_lines` lines of the store's luma and the first
// `chroma_lines` of each chroma plane.
void DiscardLines(const FrameStore* store, int32_t luma_lines, int32_t chroma_lines) {
  // Counts run from the top of each plane, not from the previous discard. Luma lines are
  // coded_width bytes apart and chroma lines chroma_width.
  DiscardWorkPages(store->planes[0], static_cast<SIZE_T>(luma_lines) * coded_width);
  for (int32_t c = 1; c < 3; ++c) {
    DiscardWorkPages(store->planes[c], static_cast<SIZE_T>(chroma_lines) * chroma_width);
  }
}

// The chroma lines that no output line after `row` reads. A 4:2:0 line
// reads lines of its own band of output lines and of the band before, and
// the bands only go down the frame.
int32_t ChromaLinesDone(int32_t row, int32_t stored_format, bool per_field) {
  if (stored_format != kChroma420) return row + 1;
  // A band is the output lines that share chroma: two lines over one chroma line in a progressive
  // frame, four over two (one per field) otherwise. After row 63 a progressive frame is in band 31
  // and gives up 30 chroma lines, a per-field one is in band 15 and gives up 28. The band before
  // stays, since the next row may still read it.
  const int32_t band_lines = per_field ? 4 : 2;
  const int32_t step = per_field ? 2 : 1;
  const int32_t band = row / band_lines;
  return band > 0 ? (band - 1) * step : 0;
}

}  // namespace

void ConvertFrameStore(const FrameStore* store, bool discard) {
  // A sequence header later in the run may announce more than the stores hold.
  int32_t width = horizontal_size < coded_width ? horizontal_size : coded_width;
  int32_t height = vertical_size < coded_height ? vertical_size : coded_height;
  // These early returns leave both ConvertedFrame and the store's pages untouched, even with
  // discard.
  if (width <= 0 || height <= 0 || !SampleClipTable) return;

  // The stores' layout, not chroma_format, which a sequence extension later
  // in the run may have changed.
  int32_t stored_format = StoredChromaFormat();
  int32_t half_width = coded_width / 2;
  if (stored_format != kChroma444 && half_width <= 0) return;
  bool per_field = progressive_frame == 0;

  uint32_t pixel_bytes = static_cast<uint32_t>(width) * static_cast<uint32_t>(height) * 3;
  auto* header = static_cast<BitmapInfoHeader*>(GlobalAlloc(GMEM_FIXED, sizeof(BitmapInfoHeader)));
  // Both blocks are obtained before the old frame is released, so a failure here costs the caller
  // nothing already converted.
  auto* pixel_block = static_cast<uint8_t*>(AllocateWorkBlock(kPixelBlockRoom + pixel_bytes));
  if (!header || !pixel_block) {
    if (header) GlobalFree(header);
    FreeWorkBlock(pixel_block);
    if (discard) DiscardLines(store, coded_height, chroma_height);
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
  ConvertSubsampledLineFn convert_subsampled = ReaderRecord.video.is_mpeg2 != 0
                                                   ? FrameConversion.convert_line_mpeg2
                                                   : FrameConversion.convert_line_mpeg1;
  size_t row_bytes = static_cast<size_t>(width) * 3;
  for (int32_t i = 0; i < height; ++i) {
    // Source lines step by the coded width, output rows by the displayed width, three bytes a
    // pixel without padding.
    size_t row = static_cast<size_t>(i) * coded_width;
    // The bitmap's rows go bottom-up.
    uint8_t* out = pixels + static_cast<size_t>(height - 1 - i) * row_bytes;
    if (stored_format == kChroma444) {
      FrameConversion.convert_line(luma + row, cb + row, cr + row, width, m, out);
    } else {
      // This default suits 4:2:2, where every output line has its own chroma line and the second
      // weight of 0 cancels the repeat.
      ChromaLinePair lines = {i, i, 8, 0};
      if (stored_format == kChroma420) lines = ChromaLinesOfRow(i, coded_height / 2, per_field);
      size_t first = static_cast<size_t>(lines.first_line) * half_width;
      size_t second = static_cast<size_t>(lines.second_line) * half_width;
      ChromaRowSource chroma = {cb + first,         cb + second,         cr + first, cr + second,
                                lines.first_weight, lines.second_weight, half_width};
      convert_subsampled(luma + row, chroma, width, m, out);
    }
    if (discard && (i + 1) % kDiscardLines == 0) {
      DiscardLines(store, i + 1, ChromaLinesDone(i, stored_format, per_field));
    }
  }
  // Covers the lines left after the last multiple of 64, the coded lines below the displayed
  // height and the chroma held back for interpolation.
  if (discard) DiscardLines(store, coded_height, chroma_height);
  ReleaseConvertedFrame();
  ConvertedFrame.header_block = header;
  ConvertedFrame.pixel_block = pixels;
}
