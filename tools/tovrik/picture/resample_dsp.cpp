#include "resample_dsp.h"

#include <cstring>

#include "platform/cpu.h"

namespace {

// Four floats in the compiler's vector registers (SSE2, NEON, ...): a
// pixel's three channels and the next pixel's first, summed and never used.
using Floats4 = float __attribute__((vector_size(16)));
using Ints4 = int32_t __attribute__((vector_size(16)));

Floats4 LoadFloats4(const float* at) {
  Floats4 value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

void SumRows(const float* const* rows, const float* weights, int taps, size_t count, float* sums) {
  // A row at a time, which compilers vectorise: the same sums, in the same order.
  for (size_t i = 0; i < count; ++i) sums[i] = weights[0] * rows[0][i];
  for (int t = 1; t < taps; ++t) {
    const float* row = rows[t];
    const float weight = weights[t];
    for (size_t i = 0; i < count; ++i) sums[i] += weight * row[i];
  }
}

void FilterAcross(const float* sums, const int32_t* input, const float* weight, int taps, int width,
                  const uint8_t* to_srgb, uint8_t* out) {
  for (int x = 0; x < width; ++x, out += 3) {
    Floats4 sum = {0, 0, 0, 0};
    for (int t = 0; t < taps; ++t, ++input, ++weight) {
      sum += *weight * LoadFloats4(sums + static_cast<size_t>(*input) * 3);
    }
    const Floats4 clamped = sum < 0.0f ? 0.0f : (sum > 1.0f ? 1.0f : sum);
    const Ints4 entries = __builtin_convertvector(clamped * 65535.0f + 0.5f, Ints4);
    for (int c = 0; c < 3; ++c) out[c] = to_srgb[entries[c]];
  }
}

}  // namespace

void ResampleDspInit(ResampleDsp* dsp, uint32_t cpu_flags) {
  dsp->sum_rows = SumRows;
  dsp->filter_across = FilterAcross;
#if TOVRIK_ARCH_X86
  if (cpu_flags & kCpuSse2) ResampleDspInitSse2(dsp);
  if (cpu_flags & kCpuAvx2) ResampleDspInitAvx2(dsp);
#else
  (void)cpu_flags;
#endif
}

const ResampleDsp& ResampleKernels() {
  static const ResampleDsp dsp = [] {
    ResampleDsp made;
    ResampleDspInit(&made, CpuFlags());
    return made;
  }();
  return dsp;
}
