// SSE2 chroma interpolation: the reference's arithmetic on sixteen samples at
// once. The quarter-weight filter (a + 3b + 2) >> 2 comes exactly out of two
// byte averages (pavgb), the field filters out of 16-bit sums.
#include "video/chroma_upsample.h"
#include "x86/simd.h"
#include "x86/x86_dsp.h"

#if TOVRIK_ARCH_X86

#include <cstring>

namespace {

constexpr int32_t kBlock = 16;

TOVRIK_TARGET_SSE2 inline __m128i Load(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

TOVRIK_TARGET_SSE2 inline void Store(uint8_t* p, __m128i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// (a + 3b + 2) >> 2 per byte. pavgb rounds up, (a + b + 1) >> 1; taking the
// odd bit off gives floor((a + b) / 2), and a second average with b rounds
// that sum the way the direct formula does, for every pair of bytes.
TOVRIK_TARGET_SSE2 inline __m128i QuarterBlend(__m128i a, __m128i b) {
  const __m128i odd = _mm_and_si128(_mm_xor_si128(a, b), _mm_set1_epi8(1));
  return _mm_avg_epu8(_mm_sub_epi8(_mm_avg_epu8(a, b), odd), b);
}

// (first_weight * a + second_weight * b + 4) >> 3 per byte, in 16 bits.
TOVRIK_TARGET_SSE2 inline __m128i Eighths(__m128i a, __m128i b, __m128i first_weight,
                                          __m128i second_weight) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i four = _mm_set1_epi16(4);
  __m128i lo = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(a, zero), first_weight),
                             _mm_mullo_epi16(_mm_unpacklo_epi8(b, zero), second_weight));
  __m128i hi = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(a, zero), first_weight),
                             _mm_mullo_epi16(_mm_unpackhi_epi8(b, zero), second_weight));
  lo = _mm_srai_epi16(_mm_add_epi16(lo, four), 3);
  hi = _mm_srai_epi16(_mm_add_epi16(hi, four), 3);
  return _mm_packus_epi16(lo, hi);
}

bool IsFrameTaps(const VerticalTaps& taps) {
  return taps.even_above == kFrameTaps.even_above && taps.even_at == kFrameTaps.even_at &&
         taps.odd_at == kFrameTaps.odd_at && taps.odd_below == kFrameTaps.odd_below;
}

// Blocks of 16 from the left; the last block ends at the line's end and may
// cover samples done already, which it writes again with the same values.
TOVRIK_TARGET_SSE2 void LinePairBlocks(const uint8_t* above, const uint8_t* at,
                                       const uint8_t* below, uint8_t* even, uint8_t* odd,
                                       int32_t width, const VerticalTaps& taps) {
  const bool frame = IsFrameTaps(taps);
  const __m128i even_above = _mm_set1_epi16(static_cast<int16_t>(taps.even_above));
  const __m128i even_at = _mm_set1_epi16(static_cast<int16_t>(taps.even_at));
  const __m128i odd_at = _mm_set1_epi16(static_cast<int16_t>(taps.odd_at));
  const __m128i odd_below = _mm_set1_epi16(static_cast<int16_t>(taps.odd_below));
  for (int32_t x = 0;; x += kBlock) {
    if (x + kBlock > width) x = width - kBlock;
    const __m128i a = Load(above + x);
    const __m128i m = Load(at + x);
    const __m128i b = Load(below + x);
    if (frame) {
      Store(even + x, QuarterBlend(a, m));
      Store(odd + x, QuarterBlend(b, m));
    } else {
      Store(even + x, Eighths(a, m, even_above, even_at));
      Store(odd + x, Eighths(m, b, odd_at, odd_below));
    }
    if (x + kBlock == width) break;
  }
}

TOVRIK_TARGET_SSE2 void UpsampleLinePairSse2(const uint8_t* above, const uint8_t* at,
                                             const uint8_t* below, uint8_t* even, uint8_t* odd,
                                             int32_t width, const VerticalTaps& taps) {
  if (width >= kBlock) {
    LinePairBlocks(above, at, below, even, odd, width, taps);
    return;
  }
  if (width <= 0) return;
  // Narrower than a block: through copies of one block each.
  uint8_t lines[5][kBlock] = {};
  std::memcpy(lines[0], above, width);
  std::memcpy(lines[1], at, width);
  std::memcpy(lines[2], below, width);
  LinePairBlocks(lines[0], lines[1], lines[2], lines[3], lines[4], kBlock, taps);
  std::memcpy(even, lines[3], width);
  std::memcpy(odd, lines[4], width);
}

// The neighbours of the 16 samples at `in + i` on a line of `width`; the
// line's first and last samples stand in for the ones beyond its ends.
TOVRIK_TARGET_SSE2 inline __m128i LeftOf(const uint8_t* in, int32_t i, __m128i at) {
  if (i > 0) return Load(in + i - 1);
  const __m128i first = _mm_and_si128(at, _mm_cvtsi32_si128(0xFF));
  return _mm_or_si128(_mm_slli_si128(at, 1), first);
}

TOVRIK_TARGET_SSE2 inline __m128i RightOf(const uint8_t* in, int32_t i, int32_t width, __m128i at) {
  if (i + kBlock < width) return Load(in + i + 1);
  const __m128i last = _mm_and_si128(at, _mm_slli_si128(_mm_cvtsi32_si128(0xFF), 15));
  return _mm_or_si128(_mm_srli_si128(at, 1), last);
}

TOVRIK_TARGET_SSE2 void LineMpeg2Blocks(const uint8_t* in, uint8_t* out, int32_t width) {
  for (int32_t i = 0;; i += kBlock) {
    if (i + kBlock > width) i = width - kBlock;
    const __m128i at = Load(in + i);
    const __m128i between = _mm_avg_epu8(at, RightOf(in, i, width, at));
    Store(out + 2 * i, _mm_unpacklo_epi8(at, between));
    Store(out + 2 * i + kBlock, _mm_unpackhi_epi8(at, between));
    if (i + kBlock == width) break;
  }
}

TOVRIK_TARGET_SSE2 void LineMpeg1Blocks(const uint8_t* in, uint8_t* out, int32_t width) {
  for (int32_t i = 0;; i += kBlock) {
    if (i + kBlock > width) i = width - kBlock;
    const __m128i at = Load(in + i);
    const __m128i before = QuarterBlend(LeftOf(in, i, at), at);
    const __m128i after = QuarterBlend(RightOf(in, i, width, at), at);
    Store(out + 2 * i, _mm_unpacklo_epi8(before, after));
    Store(out + 2 * i + kBlock, _mm_unpackhi_epi8(before, after));
    if (i + kBlock == width) break;
  }
}

// A line narrower than a block goes through a copy whose padding repeats the
// last sample, which is what the edge rule reads beyond the end anyway.
using LineBlocksFn = void (*)(const uint8_t* in, uint8_t* out, int32_t width);
void NarrowLine(LineBlocksFn blocks, const uint8_t* in, uint8_t* out, int32_t width) {
  uint8_t line[kBlock];
  uint8_t doubled[2 * kBlock];
  std::memcpy(line, in, width);
  std::memset(line + width, in[width - 1], kBlock - width);
  blocks(line, doubled, kBlock);
  std::memcpy(out, doubled, 2 * static_cast<size_t>(width));
}

TOVRIK_TARGET_SSE2 void UpsampleLineMpeg2Sse2(const uint8_t* in, uint8_t* out, int32_t width) {
  if (width >= kBlock)
    LineMpeg2Blocks(in, out, width);
  else if (width > 0)
    NarrowLine(LineMpeg2Blocks, in, out, width);
}

TOVRIK_TARGET_SSE2 void UpsampleLineMpeg1Sse2(const uint8_t* in, uint8_t* out, int32_t width) {
  if (width >= kBlock)
    LineMpeg1Blocks(in, out, width);
  else if (width > 0)
    NarrowLine(LineMpeg1Blocks, in, out, width);
}

}  // namespace

void ChromaUpsampleDspInitSse2(ChromaUpsampleDsp* dsp) {
  dsp->vertical = UpsampleLinePairSse2;
  dsp->horizontal_mpeg2 = UpsampleLineMpeg2Sse2;
  dsp->horizontal_mpeg1 = UpsampleLineMpeg1Sse2;
}

#endif
