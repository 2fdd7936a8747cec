// The scaler's inner loops as a table of kernels: a portable reference and
// SIMD versions picked by CPU feature, each giving the reference's bytes
// (the kernel harness, tests/checkasm, holds them to it).
#pragma once

#include <cstddef>
#include <cstdint>

// sums[i] = weights[0] * rows[0][i] + weights[1] * rows[1][i] + ..., added
// in that order, for i below `count`. At least one row.
using SumRowsFn = void (*)(const float* const* rows, const float* weights, int taps, size_t count,
                           float* sums);

// `width` pixels of one output row. Pixel x is the sum, over its `taps`
// taps in order, of weight[x * taps + t] times the three floats of `sums`
// at pixel input[x * taps + t], clamped to 0..1, times 65535, rounded, and
// looked up in `to_srgb` (65,536 entries); red, green, blue into `out`.
// A pixel's taps may end in weights of 0 (on any input), which change
// nothing. `sums` holds one float past its last pixel, which may be read.
using FilterAcrossFn = void (*)(const float* sums, const int32_t* input, const float* weight,
                                int taps, int width, const uint8_t* to_srgb, uint8_t* out);

struct ResampleDsp {
  SumRowsFn sum_rows;
  FilterAcrossFn filter_across;
};

// The references, then the versions `cpu_flags` (platform/cpu.h) allows.
void ResampleDspInit(ResampleDsp* dsp, uint32_t cpu_flags);

// The table as this process's CPU allows, made once.
const ResampleDsp& ResampleKernels();

void ResampleDspInitSse2(ResampleDsp* dsp);
void ResampleDspInitAvx2(ResampleDsp* dsp);
