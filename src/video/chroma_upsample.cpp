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

// Interpolates `lines` chroma lines, `step` lines apart in both planes, into
// 2 x lines output lines.
void UpsampleColumnLines(const uint8_t* source, uint8_t* destination, int32_t width,
                         int32_t lines, int32_t step, const VerticalTaps& taps) {
  for (int32_t j = 0; j < lines; ++j) {
    const uint8_t* at = source + static_cast<intptr_t>(j) * step * width;
    const uint8_t* above = j > 0 ? at - static_cast<intptr_t>(step) * width : at;
    const uint8_t* below = j + 1 < lines ? at + static_cast<intptr_t>(step) * width : at;
    uint8_t* even = destination + static_cast<intptr_t>(2 * j) * step * width;
    uint8_t* odd = even + static_cast<intptr_t>(step) * width;
    ChromaUpsample.vertical(above, at, below, even, odd, width, taps);
  }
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

void UpsampleChromaVertical(const uint8_t* source, uint8_t* destination, bool per_field) {
  int32_t width = coded_width / 2;
  int32_t lines = coded_height / 2;
  if (width <= 0) return;
  if (!per_field) {
    UpsampleColumnLines(source, destination, width, lines, 1, kFrameTaps);
    return;
  }
  // Field lines alternate in both planes: the top field on the even lines.
  UpsampleColumnLines(source, destination, width, lines / 2, 2, kTopFieldTaps);
  UpsampleColumnLines(source + width, destination + width, width, lines / 2, 2,
                      kBottomFieldTaps);
}

void UpsampleChromaHorizontal(const uint8_t* source, uint8_t* destination, bool mpeg2_siting) {
  int32_t width = coded_width / 2;
  if (width <= 0) return;
  UpsampleLineFn line = mpeg2_siting ? ChromaUpsample.horizontal_mpeg2
                                     : ChromaUpsample.horizontal_mpeg1;
  for (int32_t y = 0; y < coded_height; ++y)
    line(source + static_cast<intptr_t>(y) * width,
         destination + static_cast<intptr_t>(y) * coded_width, width);
}
