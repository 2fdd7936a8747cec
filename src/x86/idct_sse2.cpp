// SSE2 inverse DCT: the reference's arithmetic on eight transforms at once.
// pmaddwd gives the same exact 32-bit sums, packssdw the same 16-bit
// saturation, and packuswb the same 0..255 clipping as the tables.
#include "video/idct.h"
#include "x86/simd.h"
#include "x86/x86_dsp.h"

#if TOVRIK_ARCH_X86

#include <cstddef>

namespace {

constexpr int32_t W1 = kIdctCos[1];
constexpr int32_t W2 = kIdctCos[2];
constexpr int32_t W3 = kIdctCos[3];
constexpr int32_t W4 = kIdctCos[4];
constexpr int32_t W5 = kIdctCos[5];
constexpr int32_t W6 = kIdctCos[6];
constexpr int32_t W7 = kIdctCos[7];

TOVRIK_TARGET_SSE2 inline void Transpose(__m128i* v) {
  const __m128i a0 = _mm_unpacklo_epi16(v[0], v[1]);
  const __m128i a1 = _mm_unpackhi_epi16(v[0], v[1]);
  const __m128i a2 = _mm_unpacklo_epi16(v[2], v[3]);
  const __m128i a3 = _mm_unpackhi_epi16(v[2], v[3]);
  const __m128i a4 = _mm_unpacklo_epi16(v[4], v[5]);
  const __m128i a5 = _mm_unpackhi_epi16(v[4], v[5]);
  const __m128i a6 = _mm_unpacklo_epi16(v[6], v[7]);
  const __m128i a7 = _mm_unpackhi_epi16(v[6], v[7]);
  const __m128i b0 = _mm_unpacklo_epi32(a0, a2);
  const __m128i b1 = _mm_unpackhi_epi32(a0, a2);
  const __m128i b2 = _mm_unpacklo_epi32(a4, a6);
  const __m128i b3 = _mm_unpackhi_epi32(a4, a6);
  const __m128i b4 = _mm_unpacklo_epi32(a1, a3);
  const __m128i b5 = _mm_unpackhi_epi32(a1, a3);
  const __m128i b6 = _mm_unpacklo_epi32(a5, a7);
  const __m128i b7 = _mm_unpackhi_epi32(a5, a7);
  v[0] = _mm_unpacklo_epi64(b0, b2);
  v[1] = _mm_unpackhi_epi64(b0, b2);
  v[2] = _mm_unpacklo_epi64(b1, b3);
  v[3] = _mm_unpackhi_epi64(b1, b3);
  v[4] = _mm_unpacklo_epi64(b4, b6);
  v[5] = _mm_unpackhi_epi64(b4, b6);
  v[6] = _mm_unpacklo_epi64(b5, b7);
  v[7] = _mm_unpackhi_epi64(b5, b7);
}

// Four transforms: each 32-bit lane of p04 holds inputs 0 and 4 of one, p26
// inputs 2 and 6, and so on. out[k] gets output k, shifted.
template <int kShift>
TOVRIK_TARGET_SSE2 inline void TransformFour(__m128i p04, __m128i p26, __m128i p13, __m128i p57,
                                      __m128i* out) {
  const __m128i rounding = _mm_set1_epi32(1 << (kShift - 1));
  const __m128i a0 = _mm_add_epi32(_mm_madd_epi16(p04, Pair(W4, W4)), rounding);
  const __m128i a1 = _mm_add_epi32(_mm_madd_epi16(p04, Pair(W4, -W4)), rounding);
  const __m128i b0 = _mm_madd_epi16(p26, Pair(W2, W6));
  const __m128i b1 = _mm_madd_epi16(p26, Pair(W6, -W2));
  const __m128i e0 = _mm_add_epi32(a0, b0);
  const __m128i e1 = _mm_add_epi32(a1, b1);
  const __m128i e2 = _mm_sub_epi32(a1, b1);
  const __m128i e3 = _mm_sub_epi32(a0, b0);

  const __m128i o0 =
      _mm_add_epi32(_mm_madd_epi16(p13, Pair(W1, W3)), _mm_madd_epi16(p57, Pair(W5, W7)));
  const __m128i o1 =
      _mm_add_epi32(_mm_madd_epi16(p13, Pair(W3, -W7)), _mm_madd_epi16(p57, Pair(-W1, -W5)));
  const __m128i o2 =
      _mm_add_epi32(_mm_madd_epi16(p13, Pair(W5, -W1)), _mm_madd_epi16(p57, Pair(W7, W3)));
  const __m128i o3 =
      _mm_add_epi32(_mm_madd_epi16(p13, Pair(W7, -W5)), _mm_madd_epi16(p57, Pair(W3, -W1)));

  out[0] = _mm_srai_epi32(_mm_add_epi32(e0, o0), kShift);
  out[7] = _mm_srai_epi32(_mm_sub_epi32(e0, o0), kShift);
  out[1] = _mm_srai_epi32(_mm_add_epi32(e1, o1), kShift);
  out[6] = _mm_srai_epi32(_mm_sub_epi32(e1, o1), kShift);
  out[2] = _mm_srai_epi32(_mm_add_epi32(e2, o2), kShift);
  out[5] = _mm_srai_epi32(_mm_sub_epi32(e2, o2), kShift);
  out[3] = _mm_srai_epi32(_mm_add_epi32(e3, o3), kShift);
  out[4] = _mm_srai_epi32(_mm_sub_epi32(e3, o3), kShift);
}

// Eight transforms, one per 16-bit lane: lane i of v[k] is input k of
// transform i, and becomes its output k, saturated to 16 bits.
template <int kShift>
TOVRIK_TARGET_SSE2 inline void TransformEight(__m128i* v) {
  __m128i low[8];
  __m128i high[8];
  TransformFour<kShift>(_mm_unpacklo_epi16(v[0], v[4]), _mm_unpacklo_epi16(v[2], v[6]),
                        _mm_unpacklo_epi16(v[1], v[3]), _mm_unpacklo_epi16(v[5], v[7]), low);
  TransformFour<kShift>(_mm_unpackhi_epi16(v[0], v[4]), _mm_unpackhi_epi16(v[2], v[6]),
                        _mm_unpackhi_epi16(v[1], v[3]), _mm_unpackhi_epi16(v[5], v[7]), high);
  // Spelled out: a loop here stays a loop at -O2 and sends v through memory.
  v[0] = _mm_packs_epi32(low[0], high[0]);
  v[1] = _mm_packs_epi32(low[1], high[1]);
  v[2] = _mm_packs_epi32(low[2], high[2]);
  v[3] = _mm_packs_epi32(low[3], high[3]);
  v[4] = _mm_packs_epi32(low[4], high[4]);
  v[5] = _mm_packs_epi32(low[5], high[5]);
  v[6] = _mm_packs_epi32(low[6], high[6]);
  v[7] = _mm_packs_epi32(low[7], high[7]);
}

// Row y of the saturated output into v[y]; clears block.
TOVRIK_TARGET_SSE2 inline void TransformBlock(int16_t* block, __m128i* v) {
  __m128i* rows = reinterpret_cast<__m128i*>(block);
  v[0] = _mm_loadu_si128(rows + 0);
  v[1] = _mm_loadu_si128(rows + 1);
  v[2] = _mm_loadu_si128(rows + 2);
  v[3] = _mm_loadu_si128(rows + 3);
  v[4] = _mm_loadu_si128(rows + 4);
  v[5] = _mm_loadu_si128(rows + 5);
  v[6] = _mm_loadu_si128(rows + 6);
  v[7] = _mm_loadu_si128(rows + 7);
  // Lanes across rows first, so that each lane transforms one row.
  Transpose(v);
  TransformEight<kIdctRowShift>(v);
  Transpose(v);
  TransformEight<kIdctColumnShift>(v);
  const __m128i lowest = _mm_set1_epi16(-256);
  const __m128i highest = _mm_set1_epi16(255);
  const __m128i zero = _mm_setzero_si128();
  v[0] = _mm_min_epi16(_mm_max_epi16(v[0], lowest), highest);
  v[1] = _mm_min_epi16(_mm_max_epi16(v[1], lowest), highest);
  v[2] = _mm_min_epi16(_mm_max_epi16(v[2], lowest), highest);
  v[3] = _mm_min_epi16(_mm_max_epi16(v[3], lowest), highest);
  v[4] = _mm_min_epi16(_mm_max_epi16(v[4], lowest), highest);
  v[5] = _mm_min_epi16(_mm_max_epi16(v[5], lowest), highest);
  v[6] = _mm_min_epi16(_mm_max_epi16(v[6], lowest), highest);
  v[7] = _mm_min_epi16(_mm_max_epi16(v[7], lowest), highest);
  for (int k = 0; k < 8; ++k) _mm_storeu_si128(rows + k, zero);
}

inline uint8_t* Row(uint8_t* dest, int32_t stride, int32_t y) {
  return dest + static_cast<ptrdiff_t>(stride) * y;
}

TOVRIK_TARGET_SSE2 inline void StoreRow(uint8_t* line, __m128i bytes) {
  _mm_storel_epi64(reinterpret_cast<__m128i*>(line), bytes);
}

TOVRIK_TARGET_SSE2 inline __m128i LoadRow(const uint8_t* line) {
  return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(line)),
                           _mm_setzero_si128());
}

TOVRIK_TARGET_SSE2 inline int32_t DcOutput(const int16_t* block) {
  const int32_t value = IdctDcOutput(block[0]);
  return value < -256 ? -256 : value > 255 ? 255 : value;
}

TOVRIK_TARGET_SSE2 void PutSse2(int16_t* block, uint8_t* dest, int32_t stride) {
  __m128i v[8];
  TransformBlock(block, v);
  for (int32_t y = 0; y < 8; ++y) StoreRow(Row(dest, stride, y), _mm_packus_epi16(v[y], v[y]));
}

TOVRIK_TARGET_SSE2 void AddSse2(int16_t* block, uint8_t* dest, int32_t stride) {
  __m128i v[8];
  TransformBlock(block, v);
  for (int32_t y = 0; y < 8; ++y) {
    uint8_t* line = Row(dest, stride, y);
    const __m128i sum = _mm_add_epi16(LoadRow(line), v[y]);
    StoreRow(line, _mm_packus_epi16(sum, sum));
  }
}

TOVRIK_TARGET_SSE2 void PutDcSse2(int16_t* block, uint8_t* dest, int32_t stride) {
  const int32_t value = DcOutput(block);
  block[0] = 0;
  const __m128i bytes = _mm_set1_epi8(static_cast<char>(value < 0 ? 0 : value));
  for (int32_t y = 0; y < 8; ++y) StoreRow(Row(dest, stride, y), bytes);
}

TOVRIK_TARGET_SSE2 void AddDcSse2(int16_t* block, uint8_t* dest, int32_t stride) {
  const __m128i value = _mm_set1_epi16(static_cast<int16_t>(DcOutput(block)));
  block[0] = 0;
  for (int32_t y = 0; y < 8; ++y) {
    uint8_t* line = Row(dest, stride, y);
    const __m128i sum = _mm_add_epi16(LoadRow(line), value);
    StoreRow(line, _mm_packus_epi16(sum, sum));
  }
}

TOVRIK_TARGET_SSE2 void ResidualSse2(int16_t* block) {
  __m128i v[8];
  TransformBlock(block, v);
  __m128i* rows = reinterpret_cast<__m128i*>(block);
  for (int k = 0; k < 8; ++k) _mm_storeu_si128(rows + k, v[k]);
}

}  // namespace

void IdctDspInitSse2(IdctDsp* dsp) {
  dsp->put = PutSse2;
  dsp->add = AddSse2;
  dsp->put_dc = PutDcSse2;
  dsp->add_dc = AddDcSse2;
  dsp->residual = ResidualSse2;
}

#endif
