// AVX2 scaler kernels: the rows summed sixteen columns at a time, and two
// pixels a register filtered across, four pixels at once. No fused
// multiply-add: the reference rounds the product before the sum.
#include "resample_dsp.h"
#include "x86/simd.h"

#if TOVRIK_ARCH_X86

namespace {

// Runs both passes of a downscale in 256-bit registers: input rows are weighted and summed into
// one row of floats, which is then filtered across and turned into sRGB bytes. Narrower loops
// finish the columns and pixels that don't fill a round. Taps are added in the portable kernels'
// order, since float sums depend on it and the bytes must match.
TOVRIK_TARGET_AVX2 void SumRowsAvx2(const float* const* rows, const float* weights, int taps,
                                    size_t count, float* sums) {
  size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    __m256 weight = _mm256_set1_ps(weights[0]);
    __m256 low = _mm256_mul_ps(weight, _mm256_loadu_ps(rows[0] + i));
    __m256 high = _mm256_mul_ps(weight, _mm256_loadu_ps(rows[0] + i + 8));
    for (int t = 1; t < taps; ++t) {
      weight = _mm256_set1_ps(weights[t]);
      low = _mm256_add_ps(low, _mm256_mul_ps(weight, _mm256_loadu_ps(rows[t] + i)));
      high = _mm256_add_ps(high, _mm256_mul_ps(weight, _mm256_loadu_ps(rows[t] + i + 8)));
    }
    _mm256_storeu_ps(sums + i, low);
    _mm256_storeu_ps(sums + i + 8, high);
  }
  for (; i < count; ++i) {
    float sum = weights[0] * rows[0][i];
    for (int t = 1; t < taps; ++t) sum += weights[t] * rows[t][i];
    sums[i] = sum;
  }
}

// Tap t of pixels x (low half) and x + 1 (high half) times its weights,
// added to `sum`.
TOVRIK_TARGET_AVX2 inline __m256 AddTapPair(__m256 sum, const float* sums, const int32_t* input,
                                            const float* weight, int taps, int t) {
  // Each load takes four floats, a pixel's three channels and one more, so at the last pixel it
  // reads the spare float after the sums.
  const __m256 pixels = _mm256_insertf128_ps(
      _mm256_castps128_ps256(_mm_loadu_ps(sums + 3 * static_cast<size_t>(input[t]))),
      _mm_loadu_ps(sums + 3 * static_cast<size_t>(input[taps + t])), 1);
  const __m256 weights = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_broadcast_ss(weight + t)),
                                              _mm_broadcast_ss(weight + taps + t), 1);
  return _mm256_add_ps(sum, _mm256_mul_ps(weights, pixels));
}

// Pixels x and x + 1 from their sums, clamped and rounded as the reference
// does, through the table.
TOVRIK_TARGET_AVX2 inline void StorePixelPair(__m256 sum, const uint8_t* to_srgb, uint8_t* out) {
  // Mitchell weights can be negative, so a sum may fall outside 0 to 1; unclamped, it would index
  // outside the table.
  const __m256 clamped =
      _mm256_max_ps(_mm256_min_ps(sum, _mm256_set1_ps(1.0f)), _mm256_setzero_ps());
  // Adding a half before truncating rounds to nearest: 0.5 gives 32767.5 and so entry 32768, while
  // 1 gives 65535.5, cut to 65535, the last entry.
  const __m256i entries = _mm256_cvttps_epi32(
      _mm256_add_ps(_mm256_mul_ps(clamped, _mm256_set1_ps(65535.0f)), _mm256_set1_ps(0.5f)));
  alignas(32) int32_t entry[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(entry), entries);
  out[0] = to_srgb[entry[0]];
  out[1] = to_srgb[entry[1]];
  out[2] = to_srgb[entry[2]];
  // Entries 3 and 7 are skipped: they come from the extra fourth float of each load.
  out[3] = to_srgb[entry[4]];
  out[4] = to_srgb[entry[5]];
  out[5] = to_srgb[entry[6]];
}

TOVRIK_TARGET_AVX2 void FilterAcrossAvx2(const float* sums, const int32_t* input,
                                         const float* weight, int taps, int width,
                                         const uint8_t* to_srgb, uint8_t* out) {
  int x = 0;
  const int pair = 2 * taps;
  for (; x + 4 <= width; x += 4, out += 12, input += 2 * pair, weight += 2 * pair) {
    __m256 first = _mm256_setzero_ps(), second = _mm256_setzero_ps();
    for (int t = 0; t < taps; ++t) {
      first = AddTapPair(first, sums, input, weight, taps, t);
      second = AddTapPair(second, sums, input + pair, weight + pair, taps, t);
    }
    StorePixelPair(first, to_srgb, out);
    StorePixelPair(second, to_srgb, out + 6);
  }
  for (; x < width; ++x, out += 3, input += taps, weight += taps) {
    __m128 sum = _mm_setzero_ps();
    for (int t = 0; t < taps; ++t) {
      sum = _mm_add_ps(sum, _mm_mul_ps(_mm_broadcast_ss(weight + t),
                                       _mm_loadu_ps(sums + 3 * static_cast<size_t>(input[t]))));
    }
    // The store writes two pixels, so it goes to a local buffer; straight into `out`, it would run
    // three bytes past the row at the last pixel.
    uint8_t two[6];
    StorePixelPair(_mm256_insertf128_ps(_mm256_setzero_ps(), sum, 0), to_srgb, two);
    out[0] = two[0];
    out[1] = two[1];
    out[2] = two[2];
  }
}

}  // namespace

// Overwrites both entries, so it has to run after the SSE2 version to take precedence. The caller
// checks the CPU flag first.
void ResampleDspInitAvx2(ResampleDsp* dsp) {
  dsp->sum_rows = SumRowsAvx2;
  dsp->filter_across = FilterAcrossAvx2;
}

#endif
