// The search behind every start-code skip: slices passed over, pictures a
// run does not decode, the walk of the picture headers. A portable reference
// and SIMD versions in one table that DspInit fills for the CPU; the C
// library's memchr is not used for it, as the one a 32-bit Windows build
// imports tests a byte at a time.
#pragma once

#include <cstdint>

// The first q in [from, to) where buffer[q - 2], buffer[q - 1], buffer[q] are
// 00 00 01, or to when there is none. from is at least 2; the bytes from
// buffer[from - 2] up to buffer[to - 1] are read, no others.
using StartCodeFindFn = int32_t (*)(const uint8_t* buffer, int32_t from, int32_t to);

struct StartCodeDsp {
  StartCodeFindFn find;
};

extern StartCodeDsp StartCode;

void StartCodeDspInit(StartCodeDsp* dsp, uint32_t cpu_flags);
