// The CPU features the SIMD kernels can use, and the mask that can force
// any of them down to its portable reference. Every kernel table's init
// takes these flags; nothing else asks the CPU.
#pragma once

#include <cstdint>

#if defined(__i386__) || defined(__x86_64__) || defined(_M_IX86) || defined(_M_X64)
#define TOVRIK_ARCH_X86 1
#else
#define TOVRIK_ARCH_X86 0
#endif

// The calling convention of the decoding core's block kernels (the inverse
// DCT's and motion compensation's tables): a 32-bit build passes arguments
// on the stack, two instructions each at every one of millions of calls;
// there the first three go in registers. Every version of a kernel is
// declared with it, or the compiler refuses it a place in its table.
#if defined(__i386__) && defined(__GNUC__)
#define TOVRIK_KERNEL_CALL __attribute__((regparm(3)))
#else
#define TOVRIK_KERNEL_CALL
#endif

// Each level implies the ones before it on every CPU that has it, and the
// inits apply them in this order, so a later level overrides an earlier one.
constexpr uint32_t kCpuSse2 = 1u << 0;
constexpr uint32_t kCpuSsse3 = 1u << 1;
constexpr uint32_t kCpuSse41 = 1u << 2;
constexpr uint32_t kCpuAvx2 = 1u << 3;  // only with the OS saving the AVX state

struct CpuLevel {
  const char* name;
  uint32_t flag;
};
constexpr CpuLevel kCpuLevels[] = {
    {"sse2", kCpuSse2}, {"ssse3", kCpuSsse3}, {"sse4.1", kCpuSse41}, {"avx2", kCpuAvx2}};

// What the processor and the operating system support, asked once.
uint32_t CpuDetectedFlags();

// The detected flags less the mask: the environment variable
// TOVRIK_CPU_MASK (a number, 0x for hex; 0 means the portable references
// alone) as the process starts, or what SetCpuMask set last.
uint32_t CpuFlags();

// For tests: replaces the mask (~0u allows everything detected) and returns
// the one it replaced.
uint32_t SetCpuMask(uint32_t mask);
