// Portable reference of the inverse DCT, and the choice of versions.
#include "video/idct.h"

#include <cstddef>
#include <cstring>

#include "platform/cpu.h"
#include "video/clip_tables.h"
#include "x86/x86_dsp.h"

namespace {

// Transform8 weights x0 and x4 with one factor, which lets it add or subtract them before a single
// multiplication. Different weights would need separate products.
static_assert(kIdctCos[0] == kIdctW4, "the DC weight and cos(pi/4) share one constant");

// The column pass reads 16-bit input, so a row result out of range is held at the limit and does
// not wrap: a DC of 5000 gives 40000, stored as 32767.
inline int16_t SaturateToInt16(int32_t v) {
  return static_cast<int16_t>(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
}

// The raw output reaches about +-3800, beyond the table's reach, so the
// index is held inside it first.
inline int16_t SaturateOutput(int32_t v) {
  // The table is indexed from its zero entry, so kIdctClipOrigin entries lie below index 0 and the
  // rest, less one for zero itself, above it.
  constexpr int32_t kLowest = -kIdctClipOrigin;
  constexpr int32_t kHighest = kIdctClipEntries - kIdctClipOrigin - 1;
  return IdctClipTable[v < kLowest ? kLowest : v > kHighest ? kHighest : v];
}

// One 8-point transform of in[0], in[step], ... into out[0..7], each
// (sum + 2^(shift-1)) >> shift. With kFirstFour the inputs 4..7 are known to
// be zero; dropping their products leaves every sum unchanged.
template <bool kFirstFour>
inline void Transform8(const int16_t* in, int32_t step, int32_t shift, int32_t* out) {
  const int32_t x0 = in[0];
  const int32_t x1 = in[step];
  const int32_t x2 = in[2 * step];
  const int32_t x3 = in[3 * step];
  const int32_t x4 = kFirstFour ? 0 : in[4 * step];
  const int32_t x5 = kFirstFour ? 0 : in[5 * step];
  const int32_t x6 = kFirstFour ? 0 : in[6 * step];
  const int32_t x7 = kFirstFour ? 0 : in[7 * step];
  const int32_t rounding = 1 << (shift - 1);

  // The rounding term goes in here because each of e0..e3 contains exactly one of a0 and a1, so
  // every output receives it once.
  const int32_t a0 = kIdctW4 * (x0 + x4) + rounding;
  const int32_t a1 = kIdctW4 * (x0 - x4) + rounding;
  const int32_t b0 = kIdctW2 * x2 + kIdctW6 * x6;
  const int32_t b1 = kIdctW6 * x2 - kIdctW2 * x6;
  const int32_t e0 = a0 + b0;
  const int32_t e1 = a1 + b1;
  const int32_t e2 = a1 - b1;
  const int32_t e3 = a0 - b0;

  // Outputs k and 7 - k share the even sum and differ only in the sign of the odd one, so four odd
  // sums serve all eight outputs.
  const int32_t o0 = kIdctW1 * x1 + kIdctW3 * x3 + kIdctW5 * x5 + kIdctW7 * x7;
  const int32_t o1 = kIdctW3 * x1 - kIdctW7 * x3 - kIdctW1 * x5 - kIdctW5 * x7;
  const int32_t o2 = kIdctW5 * x1 - kIdctW1 * x3 + kIdctW7 * x5 + kIdctW3 * x7;
  const int32_t o3 = kIdctW7 * x1 - kIdctW5 * x3 + kIdctW3 * x5 - kIdctW1 * x7;

  out[0] = (e0 + o0) >> shift;
  out[7] = (e0 - o0) >> shift;
  out[1] = (e1 + o1) >> shift;
  out[6] = (e1 - o1) >> shift;
  out[2] = (e2 + o2) >> shift;
  out[5] = (e2 - o2) >> shift;
  out[3] = (e3 + o3) >> shift;
  out[4] = (e3 - o3) >> shift;
}

inline bool AllZero(const int16_t* values, int32_t count) {
  for (int32_t i = 0; i < count; ++i)
    if (values[i] != 0) return false;
  return true;
}

// The transform, saturated to -256..255, into out; clears block. Most blocks
// have few nonzero coefficients, near the top left; the short paths give the
// full sums because the products they leave out are all zero.
void TransformBlock(int16_t* block, int16_t* out) {
  int16_t rows[64];
  int32_t sums[8];
  // Stays -1 for an empty block, which the test for row 0 alone then handles as well.
  int32_t last_nonzero_row = -1;
  bool first_four_rows = true;
  for (int32_t v = 0; v < 8; ++v) {
    const int16_t* in = block + 8 * v;
    int16_t* row = rows + 8 * v;
    if (AllZero(in + 1, 7)) {
      // (8192 * dc + 2^9) >> 10 is dc * 8 exactly.
      const int16_t value = SaturateToInt16(in[0] * 8);
      // A zero row is written too, because rows starts uninitialised and the column pass may read
      // it. The continue only keeps such a row from counting as nonzero.
      for (int32_t x = 0; x < 8; ++x) row[x] = value;
      if (in[0] == 0) continue;
    } else {
      if (AllZero(in + 4, 4)) {
        Transform8<true>(in, 1, kIdctRowShift, sums);
      } else {
        Transform8<false>(in, 1, kIdctRowShift, sums);
      }
      for (int32_t x = 0; x < 8; ++x) row[x] = SaturateToInt16(sums[x]);
    }
    last_nonzero_row = v;
    // A single nonzero row in the lower half puts values into column inputs 4..7, so the columns
    // then need the full transform.
    if (v >= 4) first_four_rows = false;
  }
  // All coefficients have been taken into rows by now, so the block can be cleared here, ahead of
  // both ways out of the function.
  std::memset(block, 0, 64 * sizeof(int16_t));

  if (last_nonzero_row <= 0) {
    // Row 0 alone (or nothing): every column sum is 8192 * rows[x] + 2^18.
    for (int32_t x = 0; x < 8; ++x) {
      // Both terms of the sum and the divisor 2^19 share the factor 2^13, which leaves (row + 32)
      // >> 6. A DC of 100 gives a row value of 800, and 832 >> 6 is 13.
      const int16_t value = SaturateOutput((rows[x] + 32) >> 6);
      for (int32_t y = 0; y < 8; ++y) out[8 * y + x] = value;
    }
    return;
  }
  for (int32_t x = 0; x < 8; ++x) {
    if (first_four_rows) {
      Transform8<true>(rows + x, 8, kIdctColumnShift, sums);
    } else {
      Transform8<false>(rows + x, 8, kIdctColumnShift, sums);
    }
    for (int32_t y = 0; y < 8; ++y) out[8 * y + x] = SaturateOutput(sums[y]);
  }
}

// The offset is computed in ptrdiff_t, so a negative stride, or a product too large for 32 bits,
// still works where pointers are wider.
inline uint8_t* Row(uint8_t* dest, int32_t stride, int32_t y) {
  return dest + static_cast<ptrdiff_t>(stride) * y;
}

TOVRIK_KERNEL_CALL void PutReference(int16_t* block, uint8_t* dest, int32_t stride) {
  int16_t out[64];
  TransformBlock(block, out);
  for (int32_t y = 0; y < 8; ++y) {
    uint8_t* line = Row(dest, stride, y);
    for (int32_t x = 0; x < 8; ++x) line[x] = SampleClipTable[out[8 * y + x]];
  }
}

TOVRIK_KERNEL_CALL void AddReference(int16_t* block, uint8_t* dest, int32_t stride) {
  int16_t out[64];
  TransformBlock(block, out);
  for (int32_t y = 0; y < 8; ++y) {
    uint8_t* line = Row(dest, stride, y);
    // The index runs from 0 - 256 = -256 to 255 + 255 = 510, so the clip table must cover that
    // whole range.
    for (int32_t x = 0; x < 8; ++x) line[x] = SampleClipTable[line[x] + out[8 * y + x]];
  }
}

TOVRIK_KERNEL_CALL void PutDcReference(int16_t* block, uint8_t* dest, int32_t stride) {
  const uint8_t value = SampleClipTable[SaturateOutput(IdctDcOutput(block[0]))];
  // The other 63 coefficients are zero by the caller's promise, so clearing this one restores the
  // all-zero block.
  block[0] = 0;
  for (int32_t y = 0; y < 8; ++y) std::memset(Row(dest, stride, y), value, 8);
}

TOVRIK_KERNEL_CALL void AddDcReference(int16_t* block, uint8_t* dest, int32_t stride) {
  // The value keeps its sign and is clipped only after the prediction is added: -20 on a
  // prediction of 100 must give 80, not 100.
  const int32_t value = SaturateOutput(IdctDcOutput(block[0]));
  block[0] = 0;
  for (int32_t y = 0; y < 8; ++y) {
    uint8_t* line = Row(dest, stride, y);
    for (int32_t x = 0; x < 8; ++x) line[x] = SampleClipTable[line[x] + value];
  }
}

// column_sum already includes the rounding, and i is the raster position 8 * y + x. With a DC of 4
// the sum is 524288, exactly 1 after the shift; the term at i = 8 is -6436 * 2 = -12872, which
// brings that sample down to 0.
int16_t DcMismatchOutput(int32_t column_sum, int32_t i) {
  return SaturateOutput((column_sum + kIdctMismatchTerms[i]) >> kIdctColumnShift);
}

TOVRIK_KERNEL_CALL void PutDcMismatchReference(int16_t* block, uint8_t* dest, int32_t stride) {
  // The sum must be taken before block[0] is cleared. It is the same for all 64 samples, so the
  // loop only adds each position's fixed term.
  const int32_t sum = IdctDcColumnSum(block[0]);
  block[0] = 0;
  block[63] = 0;
  for (int32_t y = 0; y < 8; ++y) {
    uint8_t* line = Row(dest, stride, y);
    for (int32_t x = 0; x < 8; ++x) line[x] = SampleClipTable[DcMismatchOutput(sum, 8 * y + x)];
  }
}

TOVRIK_KERNEL_CALL void AddDcMismatchReference(int16_t* block, uint8_t* dest, int32_t stride) {
  const int32_t sum = IdctDcColumnSum(block[0]);
  // These two are the only coefficients that may be nonzero here, so clearing both leaves the
  // block ready for reuse.
  block[0] = 0;
  block[63] = 0;
  for (int32_t y = 0; y < 8; ++y) {
    uint8_t* line = Row(dest, stride, y);
    for (int32_t x = 0; x < 8; ++x) {
      line[x] = SampleClipTable[line[x] + DcMismatchOutput(sum, 8 * y + x)];
    }
  }
}

// The copy comes after TransformBlock has cleared the block, so the block ends up holding the
// output, not zeros.
void ResidualReference(int16_t* block) {
  int16_t out[64];
  TransformBlock(block, out);
  std::memcpy(block, out, sizeof(out));
}

}  // namespace

// The entries follow the field order of IdctDsp. They are plain function addresses, so the table
// is usable before any dynamic initialiser runs.
IdctDsp Idct = {PutReference,           AddReference,           PutDcReference,   AddDcReference,
                PutDcMismatchReference, AddDcMismatchReference, ResidualReference};

// The reference fills every entry first, so one that no SIMD version replaces still points to a
// working function.
void IdctDspInit(IdctDsp* dsp, uint32_t cpu_flags) {
  dsp->put = PutReference;
  dsp->add = AddReference;
  dsp->put_dc = PutDcReference;
  dsp->add_dc = AddDcReference;
  dsp->put_dc_mismatch = PutDcMismatchReference;
  dsp->add_dc_mismatch = AddDcMismatchReference;
  dsp->residual = ResidualReference;
#if TOVRIK_ARCH_X86
  if (cpu_flags & kCpuSse2) IdctDspInitSse2(dsp);
  // This comes second so that, on a CPU with both flags, the entries it sets are the ones that
  // remain.
  if (cpu_flags & kCpuAvx2) IdctDspInitAvx2(dsp);
#endif
  (void)cpu_flags;
}
