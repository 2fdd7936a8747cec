// Converting one decoded frame store into ConvertedFrame: 24-bit
// blue-green-red rows of the displayed area, bottom-up as a bitmap holds them,
// in fixed-point integer arithmetic.
#pragma once

#include <cstdint>

#include "decode/converted_frame.h"
#include "video/frame_store.h"

struct MatrixCoefficients {
  int32_t cr_red;
  int32_t cb_blue;
  int32_t cb_green;
  int32_t cr_green;
};

// Indexed by matrix_coefficients 0 to 7; 16 fractional bits, chroma scaled
// from 16..240 to full range.
extern const MatrixCoefficients MatrixCoefficientTable[8];
constexpr int32_t kLumaFactor = 76309;  // 65536 x 255 / 219: 16..235 to full range

// The row used for a matrix_coefficients value; the reserved 8 to 255 (and
// anything else out of the table) take the common BT.601 row.
const MatrixCoefficients& MatrixRow(int32_t matrix_coefficients_value);

// One line of the conversion: `width` pixels (1 or more) of Y, Cb and Cr read
// at the same index, into 3 x width bytes of blue, green, red at `out` and
// nothing beyond. The reference clips through SampleClipTable; the SIMD
// versions give the same bytes without reading it for the rows of
// MatrixCoefficientTable, and leave other rows to the reference.
using ConvertLineFn = void (*)(const uint8_t* luma, const uint8_t* cb, const uint8_t* cr,
                               int32_t width, const MatrixCoefficients& m, uint8_t* out);

// The chroma of one output line of half-width planes (4:2:0 or 4:2:2): per
// plane two lines of `chroma_width` samples, interpolated vertically by
// weights in eighths (a 4:2:2 line takes its own line, 8 and 0).
struct ChromaRowSource {
  const uint8_t* cb_first;
  const uint8_t* cb_second;
  const uint8_t* cr_first;
  const uint8_t* cr_second;
  int32_t first_weight, second_weight;  // summing to 8
  int32_t chroma_width;                 // 1 or more
};

// One line of the conversion from half-width chroma: each chroma sample
// interpolated between its two lines, then across to full width (MPEG-2
// chroma on the even luma samples, MPEG-1 chroma between two), the line's
// first and last sample standing in for their missing neighbours; then as
// ConvertLineFn, for `width` pixels, 1 to 2 x chroma_width. Every weighted sum
// stays within 0..255, so the SIMD versions get the table's clipping
// without reading it.
using ConvertSubsampledLineFn = void (*)(const uint8_t* luma, const ChromaRowSource& chroma,
                                         int32_t width, const MatrixCoefficients& m, uint8_t* out);

// The portable versions, which every other matches byte for byte.
void ConvertLineReference(const uint8_t* luma, const uint8_t* cb, const uint8_t* cr, int32_t width,
                          const MatrixCoefficients& m, uint8_t* out);
void ConvertLineMpeg2Reference(const uint8_t* luma, const ChromaRowSource& chroma, int32_t width,
                               const MatrixCoefficients& m, uint8_t* out);
void ConvertLineMpeg1Reference(const uint8_t* luma, const ChromaRowSource& chroma, int32_t width,
                               const MatrixCoefficients& m, uint8_t* out);

struct FrameConversionDsp {
  ConvertLineFn convert_line;  // 4:4:4
  ConvertSubsampledLineFn convert_line_mpeg2;
  ConvertSubsampledLineFn convert_line_mpeg1;
};

// Fills dsp with the references, then with every version that cpu_flags
// (platform/cpu.h) allow. 0 gives the references alone.
void FrameConversionDspInit(FrameConversionDsp* dsp, uint32_t cpu_flags);

// Process-wide table ConvertFrameStore uses: the references until DspInit
// picks the versions for this CPU.
extern FrameConversionDsp FrameConversion;

// Replaces ConvertedFrame with the conversion of `store`. Uses the header
// state of the moment, bounded by the geometry the stores were made with.
// Chroma is interpolated from the stores as each line is converted, with no
// memory beyond the new bitmap. Leaves ConvertedFrame as it was when a block
// cannot be allocated. With `discard`, the store's pages are given back
// (DiscardWorkPages) as their lines are converted, so that the store and the
// bitmap are never resident whole at once; its samples are lost, even when
// the bitmap cannot be had.
void ConvertFrameStore(const FrameStore* store, bool discard = false);
