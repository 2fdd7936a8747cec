// Frame stores and the sequence geometry they were set up with. The decode
// run owns the stores; the core writes into decode_target and predicts from
// the two anchors, and never looks beyond the geometry below.
#pragma once

#include <cstddef>
#include <cstdint>

#include "video/syntax.h"

// Which fields of a store hold a picture of this run, decoded or concealed.
constexpr int32_t kTopFieldHeld = 1;
constexpr int32_t kBottomFieldHeld = 2;
constexpr int32_t kWholeFrameHeld = kTopFieldHeld | kBottomFieldHeld;

// The bit of field `parity` (0 top, 1 bottom).
constexpr int32_t FieldHeld(int32_t parity) {
  return parity == 0 ? kTopFieldHeld : kBottomFieldHeld;
}

struct FrameStore {
  uint8_t* planes[3];  // Y, Cb, Cr; rows top to bottom, stride = plane width
  // The fields whose samples this run wrote; 0 for a store that holds
  // nothing yet, whatever its bytes are. Predictions from a field not held
  // are concealed.
  int32_t fields_held;
  // Some macroblock of the frame there came from the data, not from concealment.
  int32_t decoded;
  // How many of the frame's macroblocks came from the data, each predicted
  // one weighed by the share of its reference that did: a frame predicted
  // whole from a reference that is mostly concealment is mostly invention.
  int32_t real_macroblocks;
};

// The layout of a sequence's frames: whole macroblocks of luma, and each
// chroma plane's share of them.
struct SequenceGeometry {
  int32_t mb_columns;
  int32_t mb_rows;
  int32_t coded_width;
  int32_t coded_height;
  int32_t chroma_width;
  int32_t chroma_height;
  int32_t blocks_per_macroblock;
};

// The geometry of a sequence of width x height samples in chroma format
// `format`; progressive is its progressive_sequence (1 for MPEG-1). All zero
// when no stores can be made for it: a reserved format or no picture area.
SequenceGeometry GeometryOf(int32_t width, int32_t height, int32_t format, int32_t progressive);

// Makes `geometry` the one below, which the stores are made for.
void SetGeometry(const SequenceGeometry& geometry);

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
  if (chroma_width == coded_width) return kChroma444;
  return chroma_height == coded_height ? kChroma422 : kChroma420;
}

extern FrameStore latest_anchor;    // newest I-, P- or D-picture
extern FrameStore previous_anchor;  // the one before it
extern FrameStore bpicture_store;   // the B-picture being decoded
// Where the picture being decoded goes; one line down for a bottom field,
// in which case the core writes every other line.
extern FrameStore decode_target;
extern int32_t in_second_field;

// What became of one macroblock of the picture being decoded. A type of its
// own rather than a character type, so that the core's stores into the map
// cannot alias (and make the compiler reload) the bit reader's state.
// kMoved is a macroblock of a P-picture predicted from the data, whose
// motion the lost ones next to it are guessed from.
enum class MacroblockState : uint8_t { kMissing = 0, kWritten = 1, kMoved = 2 };

// The forward vector of a kMoved macroblock, in luma half samples of the
// picture's own lines (field lines in a field picture).
struct MacroblockMotion {
  int16_t x;
  int16_t y;
};

// One state per macroblock of the picture being decoded, its rows in order,
// mb_columns to a row; the missing ones are concealed when the picture ends.
// Made with the stores; null for stores set up by hand, which conceal nothing.
extern MacroblockState* macroblock_map;
// The motion of each macroblock of the map, in the same block after it;
// valid where the map says kMoved.
extern MacroblockMotion* macroblock_motion;

// The bytes of a map block for `macroblocks` macroblocks, and the motion
// array inside one.
size_t MacroblockMapBytes(size_t macroblocks);
MacroblockMotion* MotionOfMap(MacroblockState* map, size_t macroblocks);
