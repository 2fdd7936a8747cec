// SSE2 motion-compensation kernels: the reference's rounding, exactly.
// pavgb is (a + b + 1) >> 1, the half-sample and the averaging rule; the
// four-sample rule (a + b + c + d + 2) >> 2 is two pavgb less a correction.
#include "video/motion.h"
#include "x86/simd.h"
#include "x86/x86_dsp.h"

#if TOVRIK_ARCH_X86

namespace {

// A register holds one line of 16 samples, or two lines of 8 (the first in
// its lower half), kLines of them; lines are `stride` apart.
template <int32_t kWidth, int32_t kLines>
TOVRIK_TARGET_SSE2 inline __m128i Load(const uint8_t* p, int32_t stride) {
  if (kWidth == 16) return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i first = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
  if (kLines == 1) return first;
  return LoadUpper8(first, p + stride);
}

template <int32_t kWidth, int32_t kLines>
TOVRIK_TARGET_SSE2 inline void Store(uint8_t* p, int32_t stride, __m128i v) {
  if (kWidth == 16) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
    return;
  }
  _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
  if (kLines == 2) StoreUpper8(p + stride, v);
}

template <int32_t kWidth, int32_t kLines, bool kAverage>
TOVRIK_TARGET_SSE2 inline void Emit(uint8_t* dst, int32_t stride, __m128i prediction) {
  if (kAverage) prediction = _mm_avg_epu8(prediction, Load<kWidth, kLines>(dst, stride));
  Store<kWidth, kLines>(dst, stride, prediction);
}

// One line's prediction (two lines of 8 in one register save no
// instructions here).
template <int32_t kWidth, bool kHalfX, bool kHalfY, bool kAverage>
TOVRIK_TARGET_SSE2 inline void PredictLine(uint8_t* dst, int32_t dst_stride, const uint8_t* src,
                                           int32_t src_stride) {
  __m128i prediction = Load<kWidth, 1>(src, src_stride);
  if (kHalfX) prediction = _mm_avg_epu8(prediction, Load<kWidth, 1>(src + 1, src_stride));
  if (kHalfY) prediction = _mm_avg_epu8(prediction, Load<kWidth, 1>(src + src_stride, src_stride));
  Emit<kWidth, 1, kAverage>(dst, dst_stride, prediction);
}

// Lines in pairs, so that the pointers and the count step once for two.
template <int32_t kWidth, bool kHalfX, bool kHalfY, bool kAverage>
TOVRIK_TARGET_SSE2 TOVRIK_KERNEL_CALL void PredictSse2(
    uint8_t* dst, int32_t dst_stride, const uint8_t* src, int32_t src_stride, int32_t height) {
  const intptr_t src_step = src_stride;
  const intptr_t dst_step = dst_stride;
  for (int32_t pairs = height >> 1; pairs > 0; --pairs) {
    PredictLine<kWidth, kHalfX, kHalfY, kAverage>(dst, dst_stride, src, src_stride);
    PredictLine<kWidth, kHalfX, kHalfY, kAverage>(dst + dst_step, dst_stride, src + src_step,
                                                  src_stride);
    src += 2 * src_step;
    dst += 2 * dst_step;
  }
  if (height & 1) PredictLine<kWidth, kHalfX, kHalfY, kAverage>(dst, dst_stride, src, src_stride);
}

// The four-sample rule from byte averages: with t = pavgb(a, b), u =
// pavgb(c, d), pavgb(t, u) rounds up twice where (a + b + c + d + 2) >> 2
// rounds once, and is one too large exactly where a + b or c + d is odd and
// t + u is odd too. A line's t and a ^ b serve the next line as well.
struct HalfX {
  __m128i average;  // pavgb of each sample and its right neighbour
  __m128i odd;      // their xor, whose low bit tells an odd sum
};

template <int32_t kWidth, int32_t kLines>
TOVRIK_TARGET_SSE2 inline HalfX LoadHalfX(const uint8_t* p, int32_t stride) {
  const __m128i left = Load<kWidth, kLines>(p, stride);
  const __m128i right = Load<kWidth, kLines>(p + 1, stride);
  return {_mm_avg_epu8(left, right), _mm_xor_si128(left, right)};
}

TOVRIK_TARGET_SSE2 inline __m128i FourSamples(const HalfX& above, const HalfX& below) {
  const __m128i both_odd = _mm_and_si128(_mm_or_si128(above.odd, below.odd),
                                         _mm_xor_si128(above.average, below.average));
  return _mm_sub_epi8(_mm_avg_epu8(above.average, below.average),
                      _mm_and_si128(both_odd, _mm_set1_epi8(1)));
}

// The upper half of first, then the lower half of second.
TOVRIK_TARGET_SSE2 inline __m128i UpperThenLower(__m128i first, __m128i second) {
  return _mm_castpd_si128(_mm_shuffle_pd(_mm_castsi128_pd(first), _mm_castsi128_pd(second), 1));
}

template <int32_t kWidth, bool kAverage>
TOVRIK_TARGET_SSE2 TOVRIK_KERNEL_CALL void PredictXySse2(
    uint8_t* dst, int32_t dst_stride, const uint8_t* src, int32_t src_stride, int32_t height) {
  int32_t line = 0;
  HalfX above = LoadHalfX<kWidth, 1>(src, src_stride);
  if (kWidth == 8) {
    // Two lines at a time, one in each half: above_pair holds lines line
    // and line + 1, below_pair line + 1 and line + 2. Each pair reads only
    // the two lines below it; the upper half of what it read (last_read)
    // is the next pair's first line.
    HalfX last_read = {_mm_unpacklo_epi64(above.average, above.average),
                       _mm_unpacklo_epi64(above.odd, above.odd)};
    for (; line + 2 <= height; line += 2) {
      const HalfX below_pair = LoadHalfX<8, 2>(src + (line + 1) * src_stride, src_stride);
      const HalfX above_pair = {UpperThenLower(last_read.average, below_pair.average),
                                UpperThenLower(last_read.odd, below_pair.odd)};
      Emit<8, 2, kAverage>(dst + line * dst_stride, dst_stride,
                           FourSamples(above_pair, below_pair));
      last_read = below_pair;
    }
    above = {_mm_unpackhi_epi64(last_read.average, last_read.average),
             _mm_unpackhi_epi64(last_read.odd, last_read.odd)};
  }
  for (; line < height; ++line) {
    const HalfX below = LoadHalfX<kWidth, 1>(src + (line + 1) * src_stride, src_stride);
    Emit<kWidth, 1, kAverage>(dst + line * dst_stride, dst_stride, FourSamples(above, below));
    above = below;
  }
}

// A line of Cb in the lower half of a register, the same line of Cr in the
// upper: the 8-wide kernels' arithmetic, once for both planes.
TOVRIK_TARGET_SSE2 inline __m128i LoadPair(const uint8_t* cb, const uint8_t* cr) {
  return LoadUpper8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cb)), cr);
}

TOVRIK_TARGET_SSE2 inline HalfX LoadHalfXPair(const uint8_t* cb, const uint8_t* cr) {
  const __m128i left = LoadPair(cb, cr);
  const __m128i right = LoadPair(cb + 1, cr + 1);
  return {_mm_avg_epu8(left, right), _mm_xor_si128(left, right)};
}

template <bool kAverage>
TOVRIK_TARGET_SSE2 inline void EmitPair(uint8_t* cb, uint8_t* cr, __m128i prediction) {
  if (kAverage) prediction = _mm_avg_epu8(prediction, LoadPair(cb, cr));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(cb), prediction);
  StoreUpper8(cr, prediction);
}

// The Cr sample of a Cb one, from the distance between the planes in
// addresses (they are separate blocks): one pointer a side walks both planes,
// which leaves a 32-bit build the registers for the whole loop.
template <typename Byte>
inline Byte* InOtherPlane(Byte* p, uintptr_t distance) {
  return reinterpret_cast<Byte*>(reinterpret_cast<uintptr_t>(p) + distance);
}

template <bool kHalfX, bool kHalfY, bool kAverage>
TOVRIK_TARGET_SSE2 TOVRIK_KERNEL_CALL void PredictChromaSse2(
    uint8_t* dst_cb, uint8_t* dst_cr, int32_t dst_stride, const uint8_t* src_cb,
    const uint8_t* src_cr, int32_t src_stride, int32_t height) {
  const uintptr_t source_cr =
      reinterpret_cast<uintptr_t>(src_cr) - reinterpret_cast<uintptr_t>(src_cb);
  const uintptr_t target_cr =
      reinterpret_cast<uintptr_t>(dst_cr) - reinterpret_cast<uintptr_t>(dst_cb);
  const uint8_t* source = src_cb;
  uint8_t* target = dst_cb;
  if (kHalfX && kHalfY) {
    HalfX above = LoadHalfXPair(source, InOtherPlane(source, source_cr));
    for (int32_t line = 0; line < height; ++line) {
      source += src_stride;
      const HalfX below = LoadHalfXPair(source, InOtherPlane(source, source_cr));
      EmitPair<kAverage>(target, InOtherPlane(target, target_cr), FourSamples(above, below));
      above = below;
      target += dst_stride;
    }
    return;
  }
  for (int32_t line = 0; line < height; ++line) {
    __m128i prediction = LoadPair(source, InOtherPlane(source, source_cr));
    if (kHalfX) {
      prediction =
          _mm_avg_epu8(prediction, LoadPair(source + 1, InOtherPlane(source + 1, source_cr)));
    }
    source += src_stride;
    if (kHalfY) {
      prediction = _mm_avg_epu8(prediction, LoadPair(source, InOtherPlane(source, source_cr)));
    }
    EmitPair<kAverage>(target, InOtherPlane(target, target_cr), prediction);
    target += dst_stride;
  }
}

template <bool kAverage>
void FillChroma(McChromaFn (&row)[4]) {
  row[0] = PredictChromaSse2<false, false, kAverage>;
  row[1] = PredictChromaSse2<true, false, kAverage>;
  row[2] = PredictChromaSse2<false, true, kAverage>;
  row[3] = PredictChromaSse2<true, true, kAverage>;
}

template <int32_t kWidth, bool kAverage>
void FillWidth(McBlockFn (&row)[4]) {
  row[0] = PredictSse2<kWidth, false, false, kAverage>;
  row[1] = PredictSse2<kWidth, true, false, kAverage>;
  row[2] = PredictSse2<kWidth, false, true, kAverage>;
  row[3] = PredictXySse2<kWidth, kAverage>;
}

}  // namespace

void McDspInitSse2(McDsp* dsp) {
  FillWidth<16, false>(dsp->put[0]);
  FillWidth<8, false>(dsp->put[1]);
  FillWidth<16, true>(dsp->avg[0]);
  FillWidth<8, true>(dsp->avg[1]);
  FillChroma<false>(dsp->chroma_put);
  FillChroma<true>(dsp->chroma_avg);
}

#endif
