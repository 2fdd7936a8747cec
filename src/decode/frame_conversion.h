// Converting one decoded frame store into ConvertedFrame: 24-bit
// blue-green-red rows of the displayed area, in fixed-point integer arithmetic.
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

// The portable version, which every other matches byte for byte.
void ConvertLineReference(const uint8_t* luma, const uint8_t* cb, const uint8_t* cr, int32_t width,
                          const MatrixCoefficients& m, uint8_t* out);

struct FrameConversionDsp {
  ConvertLineFn convert_line;
};

// Fills dsp with the reference, then with every version that cpu_flags
// (platform/cpu.h) allow. 0 gives the reference alone.
void FrameConversionDspInit(FrameConversionDsp* dsp, uint32_t cpu_flags);

// Process-wide table ConvertFrameStore uses: the reference until DspInit
// picks the version for this CPU.
extern FrameConversionDsp FrameConversion;

// Replaces ConvertedFrame with the conversion of `store`. Uses the header
// state of the moment, bounded by the geometry the stores were made with.
// Beyond the new bitmap it holds only a few lines of chroma at a time.
// Leaves ConvertedFrame as it was when a block cannot be allocated.
void ConvertFrameStore(const FrameStore* store);
