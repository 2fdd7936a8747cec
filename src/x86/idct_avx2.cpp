// AVX2 inverse DCT: the SSE2 version's arithmetic and data flow with both of
// its halves in one register, the lower 128-bit lane holding what SSE2 does
// first and the upper what it does second. In the row pass the lanes are
// rows 0, 4, 2, 6 and rows 1, 5, 3, 7, which two pairs of rows loaded
// together bring; in the column pass columns 0..3 and 4..7.
#include "video/idct.h"
#include "x86/simd.h"
#include "x86/x86_dsp.h"

#if TOVRIK_ARCH_X86

#include <cstddef>

namespace {

// Each 32-bit lane of p04 holds inputs 0 and 4 of one transform, p15
// inputs 1 and 5, and so on: eight transforms.
struct Pairs {
  __m256i p04, p15, p26, p37;
};

// out[k] gets output k of each transform, (sum + rounding) >> kShift.
template <int kShift>
TOVRIK_TARGET_AVX2 inline void TransformEight(const Pairs& in, __m256i* out) {
  const __m256i rounding = _mm256_set1_epi32(1 << (kShift - 1));
  const __m256i a0 =
      _mm256_add_epi32(_mm256_madd_epi16(in.p04, Pair256(kIdctW4, kIdctW4)), rounding);
  const __m256i a1 =
      _mm256_add_epi32(_mm256_madd_epi16(in.p04, Pair256(kIdctW4, -kIdctW4)), rounding);
  const __m256i b0 = _mm256_madd_epi16(in.p26, Pair256(kIdctW2, kIdctW6));
  const __m256i b1 = _mm256_madd_epi16(in.p26, Pair256(kIdctW6, -kIdctW2));
  const __m256i e0 = _mm256_add_epi32(a0, b0);
  const __m256i e1 = _mm256_add_epi32(a1, b1);
  const __m256i e2 = _mm256_sub_epi32(a1, b1);
  const __m256i e3 = _mm256_sub_epi32(a0, b0);

  const __m256i o0 = _mm256_add_epi32(_mm256_madd_epi16(in.p15, Pair256(kIdctW1, kIdctW5)),
                                      _mm256_madd_epi16(in.p37, Pair256(kIdctW3, kIdctW7)));
  const __m256i o1 = _mm256_add_epi32(_mm256_madd_epi16(in.p15, Pair256(kIdctW3, -kIdctW1)),
                                      _mm256_madd_epi16(in.p37, Pair256(-kIdctW7, -kIdctW5)));
  const __m256i o2 = _mm256_add_epi32(_mm256_madd_epi16(in.p15, Pair256(kIdctW5, kIdctW7)),
                                      _mm256_madd_epi16(in.p37, Pair256(-kIdctW1, kIdctW3)));
  const __m256i o3 = _mm256_add_epi32(_mm256_madd_epi16(in.p15, Pair256(kIdctW7, kIdctW3)),
                                      _mm256_madd_epi16(in.p37, Pair256(-kIdctW5, -kIdctW1)));

  out[0] = _mm256_srai_epi32(_mm256_add_epi32(e0, o0), kShift);
  out[7] = _mm256_srai_epi32(_mm256_sub_epi32(e0, o0), kShift);
  out[1] = _mm256_srai_epi32(_mm256_add_epi32(e1, o1), kShift);
  out[6] = _mm256_srai_epi32(_mm256_sub_epi32(e1, o1), kShift);
  out[2] = _mm256_srai_epi32(_mm256_add_epi32(e2, o2), kShift);
  out[5] = _mm256_srai_epi32(_mm256_sub_epi32(e2, o2), kShift);
  out[3] = _mm256_srai_epi32(_mm256_add_epi32(e3, o3), kShift);
  out[4] = _mm256_srai_epi32(_mm256_sub_epi32(e3, o3), kShift);
}

// The row-pass pairs of rows a, b, c, d in each lane, in that lane order.
TOVRIK_TARGET_AVX2 inline Pairs RowPairs(__m256i a, __m256i b, __m256i c, __m256i d) {
  const __m256i ab_low = _mm256_unpacklo_epi16(a, b);
  const __m256i ab_high = _mm256_unpackhi_epi16(a, b);
  const __m256i cd_low = _mm256_unpacklo_epi16(c, d);
  const __m256i cd_high = _mm256_unpackhi_epi16(c, d);
  const __m256i ab_0415 = _mm256_unpacklo_epi16(ab_low, ab_high);
  const __m256i ab_2637 = _mm256_unpackhi_epi16(ab_low, ab_high);
  const __m256i cd_0415 = _mm256_unpacklo_epi16(cd_low, cd_high);
  const __m256i cd_2637 = _mm256_unpackhi_epi16(cd_low, cd_high);
  Pairs pairs;
  pairs.p04 = _mm256_unpacklo_epi64(ab_0415, cd_0415);
  pairs.p15 = _mm256_unpackhi_epi64(ab_0415, cd_0415);
  pairs.p26 = _mm256_unpacklo_epi64(ab_2637, cd_2637);
  pairs.p37 = _mm256_unpackhi_epi64(ab_2637, cd_2637);
  return pairs;
}

// Dwords 0 and 2 of first, then of second, in each lane; with kOdd, dwords
// 1 and 3.
template <bool kOdd>
TOVRIK_TARGET_AVX2 inline __m256i EveryOtherDword(__m256i first, __m256i second) {
  constexpr int kOrder = kOdd ? _MM_SHUFFLE(3, 1, 3, 1) : _MM_SHUFFLE(2, 0, 2, 0);
  return _mm256_castps_si256(_mm256_shuffle_ps(_mm256_castsi256_ps(first),
                                               _mm256_castsi256_ps(second), kOrder));
}

// The column-pass pairs from the row results, rows[k] holding results k of
// rows 0, 4, 2, 6 in the lower lane and of rows 1, 5, 3, 7 in the upper.
// Packing two columns' results leaves (0, 4) and (2, 6) of each column in
// neighbouring dwords of the lower lane, (1, 5) and (3, 7) in the upper,
// with the row pass's 16-bit saturation; the lanes then trade halves so
// that each pair holds columns 0..3 below and 4..7 above.
TOVRIK_TARGET_AVX2 inline Pairs ColumnPairs(const __m256i* rows) {
  const __m256i columns01 = _mm256_packs_epi32(rows[0], rows[1]);
  const __m256i columns23 = _mm256_packs_epi32(rows[2], rows[3]);
  const __m256i columns45 = _mm256_packs_epi32(rows[4], rows[5]);
  const __m256i columns67 = _mm256_packs_epi32(rows[6], rows[7]);
  const __m256i left_0415 = EveryOtherDword<false>(columns01, columns23);
  const __m256i left_2637 = EveryOtherDword<true>(columns01, columns23);
  const __m256i right_0415 = EveryOtherDword<false>(columns45, columns67);
  const __m256i right_2637 = EveryOtherDword<true>(columns45, columns67);
  Pairs pairs;
  pairs.p04 = _mm256_permute2x128_si256(left_0415, right_0415, 0x20);
  pairs.p15 = _mm256_permute2x128_si256(left_0415, right_0415, 0x31);
  pairs.p26 = _mm256_permute2x128_si256(left_2637, right_2637, 0x20);
  pairs.p37 = _mm256_permute2x128_si256(left_2637, right_2637, 0x31);
  return pairs;
}

// The transform's output before its saturation to -256..255, always within
// 16 bits: rows 2y and 2y + 1 of samples in lines[y], in the lower and the
// upper lane. Clears block.
struct Output {
  __m256i lines[4];
};

// Inlined into each caller, so that the rows stay in registers.
TOVRIK_TARGET_AVX2 __attribute__((always_inline)) inline Output Transform(int16_t* block) {
  __m256i* pairs_of_rows = reinterpret_cast<__m256i*>(block);
  __m256i rows[8];
  TransformEight<kIdctRowShift>(
      RowPairs(_mm256_loadu_si256(pairs_of_rows + 0), _mm256_loadu_si256(pairs_of_rows + 2),
               _mm256_loadu_si256(pairs_of_rows + 1), _mm256_loadu_si256(pairs_of_rows + 3)),
      rows);
  const __m256i zero = _mm256_setzero_si256();
  for (int32_t k = 0; k < 4; ++k) _mm256_storeu_si256(pairs_of_rows + k, zero);
  __m256i samples[8];
  TransformEight<kIdctColumnShift>(ColumnPairs(rows), samples);
  // Packing rows y and y + 1 leaves, in 64-bit units, columns 0..3 of both
  // below and 4..7 above; the units go back in row order.
  Output output;
  constexpr int kRowOrder = _MM_SHUFFLE(3, 1, 2, 0);
  output.lines[0] = _mm256_permute4x64_epi64(_mm256_packs_epi32(samples[0], samples[1]), kRowOrder);
  output.lines[1] = _mm256_permute4x64_epi64(_mm256_packs_epi32(samples[2], samples[3]), kRowOrder);
  output.lines[2] = _mm256_permute4x64_epi64(_mm256_packs_epi32(samples[4], samples[5]), kRowOrder);
  output.lines[3] = _mm256_permute4x64_epi64(_mm256_packs_epi32(samples[6], samples[7]), kRowOrder);
  return output;
}

inline uint8_t* Row(uint8_t* dest, int32_t stride, int32_t y) {
  return dest + static_cast<ptrdiff_t>(stride) * y;
}

// first holds rows y and y + 1 as 16-bit lanes, second rows y + 2 and y + 3;
// packing them leaves rows y and y + 2 in the lower lane, y + 1 and y + 3 in
// the upper.
TOVRIK_TARGET_AVX2 inline void StoreFourRows(uint8_t* dest, int32_t stride, int32_t y,
                                             __m256i first, __m256i second) {
  const __m256i bytes = _mm256_packus_epi16(first, second);
  const __m128i lower = _mm256_castsi256_si128(bytes);
  const __m128i upper = _mm256_extracti128_si256(bytes, 1);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(Row(dest, stride, y)), lower);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(Row(dest, stride, y + 1)), upper);
  StoreUpper8(Row(dest, stride, y + 2), lower);
  StoreUpper8(Row(dest, stride, y + 3), upper);
}

// Rows y and y + 1 of dest as 16-bit lanes, y in the lower lane.
TOVRIK_TARGET_AVX2 inline __m256i LoadTwoRows(uint8_t* dest, int32_t stride, int32_t y) {
  const __m128i first = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(Row(dest, stride, y)));
  const __m128i both = LoadUpper8(first, Row(dest, stride, y + 1));
  return _mm256_cvtepu8_epi16(both);
}

TOVRIK_TARGET_AVX2 TOVRIK_KERNEL_CALL void PutAvx2(int16_t* block, uint8_t* dest, int32_t stride) {
  const Output rows = Transform(block);
  // packuswb clips to 0..255 as the saturation to -256..255 and the table
  // would: the output never leaves 16 bits.
  StoreFourRows(dest, stride, 0, rows.lines[0], rows.lines[1]);
  StoreFourRows(dest, stride, 4, rows.lines[2], rows.lines[3]);
}

TOVRIK_TARGET_AVX2 TOVRIK_KERNEL_CALL void AddAvx2(int16_t* block, uint8_t* dest, int32_t stride) {
  const Output rows = Transform(block);
  // The output is within +-4096, so the 16-bit sum with the prediction
  // cannot wrap, and saturating it to -256..255 first changes nothing that
  // packuswb leaves.
  __m256i sums[4];
  for (int32_t y = 0; y < 4; ++y) {
    sums[y] = _mm256_add_epi16(LoadTwoRows(dest, stride, 2 * y), rows.lines[y]);
  }
  StoreFourRows(dest, stride, 0, sums[0], sums[1]);
  StoreFourRows(dest, stride, 4, sums[2], sums[3]);
}

// Rows y and y + 1 of a DC-and-mismatch block's output as 16-bit lanes, y
// in the lower lane, from its column sum.
TOVRIK_TARGET_AVX2 inline __m256i DcMismatchTwoRows(__m256i sum, int32_t y) {
  const __m256i* terms = reinterpret_cast<const __m256i*>(kIdctMismatchTerms.data() + 8 * y);
  const __m256i first =
      _mm256_srai_epi32(_mm256_add_epi32(sum, _mm256_loadu_si256(terms)), kIdctColumnShift);
  const __m256i second =
      _mm256_srai_epi32(_mm256_add_epi32(sum, _mm256_loadu_si256(terms + 1)), kIdctColumnShift);
  // Packing leaves columns 0..3 of both rows below and 4..7 above.
  return _mm256_permute4x64_epi64(_mm256_packs_epi32(first, second), _MM_SHUFFLE(3, 1, 2, 0));
}

TOVRIK_TARGET_AVX2 TOVRIK_KERNEL_CALL void PutDcMismatchAvx2(int16_t* block, uint8_t* dest,
                                                             int32_t stride) {
  const __m256i sum = _mm256_set1_epi32(IdctDcColumnSum(block[0]));
  block[0] = 0;
  block[63] = 0;
  // The output stays within 16 bits, and packuswb clips it as the two tables
  // would.
  StoreFourRows(dest, stride, 0, DcMismatchTwoRows(sum, 0), DcMismatchTwoRows(sum, 2));
  StoreFourRows(dest, stride, 4, DcMismatchTwoRows(sum, 4), DcMismatchTwoRows(sum, 6));
}

TOVRIK_TARGET_AVX2 TOVRIK_KERNEL_CALL void AddDcMismatchAvx2(int16_t* block, uint8_t* dest,
                                                             int32_t stride) {
  const __m256i sum = _mm256_set1_epi32(IdctDcColumnSum(block[0]));
  block[0] = 0;
  block[63] = 0;
  __m256i sums[4];
  for (int32_t y = 0; y < 4; ++y) {
    sums[y] = _mm256_add_epi16(LoadTwoRows(dest, stride, 2 * y), DcMismatchTwoRows(sum, 2 * y));
  }
  StoreFourRows(dest, stride, 0, sums[0], sums[1]);
  StoreFourRows(dest, stride, 4, sums[2], sums[3]);
}

TOVRIK_TARGET_AVX2 void ResidualAvx2(int16_t* block) {
  const Output rows = Transform(block);
  const __m256i lowest = _mm256_set1_epi16(-256);
  const __m256i highest = _mm256_set1_epi16(255);
  __m256i* out = reinterpret_cast<__m256i*>(block);
  for (int32_t y = 0; y < 4; ++y) {
    _mm256_storeu_si256(out + y,
                        _mm256_min_epi16(_mm256_max_epi16(rows.lines[y], lowest), highest));
  }
}

}  // namespace

void IdctDspInitAvx2(IdctDsp* dsp) {
  dsp->put = PutAvx2;
  dsp->add = AddAvx2;
  dsp->put_dc_mismatch = PutDcMismatchAvx2;
  dsp->add_dc_mismatch = AddDcMismatchAvx2;
  dsp->residual = ResidualAvx2;
}

#endif
