/*
 * Hands one set of CPU flags to four independent table initialisers, so all kernels suit the same
 * CPU.
 */
#include "decode/dsp_init.h"

#include "decode/frame_conversion.h"
#include "stream/start_code_search.h"
#include "video/idct.h"
#include "video/motion.h"

void DspInit(uint32_t cpu_flags) {
  IdctDspInit(&Idct, cpu_flags);
  McDspInit(&Mc, cpu_flags);
  FrameConversionDspInit(&FrameConversion, cpu_flags);
  StartCodeDspInit(&StartCode, cpu_flags);
}
