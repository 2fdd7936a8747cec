#include "video/motion.h"

#include <cstring>

#include "platform/cpu.h"
#include "x86/x86_dsp.h"

namespace {

template <int32_t kWidth, bool kHalfX, bool kHalfY, bool kAverage>
void PredictBlockReference(uint8_t* dst, int32_t dst_stride, const uint8_t* src,
                           int32_t src_stride, int32_t height) {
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

// One component's block: dst_plane and ref_plane address line 0 of the field
// or frame, lines are `stride` apart and there are `lines` of them.
void PredictBlock(uint8_t* dst_plane, const uint8_t* ref_plane, int32_t stride, int32_t width,
                  int32_t lines, int32_t x, int32_t y, int32_t block_width,
                  int32_t block_height, int32_t vector_x, int32_t vector_y, bool average) {
  if (x < 0 || y < 0 || x + block_width > width || y + block_height > lines) return;
  int32_t half_x = vector_x & 1;
  int32_t half_y = vector_y & 1;
  int32_t source_x = x + (vector_x >> 1);
  int32_t source_y = y + (vector_y >> 1);
  int32_t read_width = block_width + half_x;
  int32_t read_lines = block_height + half_y;
  const uint8_t* source;
  int32_t source_stride;
  uint8_t edge[kEdgeBlockSize * kEdgeBlockSize];
  if (source_x >= 0 && source_y >= 0 && source_x + read_width <= width &&
      source_y + read_lines <= lines) {
    source = ref_plane + source_y * stride + source_x;
    source_stride = stride;
  } else {
    // Beyond the plane the edge samples repeat. Far-off vectors of corrupt
    // data end up reading one edge sample.
    for (int32_t j = 0; j < read_lines; ++j) {
      int32_t line = Clamp(source_y + j, 0, lines - 1);
      const uint8_t* from = ref_plane + line * stride;
      for (int32_t i = 0; i < read_width; ++i) {
        edge[j * kEdgeBlockSize + i] = from[Clamp(source_x + i, 0, width - 1)];
      }
    }
    source = edge;
    source_stride = kEdgeBlockSize;
  }
  const McBlockFn* kernels = average ? Mc.avg[block_width == 16 ? 0 : 1]
                                     : Mc.put[block_width == 16 ? 0 : 1];
  kernels[half_x + 2 * half_y](dst_plane + y * stride + x, stride, source, source_stride,
                               block_height);
}

}  // namespace

void McDspInit(McDsp* dsp, uint32_t cpu_flags) {
  *dsp = MakeReference();
#if TOVRIK_ARCH_X86
  if (cpu_flags & kCpuSse2) McDspInitSse2(dsp);
#endif
  (void)cpu_flags;
}

McDsp Mc = MakeReference();

void PredictRegion(const MotionPlanes& planes, const uint8_t* const* reference_planes,
                   bool average, int32_t reference_field, int32_t target_field, int32_t x,
                   int32_t y, int32_t height, int32_t vector_x, int32_t vector_y) {
  for (int32_t c = 0; c < 3; ++c) {
    const uint8_t* reference = reference_planes[c];
    uint8_t* target = planes.target[c];
    if (!reference || !target) return;
    int32_t width = planes.width[c];
    int32_t stride = width;
    int32_t lines = planes.height[c];
    if (reference_field != kWholeFrame) {
      reference += reference_field * width;
      target += target_field * width;
      stride = 2 * width;
      lines /= 2;
    }
    int32_t shift_x = c == 0 ? 0 : planes.chroma_shift_x;
    int32_t shift_y = c == 0 ? 0 : planes.chroma_shift_y;
    // Chroma vectors are the luma ones scaled to the chroma grid, divided
    // with truncation toward zero.
    int32_t component_vector_x = shift_x ? vector_x / 2 : vector_x;
    int32_t component_vector_y = shift_y ? vector_y / 2 : vector_y;
    PredictBlock(target, reference, stride, width, lines, x >> shift_x, y >> shift_y,
                 16 >> shift_x, height >> shift_y, component_vector_x, component_vector_y,
                 average);
  }
}
