#include "platform/cpu.h"

#include <cstdlib>

#if TOVRIK_ARCH_X86 && (defined(__GNUC__) || defined(__clang__))
#include <cpuid.h>
#endif

namespace {

bool detected = false;
uint32_t detected_flags = 0;
bool mask_read = false;
uint32_t cpu_mask = ~0u;

#if TOVRIK_ARCH_X86 && (defined(__GNUC__) || defined(__clang__))

// The OS's saved-state mask (XCR0); read with the raw opcode so that no
// function needs the xsave target.
uint64_t ReadXcr0() {
  uint32_t low = 0, high = 0;
  __asm__ volatile(".byte 0x0f, 0x01, 0xd0" : "=a"(low), "=d"(high) : "c"(0));
  return (static_cast<uint64_t>(high) << 32) | low;
}

uint32_t Detect() {
  unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return 0;
  uint32_t flags = 0;
  if (!(edx & (1u << 26))) return 0;
  flags |= kCpuSse2;
  if (!(ecx & (1u << 9))) return flags;
  flags |= kCpuSsse3;
  if (!(ecx & (1u << 19))) return flags;
  flags |= kCpuSse41;
  // AVX2 needs AVX, OSXSAVE and the OS saving both the SSE and AVX state.
  const bool avx = (ecx & (1u << 28)) != 0;
  const bool osxsave = (ecx & (1u << 27)) != 0;
  if (!avx || !osxsave || (ReadXcr0() & 0x6) != 0x6) return flags;
  unsigned int max_leaf = __get_cpuid_max(0, nullptr);
  if (max_leaf < 7) return flags;
  __cpuid_count(7, 0, eax, ebx, ecx, edx);
  if (ebx & (1u << 5)) flags |= kCpuAvx2;
  return flags;
}

#else

uint32_t Detect() { return 0; }

#endif

void ReadMask() {
  if (!mask_read) {
    if (const char* text = std::getenv("TOVRIK_CPU_MASK")) {
      char* end = nullptr;
      unsigned long value = std::strtoul(text, &end, 0);
      // Anything unreadable allows everything, as if the variable were unset.
      if (end != text && *end == '\0') cpu_mask = static_cast<uint32_t>(value);
    }
    mask_read = true;
  }
}

}  // namespace

uint32_t CpuDetectedFlags() {
  if (!detected) {
    detected_flags = Detect();
    detected = true;
  }
  return detected_flags;
}

uint32_t CpuFlags() {
  ReadMask();
  return CpuDetectedFlags() & cpu_mask;
}

uint32_t SetCpuMask(uint32_t mask) {
  ReadMask();
  const uint32_t previous = cpu_mask;
  cpu_mask = mask;
  return previous;
}
