// SSE2 frame conversion: the reference's fixed-point arithmetic on eight
// pixels at once, to the same bytes, by the split factors of
// frame_conversion_x86.h. Half-width chroma is interpolated in registers,
// eight samples of a line pair for sixteen pixels at a time.
#include "decode/frame_conversion.h"
#include "x86/frame_conversion_x86.h"
#include "x86/simd.h"
#include "x86/x86_dsp.h"

#if TOVRIK_ARCH_X86

#include <cstring>
#include <utility>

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

// ---- from half-width chroma ----

// Chroma is interpolated in bytes, sixteen samples to a register, where
// 16-bit lanes would hold eight.

// How a line's chroma lies between its two lines: on the first, a quarter
// of the way from the second to the first (the progressive frame's weights,
// exact in bytes), or any weights in eighths (a field's, in 16 bits).
enum class Between { kFirst, kQuarter, kEighths };

struct VerticalWeights {
  Between between;
  __m128i first, second;  // for kEighths
};

TOVRIK_TARGET_SSE2 inline __m128i Load16(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// (a + 3b + 2) >> 2 per byte. pavgb rounds up, (a + b + 1) >> 1; taking the
// odd bit off gives floor((a + b) / 2), and a second average with b rounds
// that sum the way the direct formula does, for every pair of bytes.
TOVRIK_TARGET_SSE2 inline __m128i QuarterBlend(__m128i a, __m128i b) {
  const __m128i odd = _mm_and_si128(_mm_xor_si128(a, b), _mm_set1_epi8(1));
  return _mm_avg_epu8(_mm_sub_epi8(_mm_avg_epu8(a, b), odd), b);
}

// (first_weight * a + second_weight * b + 4) >> 3 per byte, in 16 bits.
TOVRIK_TARGET_SSE2 inline __m128i Eighths(__m128i a, __m128i b, const VerticalWeights& w) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i four = _mm_set1_epi16(4);
  __m128i lo = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(a, zero), w.first),
                             _mm_mullo_epi16(_mm_unpacklo_epi8(b, zero), w.second));
  __m128i hi = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(a, zero), w.first),
                             _mm_mullo_epi16(_mm_unpackhi_epi8(b, zero), w.second));
  lo = _mm_srli_epi16(_mm_add_epi16(lo, four), 3);
  hi = _mm_srli_epi16(_mm_add_epi16(hi, four), 3);
  return _mm_packus_epi16(lo, hi);
}

// Sixteen chroma samples of a line pair, each between its two lines.
TOVRIK_TARGET_SSE2 inline __m128i BetweenLines(const uint8_t* first, const uint8_t* second,
                                               const VerticalWeights& w) {
  const __m128i a = Load16(first);
  if (w.between == Between::kFirst) return a;
  const __m128i b = Load16(second);
  if (w.between == Between::kQuarter) return QuarterBlend(a, b);
  return Eighths(a, b, w);
}

// Bytes 1 to 15 of v in bytes 0 to 14, and byte 15 kept.
TOVRIK_TARGET_SSE2 inline __m128i ShiftDownKeepingLast(__m128i v) {
  const __m128i last = _mm_slli_si128(_mm_cvtsi32_si128(0xFF), 15);
  return _mm_or_si128(_mm_srli_si128(v, 1), _mm_and_si128(v, last));
}

// Bytes 0 to 14 of v in bytes 1 to 15, and byte 0 kept.
TOVRIK_TARGET_SSE2 inline __m128i ShiftUpKeepingFirst(__m128i v) {
  return _mm_or_si128(_mm_slli_si128(v, 1), _mm_and_si128(v, _mm_cvtsi32_si128(0xFF)));
}

// The full-width chroma of 32 pixels from sixteen samples of one plane's
// line pair (the sample after them readable unless `edges.last`, and with
// MPEG-1 siting the one before unless `edges.first`), pixels 0-15 in
// `halves[0]` and 16-31 in `halves[1]`.
template <bool kMpeg2Siting>
TOVRIK_TARGET_SSE2 inline void FullWidthChroma(
    const uint8_t* const lines[2], const VerticalWeights& w, LineEdges edges, __m128i halves[2]) {
  const __m128i at = BetweenLines(lines[0], lines[1], w);
  const __m128i right =
      edges.last ? ShiftDownKeepingLast(at) : BetweenLines(lines[0] + 1, lines[1] + 1, w);
  __m128i even, odd;
  if (kMpeg2Siting) {
    even = at;
    odd = _mm_avg_epu8(at, right);
  } else {
    const __m128i left =
        edges.first ? ShiftUpKeepingFirst(at) : BetweenLines(lines[0] - 1, lines[1] - 1, w);
    even = QuarterBlend(left, at);
    odd = QuarterBlend(right, at);
  }
  halves[0] = _mm_unpacklo_epi8(even, odd);
  halves[1] = _mm_unpackhi_epi8(even, odd);
}

// Eight pixels of luma at `luma` and their chroma less 128: 24 bytes at out,
// two beyond unless `exact`.
TOVRIK_TARGET_SSE2 inline void ConvertEight(const uint8_t* luma, __m128i u, __m128i v,
                                            const LineConstants& c, uint8_t* out, bool exact) {
  __m128i blue, green, red;
  EightPixels(_mm_sub_epi16(LoadEight(luma), _mm_set1_epi16(16)), u, v, c, &blue, &green, &red);
  StorePixels(out, blue, green, red, exact);
}

// 32 pixels' 96 bytes at out; two bytes beyond unless `exact`.
template <bool kMpeg2Siting>
TOVRIK_TARGET_SSE2 inline void ConvertWideBlock(const uint8_t* luma, const LinePairs& chroma,
                                                LineEdges edges, const VerticalWeights& w,
                                                const LineConstants& c, uint8_t* out, bool exact) {
  __m128i cb[2], cr[2];
  FullWidthChroma<kMpeg2Siting>(chroma.cb, w, edges, cb);
  FullWidthChroma<kMpeg2Siting>(chroma.cr, w, edges, cr);
  const __m128i zero = _mm_setzero_si128();
  const __m128i offset = _mm_set1_epi16(128);
  ConvertEight(luma, _mm_sub_epi16(_mm_unpacklo_epi8(cb[0], zero), offset),
               _mm_sub_epi16(_mm_unpacklo_epi8(cr[0], zero), offset), c, out, false);
  ConvertEight(luma + 8, _mm_sub_epi16(_mm_unpackhi_epi8(cb[0], zero), offset),
               _mm_sub_epi16(_mm_unpackhi_epi8(cr[0], zero), offset), c, out + 24, false);
  ConvertEight(luma + 16, _mm_sub_epi16(_mm_unpacklo_epi8(cb[1], zero), offset),
               _mm_sub_epi16(_mm_unpacklo_epi8(cr[1], zero), offset), c, out + 48, false);
  ConvertEight(luma + 24, _mm_sub_epi16(_mm_unpackhi_epi8(cb[1], zero), offset),
               _mm_sub_epi16(_mm_unpackhi_epi8(cr[1], zero), offset), c, out + 72, exact);
}

// Pixels j to j + 31 of the line, from `luma` (the line's, or a copy of
// those pixels) into `out`.
template <bool kMpeg2Siting>
TOVRIK_TARGET_SSE2 inline void ConvertWideBlockAt(const uint8_t* luma,
                                                  const ChromaRowSource& chroma, int32_t j,
                                                  const VerticalWeights& w, const LineConstants& c,
                                                  uint8_t* out, bool exact) {
  const int32_t at = j / 2;
  const LineEdges edges = {at == 0, at + kChromaBlock >= chroma.chroma_width};
  if (at + kChromaBlock <= chroma.chroma_width) {
    const LinePairs lines = {{chroma.cb_first + at, chroma.cb_second + at},
                             {chroma.cr_first + at, chroma.cr_second + at}};
    ConvertWideBlock<kMpeg2Siting>(luma, lines, edges, w, c, out, exact);
    return;
  }
  // Past the end of the line every sample is the last one's copy, which is
  // its own neighbour there, as the end of the line wants.
  EdgeWindow window;
  ConvertWideBlock<kMpeg2Siting>(luma, window.Fill(chroma, at), edges, w, c, out, exact);
}

// Blocks of 32 from the left, as the AVX2 version's: on an even width
// the last block ends at the line's end, the rest of an odd width or a
// narrow line goes through copies.
template <bool kMpeg2Siting>
TOVRIK_TARGET_SSE2 void ConvertSubsampledLineSse2(const uint8_t* luma,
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
  // The progressive frame's weights the other way round are a quarter the
  // other way.
  ChromaRowSource source = chroma;
  if (source.first_weight == 6 && source.second_weight == 2) {
    std::swap(source.cb_first, source.cb_second);
    std::swap(source.cr_first, source.cr_second);
    std::swap(source.first_weight, source.second_weight);
  }
  const Between between = source.second_weight == 0 ? Between::kFirst
                          : source.first_weight == 2 && source.second_weight == 6
                              ? Between::kQuarter
                              : Between::kEighths;
  const VerticalWeights w = {between, _mm_set1_epi16(static_cast<int16_t>(source.first_weight)),
                             _mm_set1_epi16(static_cast<int16_t>(source.second_weight))};
  int32_t j = 0;
  // With MPEG-1 siting the first block has no sample before it; then the
  // blocks with neighbours on both sides, then those at the end.
  if (!kMpeg2Siting && width >= kWideBlock) {
    ConvertWideBlockAt<kMpeg2Siting>(luma, source, 0, w, c, out, width == kWideBlock);
    j = kWideBlock;
  }
  for (; j + kWideBlock <= width && j / 2 + kChromaBlock < source.chroma_width; j += kWideBlock) {
    const int32_t at = j / 2;
    const LinePairs pairs = {{source.cb_first + at, source.cb_second + at},
                             {source.cr_first + at, source.cr_second + at}};
    ConvertWideBlock<kMpeg2Siting>(luma + j, pairs, LineEdges{false, false}, w, c, out + 3 * j,
                                   j + kWideBlock == width);
  }
  for (; j + kWideBlock <= width; j += kWideBlock)
    ConvertWideBlockAt<kMpeg2Siting>(luma + j, source, j, w, c, out + 3 * j,
                                     j + kWideBlock == width);
  if (j == width) return;
  if (width >= kWideBlock && width % 2 == 0) {
    const int32_t last = width - kWideBlock;
    ConvertWideBlockAt<kMpeg2Siting>(luma + last, source, last, w, c, out + 3 * last, true);
    return;
  }
  uint8_t luma_rest[kWideBlock] = {};
  uint8_t pixels[3 * kWideBlock];
  std::memcpy(luma_rest, luma + j, width - j);
  ConvertWideBlockAt<kMpeg2Siting>(luma_rest, source, j, w, c, pixels, true);
  std::memcpy(out + 3 * j, pixels, 3 * static_cast<size_t>(width - j));
}

TOVRIK_TARGET_SSE2 void ConvertLineMpeg2Sse2(const uint8_t* luma, const ChromaRowSource& chroma,
                                             int32_t width, const MatrixCoefficients& m,
                                             uint8_t* out) {
  ConvertSubsampledLineSse2<true>(luma, chroma, width, m, out);
}

TOVRIK_TARGET_SSE2 void ConvertLineMpeg1Sse2(const uint8_t* luma, const ChromaRowSource& chroma,
                                             int32_t width, const MatrixCoefficients& m,
                                             uint8_t* out) {
  ConvertSubsampledLineSse2<false>(luma, chroma, width, m, out);
}

}  // namespace

void FrameConversionDspInitSse2(FrameConversionDsp* dsp) {
  dsp->convert_line = ConvertLineSse2;
  dsp->convert_line_mpeg2 = ConvertLineMpeg2Sse2;
  dsp->convert_line_mpeg1 = ConvertLineMpeg1Sse2;
}

#endif
