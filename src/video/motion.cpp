#include "video/motion.h"

#include <cstring>

#include "platform/cpu.h"
#include "x86/x86_dsp.h"

namespace {

template <int32_t kWidth, bool kHalfX, bool kHalfY, bool kAverage>
void PredictBlockReference(uint8_t* dst, int32_t dst_stride, const uint8_t* src, int32_t src_stride,
                           int32_t height) {
  if (!kHalfX && !kHalfY && !kAverage) {
    // Whole-sample copies are most of all predictions.
    for (int32_t line = 0; line < height; ++line) {
      std::memcpy(dst, src, kWidth);
      src += src_stride;
      dst += dst_stride;
    }
    return;
  }
  for (int32_t line = 0; line < height; ++line) {
    const uint8_t* below = src + src_stride;
    for (int32_t i = 0; i < kWidth; ++i) {
      int32_t value;
      if (kHalfX && kHalfY) {
        value = (src[i] + src[i + 1] + below[i] + below[i + 1] + 2) >> 2;
      } else if (kHalfX) {
        value = (src[i] + src[i + 1] + 1) >> 1;
      } else if (kHalfY) {
        value = (src[i] + below[i] + 1) >> 1;
      } else {
        value = src[i];
      }
      if (kAverage) value = (dst[i] + value + 1) >> 1;
      dst[i] = static_cast<uint8_t>(value);
    }
    src += src_stride;
    dst += dst_stride;
  }
}

template <int32_t kWidth, bool kAverage>
constexpr void FillWidth(McBlockFn (&row)[4]) {
  row[0] = PredictBlockReference<kWidth, false, false, kAverage>;
  row[1] = PredictBlockReference<kWidth, true, false, kAverage>;
  row[2] = PredictBlockReference<kWidth, false, true, kAverage>;
  row[3] = PredictBlockReference<kWidth, true, true, kAverage>;
}

constexpr McDsp MakeReference() {
  McDsp dsp{};
  FillWidth<16, false>(dsp.put[0]);
  FillWidth<8, false>(dsp.put[1]);
  FillWidth<16, true>(dsp.avg[0]);
  FillWidth<8, true>(dsp.avg[1]);
  return dsp;
}

int32_t Clamp(int32_t value, int32_t low, int32_t high) {
  return value < low ? low : value > high ? high : value;
}

// The largest source area a kernel reads: a 16 x 16 block and one more
// column and line for the half samples.
constexpr int32_t kEdgeBlockSize = 17;

// One component's block and where it lies.
struct BlockShape {
  int32_t stride;  // between the lines of the field or frame
  int32_t width;
  int32_t lines;  // of the field or frame
  int32_t x;
  int32_t y;
  int32_t block_width;
  int32_t block_height;
  int32_t vector_x;  // in half samples of the component
  int32_t vector_y;
};

// The geometry of component c (0 luma) of one prediction, sampled every
// 1 << shift_x luma columns and 1 << shift_y luma lines.
inline BlockShape ShapeOf(const MotionPlanes& planes, int32_t c, int32_t shift_x, int32_t shift_y,
                          bool whole_frame, int32_t x, int32_t y, int32_t height, int32_t vector_x,
                          int32_t vector_y) {
  const int32_t width = planes.width[c];
  BlockShape shape;
  shape.stride = whole_frame ? width : 2 * width;
  shape.width = width;
  shape.lines = whole_frame ? planes.height[c] : planes.height[c] / 2;
  shape.x = x >> shift_x;
  shape.y = y >> shift_y;
  shape.block_width = 16 >> shift_x;
  shape.block_height = height >> shift_y;
  // Chroma vectors are the luma ones scaled to the chroma grid, divided
  // with truncation toward zero.
  shape.vector_x = shift_x ? vector_x / 2 : vector_x;
  shape.vector_y = shift_y ? vector_y / 2 : vector_y;
  return shape;
}

// Everything but the common case, for component c of a prediction: a
// block outside the target is left alone; one whose source area reaches
// outside the plane reads the edge samples repeated beyond it (far-off
// vectors of corrupt data end up reading one edge sample).
[[gnu::noinline]] void PredictNearEdge(const MotionPlanes& planes,
                                       const uint8_t* const* reference_planes, bool average,
                                       int32_t reference_field, int32_t target_field, int32_t c,
                                       int32_t x, int32_t y, int32_t height, int32_t vector_x,
                                       int32_t vector_y) {
  const bool whole_frame = reference_field == kWholeFrame;
  const BlockShape shape =
      ShapeOf(planes, c, c == 0 ? 0 : planes.chroma_shift_x, c == 0 ? 0 : planes.chroma_shift_y,
              whole_frame, x, y, height, vector_x, vector_y);
  const uint8_t* reference =
      reference_planes[c] + (whole_frame ? 0 : reference_field) * shape.width;
  uint8_t* target = planes.target[c] + (whole_frame ? 0 : target_field) * shape.width;
  if (shape.x < 0 || shape.y < 0 || shape.x + shape.block_width > shape.width ||
      shape.y + shape.block_height > shape.lines) {
    return;
  }
  const int32_t half_x = shape.vector_x & 1;
  const int32_t half_y = shape.vector_y & 1;
  const int32_t source_x = shape.x + (shape.vector_x >> 1);
  const int32_t source_y = shape.y + (shape.vector_y >> 1);
  const int32_t read_width = shape.block_width + half_x;
  const int32_t read_lines = shape.block_height + half_y;
  uint8_t edge[kEdgeBlockSize * kEdgeBlockSize];
  for (int32_t j = 0; j < read_lines; ++j) {
    const int32_t line = Clamp(source_y + j, 0, shape.lines - 1);
    const uint8_t* from = reference + line * shape.stride;
    for (int32_t i = 0; i < read_width; ++i) {
      edge[j * kEdgeBlockSize + i] = from[Clamp(source_x + i, 0, shape.width - 1)];
    }
  }
  const McBlockFn* kernels = (average ? Mc.avg : Mc.put)[shape.block_width == 16 ? 0 : 1];
  kernels[half_x + 2 * half_y](target + shape.y * shape.stride + shape.x, shape.stride, edge,
                               kEdgeBlockSize, shape.block_height);
}

// What the common case needs of a block, the block inside the target and
// its source inside the reference (inside is false for any other block): its
// kernel and offsets from line 0 of the field or frame.
struct ResolvedBlock {
  bool inside;
  McBlockFn kernel;
  int32_t target_offset;
  int32_t source_offset;
};

inline ResolvedBlock Resolve(const McBlockFn (*kernels)[4], const BlockShape& shape) {
  const int32_t half_x = shape.vector_x & 1;
  const int32_t half_y = shape.vector_y & 1;
  const int32_t source_x = shape.x + (shape.vector_x >> 1);
  const int32_t source_y = shape.y + (shape.vector_y >> 1);
  ResolvedBlock block;
  block.inside = shape.x >= 0 && shape.y >= 0 && shape.x + shape.block_width <= shape.width &&
                 shape.y + shape.block_height <= shape.lines && source_x >= 0 && source_y >= 0 &&
                 source_x + shape.block_width + half_x <= shape.width &&
                 source_y + shape.block_height + half_y <= shape.lines;
  block.kernel = kernels[shape.block_width == 16 ? 0 : 1][half_x + 2 * half_y];
  block.target_offset = shape.y * shape.stride + shape.x;
  block.source_offset = source_y * shape.stride + source_x;
  return block;
}

// PredictRegion for one chroma format, the chroma planes sampled every
// 1 << kShiftX luma columns and 1 << kShiftY luma lines.
template <int32_t kShiftX, int32_t kShiftY>
void PredictRegionOf(const MotionPlanes& planes, const uint8_t* const* reference_planes,
                     bool average, int32_t reference_field, int32_t target_field, int32_t x,
                     int32_t y, int32_t height, int32_t vector_x, int32_t vector_y) {
  // A field is every other line of the frame, starting one line down for
  // the bottom one.
  const bool whole_frame = reference_field == kWholeFrame;
  const int32_t reference_line = whole_frame ? 0 : reference_field;
  const int32_t target_line = whole_frame ? 0 : target_field;
  const McBlockFn(*kernels)[4] = average ? Mc.avg : Mc.put;
  // Luma, then the two chroma planes, which share one shape.
  ResolvedBlock block;
  BlockShape shape;
  for (int32_t c = 0; c < 3; ++c) {
    const uint8_t* reference = reference_planes[c];
    uint8_t* target = planes.target[c];
    if (!reference || !target) return;
    if (c == 0) {
      shape = ShapeOf(planes, 0, 0, 0, whole_frame, x, y, height, vector_x, vector_y);
      block = Resolve(kernels, shape);
    } else if (c == 1) {
      shape = ShapeOf(planes, 1, kShiftX, kShiftY, whole_frame, x, y, height, vector_x, vector_y);
      block = Resolve(kernels, shape);
    }
    if (block.inside) {
      block.kernel(target + target_line * shape.width + block.target_offset, shape.stride,
                   reference + reference_line * shape.width + block.source_offset, shape.stride,
                   shape.block_height);
    } else {
      PredictNearEdge(planes, reference_planes, average, reference_field, target_field, c, x, y,
                      height, vector_x, vector_y);
    }
  }
}

}  // namespace

void McDspInit(McDsp* dsp, uint32_t cpu_flags) {
  *dsp = MakeReference();
#if TOVRIK_ARCH_X86
  if (cpu_flags & kCpuSse2) McDspInitSse2(dsp);
  if (cpu_flags & kCpuAvx2) McDspInitAvx2(dsp);
#endif
  (void)cpu_flags;
}

McDsp Mc = MakeReference();

void PredictRegion(const MotionPlanes& planes, const uint8_t* const* reference_planes, bool average,
                   int32_t reference_field, int32_t target_field, int32_t x, int32_t y,
                   int32_t height, int32_t vector_x, int32_t vector_y) {
  const int32_t chroma_shifts = 2 * planes.chroma_shift_x + planes.chroma_shift_y;
  if (chroma_shifts == 3) {
    PredictRegionOf<1, 1>(planes, reference_planes, average, reference_field, target_field, x, y,
                          height, vector_x, vector_y);
  } else if (chroma_shifts == 2) {
    PredictRegionOf<1, 0>(planes, reference_planes, average, reference_field, target_field, x, y,
                          height, vector_x, vector_y);
  } else if (chroma_shifts == 0) {
    PredictRegionOf<0, 0>(planes, reference_planes, average, reference_field, target_field, x, y,
                          height, vector_x, vector_y);
  } else {
    PredictRegionOf<0, 1>(planes, reference_planes, average, reference_field, target_field, x, y,
                          height, vector_x, vector_y);
  }
}
