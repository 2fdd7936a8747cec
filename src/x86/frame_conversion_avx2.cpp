// AVX2 frame conversion: the SSE2 version's arithmetic on sixteen pixels at
// once, each 128-bit half a block of eight, interleaved to blue, green, red
// by byte shuffles instead of word masks. Half-width chroma is interpolated
// in registers, sixteen samples of a line pair for 32 pixels at a time.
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
  // Held here rather than made where they are used, so that a loop short of
  // registers reads them instead of building them again.
  __m256i two, luma_offset, chroma_offset;
};

TOVRIK_TARGET_AVX2 inline LineConstants ConstantsOf(const MatrixCoefficients& m) {
  LineConstants c;
  c.luma_pair = Pair256(kLuma.fraction, 16384);
  c.blue_pair = Pair256(Split(m.cb_blue).fraction, 0);
  c.green_pair = Pair256(Split(-m.cb_green).fraction, Split(-m.cr_green).fraction);
  c.red_pair = Pair256(0, Split(m.cr_red).fraction);
  c.two = _mm256_set1_epi16(2);
  c.luma_offset = _mm256_set1_epi16(16);
  c.chroma_offset = _mm256_set1_epi16(128);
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

// Sixteen pixels of Y', u and v in 16-bit lanes, eight in each half: the low
// half's 24 bytes at out_low, the high half's at out_high, nothing beyond.
TOVRIK_TARGET_AVX2 inline void ConvertPixels(
    __m256i y, __m256i u, __m256i v, const LineConstants& c, uint8_t* out_low, uint8_t* out_high) {
  const __m256i two = c.two;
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
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out_low), _mm256_castsi256_si128(first));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out_low + 16), _mm256_castsi256_si128(last));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out_high), _mm256_extracti128_si256(first, 1));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out_high + 16), _mm256_extracti128_si256(last, 1));
}

// Sixteen pixels' 48 bytes at out, nothing beyond.
TOVRIK_TARGET_AVX2 inline void ConvertBlock(const uint8_t* luma, const uint8_t* cb,
                                            const uint8_t* cr, const LineConstants& c,
                                            uint8_t* out) {
  ConvertPixels(_mm256_sub_epi16(LoadSixteen(luma), c.luma_offset),
                _mm256_sub_epi16(LoadSixteen(cb), c.chroma_offset),
                _mm256_sub_epi16(LoadSixteen(cr), c.chroma_offset), c, out, out + 24);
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

// ---- from half-width chroma ----

struct VerticalWeights {
  __m256i first, second;
  __m256i four;  // the rounding
};

// Sixteen chroma samples of a line pair, each between its two lines.
TOVRIK_TARGET_AVX2 inline __m256i BetweenLines(const uint8_t* first, const uint8_t* second,
                                               const VerticalWeights& w) {
  const __m256i sum = _mm256_add_epi16(_mm256_mullo_epi16(LoadSixteen(first), w.first),
                                       _mm256_mullo_epi16(LoadSixteen(second), w.second));
  return _mm256_srli_epi16(_mm256_add_epi16(sum, w.four), 3);
}

// Lanes 1 to 15 of v in lanes 0 to 14, and lane 15 kept.
TOVRIK_TARGET_AVX2 inline __m256i ShiftDownKeepingLast(__m256i v) {
  const __m256i shifted = _mm256_alignr_epi8(_mm256_permute2x128_si256(v, v, 0x81), v, 2);
  const __m256i last = _mm256_setr_epi16(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1);
  return _mm256_or_si256(shifted, _mm256_and_si256(v, last));
}

// Lanes 0 to 14 of v in lanes 1 to 15, and lane 0 kept.
TOVRIK_TARGET_AVX2 inline __m256i ShiftUpKeepingFirst(__m256i v) {
  const __m256i shifted = _mm256_alignr_epi8(v, _mm256_permute2x128_si256(v, v, 0x08), 14);
  return _mm256_or_si256(shifted, _mm256_and_si256(v, _mm256_setr_epi16(-1, 0, 0, 0, 0, 0, 0, 0, 0,
                                                                        0, 0, 0, 0, 0, 0, 0)));
}

// The full-width chroma less 128 of 32 pixels from sixteen samples of one
// plane's line pair (the sample after them readable unless `edges.last`,
// and with MPEG-1 siting the one before unless `edges.first`): `low` for
// pixels 0-7 and 16-23, `high` for 8-15 and 24-31, as the halves of
// ConvertPixels take them.
template <bool kMpeg2Siting>
TOVRIK_TARGET_AVX2 inline void FullWidthChroma(const uint8_t* const lines[2],
                                               const VerticalWeights& w, const LineConstants& c,
                                               LineEdges edges, __m256i* low, __m256i* high) {
  const __m256i at = BetweenLines(lines[0], lines[1], w);
  const __m256i right =
      edges.last ? ShiftDownKeepingLast(at) : BetweenLines(lines[0] + 1, lines[1] + 1, w);
  __m256i even, odd;
  if (kMpeg2Siting) {
    even = at;
    odd = _mm256_avg_epu16(at, right);
  } else {
    const __m256i left =
        edges.first ? ShiftUpKeepingFirst(at) : BetweenLines(lines[0] - 1, lines[1] - 1, w);
    const __m256i three_at =
        _mm256_add_epi16(_mm256_add_epi16(at, at), _mm256_add_epi16(at, c.two));
    even = _mm256_srli_epi16(_mm256_add_epi16(left, three_at), 2);
    odd = _mm256_srli_epi16(_mm256_add_epi16(right, three_at), 2);
  }
  *low = _mm256_sub_epi16(_mm256_unpacklo_epi16(even, odd), c.chroma_offset);
  *high = _mm256_sub_epi16(_mm256_unpackhi_epi16(even, odd), c.chroma_offset);
}

// Eight luma samples at `low` and eight at `high`, less 16, in the two halves.
TOVRIK_TARGET_AVX2 inline __m256i LumaHalves(const uint8_t* low, const uint8_t* high,
                                             const LineConstants& c) {
  const __m128i bytes = LoadUpper8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(low)), high);
  return _mm256_sub_epi16(_mm256_cvtepu8_epi16(bytes), c.luma_offset);
}

// 32 pixels' 96 bytes at out, nothing beyond.
template <bool kMpeg2Siting>
TOVRIK_TARGET_AVX2 inline void ConvertWideBlock(const uint8_t* luma, const LinePairs& chroma,
                                                LineEdges edges, const VerticalWeights& w,
                                                const LineConstants& c, uint8_t* out) {
  __m256i cb_low, cb_high, cr_low, cr_high;
  FullWidthChroma<kMpeg2Siting>(chroma.cb, w, c, edges, &cb_low, &cb_high);
  FullWidthChroma<kMpeg2Siting>(chroma.cr, w, c, edges, &cr_low, &cr_high);
  ConvertPixels(LumaHalves(luma, luma + 16, c), cb_low, cr_low, c, out, out + 48);
  ConvertPixels(LumaHalves(luma + 8, luma + 24, c), cb_high, cr_high, c, out + 24, out + 72);
}

// Pixels j to j + 31 of the line, from `luma` (the line's, or a copy of
// those pixels) into `out`.
template <bool kMpeg2Siting>
TOVRIK_TARGET_AVX2 inline void ConvertWideBlockAt(const uint8_t* luma,
                                                  const ChromaRowSource& chroma, int32_t j,
                                                  const VerticalWeights& w, const LineConstants& c,
                                                  uint8_t* out) {
  const int32_t at = j / 2;
  const LineEdges edges = {at == 0, at + kChromaBlock >= chroma.chroma_width};
  if (at + kChromaBlock <= chroma.chroma_width) {
    const LinePairs lines = {{chroma.cb_first + at, chroma.cb_second + at},
                             {chroma.cr_first + at, chroma.cr_second + at}};
    ConvertWideBlock<kMpeg2Siting>(luma, lines, edges, w, c, out);
    return;
  }
  // Past the end of the line every sample is the last one's copy, which is
  // its own neighbour there, as the end of the line wants.
  EdgeWindow window;
  ConvertWideBlock<kMpeg2Siting>(luma, window.Fill(chroma, at), edges, w, c, out);
}

// Blocks of 32 from the left. On an even width the last block ends at the
// line's end and may cover pixels done already (it writes the same bytes);
// the rest of an odd width, or a line narrower than a block, goes through
// copies. A block always starts on an even pixel, where a chroma sample sits.
template <bool kMpeg2Siting>
TOVRIK_TARGET_AVX2 void ConvertSubsampledLineAvx2(const uint8_t* luma,
                                                  const ChromaRowSource& chroma, int32_t width,
                                                  const MatrixCoefficients& m, uint8_t* out) {
  if (!HasTableWholes(m)) {
    if (kMpeg2Siting)
      ConvertLineMpeg2Reference(luma, chroma, width, m, out);
    else
      ConvertLineMpeg1Reference(luma, chroma, width, m, out);
    return;
  }
  if (width <= 0) return;
  const LineConstants c = ConstantsOf(m);
  const VerticalWeights w = {_mm256_set1_epi16(static_cast<int16_t>(chroma.first_weight)),
                             _mm256_set1_epi16(static_cast<int16_t>(chroma.second_weight)),
                             _mm256_set1_epi16(4)};
  int32_t j = 0;
  // With MPEG-1 siting the first block has no sample before it; then the
  // blocks with neighbours on both sides, then those at the end.
  if (!kMpeg2Siting && width >= kWideBlock) {
    ConvertWideBlockAt<kMpeg2Siting>(luma, chroma, 0, w, c, out);
    j = kWideBlock;
  }
  for (; j + kWideBlock <= width && j / 2 + kChromaBlock < chroma.chroma_width; j += kWideBlock) {
    const int32_t at = j / 2;
    const LinePairs lines = {{chroma.cb_first + at, chroma.cb_second + at},
                             {chroma.cr_first + at, chroma.cr_second + at}};
    ConvertWideBlock<kMpeg2Siting>(luma + j, lines, LineEdges{false, false}, w, c, out + 3 * j);
  }
  for (; j + kWideBlock <= width; j += kWideBlock)
    ConvertWideBlockAt<kMpeg2Siting>(luma + j, chroma, j, w, c, out + 3 * j);
  if (j == width) return;
  if (width >= kWideBlock && width % 2 == 0) {
    const int32_t last = width - kWideBlock;
    ConvertWideBlockAt<kMpeg2Siting>(luma + last, chroma, last, w, c, out + 3 * last);
    return;
  }
  uint8_t luma_rest[kWideBlock] = {};
  uint8_t pixels[3 * kWideBlock];
  std::memcpy(luma_rest, luma + j, width - j);
  ConvertWideBlockAt<kMpeg2Siting>(luma_rest, chroma, j, w, c, pixels);
  std::memcpy(out + 3 * j, pixels, 3 * static_cast<size_t>(width - j));
}

TOVRIK_TARGET_AVX2 void ConvertLineMpeg2Avx2(const uint8_t* luma, const ChromaRowSource& chroma,
                                             int32_t width, const MatrixCoefficients& m,
                                             uint8_t* out) {
  ConvertSubsampledLineAvx2<true>(luma, chroma, width, m, out);
}

TOVRIK_TARGET_AVX2 void ConvertLineMpeg1Avx2(const uint8_t* luma, const ChromaRowSource& chroma,
                                             int32_t width, const MatrixCoefficients& m,
                                             uint8_t* out) {
  ConvertSubsampledLineAvx2<false>(luma, chroma, width, m, out);
}

}  // namespace

void FrameConversionDspInitAvx2(FrameConversionDsp* dsp) {
  dsp->convert_line = ConvertLineAvx2;
  dsp->convert_line_mpeg2 = ConvertLineMpeg2Avx2;
  dsp->convert_line_mpeg1 = ConvertLineMpeg1Avx2;
}

#endif
