// Concealment of what the data does not give: macroblocks no slice reached or
// a slice left half done, pictures the core refuses, fields that never came.
// Each is filled from what this run wrote, so that no frame shows bytes the
// allocator left behind.
#pragma once

#include <cstdint>

#include "video/frame_store.h"

// One picture's lines in its store, in the picture's own geometry: a field
// starts on its own first line and its lines are two frame lines apart.
struct PictureLayout {
  uint8_t* planes[3];
  int32_t strides[3];
  int32_t mb_columns;
  int32_t mb_rows;
  int32_t chroma_shift_x;
  int32_t chroma_shift_y;
};

// The frame of `store` (field kWholeFrame) or one of its fields (0 top,
// 1 bottom) by the geometry of the stores. A field has whole macroblock
// rows only when mb_rows is even, as in every interlaced sequence.
PictureLayout StoreLayout(const FrameStore& store, int32_t field);

// Writes every macroblock of `layout` that is missing in `states` (mb_columns
// to a row), or every macroblock when states is null.
//
// With a `source` (planes laid out as the picture's: a reference's
// co-located field or frame, or the other field of the same frame), from
// there: moved by the motion guessed from the kMoved neighbours above, below,
// left and right in `motion` when that is given (their median, as the motion
// of a picture varies smoothly), else from the same place.
//
// Without one, from the picture itself: down each column of macroblocks, a
// run of missing ones blends the line above it into the line below it,
// repeats the one of the two there is, or is mid-grey (Y = Cb = Cr = 128)
// when there is neither.
void ConcealMacroblocks(const PictureLayout& layout, const uint8_t* const* source,
                        const MacroblockState* states, const MacroblockMotion* motion = nullptr);
