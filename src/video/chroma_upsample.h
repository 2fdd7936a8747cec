// The two chroma interpolators that bring 4:2:0 and 4:2:2 chroma to full
// resolution for the frame conversion, a few lines at a time, so that the
// conversion never holds a whole plane of them. Both clip through
// SampleClipTable and use the sequence geometry (coded_width, coded_height:
// whole macroblocks).
//
// Their line kernels come as a portable reference and SIMD versions of the
// same arithmetic, byte for byte, in one table that DspInit fills for the
// CPU. Every weighted sum here stays within 0..255, so the SIMD
// versions get the clipping of the table without reading it.
#pragma once

#include <cstdint>

// The frame's output lines that UpsampleChromaBand makes at once: the two
// of one chroma line, or with `per_field` the four of one chroma line of
// each field.
inline int32_t ChromaBandLines(bool per_field) { return per_field ? 4 : 2; }

// 4:2:0 to 4:2:2 for the output lines band x n to band x n + n - 1 (n =
// ChromaBandLines) of a frame: `source` is a (coded_width / 2) x
// (coded_height / 2) plane, `destination` takes n lines of coded_width / 2
// samples one after the other. Chroma sits between luma lines; with
// `per_field` each field's lines are interpolated among themselves, as the
// field's own chroma siting wants. The first and last chroma line (of each
// field) stand in for their missing neighbours.
void UpsampleChromaBand(const uint8_t* source, int32_t band, bool per_field, uint8_t* destination);

// 4:2:2 to 4:4:4 for one line: coded_width / 2 samples to coded_width.
// MPEG-2 chroma sits on the even luma samples, MPEG-1 chroma between two
// luma samples.
void UpsampleChromaLine(const uint8_t* source, uint8_t* destination, bool mpeg2_siting);

// Weights in eighths of the chroma line above (or at) and below an output
// line, for the even and the odd output line of each chroma line.
struct VerticalTaps {
  int32_t even_above, even_at;
  int32_t odd_at, odd_below;
};

// Progressive: chroma line j lies half a luma line below luma line 2j.
constexpr VerticalTaps kFrameTaps = {2, 6, 6, 2};
// Top field: a quarter field line below field line 2j; bottom field: three quarters.
constexpr VerticalTaps kTopFieldTaps = {1, 7, 5, 3};
constexpr VerticalTaps kBottomFieldTaps = {3, 5, 7, 1};

// One chroma line `at`, with its neighbours, into its two output lines, each
// `width` samples; any width of 1 or more.
using UpsampleLinePairFn = void (*)(const uint8_t* above, const uint8_t* at, const uint8_t* below,
                                    uint8_t* even, uint8_t* odd, int32_t width,
                                    const VerticalTaps& taps);
// One line of `width` samples (1 or more) into 2 x width samples.
using UpsampleLineFn = void (*)(const uint8_t* source, uint8_t* destination, int32_t width);

struct ChromaUpsampleDsp {
  UpsampleLinePairFn vertical;
  UpsampleLineFn horizontal_mpeg2;
  UpsampleLineFn horizontal_mpeg1;
};

// Fills dsp with the reference, then with every version that cpu_flags
// (platform/cpu.h) allow. 0 gives the reference alone.
void ChromaUpsampleDspInit(ChromaUpsampleDsp* dsp, uint32_t cpu_flags);

// Process-wide table the two interpolators above use: the reference until
// DspInit picks the versions for this CPU.
extern ChromaUpsampleDsp ChromaUpsample;
