#include "start_codes.h"

#include <algorithm>
#include <climits>

#include "platform/cpu.h"
#include "stream/start_code_search.h"

namespace {

// The host's own table, filled once for this CPU, so that the plug-in's
// process-wide one is left to the plug-in.
const StartCodeDsp& Search() {
  static const StartCodeDsp dsp = [] {
    StartCodeDsp filled{};
    StartCodeDspInit(&filled, CpuFlags());
    return filled;
  }();
  return dsp;
}

}  // namespace

size_t NextStartCode(const uint8_t* data, size_t size, size_t from) {
  if (size < 4) return size;
  // The kernel finds the 01 byte, in int32_t offsets: a stretch at a time,
  // each starting two bytes back for the zeros before it.
  const size_t ones_end = size - 1;  // the code byte after the 01 must be in the data too
  for (size_t one = from + 2; one < ones_end;) {
    const size_t base = one - 2;
    const size_t span = std::min<size_t>(ones_end - base, INT32_MAX);
    const int32_t found = Search().find(data + base, 2, static_cast<int32_t>(span));
    if (static_cast<size_t>(found) < span) return base + static_cast<size_t>(found) - 2;
    one = base + span;
  }
  return size;
}

size_t FindStartCode(const uint8_t* data, size_t size, size_t from, uint32_t code) {
  size_t i = NextStartCode(data, size, from);
  while (i < size && StartCodeAt(data, i) != code) i = NextStartCode(data, size, i + 3);
  return i;
}

size_t FindLastStartCode(const uint8_t* data, size_t size, uint32_t code) {
  size_t last = size;
  for (size_t i = FindStartCode(data, size, 0, code); i < size;
       i = FindStartCode(data, size, i + 4, code)) {
    last = i;
  }
  return last;
}
