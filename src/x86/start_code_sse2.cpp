#include "stream/start_code_search.h"
#include "x86/simd.h"
#include "x86/x86_dsp.h"

#if TOVRIK_ARCH_X86

namespace {

// Sixteen candidates at a time: the 01 bytes, each with the two bytes
// before it tested from loads one and two bytes back.
TOVRIK_TARGET_SSE2 int32_t FindSse2(const uint8_t* buffer, int32_t from, int32_t to) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i one = _mm_set1_epi8(1);
  int32_t q = from;
  for (; q + 16 <= to; q += 16) {
    const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buffer + q));
    const __m128i last = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buffer + q - 1));
    const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buffer + q - 2));
    const __m128i hits =
        _mm_and_si128(_mm_cmpeq_epi8(here, one), _mm_cmpeq_epi8(_mm_or_si128(last, before), zero));
    const int mask = _mm_movemask_epi8(hits);
    if (mask != 0) return q + __builtin_ctz(static_cast<unsigned>(mask));
  }
  for (; q < to; ++q) {
    if (buffer[q] == 1 && buffer[q - 1] == 0 && buffer[q - 2] == 0) return q;
  }
  return to;
}

}  // namespace

void StartCodeDspInitSse2(StartCodeDsp* dsp) { dsp->find = FindSse2; }

#endif
