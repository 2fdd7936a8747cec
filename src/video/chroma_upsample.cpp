#include "video/chroma_upsample.h"

ChromaLinePair ChromaLinesOfRow(int32_t row, int32_t chroma_lines, bool per_field) {
  // Output lines come in bands per chroma line: even, odd; or per field
  // top even, bottom even, top odd, bottom odd.
  const int32_t band_lines = per_field ? 4 : 2;
  const int32_t j = row / band_lines;
  const int32_t in_band = row % band_lines;
  const int32_t field = per_field ? in_band & 1 : 0;
  const bool odd = (per_field ? in_band >> 1 : in_band) != 0;
  const int32_t step = per_field ? 2 : 1;
  const int32_t lines = per_field ? chroma_lines / 2 : chroma_lines;
  const VerticalTaps& taps = !per_field ? kFrameTaps : field ? kBottomFieldTaps : kTopFieldTaps;
  const int32_t above = j > 0 ? j - 1 : j;
  const int32_t below = j + 1 < lines ? j + 1 : j;
  if (!odd) return {above * step + field, j * step + field, taps.even_above, taps.even_at};
  return {j * step + field, below * step + field, taps.odd_at, taps.odd_below};
}
