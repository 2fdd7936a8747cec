// SSE2 inverse DCT: the reference's arithmetic on four transforms at once.
// pmaddwd gives the same exact 32-bit sums, packssdw the same 16-bit
// saturation, and packuswb the same 0..255 clipping as the tables.
//
// The rows are gathered into the pairs pmaddwd multiplies in one shuffle of
// the block; the row results are packed straight into the pairs the column
// pass needs, whose results come out as the rows of samples. Sixteen-bit
// multiplies would round each product and lose the reference's exact sums.
#include "video/idct.h"
#include "x86/simd.h"
#include "x86/x86_dsp.h"

#if TOVRIK_ARCH_X86

#include <cstddef>

namespace {

// The inputs of four transforms: each 32-bit lane of p04 holds inputs 0 and
// 4 of one transform, p15 inputs 1 and 5, and so on.
struct Pairs {
  __m128i p04, p15, p26, p37;
};

// Four transforms; out[k] gets output k of each, (sum + rounding) >> kShift.
template <int kShift>
TOVRIK_TARGET_SSE2 inline void TransformFour(const Pairs& in, __m128i* out) {
  const __m128i rounding = _mm_set1_epi32(1 << (kShift - 1));
  const __m128i a0 = _mm_add_epi32(_mm_madd_epi16(in.p04, Pair(kIdctW4, kIdctW4)), rounding);
  const __m128i a1 = _mm_add_epi32(_mm_madd_epi16(in.p04, Pair(kIdctW4, -kIdctW4)), rounding);
  const __m128i b0 = _mm_madd_epi16(in.p26, Pair(kIdctW2, kIdctW6));
  const __m128i b1 = _mm_madd_epi16(in.p26, Pair(kIdctW6, -kIdctW2));
  const __m128i e0 = _mm_add_epi32(a0, b0);
  const __m128i e1 = _mm_add_epi32(a1, b1);
  const __m128i e2 = _mm_sub_epi32(a1, b1);
  const __m128i e3 = _mm_sub_epi32(a0, b0);

  const __m128i o0 = _mm_add_epi32(_mm_madd_epi16(in.p15, Pair(kIdctW1, kIdctW5)),
                                   _mm_madd_epi16(in.p37, Pair(kIdctW3, kIdctW7)));
  const __m128i o1 = _mm_add_epi32(_mm_madd_epi16(in.p15, Pair(kIdctW3, -kIdctW1)),
                                   _mm_madd_epi16(in.p37, Pair(-kIdctW7, -kIdctW5)));
  const __m128i o2 = _mm_add_epi32(_mm_madd_epi16(in.p15, Pair(kIdctW5, kIdctW7)),
                                   _mm_madd_epi16(in.p37, Pair(-kIdctW1, kIdctW3)));
  const __m128i o3 = _mm_add_epi32(_mm_madd_epi16(in.p15, Pair(kIdctW7, kIdctW3)),
                                   _mm_madd_epi16(in.p37, Pair(-kIdctW5, -kIdctW1)));

  out[0] = _mm_srai_epi32(_mm_add_epi32(e0, o0), kShift);
  out[7] = _mm_srai_epi32(_mm_sub_epi32(e0, o0), kShift);
  out[1] = _mm_srai_epi32(_mm_add_epi32(e1, o1), kShift);
  out[6] = _mm_srai_epi32(_mm_sub_epi32(e1, o1), kShift);
  out[2] = _mm_srai_epi32(_mm_add_epi32(e2, o2), kShift);
  out[5] = _mm_srai_epi32(_mm_sub_epi32(e2, o2), kShift);
  out[3] = _mm_srai_epi32(_mm_add_epi32(e3, o3), kShift);
  out[4] = _mm_srai_epi32(_mm_sub_epi32(e3, o3), kShift);
}

// The pairs of rows a, b, c and d (16-bit lanes, one row each), in that
// lane order: interleaving a with b and c with d, then each with its own
// upper half, leaves (0, 4) and (1, 5) of two rows in one register and
// (2, 6) and (3, 7) in another.
TOVRIK_TARGET_SSE2 inline Pairs RowPairs(__m128i a, __m128i b, __m128i c, __m128i d) {
  const __m128i ab_low = _mm_unpacklo_epi16(a, b);
  const __m128i ab_high = _mm_unpackhi_epi16(a, b);
  const __m128i cd_low = _mm_unpacklo_epi16(c, d);
  const __m128i cd_high = _mm_unpackhi_epi16(c, d);
  const __m128i ab_0415 = _mm_unpacklo_epi16(ab_low, ab_high);
  const __m128i ab_2637 = _mm_unpackhi_epi16(ab_low, ab_high);
  const __m128i cd_0415 = _mm_unpacklo_epi16(cd_low, cd_high);
  const __m128i cd_2637 = _mm_unpackhi_epi16(cd_low, cd_high);
  Pairs pairs;
  pairs.p04 = _mm_unpacklo_epi64(ab_0415, cd_0415);
  pairs.p15 = _mm_unpackhi_epi64(ab_0415, cd_0415);
  pairs.p26 = _mm_unpacklo_epi64(ab_2637, cd_2637);
  pairs.p37 = _mm_unpackhi_epi64(ab_2637, cd_2637);
  return pairs;
}

// Four rows' results, packed by pairs of columns with the row pass's
// 16-bit saturation: columns 2x and 2x + 1 in columns[x]. For rows in the
// lane order 0, 4, 2, 6 that leaves (0, 4) and (2, 6) of each column in
// neighbouring dwords, the pairs the column pass multiplies; for rows 1, 5,
// 3, 7 (1, 5) and (3, 7).
struct RowHalf {
  __m128i columns[4];
};

TOVRIK_TARGET_SSE2 inline RowHalf TransformRows(const Pairs& pairs) {
  __m128i results[8];
  TransformFour<kIdctRowShift>(pairs, results);
  RowHalf half;
  half.columns[0] = _mm_packs_epi32(results[0], results[1]);
  half.columns[1] = _mm_packs_epi32(results[2], results[3]);
  half.columns[2] = _mm_packs_epi32(results[4], results[5]);
  half.columns[3] = _mm_packs_epi32(results[6], results[7]);
  return half;
}

// Dwords 0 and 2 of first, then of second; with kOdd, dwords 1 and 3.
template <bool kOdd>
TOVRIK_TARGET_SSE2 inline __m128i EveryOtherDword(__m128i first, __m128i second) {
  constexpr int kOrder = kOdd ? _MM_SHUFFLE(3, 1, 3, 1) : _MM_SHUFFLE(2, 0, 2, 0);
  return _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(first), _mm_castsi128_ps(second),
                                         kOrder));
}

// The column-pass pairs of columns 4 * half .. 4 * half + 3, from the rows
// 0, 4, 2, 6 (even) and 1, 5, 3, 7 (odd).
TOVRIK_TARGET_SSE2 inline Pairs ColumnPairs(const RowHalf& even, const RowHalf& odd, int32_t half) {
  const __m128i even_first = even.columns[2 * half];
  const __m128i even_second = even.columns[2 * half + 1];
  const __m128i odd_first = odd.columns[2 * half];
  const __m128i odd_second = odd.columns[2 * half + 1];
  Pairs pairs;
  pairs.p04 = EveryOtherDword<false>(even_first, even_second);
  pairs.p26 = EveryOtherDword<true>(even_first, even_second);
  pairs.p15 = EveryOtherDword<false>(odd_first, odd_second);
  pairs.p37 = EveryOtherDword<true>(odd_first, odd_second);
  return pairs;
}

// The transform's output before its saturation to -256..255: row y of
// samples in lines[y], always within 16 bits. Clears block.
struct Output {
  __m128i lines[8];
};

// Inlined into each caller, so that the rows stay in registers.
TOVRIK_TARGET_SSE2 __attribute__((always_inline)) inline Output Transform(int16_t* block) {
  __m128i* rows = reinterpret_cast<__m128i*>(block);
  const RowHalf even =
      TransformRows(RowPairs(_mm_loadu_si128(rows + 0), _mm_loadu_si128(rows + 4),
                             _mm_loadu_si128(rows + 2), _mm_loadu_si128(rows + 6)));
  const RowHalf odd = TransformRows(RowPairs(_mm_loadu_si128(rows + 1), _mm_loadu_si128(rows + 5),
                                             _mm_loadu_si128(rows + 3), _mm_loadu_si128(rows + 7)));
  // Eight stores written out: as a loop GCC makes it a memset, which a
  // 32-bit build without an SSE2 baseline expands into a loop of 4-byte
  // stores, 80 instructions a block.
  const __m128i zero = _mm_setzero_si128();
  _mm_storeu_si128(rows + 0, zero);
  _mm_storeu_si128(rows + 1, zero);
  _mm_storeu_si128(rows + 2, zero);
  _mm_storeu_si128(rows + 3, zero);
  _mm_storeu_si128(rows + 4, zero);
  _mm_storeu_si128(rows + 5, zero);
  _mm_storeu_si128(rows + 6, zero);
  _mm_storeu_si128(rows + 7, zero);
  __m128i left[8];
  __m128i right[8];
  TransformFour<kIdctColumnShift>(ColumnPairs(even, odd, 0), left);
  TransformFour<kIdctColumnShift>(ColumnPairs(even, odd, 1), right);
  Output output;
  for (int32_t y = 0; y < 8; ++y) output.lines[y] = _mm_packs_epi32(left[y], right[y]);
  return output;
}

#if defined(__i386__)

// A 32-bit build has eight XMM registers, too few for the sixteen rows and
// pairs of the transform above: GCC spilled sixty values a block. There the
// row pass leaves its results in the block, and the column pass its pairs,
// and the column pass works from them by loads, making its output lines two
// at a time (outputs k and 7 - k share their sums) for the caller to store.
// The compiler barriers keep GCC from taking the stored values back into
// registers.

TOVRIK_TARGET_SSE2 inline void CompilerBarrier() { asm volatile("" ::: "memory"); }

TOVRIK_TARGET_SSE2 inline __m128i MaddSlot(const __m128i* slot, int32_t first, int32_t second) {
  return _mm_madd_epi16(_mm_loadu_si128(slot), Pair(first, second));
}

// The column weights of odd inputs 1, 5 (as a pair) and 3, 7 in output k.
struct OddWeights {
  int32_t w15[2];
  int32_t w37[2];
};
constexpr OddWeights kColumnOddWeights[4] = {
    {{kIdctW1, kIdctW5}, {kIdctW3, kIdctW7}},
    {{kIdctW3, -kIdctW1}, {-kIdctW7, -kIdctW5}},
    {{kIdctW5, kIdctW7}, {-kIdctW1, kIdctW3}},
    {{kIdctW7, kIdctW3}, {-kIdctW5, -kIdctW1}},
};

// Lines k and 7 - k from the even sums of both column halves.
template <int32_t kK, typename Sink>
TOVRIK_TARGET_SSE2 __attribute__((always_inline)) inline void ColumnLines(
    const __m128i* pairs, __m128i even_left, __m128i even_right, Sink& sink) {
  constexpr OddWeights w = kColumnOddWeights[kK];
  const __m128i odd_left = _mm_add_epi32(MaddSlot(pairs + 1, w.w15[0], w.w15[1]),
                                         MaddSlot(pairs + 3, w.w37[0], w.w37[1]));
  const __m128i odd_right = _mm_add_epi32(MaddSlot(pairs + 5, w.w15[0], w.w15[1]),
                                          MaddSlot(pairs + 7, w.w37[0], w.w37[1]));
  sink(kK, _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(even_left, odd_left), kIdctColumnShift),
                           _mm_srai_epi32(_mm_add_epi32(even_right, odd_right), kIdctColumnShift)));
  sink(7 - kK,
       _mm_packs_epi32(_mm_srai_epi32(_mm_sub_epi32(even_left, odd_left), kIdctColumnShift),
                       _mm_srai_epi32(_mm_sub_epi32(even_right, odd_right), kIdctColumnShift)));
}

// Outputs k and 7 - k, and then 3 - k and 4 + k, whose even sums come from
// the same two products: group 0 makes lines 0, 7, 3 and 4, group 1 lines 1,
// 6, 2 and 5.
template <int32_t kGroup, typename Sink>
TOVRIK_TARGET_SSE2 __attribute__((always_inline)) inline void ColumnGroup(const __m128i* pairs,
                                                                          Sink& sink) {
  const __m128i rounding = _mm_set1_epi32(1 << (kIdctColumnShift - 1));
  constexpr int32_t a_second = kGroup == 0 ? kIdctW4 : -kIdctW4;
  constexpr int32_t b_first = kGroup == 0 ? kIdctW2 : kIdctW6;
  constexpr int32_t b_second = kGroup == 0 ? kIdctW6 : -kIdctW2;
  const __m128i a_left = _mm_add_epi32(MaddSlot(pairs + 0, kIdctW4, a_second), rounding);
  const __m128i b_left = MaddSlot(pairs + 2, b_first, b_second);
  const __m128i a_right = _mm_add_epi32(MaddSlot(pairs + 4, kIdctW4, a_second), rounding);
  const __m128i b_right = MaddSlot(pairs + 6, b_first, b_second);
  ColumnLines<kGroup>(pairs, _mm_add_epi32(a_left, b_left), _mm_add_epi32(a_right, b_right), sink);
  ColumnLines<3 - kGroup>(pairs, _mm_sub_epi32(a_left, b_left), _mm_sub_epi32(a_right, b_right),
                          sink);
}

// Hands each line of the output before its saturation to -256..255 to
// sink(y, line), 16 bits a sample; clears block.
template <typename Sink>
TOVRIK_TARGET_SSE2 __attribute__((always_inline)) inline void TransformLines(int16_t* block,
                                                                             Sink sink) {
  __m128i* slots = reinterpret_cast<__m128i*>(block);
  // The row results' columns[x] of rows 0, 4, 2, 6 wait in slot 2x; those
  // of rows 1, 5, 3, 7 stay in registers.
  const RowHalf even =
      TransformRows(RowPairs(_mm_loadu_si128(slots + 0), _mm_loadu_si128(slots + 4),
                             _mm_loadu_si128(slots + 2), _mm_loadu_si128(slots + 6)));
  for (int32_t x = 0; x < 4; ++x) _mm_storeu_si128(slots + 2 * x, even.columns[x]);
  CompilerBarrier();
  const RowHalf odd =
      TransformRows(RowPairs(_mm_loadu_si128(slots + 1), _mm_loadu_si128(slots + 5),
                             _mm_loadu_si128(slots + 3), _mm_loadu_si128(slots + 7)));
  // The column pass's pairs p04, p15, p26, p37 of columns 0-3 in slots 0-3,
  // of columns 4-7 in slots 4-7.
  for (int32_t half = 0; half < 2; ++half) {
    __m128i* at = slots + 4 * half;
    const __m128i even_first = _mm_loadu_si128(at + 0);
    const __m128i even_second = _mm_loadu_si128(at + 2);
    const __m128i odd_first = odd.columns[2 * half];
    const __m128i odd_second = odd.columns[2 * half + 1];
    _mm_storeu_si128(at + 0, EveryOtherDword<false>(even_first, even_second));
    _mm_storeu_si128(at + 1, EveryOtherDword<false>(odd_first, odd_second));
    _mm_storeu_si128(at + 2, EveryOtherDword<true>(even_first, even_second));
    _mm_storeu_si128(at + 3, EveryOtherDword<true>(odd_first, odd_second));
  }
  CompilerBarrier();
  ColumnGroup<0>(slots, sink);
  ColumnGroup<1>(slots, sink);
  const __m128i zero = _mm_setzero_si128();
  _mm_storeu_si128(slots + 0, zero);
  _mm_storeu_si128(slots + 1, zero);
  _mm_storeu_si128(slots + 2, zero);
  _mm_storeu_si128(slots + 3, zero);
  _mm_storeu_si128(slots + 4, zero);
  _mm_storeu_si128(slots + 5, zero);
  _mm_storeu_si128(slots + 6, zero);
  _mm_storeu_si128(slots + 7, zero);
}

#endif

inline uint8_t* Row(uint8_t* dest, int32_t stride, int32_t y) {
  return dest + static_cast<ptrdiff_t>(stride) * y;
}

TOVRIK_TARGET_SSE2 inline __m128i LoadRow(const uint8_t* line) {
  return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(line)),
                           _mm_setzero_si128());
}

TOVRIK_TARGET_SSE2 inline void StoreTwoRows(uint8_t* first, uint8_t* second, __m128i bytes) {
  _mm_storel_epi64(reinterpret_cast<__m128i*>(first), bytes);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(second), _mm_unpackhi_epi64(bytes, bytes));
}

TOVRIK_TARGET_SSE2 inline int32_t DcOutput(const int16_t* block) {
  const int32_t value = IdctDcOutput(block[0]);
  return value < -256 ? -256 : value > 255 ? 255 : value;
}

#if defined(__i386__)

// The sinks of TransformLines (a lambda would not have the SSE2 target).
// packuswb clips to 0..255 as the saturation to -256..255 and the table
// would: the output never leaves 16 bits; a sum with the prediction, within
// +-4096, cannot wrap.
struct PutLine {
  uint8_t* dest;
  int32_t stride;
  TOVRIK_TARGET_SSE2 void operator()(int32_t y, __m128i line) const {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(Row(dest, stride, y)),
                     _mm_packus_epi16(line, line));
  }
};

struct AddLine {
  uint8_t* dest;
  int32_t stride;
  TOVRIK_TARGET_SSE2 void operator()(int32_t y, __m128i line) const {
    uint8_t* row = Row(dest, stride, y);
    const __m128i sum = _mm_add_epi16(LoadRow(row), line);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(row), _mm_packus_epi16(sum, sum));
  }
};

struct KeepLine {
  Output* output;
  TOVRIK_TARGET_SSE2 void operator()(int32_t y, __m128i line) const { output->lines[y] = line; }
};

#endif

TOVRIK_TARGET_SSE2 TOVRIK_KERNEL_CALL void PutSse2(int16_t* block, uint8_t* dest, int32_t stride) {
#if defined(__i386__)
  TransformLines(block, PutLine{dest, stride});
#else
  const Output rows = Transform(block);
  // packuswb clips to 0..255 as the saturation to -256..255 and the table
  // would: the output never leaves 16 bits.
  for (int32_t y = 0; y < 8; y += 2) {
    StoreTwoRows(Row(dest, stride, y), Row(dest, stride, y + 1),
                 _mm_packus_epi16(rows.lines[y], rows.lines[y + 1]));
  }
#endif
}

TOVRIK_TARGET_SSE2 TOVRIK_KERNEL_CALL void AddSse2(int16_t* block, uint8_t* dest, int32_t stride) {
#if defined(__i386__)
  TransformLines(block, AddLine{dest, stride});
#else
  const Output rows = Transform(block);
  // The output is within +-4096, so the 16-bit sum with the prediction
  // cannot wrap, and saturating it to -256..255 first changes nothing that
  // packuswb leaves.
  for (int32_t y = 0; y < 8; y += 2) {
    uint8_t* first = Row(dest, stride, y);
    uint8_t* second = Row(dest, stride, y + 1);
    const __m128i upper = _mm_add_epi16(LoadRow(first), rows.lines[y]);
    const __m128i lower = _mm_add_epi16(LoadRow(second), rows.lines[y + 1]);
    StoreTwoRows(first, second, _mm_packus_epi16(upper, lower));
  }
#endif
}

TOVRIK_TARGET_SSE2 TOVRIK_KERNEL_CALL void PutDcSse2(int16_t* block, uint8_t* dest,
                                                     int32_t stride) {
  const int32_t value = DcOutput(block);
  block[0] = 0;
  const __m128i bytes = _mm_set1_epi8(static_cast<char>(value < 0 ? 0 : value));
  for (int32_t y = 0; y < 8; ++y) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(Row(dest, stride, y)), bytes);
  }
}

TOVRIK_TARGET_SSE2 TOVRIK_KERNEL_CALL void AddDcSse2(int16_t* block, uint8_t* dest,
                                                     int32_t stride) {
  const __m128i value = _mm_set1_epi16(static_cast<int16_t>(DcOutput(block)));
  block[0] = 0;
  for (int32_t y = 0; y < 8; y += 2) {
    uint8_t* first = Row(dest, stride, y);
    uint8_t* second = Row(dest, stride, y + 1);
    const __m128i upper = _mm_add_epi16(LoadRow(first), value);
    const __m128i lower = _mm_add_epi16(LoadRow(second), value);
    StoreTwoRows(first, second, _mm_packus_epi16(upper, lower));
  }
}

// Rows y and y + 1 of a DC-and-mismatch block's output, 16 bits each, from
// its column sum.
TOVRIK_TARGET_SSE2 inline void DcMismatchRows(__m128i sum, int32_t y, __m128i* first,
                                              __m128i* second) {
  const __m128i* terms = reinterpret_cast<const __m128i*>(kIdctMismatchTerms.data() + 8 * y);
  __m128i quarters[4];
  for (int32_t k = 0; k < 4; ++k) {
    quarters[k] = _mm_srai_epi32(_mm_add_epi32(sum, _mm_loadu_si128(terms + k)), kIdctColumnShift);
  }
  *first = _mm_packs_epi32(quarters[0], quarters[1]);
  *second = _mm_packs_epi32(quarters[2], quarters[3]);
}

TOVRIK_TARGET_SSE2 TOVRIK_KERNEL_CALL void PutDcMismatchSse2(int16_t* block, uint8_t* dest,
                                                             int32_t stride) {
  const __m128i sum = _mm_set1_epi32(IdctDcColumnSum(block[0]));
  block[0] = 0;
  block[63] = 0;
  // The output stays within 16 bits, and packuswb clips it as the two tables
  // would.
  for (int32_t y = 0; y < 8; y += 2) {
    __m128i first, second;
    DcMismatchRows(sum, y, &first, &second);
    StoreTwoRows(Row(dest, stride, y), Row(dest, stride, y + 1), _mm_packus_epi16(first, second));
  }
}

TOVRIK_TARGET_SSE2 TOVRIK_KERNEL_CALL void AddDcMismatchSse2(int16_t* block, uint8_t* dest,
                                                             int32_t stride) {
  const __m128i sum = _mm_set1_epi32(IdctDcColumnSum(block[0]));
  block[0] = 0;
  block[63] = 0;
  for (int32_t y = 0; y < 8; y += 2) {
    __m128i first, second;
    DcMismatchRows(sum, y, &first, &second);
    uint8_t* upper = Row(dest, stride, y);
    uint8_t* lower = Row(dest, stride, y + 1);
    first = _mm_add_epi16(LoadRow(upper), first);
    second = _mm_add_epi16(LoadRow(lower), second);
    StoreTwoRows(upper, lower, _mm_packus_epi16(first, second));
  }
}

TOVRIK_TARGET_SSE2 void ResidualSse2(int16_t* block) {
#if defined(__i386__)
  Output rows;
  TransformLines(block, KeepLine{&rows});
#else
  const Output rows = Transform(block);
#endif
  const __m128i lowest = _mm_set1_epi16(-256);
  const __m128i highest = _mm_set1_epi16(255);
  __m128i* out = reinterpret_cast<__m128i*>(block);
  for (int32_t y = 0; y < 8; ++y) {
    _mm_storeu_si128(out + y, _mm_min_epi16(_mm_max_epi16(rows.lines[y], lowest), highest));
  }
}

}  // namespace

void IdctDspInitSse2(IdctDsp* dsp) {
  dsp->put = PutSse2;
  dsp->add = AddSse2;
  dsp->put_dc = PutDcSse2;
  dsp->add_dc = AddDcSse2;
  dsp->put_dc_mismatch = PutDcMismatchSse2;
  dsp->add_dc_mismatch = AddDcMismatchSse2;
  dsp->residual = ResidualSse2;
}

#endif
