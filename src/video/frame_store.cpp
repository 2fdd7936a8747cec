/*
 * Works out the plane sizes of a sequence in whole macroblocks and holds the sizes in force, with
 * the store records, as globals. GeometryOf only computes; the globals that StoreLayout and
 * StoredChromaFormat read change when SetGeometry copies a result in. MacroblockMapBytes and
 * MotionOfMap share one offset, so the size and the motion pointer agree when given the same
 * count.
 */
#include "video/frame_store.h"

int32_t mb_columns = 0;
int32_t mb_rows = 0;
int32_t coded_width = 0;
int32_t coded_height = 0;
int32_t chroma_width = 0;
int32_t chroma_height = 0;
int32_t blocks_per_macroblock = 0;

FrameStore latest_anchor = {};
FrameStore previous_anchor = {};
FrameStore bpicture_store = {};
FrameStore decode_target = {};
int32_t in_second_field = 0;
MacroblockState* macroblock_map = nullptr;
MacroblockMotion* macroblock_motion = nullptr;

namespace {

// Rounds the one-byte states up to the motion array's alignment: with two-byte alignment, 45
// states put the motion at byte 46.
size_t MotionOffset(size_t macroblocks) {
  constexpr size_t kAlign = alignof(MacroblockMotion);
  return (macroblocks + kAlign - 1) / kAlign * kAlign;
}

}  // namespace

size_t MacroblockMapBytes(size_t macroblocks) {
  return MotionOffset(macroblocks) + macroblocks * sizeof(MacroblockMotion);
}

// `map` must be the start of the block, and `macroblocks` the count it was sized with.
MacroblockMotion* MotionOfMap(MacroblockState* map, size_t macroblocks) {
  if (!map) return nullptr;
  return reinterpret_cast<MacroblockMotion*>(reinterpret_cast<uint8_t*>(map) +
                                             MotionOffset(macroblocks));
}

SequenceGeometry GeometryOf(int32_t width, int32_t height, int32_t format, int32_t progressive) {
  SequenceGeometry geometry = {};
  // Checked first because `format` indexes kBlocksPerMacroblock below.
  if (format < kChroma420 || format > kChroma444) return geometry;
  if (width <= 0 || height <= 0) return geometry;
  // Both round up: height 720 gives 45 rows when progressive, but 2 * (751 / 32) = 46 when
  // interlaced, keeping the count even.
  geometry.mb_columns = (width + 15) / 16;
  // An interlaced frame is coded as two fields of whole macroblocks each.
  geometry.mb_rows = progressive == 0 ? 2 * ((height + 31) / 32) : (height + 15) / 16;
  geometry.coded_width = 16 * geometry.mb_columns;
  geometry.coded_height = 16 * geometry.mb_rows;
  geometry.chroma_width = format == kChroma444 ? geometry.coded_width : geometry.coded_width / 2;
  geometry.chroma_height = format == kChroma420 ? geometry.coded_height / 2 : geometry.coded_height;
  geometry.blocks_per_macroblock = kBlocksPerMacroblock[format];
  return geometry;
}

// An all-zero geometry makes StoredChromaFormat answer kChroma444, since both widths are then
// equal.
void SetGeometry(const SequenceGeometry& geometry) {
  mb_columns = geometry.mb_columns;
  mb_rows = geometry.mb_rows;
  coded_width = geometry.coded_width;
  coded_height = geometry.coded_height;
  chroma_width = geometry.chroma_width;
  chroma_height = geometry.chroma_height;
  blocks_per_macroblock = geometry.blocks_per_macroblock;
}
