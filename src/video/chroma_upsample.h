// Where the chroma of each output line of a 4:2:0 frame comes from: the two
// chroma lines it lies between and their weights. The frame conversion
// interpolates from them as it converts (frame_conversion.h), so no line of
// full-resolution chroma is ever stored.
#pragma once

#include <cstdint>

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

// Two lines of a chroma plane and their weights in eighths (summing to 8).
struct ChromaLinePair {
  int32_t first_line, second_line;
  int32_t first_weight, second_weight;
};

// The chroma lines of output line `row` of a frame whose 4:2:0 planes hold
// `chroma_lines` lines. With `per_field` each field's lines are interpolated
// among themselves (the top field's on the even lines), as the field's own
// chroma siting wants. The first and last chroma line (of each field) stand
// in for their missing neighbours.
ChromaLinePair ChromaLinesOfRow(int32_t row, int32_t chroma_lines, bool per_field);
