#include "stream/start_code_search.h"

#include "platform/cpu.h"
#include "x86/x86_dsp.h"

namespace {

int32_t FindReference(const uint8_t* buffer, int32_t from, int32_t to) {
  for (int32_t q = from; q < to; ++q) {
    if (buffer[q] == 1 && buffer[q - 1] == 0 && buffer[q - 2] == 0) return q;
  }
  return to;
}

}  // namespace

// The reference until the first DspInit, so that a pass that reads headers
// before any decoding finds a working table.
StartCodeDsp StartCode = {FindReference};

void StartCodeDspInit(StartCodeDsp* dsp, uint32_t cpu_flags) {
  dsp->find = FindReference;
#if TOVRIK_ARCH_X86
  if (cpu_flags & kCpuSse2) StartCodeDspInitSse2(dsp);
#endif
  (void)cpu_flags;
}
