// SSE2 frame conversion: the reference's fixed-point arithmetic on eight
// pixels at once, to the same bytes, by the split factors of
// frame_conversion_x86.h.
#include "decode/frame_conversion.h"
#include "x86/frame_conversion_x86.h"
#include "x86/simd.h"
#include "x86/x86_dsp.h"

#if TOVRIK_ARCH_X86

#include <cstring>

namespace {

constexpr int32_t kBlock = 8;

// The factors of one matrix row in lane form. The rounding constant rides
// along with the luma: lanes of (Y', 2) times (10773, 16384).
struct LineConstants {
  __m128i luma_pair;
  __m128i blue_pair, green_pair, red_pair;  // the rests r, on lanes of (u, v)
};

TOVRIK_TARGET_SSE2 inline LineConstants ConstantsOf(const MatrixCoefficients& m) {
  LineConstants c;
  c.luma_pair = Pair(kLuma.fraction, 16384);
  c.blue_pair = Pair(Split(m.cb_blue).fraction, 0);
  c.green_pair = Pair(Split(-m.cb_green).fraction, Split(-m.cr_green).fraction);
  c.red_pair = Pair(0, Split(m.cr_red).fraction);
  return c;
}

// (t + r . (u, v)) >> 16 for eight pixels, as 16-bit numbers.
TOVRIK_TARGET_SSE2 inline __m128i Fraction(__m128i t_lo, __m128i t_hi, __m128i uv_lo, __m128i uv_hi,
                                           __m128i pair) {
  const __m128i lo = _mm_srai_epi32(_mm_add_epi32(t_lo, _mm_madd_epi16(uv_lo, pair)), 16);
  const __m128i hi = _mm_srai_epi32(_mm_add_epi32(t_hi, _mm_madd_epi16(uv_hi, pair)), 16);
  return _mm_packs_epi32(lo, hi);
}

// Table indices of blue, green and red for eight pixels of Y', u, v.
TOVRIK_TARGET_SSE2 inline void EightPixels(__m128i y, __m128i u, __m128i v, const LineConstants& c,
                                           __m128i* blue, __m128i* green, __m128i* red) {
  const __m128i two = _mm_set1_epi16(2);
  const __m128i t_lo = _mm_madd_epi16(_mm_unpacklo_epi16(y, two), c.luma_pair);
  const __m128i t_hi = _mm_madd_epi16(_mm_unpackhi_epi16(y, two), c.luma_pair);
  const __m128i uv_lo = _mm_unpacklo_epi16(u, v);
  const __m128i uv_hi = _mm_unpackhi_epi16(u, v);
  static_assert(kBlueWholeU == 2 && kGreenWholeU == 0 && kGreenWholeV == -1 && kRedWholeV == 2,
                "the wholes below");
  *blue = _mm_add_epi16(_mm_add_epi16(y, _mm_add_epi16(u, u)),
                        Fraction(t_lo, t_hi, uv_lo, uv_hi, c.blue_pair));
  *green = _mm_add_epi16(_mm_sub_epi16(y, v), Fraction(t_lo, t_hi, uv_lo, uv_hi, c.green_pair));
  *red = _mm_add_epi16(_mm_add_epi16(y, _mm_add_epi16(v, v)),
                       Fraction(t_lo, t_hi, uv_lo, uv_hi, c.red_pair));
}

// Four pixels of blue, green, red, zero bytes as two 8-byte words, each with
// its two pixels' six bytes first.
TOVRIK_TARGET_SSE2 inline __m128i PackSix(__m128i bgr0) {
  const __m128i first = _mm_set_epi32(0, 0x00FFFFFF, 0, 0x00FFFFFF);
  const __m128i second = _mm_set_epi32(0x0000FFFF, static_cast<int32_t>(0xFF000000u), 0x0000FFFF,
                                       static_cast<int32_t>(0xFF000000u));
  return _mm_or_si128(_mm_and_si128(bgr0, first), _mm_and_si128(_mm_srli_epi64(bgr0, 8), second));
}

// The high 8 bytes of v at p, aligned or not (movhps).
TOVRIK_TARGET_SSE2 inline void StoreHigh(uint8_t* p, __m128i v) {
  _mm_storeh_pi(reinterpret_cast<__m64*>(p), _mm_castsi128_ps(v));
}

// Eight pixels' 24 bytes at out, from their table indices. Each 8-byte store
// spills two bytes that the next one overwrites; the last spills two past the
// 24 unless `exact`.
TOVRIK_TARGET_SSE2 inline void StorePixels(uint8_t* out, __m128i blue, __m128i green, __m128i red,
                                           bool exact) {
  const __m128i blue_green = _mm_packus_epi16(blue, green);
  const __m128i pairs = _mm_unpacklo_epi8(blue_green, _mm_srli_si128(blue_green, 8));
  const __m128i reds = _mm_min_epi16(_mm_max_epi16(red, _mm_setzero_si128()), _mm_set1_epi16(255));
  const __m128i first = PackSix(_mm_unpacklo_epi16(pairs, reds));
  const __m128i second = PackSix(_mm_unpackhi_epi16(pairs, reds));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), first);
  StoreHigh(out + 6, first);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 12), second);
  if (!exact) {
    StoreHigh(out + 18, second);
  } else {
    uint8_t last[8];
    _mm_storel_epi64(reinterpret_cast<__m128i*>(last), _mm_unpackhi_epi64(second, second));
    std::memcpy(out + 18, last, 6);
  }
}

TOVRIK_TARGET_SSE2 inline __m128i LoadEight(const uint8_t* p) {
  return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                           _mm_setzero_si128());
}

TOVRIK_TARGET_SSE2 inline void ConvertBlock(const uint8_t* luma, const uint8_t* cb,
                                            const uint8_t* cr, const LineConstants& c, uint8_t* out,
                                            bool exact) {
  const __m128i chroma_offset = _mm_set1_epi16(128);
  __m128i blue, green, red;
  EightPixels(_mm_sub_epi16(LoadEight(luma), _mm_set1_epi16(16)),
              _mm_sub_epi16(LoadEight(cb), chroma_offset),
              _mm_sub_epi16(LoadEight(cr), chroma_offset), c, &blue, &green, &red);
  StorePixels(out, blue, green, red, exact);
}

// Blocks of 8 from the left; the last block ends at the line's end and may
// cover pixels done already, which it writes again with the same bytes.
TOVRIK_TARGET_SSE2 void ConvertLineSse2(const uint8_t* luma, const uint8_t* cb, const uint8_t* cr,
                                        int32_t width, const MatrixCoefficients& m, uint8_t* out) {
  if (!HasTableWholes(m)) {
    ConvertLineReference(luma, cb, cr, width, m, out);
    return;
  }
  const LineConstants c = ConstantsOf(m);
  if (width >= kBlock) {
    for (int32_t j = 0; j + kBlock < width; j += kBlock)
      ConvertBlock(luma + j, cb + j, cr + j, c, out + 3 * j, false);
    const int32_t last = width - kBlock;
    ConvertBlock(luma + last, cb + last, cr + last, c, out + 3 * last, true);
    return;
  }
  if (width <= 0) return;
  // Narrower than a block: through copies of one block each.
  uint8_t planes[3][kBlock] = {};
  uint8_t pixels[3 * kBlock];
  std::memcpy(planes[0], luma, width);
  std::memcpy(planes[1], cb, width);
  std::memcpy(planes[2], cr, width);
  ConvertBlock(planes[0], planes[1], planes[2], c, pixels, true);
  std::memcpy(out, pixels, 3 * static_cast<size_t>(width));
}

}  // namespace

void FrameConversionDspInitSse2(FrameConversionDsp* dsp) { dsp->convert_line = ConvertLineSse2; }

#endif
