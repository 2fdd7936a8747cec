// 8x8 inverse DCT of the decoding core: a portable reference and SIMD
// versions of the same fixed-point arithmetic, bit for bit, in one table of
// function pointers that DspInit fills for the CPU.
//
// A block is 64 coefficients in raster order, block[8 * v + u] holding
// vertical frequency v and horizontal frequency u, as the inverse scan
// leaves them. Every function leaves the block all zero when it returns: the
// macroblock layer relies on that to start each block from zeros.
//
// dest points at the block's top-left sample; stride is the distance in bytes
// from one of its rows to the next, any value (2 lines for a block of one field
// in a frame picture). Only the 8x8 samples of the block are read or written.
//
// The transform's output is saturated to -256..255 (the values of
// IdctClipTable), then stored or added to the prediction and clipped to
// 0..255 (the values of SampleClipTable). The reference reads both tables:
// FillIdctClipTable must have run, and SampleClipTable must be set, as they are
// during a page-decode pass. The SIMD versions give the same results without
// reading them.
//
// Accuracy meets IEEE 1180-1990 for coefficients in -2048..2047. The row pass
// keeps 16-bit intermediates with 4.5 fractional bits; a row whose
// one-dimensional transform exceeds about 1448 in magnitude (no block of real
// pictures, only contrived ones) saturates there, in every version alike.
#pragma once

#include <array>
#include <cstdint>

#include "platform/cpu.h"

using IdctBlockFn = void(TOVRIK_KERNEL_CALL*)(int16_t* block, uint8_t* dest, int32_t stride);

struct IdctDsp {
  // Intra blocks: the transform's output is the sample value.
  IdctBlockFn put;
  // Non-intra blocks: the output is added to the prediction already in dest.
  IdctBlockFn add;
  // Blocks whose only nonzero coefficient may be block[0]; same result as
  // put and add, faster. MPEG-2 mismatch control can set block[63] of a
  // DC-only block: such a block needs put or add.
  IdctBlockFn put_dc;
  IdctBlockFn add_dc;
  // Blocks whose only nonzero coefficients may be block[0] and block[63],
  // which is 1: what mismatch control makes of a DC-only block with an even
  // DC. Same result as put and add, faster.
  IdctBlockFn put_dc_mismatch;
  IdctBlockFn add_dc_mismatch;
  // Leaves the saturated output, -256..255, in the block itself, row y at
  // block[8 * y]; for tests and for anything that wants the residual.
  void (*residual)(int16_t* block);
};

// Fills dsp with the reference, then with every version that cpu_flags
// (platform/cpu.h) allow, the fastest last. 0 gives the reference alone.
void IdctDspInit(IdctDsp* dsp, uint32_t cpu_flags);

// Process-wide table. It holds the reference until DspInit picks the
// versions for this CPU.
extern IdctDsp Idct;

// The fixed-point arithmetic that every version follows. A pass multiplies by
// kIdctCos[k] = round(8192 * sqrt(2) * cos(k * pi / 16)), with kIdctCos[0]
// standing for the DC weight, 8192 * sqrt(2) / sqrt(2). Sums stay inside 32
// bits for any 16-bit input: 61212 * 32768 + 2^18 < 2^31.
constexpr int32_t kIdctCos[8] = {8192, 11363, 10703, 9633, 8192, 6436, 4433, 2260};
// The same weights by the names the transforms' formulas use.
constexpr int32_t kIdctW1 = kIdctCos[1];
constexpr int32_t kIdctW2 = kIdctCos[2];
constexpr int32_t kIdctW3 = kIdctCos[3];
constexpr int32_t kIdctW4 = kIdctCos[4];
constexpr int32_t kIdctW5 = kIdctCos[5];
constexpr int32_t kIdctW6 = kIdctCos[6];
constexpr int32_t kIdctW7 = kIdctCos[7];
// Rows first: (sum + 2^9) >> 10, saturated to 16 bits, is the row result
// times 16 * sqrt(2). Columns then: (sum + 2^18) >> 19 is the sample.
constexpr int32_t kIdctRowShift = 10;
constexpr int32_t kIdctColumnShift = 19;

// What both passes make of a block whose only nonzero coefficient is dc,
// before the output saturation: each row result is dc * 8, exactly.
inline int32_t IdctDcOutput(int32_t dc) {
  int32_t row = dc * 8;
  row = row < -32768 ? -32768 : row > 32767 ? 32767 : row;
  return (row + 32) >> 6;
}

// What both passes make of a block whose only nonzero coefficients are
// block[0] = dc and block[63] = 1, before the output saturation: sample (x, y)
// is (IdctDcColumnSum(dc) + kIdctMismatchTerms[8 * y + x]) >> kIdctColumnShift.
// Row 0's results are all dc * 8; row 7's, those of a lone 1 in its last
// place, are small and fixed; each column then adds its row 7 value times the
// weight that input 7 has in output y.
inline int32_t IdctDcColumnSum(int32_t dc) {
  int32_t row = dc * 8;
  row = row < -32768 ? -32768 : row > 32767 ? 32767 : row;
  return kIdctW4 * row + (1 << (kIdctColumnShift - 1));
}

// The weight of input 7 in output k of a pass.
constexpr int32_t kIdctLastInputWeights[8] = {kIdctW7, -kIdctW5, kIdctW3, -kIdctW1,
                                              kIdctW1, -kIdctW3, kIdctW5, -kIdctW7};

constexpr std::array<int32_t, 64> MakeIdctMismatchTerms() {
  std::array<int32_t, 64> terms{};
  for (int32_t x = 0; x < 8; ++x) {
    const int32_t row7 = ((1 << (kIdctRowShift - 1)) + kIdctLastInputWeights[x]) >> kIdctRowShift;
    for (int32_t y = 0; y < 8; ++y) terms[8 * y + x] = kIdctLastInputWeights[y] * row7;
  }
  return terms;
}

inline constexpr std::array<int32_t, 64> kIdctMismatchTerms = MakeIdctMismatchTerms();
