// Frame stores and the sequence geometry they were set up with. The decode
// run owns the stores; the core writes into decode_target and predicts from
// the two anchors, and never looks beyond the geometry below.
#pragma once

#include <cstdint>

struct FrameStore {
  uint8_t* planes[3];  // Y, Cb, Cr; rows top to bottom, stride = plane width
};

extern int32_t mb_columns;
extern int32_t mb_rows;
extern int32_t coded_width;
extern int32_t coded_height;
extern int32_t chroma_width;
extern int32_t chroma_height;
extern int32_t blocks_per_macroblock;

// The chroma format the stores were made for, told from their geometry: a
// later sequence extension may change chroma_format, never the stores.
inline int32_t StoredChromaFormat() {
  if (chroma_width == coded_width) return 3;
  return chroma_height == coded_height ? 2 : 1;
}

extern FrameStore latest_anchor;    // newest I-, P- or D-picture
extern FrameStore previous_anchor;  // the one before it
extern FrameStore bpicture_store;   // the B-picture being decoded
// Where the picture being decoded goes; one line down for a bottom field,
// in which case the core writes every other line.
extern FrameStore decode_target;
extern int32_t in_second_field;
