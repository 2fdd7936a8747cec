// AVX2 frame conversion: the SSE2 version's arithmetic on sixteen pixels at
// once, each 128-bit half a block of eight, interleaved to blue, green, red
// by byte shuffles instead of word masks.
#include "decode/frame_conversion.h"
#include "x86/frame_conversion_x86.h"
#include "x86/simd.h"
#include "x86/x86_dsp.h"

#if TOVRIK_ARCH_X86

#include <cstring>

namespace {

constexpr int32_t kBlock = 16;

struct LineConstants {
  __m256i luma_pair;  // lanes of (Y', 2) times (10773, 16384): the rounding rides along
  __m256i blue_pair, green_pair, red_pair;  // the rests r, on lanes of (u, v)
};

TOVRIK_TARGET_AVX2 inline LineConstants ConstantsOf(const MatrixCoefficients& m) {
  LineConstants c;
  c.luma_pair = Pair256(kLuma.fraction, 16384);
  c.blue_pair = Pair256(Split(m.cb_blue).fraction, 0);
  c.green_pair = Pair256(Split(-m.cb_green).fraction, Split(-m.cr_green).fraction);
  c.red_pair = Pair256(0, Split(m.cr_red).fraction);
  return c;
}

// (t + r . (u, v)) >> 16 as 16-bit numbers. The unpacks and the pack both
// work within each half, so every pixel comes back to its own lane.
TOVRIK_TARGET_AVX2 inline __m256i Fraction(__m256i t_lo, __m256i t_hi, __m256i uv_lo, __m256i uv_hi,
                                           __m256i pair) {
  const __m256i lo = _mm256_srai_epi32(_mm256_add_epi32(t_lo, _mm256_madd_epi16(uv_lo, pair)), 16);
  const __m256i hi = _mm256_srai_epi32(_mm256_add_epi32(t_hi, _mm256_madd_epi16(uv_hi, pair)), 16);
  return _mm256_packs_epi32(lo, hi);
}

TOVRIK_TARGET_AVX2 inline __m256i LoadSixteen(const uint8_t* p) {
  return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// Sixteen pixels' 48 bytes at out, nothing beyond.
TOVRIK_TARGET_AVX2 inline void ConvertBlock(const uint8_t* luma, const uint8_t* cb,
                                            const uint8_t* cr, const LineConstants& c,
                                            uint8_t* out) {
  const __m256i chroma_offset = _mm256_set1_epi16(128);
  const __m256i y = _mm256_sub_epi16(LoadSixteen(luma), _mm256_set1_epi16(16));
  const __m256i u = _mm256_sub_epi16(LoadSixteen(cb), chroma_offset);
  const __m256i v = _mm256_sub_epi16(LoadSixteen(cr), chroma_offset);
  const __m256i two = _mm256_set1_epi16(2);
  const __m256i t_lo = _mm256_madd_epi16(_mm256_unpacklo_epi16(y, two), c.luma_pair);
  const __m256i t_hi = _mm256_madd_epi16(_mm256_unpackhi_epi16(y, two), c.luma_pair);
  const __m256i uv_lo = _mm256_unpacklo_epi16(u, v);
  const __m256i uv_hi = _mm256_unpackhi_epi16(u, v);
  static_assert(kBlueWholeU == 2 && kGreenWholeU == 0 && kGreenWholeV == -1 && kRedWholeV == 2,
                "the wholes below");
  const __m256i blue = _mm256_add_epi16(_mm256_add_epi16(y, _mm256_add_epi16(u, u)),
                                        Fraction(t_lo, t_hi, uv_lo, uv_hi, c.blue_pair));
  const __m256i green =
      _mm256_add_epi16(_mm256_sub_epi16(y, v), Fraction(t_lo, t_hi, uv_lo, uv_hi, c.green_pair));
  const __m256i red = _mm256_add_epi16(_mm256_add_epi16(y, _mm256_add_epi16(v, v)),
                                       Fraction(t_lo, t_hi, uv_lo, uv_hi, c.red_pair));
  // Per half: blue 0-7 and green 0-7 in one register, red 0-7 in another,
  // saturated to bytes as the clip table would.
  const __m256i blue_green = _mm256_packus_epi16(blue, green);
  const __m256i reds = _mm256_packus_epi16(red, red);
  // Byte k of a half's 24 is blue, green or red of pixel k / 3: the first
  // 16 bytes from bytes 0-15, the last 8 from 16-23 (0x80 zeroes a byte).
  const __m256i from_blue_green_first =
      _mm256_setr_epi8(0, 8, -128, 1, 9, -128, 2, 10, -128, 3, 11, -128, 4, 12, -128, 5,  //
                       0, 8, -128, 1, 9, -128, 2, 10, -128, 3, 11, -128, 4, 12, -128, 5);
  const __m256i from_red_first = _mm256_setr_epi8(-128, -128, 0, -128, -128, 1, -128, -128, 2, -128,
                                                  -128, 3, -128, -128, 4, -128,  //
                                                  -128, -128, 0, -128, -128, 1, -128, -128, 2, -128,
                                                  -128, 3, -128, -128, 4, -128);
  const __m256i from_blue_green_last = _mm256_setr_epi8(
      13, -128, 6, 14, -128, 7, 15, -128, -128, -128, -128, -128, -128, -128, -128, -128,  //
      13, -128, 6, 14, -128, 7, 15, -128, -128, -128, -128, -128, -128, -128, -128, -128);
  const __m256i from_red_last = _mm256_setr_epi8(-128, 5, -128, -128, 6, -128, -128, 7, -128, -128,
                                                 -128, -128, -128, -128, -128, -128,  //
                                                 -128, 5, -128, -128, 6, -128, -128, 7, -128, -128,
                                                 -128, -128, -128, -128, -128, -128);
  const __m256i first = _mm256_or_si256(_mm256_shuffle_epi8(blue_green, from_blue_green_first),
                                        _mm256_shuffle_epi8(reds, from_red_first));
  const __m256i last = _mm256_or_si256(_mm256_shuffle_epi8(blue_green, from_blue_green_last),
                                       _mm256_shuffle_epi8(reds, from_red_last));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(first));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 16), _mm256_castsi256_si128(last));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 24), _mm256_extracti128_si256(first, 1));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 40), _mm256_extracti128_si256(last, 1));
}

// Blocks of 16 from the left; the last block ends at the line's end and may
// cover pixels done already, which it writes again with the same bytes.
TOVRIK_TARGET_AVX2 void ConvertLineAvx2(const uint8_t* luma, const uint8_t* cb, const uint8_t* cr,
                                        int32_t width, const MatrixCoefficients& m, uint8_t* out) {
  if (!HasTableWholes(m)) {
    ConvertLineReference(luma, cb, cr, width, m, out);
    return;
  }
  const LineConstants c = ConstantsOf(m);
  if (width >= kBlock) {
    for (int32_t j = 0; j + kBlock < width; j += kBlock)
      ConvertBlock(luma + j, cb + j, cr + j, c, out + 3 * j);
    const int32_t last = width - kBlock;
    ConvertBlock(luma + last, cb + last, cr + last, c, out + 3 * last);
    return;
  }
  if (width <= 0) return;
  // Narrower than a block: through copies of one block each.
  uint8_t planes[3][kBlock] = {};
  uint8_t pixels[3 * kBlock];
  std::memcpy(planes[0], luma, width);
  std::memcpy(planes[1], cb, width);
  std::memcpy(planes[2], cr, width);
  ConvertBlock(planes[0], planes[1], planes[2], c, pixels);
  std::memcpy(out, pixels, 3 * static_cast<size_t>(width));
}

}  // namespace

void FrameConversionDspInitAvx2(FrameConversionDsp* dsp) { dsp->convert_line = ConvertLineAvx2; }

#endif
