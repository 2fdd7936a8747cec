// Motion-compensated prediction: the block kernels (a portable reference and
// SIMD versions of the same rounding, in one table) and the forming of one
// region of a macroblock's prediction from one reference, for every
// component.
#pragma once

#include <cstdint>

#include "platform/cpu.h"

// Copies (put) or averages into dst (avg) a width x height prediction read
// at src; each has its own distance between lines. The half-sample variants
// read one more column (x), one more line (y) or both (xy), with the
// standards' rounding: (a + b + 1) >> 1 and (a + b + c + d + 2) >> 2; avg
// then forms (dst + prediction + 1) >> 1.
using McBlockFn = void(TOVRIK_KERNEL_CALL*)(uint8_t* dst, int32_t dst_stride, const uint8_t* src,
                                            int32_t src_stride, int32_t height);

// The 8-wide kernels on both chroma planes of a region at once: the same
// place in each, the same distances between lines, so that one call and one
// loop, and one register for a line of each, serve both.
using McChromaFn = void(TOVRIK_KERNEL_CALL*)(uint8_t* dst_cb, uint8_t* dst_cr, int32_t dst_stride,
                                             const uint8_t* src_cb, const uint8_t* src_cr,
                                             int32_t src_stride, int32_t height);

struct McDsp {
  // [0] 16 samples wide, [1] 8 wide; [half_x + 2 * half_y].
  McBlockFn put[2][4];
  McBlockFn avg[2][4];
  // 8 wide, Cb and Cr: [half_x + 2 * half_y].
  McChromaFn chroma_put[4];
  McChromaFn chroma_avg[4];
};

// Fills dsp with the reference, then with every version that cpu_flags
// (platform/cpu.h) allow. 0 gives the reference alone.
void McDspInit(McDsp* dsp, uint32_t cpu_flags);

// Process-wide kernels: the reference until DspInit picks the versions for
// this CPU.
extern McDsp Mc;

// Where one picture's prediction is formed: the decode target, laid out as a
// FrameStore (for a field picture, its first line is the field's first line),
// with the geometry of the stores.
struct MotionPlanes {
  uint8_t* target[3];
  int32_t width[3];        // also the distance between frame lines
  int32_t height[3];       // in frame lines
  int32_t chroma_shift_x;  // 1 for 4:2:0 and 4:2:2
  int32_t chroma_shift_y;  // 1 for 4:2:0
};

// Field of a frame store addressed by a prediction: the whole frame, or the
// lines of one field (0 top, 1 bottom) as a picture of their own.
constexpr int32_t kWholeFrame = -1;

// What predictions from one field or frame of a reference into one field or
// frame of the target read and write: each plane from the first line of its
// field or frame, the distance between those lines, and their size. A
// picture makes the few it needs once, so that each prediction starts from
// ready pointers. A store without planes makes a record of no size, which
// every region lies outside.
struct PredictionPlanes {
  const uint8_t* reference[3];
  uint8_t* target[3];
  int32_t luma_stride;
  int32_t luma_width;
  int32_t luma_lines;
  int32_t chroma_stride;
  int32_t chroma_width;
  int32_t chroma_lines;
  int32_t chroma_shift_x;
  int32_t chroma_shift_y;
};

// The planes of predictions from field or frame `reference_field` of
// `reference` (Y, Cb, Cr planes laid out as a FrameStore) into the target's
// `target_field`: both kWholeFrame or neither. A field picture's target is
// its own field: target_field 0.
PredictionPlanes PlanesForPrediction(const MotionPlanes& planes, const uint8_t* const* reference,
                                     int32_t reference_field, int32_t target_field);

// Chroma vectors are the luma ones scaled to the chroma grid, divided with
// truncation toward zero.
constexpr int32_t ChromaVector(int32_t vector, int32_t shift) {
  return shift ? vector / 2 : vector;
}

// PredictRegion where some block or its source area reaches outside a plane.
void PredictNearEdge(const PredictionPlanes& planes, bool average, int32_t x, int32_t y,
                     int32_t height, const int32_t* vector);

// Forms the prediction of the luma region 16 x height at (x, y) of the
// target's field or frame, and of the co-sited chroma regions, with
// `vector` (horizontal, vertical) in luma half samples; y and height count
// lines of that field or frame. The chroma planes are sampled every
// 1 << kShiftX luma columns and 1 << kShiftY luma lines. average blends the
// prediction into what is there. Where a vector reads outside the
// reference, the plane's edge samples repeat beyond it; a region outside the
// target is left alone. Inline in its callers: besides the kernels, this
// set-up is what a prediction costs.
template <int32_t kShiftX, int32_t kShiftY>
inline void PredictRegion(const PredictionPlanes& planes, bool average, int32_t x, int32_t y,
                          int32_t height, const int32_t* vector) {
  const int32_t vector_x = vector[0];
  const int32_t vector_y = vector[1];
  const int32_t half_x = vector_x & 1;
  const int32_t half_y = vector_y & 1;
  const int32_t source_x = x + (vector_x >> 1);
  const int32_t source_y = y + (vector_y >> 1);
  // One test: the luma region and its source area inside their planes, each
  // distance to an edge not negative. Where the luma source is inside, so
  // are the chroma ones, whose vectors are the luma ones halved toward zero.
  const int32_t width = planes.luma_width;
  const int32_t lines = planes.luma_lines;
  const int32_t margins = x | (width - 16 - x) | y | (lines - height - y) | source_x |
                          (width - 16 - half_x - source_x) | source_y |
                          (lines - height - half_y - source_y);
  if (margins < 0) {
    PredictNearEdge(planes, average, x, y, height, vector);
    return;
  }
  const McBlockFn(*kernels)[4] = average ? Mc.avg : Mc.put;
  const int32_t chroma_vector_x = ChromaVector(vector_x, kShiftX);
  const int32_t chroma_vector_y = ChromaVector(vector_y, kShiftY);
  const int32_t chroma_half = (chroma_vector_x & 1) + 2 * (chroma_vector_y & 1);
  const intptr_t chroma_stride = planes.chroma_stride;
  const intptr_t chroma_target = (y >> kShiftY) * chroma_stride + (x >> kShiftX);
  const intptr_t chroma_source =
      chroma_target + (chroma_vector_y >> 1) * chroma_stride + (chroma_vector_x >> 1);
  const int32_t chroma_region_height = height >> kShiftY;
  const intptr_t stride = planes.luma_stride;
  kernels[0][half_x + 2 * half_y](planes.target[0] + y * stride + x, planes.luma_stride,
                                  planes.reference[0] + source_y * stride + source_x,
                                  planes.luma_stride, height);
  if (kShiftX) {
    (average ? Mc.chroma_avg : Mc.chroma_put)[chroma_half](
        planes.target[1] + chroma_target, planes.target[2] + chroma_target, planes.chroma_stride,
        planes.reference[1] + chroma_source, planes.reference[2] + chroma_source,
        planes.chroma_stride, chroma_region_height);
    return;
  }
  const McBlockFn chroma_kernel = kernels[0][chroma_half];
  chroma_kernel(planes.target[1] + chroma_target, planes.chroma_stride,
                planes.reference[1] + chroma_source, planes.chroma_stride, chroma_region_height);
  chroma_kernel(planes.target[2] + chroma_target, planes.chroma_stride,
                planes.reference[2] + chroma_source, planes.chroma_stride, chroma_region_height);
}
