// SSE2 motion-compensation kernels: the reference's rounding, exactly.
// pavgb is (a + b + 1) >> 1, the half-sample and the averaging rule; the
// four-sample rule (a + b + c + d + 2) >> 2 is not two pavgb, so it is
// formed in 16-bit lanes, the sums of one line serving the next.
#include "video/motion.h"
#include "x86/simd.h"
#include "x86/x86_dsp.h"

#if TOVRIK_ARCH_X86

namespace {

template <int32_t kWidth>
TOVRIK_TARGET_SSE2 inline __m128i LoadLine(const uint8_t* p) {
  if (kWidth == 16) return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}

template <int32_t kWidth>
TOVRIK_TARGET_SSE2 inline void StoreLine(uint8_t* p, __m128i v) {
  if (kWidth == 16) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
  } else {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
  }
}

template <int32_t kWidth, bool kAverage>
TOVRIK_TARGET_SSE2 inline void Emit(uint8_t* dst, __m128i prediction) {
  if (kAverage) prediction = _mm_avg_epu8(prediction, LoadLine<kWidth>(dst));
  StoreLine<kWidth>(dst, prediction);
}

template <int32_t kWidth, bool kHalfX, bool kHalfY, bool kAverage>
TOVRIK_TARGET_SSE2 void PredictSse2(uint8_t* dst, int32_t dst_stride, const uint8_t* src,
                                    int32_t src_stride, int32_t height) {
  for (int32_t line = 0; line < height; ++line) {
    __m128i prediction = LoadLine<kWidth>(src);
    if (kHalfX) prediction = _mm_avg_epu8(prediction, LoadLine<kWidth>(src + 1));
    if (kHalfY) prediction = _mm_avg_epu8(prediction, LoadLine<kWidth>(src + src_stride));
    Emit<kWidth, kAverage>(dst, prediction);
    src += src_stride;
    dst += dst_stride;
  }
}

// Horizontal pair sums of one line in 16-bit lanes: low and high 8 samples.
struct PairSums {
  __m128i low, high;
};

template <int32_t kWidth>
TOVRIK_TARGET_SSE2 inline PairSums SumPairs(const uint8_t* p) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i at = LoadLine<kWidth>(p);
  const __m128i right = LoadLine<kWidth>(p + 1);
  PairSums sums;
  sums.low = _mm_add_epi16(_mm_unpacklo_epi8(at, zero), _mm_unpacklo_epi8(right, zero));
  sums.high = kWidth == 16
                  ? _mm_add_epi16(_mm_unpackhi_epi8(at, zero), _mm_unpackhi_epi8(right, zero))
                  : zero;
  return sums;
}

template <int32_t kWidth, bool kAverage>
TOVRIK_TARGET_SSE2 void PredictXySse2(uint8_t* dst, int32_t dst_stride, const uint8_t* src,
                                      int32_t src_stride, int32_t height) {
  const __m128i two = _mm_set1_epi16(2);
  PairSums above = SumPairs<kWidth>(src);
  for (int32_t line = 0; line < height; ++line) {
    src += src_stride;
    const PairSums below = SumPairs<kWidth>(src);
    const __m128i low = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(above.low, below.low), two), 2);
    const __m128i high =
        _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(above.high, below.high), two), 2);
    Emit<kWidth, kAverage>(dst, _mm_packus_epi16(low, high));
    above = below;
    dst += dst_stride;
  }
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
}

#endif
