// What the x86 kernels share: the target attributes that let one function
// use an instruction set the rest of the build does not assume (a 32-bit
// build has no SSE2 baseline), and small lane helpers. A kernel here is only
// ever called through a table whose init checked the CPU flags for it.
#pragma once

#include "platform/cpu.h"

#if TOVRIK_ARCH_X86

#include <emmintrin.h>
#include <immintrin.h>

#include <cstdint>

#define TOVRIK_TARGET_SSE2 __attribute__((target("sse2")))
#define TOVRIK_TARGET_SSSE3 __attribute__((target("ssse3")))
#define TOVRIK_TARGET_SSE41 __attribute__((target("sse4.1")))
#define TOVRIK_TARGET_AVX2 __attribute__((target("avx2")))

// pmaddwd multiplies the low halves of each 32-bit lane by first and the
// high halves by second, and adds the two.
TOVRIK_TARGET_SSE2 inline __m128i Pair(int32_t first, int32_t second) {
  const uint32_t bits =
      (static_cast<uint32_t>(second) << 16) | (static_cast<uint32_t>(first) & 0xFFFFu);
  return _mm_set1_epi32(static_cast<int32_t>(bits));
}

// Eight bytes at any address into or out of the upper half of a register
// (movhps; the _pd forms store through a double and want its alignment).
TOVRIK_TARGET_SSE2 inline __m128i LoadUpper8(__m128i lower, const uint8_t* p) {
  return _mm_castps_si128(_mm_loadh_pi(_mm_castsi128_ps(lower), reinterpret_cast<const __m64*>(p)));
}

TOVRIK_TARGET_SSE2 inline void StoreUpper8(uint8_t* p, __m128i v) {
  _mm_storeh_pi(reinterpret_cast<__m64*>(p), _mm_castsi128_ps(v));
}

TOVRIK_TARGET_AVX2 inline __m256i Pair256(int32_t first, int32_t second) {
  const uint32_t bits =
      (static_cast<uint32_t>(second) << 16) | (static_cast<uint32_t>(first) & 0xFFFFu);
  return _mm256_set1_epi32(static_cast<int32_t>(bits));
}

#endif
