// The one place the kernel tables are filled for the CPU: the inverse DCT,
// motion compensation, the frame conversion (with its chroma interpolation)
// and the start-code search.
#pragma once

#include <cstdint>

// Fills every process-wide kernel table for cpu_flags (platform/cpu.h):
// the portable references first, then every version the flags allow. Until
// it runs the tables hold the references, which give the same bytes.
void DspInit(uint32_t cpu_flags);
