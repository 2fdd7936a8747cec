#include "video/chroma_upsample.h"

#include "platform/cpu.h"
#include "video/clip_tables.h"
#include "video/frame_store.h"
#include "x86/x86_dsp.h"

namespace {

void UpsampleLinePairReference(const uint8_t* above, const uint8_t* at, const uint8_t* below,
                               uint8_t* even, uint8_t* odd, int32_t width,
                               const VerticalTaps& taps) {
  const uint8_t* clip = SampleClipTable;
  for (int32_t x = 0; x < width; ++x) {
    even[x] = clip[(taps.even_above * above[x] + taps.even_at * at[x] + 4) >> 3];
    odd[x] = clip[(taps.odd_at * at[x] + taps.odd_below * below[x] + 4) >> 3];
  }
}

void UpsampleLineMpeg2Reference(const uint8_t* in, uint8_t* out, int32_t width) {
  const uint8_t* clip = SampleClipTable;
  for (int32_t i = 0; i < width; ++i) {
    int32_t at = in[i];
    int32_t right = in[i + 1 < width ? i + 1 : i];
    out[2 * i] = static_cast<uint8_t>(at);
    out[2 * i + 1] = clip[(at + right + 1) >> 1];
  }
}

void UpsampleLineMpeg1Reference(const uint8_t* in, uint8_t* out, int32_t width) {
  const uint8_t* clip = SampleClipTable;
  for (int32_t i = 0; i < width; ++i) {
    int32_t left = in[i > 0 ? i - 1 : 0];
    int32_t at = in[i];
    int32_t right = in[i + 1 < width ? i + 1 : i];
    out[2 * i] = clip[(left + 3 * at + 2) >> 2];
    out[2 * i + 1] = clip[(3 * at + right + 2) >> 2];
  }
}

// Chroma line j of `lines` lines, `step` lines apart in the plane, into its
// even and odd output lines; an edge line is its own missing neighbour.
void UpsampleColumnLine(const uint8_t* source, int32_t width, int32_t j, int32_t lines,
                        int32_t step, const VerticalTaps& taps, uint8_t* even, uint8_t* odd) {
  const uint8_t* at = source + static_cast<intptr_t>(j) * step * width;
  const uint8_t* above = j > 0 ? at - static_cast<intptr_t>(step) * width : at;
  const uint8_t* below = j + 1 < lines ? at + static_cast<intptr_t>(step) * width : at;
  ChromaUpsample.vertical(above, at, below, even, odd, width, taps);
}

}  // namespace

ChromaUpsampleDsp ChromaUpsample = {UpsampleLinePairReference, UpsampleLineMpeg2Reference,
                                    UpsampleLineMpeg1Reference};

void ChromaUpsampleDspInit(ChromaUpsampleDsp* dsp, uint32_t cpu_flags) {
  dsp->vertical = UpsampleLinePairReference;
  dsp->horizontal_mpeg2 = UpsampleLineMpeg2Reference;
  dsp->horizontal_mpeg1 = UpsampleLineMpeg1Reference;
#if TOVRIK_ARCH_X86
  if (cpu_flags & kCpuSse2) ChromaUpsampleDspInitSse2(dsp);
#endif
  (void)cpu_flags;
}

void UpsampleChromaBand(const uint8_t* source, int32_t band, bool per_field, uint8_t* destination) {
  int32_t width = coded_width / 2;
  int32_t lines = coded_height / 2;
  if (width <= 0) return;
  if (!per_field) {
    UpsampleColumnLine(source, width, band, lines, 1, kFrameTaps, destination, destination + width);
    return;
  }
  // Field lines alternate in both planes, the top field's on the even lines:
  // the band's output lines are top, bottom, top, bottom.
  UpsampleColumnLine(source, width, band, lines / 2, 2, kTopFieldTaps, destination,
                     destination + 2 * width);
  UpsampleColumnLine(source + width, width, band, lines / 2, 2, kBottomFieldTaps,
                     destination + width, destination + 3 * width);
}

void UpsampleChromaLine(const uint8_t* source, uint8_t* destination, bool mpeg2_siting) {
  int32_t width = coded_width / 2;
  if (width <= 0) return;
  if (mpeg2_siting)
    ChromaUpsample.horizontal_mpeg2(source, destination, width);
  else
    ChromaUpsample.horizontal_mpeg1(source, destination, width);
}
