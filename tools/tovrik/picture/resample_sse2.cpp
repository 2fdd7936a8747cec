// SSE2 scaler kernels: the rows summed four columns at a time in registers,
// each written once, and two pixels filtered across side by side, so that
// their chains of additions overlap.
#include "resample_dsp.h"
#include "x86/simd.h"

#if TOVRIK_ARCH_X86

namespace {

// Does the scaler's downward and across passes in 128-bit registers. The sums written by the first
// kernel are what the second reads, and it ends each pixel by clamping, rounding and a table
// lookup. Both add the taps in ascending order, as the reference does, because another order could
// round differently and change bytes.
TOVRIK_TARGET_SSE2 void SumRowsSse2(const float* const* rows, const float* weights, int taps,
                                    size_t count, float* sums) {
  size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    // The first row starts the sums in place of a zero, so `taps` must be at least 1.
    __m128 weight = _mm_set1_ps(weights[0]);
    __m128 low = _mm_mul_ps(weight, _mm_loadu_ps(rows[0] + i));
    __m128 high = _mm_mul_ps(weight, _mm_loadu_ps(rows[0] + i + 4));
    for (int t = 1; t < taps; ++t) {
      weight = _mm_set1_ps(weights[t]);
      low = _mm_add_ps(low, _mm_mul_ps(weight, _mm_loadu_ps(rows[t] + i)));
      high = _mm_add_ps(high, _mm_mul_ps(weight, _mm_loadu_ps(rows[t] + i + 4)));
    }
    _mm_storeu_ps(sums + i, low);
    _mm_storeu_ps(sums + i + 4, high);
  }
  // Up to 7 columns remain: a count of 30 takes three rounds of 8 and leaves 6.
  for (; i < count; ++i) {
    float sum = weights[0] * rows[0][i];
    for (int t = 1; t < taps; ++t) sum += weights[t] * rows[t][i];
    sums[i] = sum;
  }
}

// The three channels of a pixel's sum, clamped and rounded as the reference
// does, through the table.
TOVRIK_TARGET_SSE2 inline void StorePixel(__m128 sum, const uint8_t* to_srgb, uint8_t* out) {
  const __m128 clamped = _mm_max_ps(_mm_min_ps(sum, _mm_set1_ps(1.0f)), _mm_setzero_ps());
  const __m128i entries =
      _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(clamped, _mm_set1_ps(65535.0f)), _mm_set1_ps(0.5f)));
  alignas(16) int32_t entry[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(entry), entries);
  out[0] = to_srgb[entry[0]];
  out[1] = to_srgb[entry[1]];
  out[2] = to_srgb[entry[2]];
}

TOVRIK_TARGET_SSE2 void FilterAcrossSse2(const float* sums, const int32_t* input,
                                         const float* weight, int taps, int width,
                                         const uint8_t* to_srgb, uint8_t* out) {
  int x = 0;
  // Neighbouring pixels' taps lie back to back: with 6 taps, pixel x uses entries 0 to 5, x + 1
  // uses 6 to 11, and the round moves on by 12.
  for (; x + 2 <= width; x += 2, out += 6, input += 2 * taps, weight += 2 * taps) {
    __m128 first = _mm_setzero_ps(), second = _mm_setzero_ps();
    for (int t = 0; t < taps; ++t) {
      first = _mm_add_ps(first, _mm_mul_ps(_mm_set1_ps(weight[t]),
                                           _mm_loadu_ps(sums + 3 * static_cast<size_t>(input[t]))));
      second = _mm_add_ps(
          second, _mm_mul_ps(_mm_set1_ps(weight[taps + t]),
                             _mm_loadu_ps(sums + 3 * static_cast<size_t>(input[taps + t]))));
    }
    StorePixel(first, to_srgb, out);
    StorePixel(second, to_srgb, out + 3);
  }
  // One pixel at most is left, when the width is odd.
  if (x < width) {
    __m128 sum = _mm_setzero_ps();
    for (int t = 0; t < taps; ++t) {
      sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(weight[t]),
                                       _mm_loadu_ps(sums + 3 * static_cast<size_t>(input[t]))));
    }
    StorePixel(sum, to_srgb, out);
  }
}

}  // namespace

// Replaces both portable entries; ResampleDspInit calls it only when the CPU flags include SSE2.
void ResampleDspInitSse2(ResampleDsp* dsp) {
  dsp->sum_rows = SumRowsSse2;
  dsp->filter_across = FilterAcrossSse2;
}

#endif
