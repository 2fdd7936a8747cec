// AVX2 motion-compensation kernels for blocks 16 samples wide: the SSE2
// versions line by line, in the three-operand VEX encoding that needs no
// register copies. Only the kernels with copies to save are here; two lines
// in one 256-bit register took longer than one line at a time (the lane
// insertions and extractions cost more than the arithmetic saved).
#include "video/motion.h"
#include "x86/simd.h"
#include "x86/x86_dsp.h"

#if TOVRIK_ARCH_X86

namespace {

TOVRIK_TARGET_AVX2 inline __m128i LoadOne(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

TOVRIK_TARGET_AVX2 inline void StoreOne(uint8_t* p, __m128i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// The four-sample rule as the SSE2 version forms it: pavgb of the pavgb of
// each line's neighbours, less one where a pair sum and the sum of the two
// averages are both odd.
struct HalfX {
  __m128i average;  // pavgb of each sample and its right neighbour
  __m128i odd;      // their xor, whose low bit tells an odd sum
};

TOVRIK_TARGET_AVX2 inline HalfX LoadHalfX(const uint8_t* p) {
  const __m128i left = LoadOne(p);
  const __m128i right = LoadOne(p + 1);
  return {_mm_avg_epu8(left, right), _mm_xor_si128(left, right)};
}

TOVRIK_TARGET_AVX2 inline __m128i FourSamples(const HalfX& above, const HalfX& below) {
  const __m128i both_odd = _mm_and_si128(_mm_or_si128(above.odd, below.odd),
                                         _mm_xor_si128(above.average, below.average));
  return _mm_sub_epi8(_mm_avg_epu8(above.average, below.average),
                      _mm_and_si128(both_odd, _mm_set1_epi8(1)));
}

template <bool kHalfX, bool kHalfY, bool kAverage>
TOVRIK_TARGET_AVX2 inline void PredictLine(uint8_t* dst, const uint8_t* src, intptr_t src_stride) {
  __m128i prediction = LoadOne(src);
  if (kHalfX) prediction = _mm_avg_epu8(prediction, LoadOne(src + 1));
  if (kHalfY) prediction = _mm_avg_epu8(prediction, LoadOne(src + src_stride));
  if (kAverage) prediction = _mm_avg_epu8(prediction, LoadOne(dst));
  StoreOne(dst, prediction);
}

// Lines in pairs, so that the pointers and the count step once for two; an
// odd height ends with one line alone.
template <bool kHalfX, bool kHalfY, bool kAverage>
TOVRIK_TARGET_AVX2 TOVRIK_KERNEL_CALL void PredictAvx2(
    uint8_t* dst, int32_t dst_stride, const uint8_t* src, int32_t src_stride, int32_t height) {
  const intptr_t src_step = src_stride;
  const intptr_t dst_step = dst_stride;
  for (int32_t pairs = height >> 1; pairs > 0; --pairs) {
    PredictLine<kHalfX, kHalfY, kAverage>(dst, src, src_step);
    PredictLine<kHalfX, kHalfY, kAverage>(dst + dst_step, src + src_step, src_step);
    src += 2 * src_step;
    dst += 2 * dst_step;
  }
  if (height & 1) PredictLine<kHalfX, kHalfY, kAverage>(dst, src, src_step);
}

template <bool kAverage>
TOVRIK_TARGET_AVX2 inline void EmitFourSamples(uint8_t* dst, const HalfX& above,
                                               const HalfX& below) {
  __m128i prediction = FourSamples(above, below);
  if (kAverage) prediction = _mm_avg_epu8(prediction, LoadOne(dst));
  StoreOne(dst, prediction);
}

template <bool kAverage>
TOVRIK_TARGET_AVX2 TOVRIK_KERNEL_CALL void PredictXyAvx2(
    uint8_t* dst, int32_t dst_stride, const uint8_t* src, int32_t src_stride, int32_t height) {
  const intptr_t src_step = src_stride;
  const intptr_t dst_step = dst_stride;
  HalfX above = LoadHalfX(src);
  for (int32_t pairs = height >> 1; pairs > 0; --pairs) {
    const HalfX middle = LoadHalfX(src + src_step);
    const HalfX below = LoadHalfX(src + 2 * src_step);
    EmitFourSamples<kAverage>(dst, above, middle);
    EmitFourSamples<kAverage>(dst + dst_step, middle, below);
    above = below;
    src += 2 * src_step;
    dst += 2 * dst_step;
  }
  if (height & 1) EmitFourSamples<kAverage>(dst, above, LoadHalfX(src + src_step));
}

}  // namespace

void McDspInitAvx2(McDsp* dsp) {
  dsp->put[0][3] = PredictXyAvx2<false>;
  dsp->avg[0][0] = PredictAvx2<false, false, true>;
  dsp->avg[0][1] = PredictAvx2<true, false, true>;
  dsp->avg[0][2] = PredictAvx2<false, true, true>;
  dsp->avg[0][3] = PredictXyAvx2<true>;
}

#endif
