/*
 * Forms motion-compensated predictions by copying or averaging blocks from a reference picture
 * into the target, at whole or half sample positions. PlanesForPrediction first turns a choice of
 * frame or field into start pointers, line distances and sizes. PredictRegion in the header works
 * from that record and calls the kernels in Mc directly when the luma region and its source lie
 * inside the planes. Otherwise it hands over to PredictNearEdge, which builds the source block in
 * a small buffer with repeated edge samples and runs the same kernels on it. Mc starts with the
 * portable kernels, and McDspInit fills a table with versions suited to the CPU.
 */
#include "video/motion.h"

#include <cstring>

#include "platform/cpu.h"
#include "x86/x86_dsp.h"

namespace {

// The flags are template arguments, so each combination becomes its own function and the tests on
// them inside the sample loop are settled at compile time.
template <int32_t kWidth, bool kHalfX, bool kHalfY, bool kAverage>
TOVRIK_KERNEL_CALL void PredictBlockReference(uint8_t* dst, int32_t dst_stride, const uint8_t* src,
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
    // Read only by the vertical half-sample variants, so the others need no line after the last
    // one.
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
        // Reached only when averaging, since the plain whole-sample copy has already returned.
        value = src[i];
      }
      // This rounds a second time, after the interpolation: source samples 10 and 11 give 11, and
      // with 10 in dst the result is (10 + 11 + 1) >> 1 = 11.
      if (kAverage) value = (dst[i] + value + 1) >> 1;
      dst[i] = static_cast<uint8_t>(value);
    }
    src += src_stride;
    dst += dst_stride;
  }
}

// The positions must match the index half_x + 2 * half_y that callers compute: 1 is horizontal, 2
// vertical, 3 both.
template <int32_t kWidth, bool kAverage>
constexpr void FillWidth(McBlockFn (&row)[4]) {
  row[0] = PredictBlockReference<kWidth, false, false, kAverage>;
  row[1] = PredictBlockReference<kWidth, true, false, kAverage>;
  row[2] = PredictBlockReference<kWidth, false, true, kAverage>;
  row[3] = PredictBlockReference<kWidth, true, true, kAverage>;
}

template <bool kHalfX, bool kHalfY, bool kAverage>
TOVRIK_KERNEL_CALL void PredictChromaReference(uint8_t* dst_cb, uint8_t* dst_cr, int32_t dst_stride,
                                               const uint8_t* src_cb, const uint8_t* src_cr,
                                               int32_t src_stride, int32_t height) {
  PredictBlockReference<8, kHalfX, kHalfY, kAverage>(dst_cb, dst_stride, src_cb, src_stride,
                                                     height);
  PredictBlockReference<8, kHalfX, kHalfY, kAverage>(dst_cr, dst_stride, src_cr, src_stride,
                                                     height);
}

template <bool kAverage>
constexpr void FillChroma(McChromaFn (&row)[4]) {
  row[0] = PredictChromaReference<false, false, kAverage>;
  row[1] = PredictChromaReference<true, false, kAverage>;
  row[2] = PredictChromaReference<false, true, kAverage>;
  row[3] = PredictChromaReference<true, true, kAverage>;
}

// Being constexpr, it lets Mc be filled at compile time, so predictions work even before McDspInit
// is called.
constexpr McDsp MakeReference() {
  McDsp dsp{};
  FillWidth<16, false>(dsp.put[0]);
  FillWidth<8, false>(dsp.put[1]);
  FillWidth<16, true>(dsp.avg[0]);
  FillWidth<8, true>(dsp.avg[1]);
  FillChroma<false>(dsp.chroma_put);
  FillChroma<true>(dsp.chroma_avg);
  return dsp;
}

int32_t Clamp(int32_t value, int32_t low, int32_t high) {
  return value < low ? low : value > high ? high : value;
}

// The largest source area a kernel reads: a 16 x 16 block and one more
// column and line for the half samples.
constexpr int32_t kEdgeBlockSize = 17;

}  // namespace

// A region outside the target is left alone; one whose source area reaches
// outside a plane reads the edge samples repeated beyond it (far-off
// vectors of corrupt data end up reading one edge sample).
void PredictNearEdge(const PredictionPlanes& planes, bool average, int32_t x, int32_t y,
                     int32_t height, const int32_t* vector) {
  const McBlockFn(*kernels)[4] = average ? Mc.avg : Mc.put;
  for (int32_t c = 0; c < 3; ++c) {
    const int32_t shift_x = c == 0 ? 0 : planes.chroma_shift_x;
    const int32_t shift_y = c == 0 ? 0 : planes.chroma_shift_y;
    const int32_t stride = c == 0 ? planes.luma_stride : planes.chroma_stride;
    const int32_t width = c == 0 ? planes.luma_width : planes.chroma_width;
    const int32_t lines = c == 0 ? planes.luma_lines : planes.chroma_lines;
    // With both shifts 1, a 16 x 16 region at (16, 32) becomes an 8 x 8 chroma block at (8, 16).
    const int32_t block_x = x >> shift_x;
    const int32_t block_y = y >> shift_y;
    const int32_t block_width = 16 >> shift_x;
    const int32_t block_height = height >> shift_y;
    // The chroma regions lie where the luma one does.
    if (block_x < 0 || block_y < 0 || block_x + block_width > width ||
        block_y + block_height > lines) {
      return;
    }
    // The vector is halved first and split into whole and half parts afterwards. A luma vector of
    // -3 becomes -1, whose half bit is 1 and whose whole part is -1 >> 1 = -1: the source starts
    // one sample to the left and is averaged with the next, a shift of -0.5.
    const int32_t vector_x = ChromaVector(vector[0], shift_x);
    const int32_t vector_y = ChromaVector(vector[1], shift_y);
    const int32_t half_x = vector_x & 1;
    const int32_t half_y = vector_y & 1;
    const int32_t source_x = block_x + (vector_x >> 1);
    const int32_t source_y = block_y + (vector_y >> 1);
    uint8_t edge[kEdgeBlockSize * kEdgeBlockSize];
    // The extra line and column are gathered only for a half-sample position, just where the
    // chosen kernel reads them.
    for (int32_t j = 0; j < block_height + half_y; ++j) {
      // The region test has shown that the plane holds the block, so lines - 1 and width - 1 are
      // valid upper limits. In a plane 720 wide, column 725 reads column 719.
      const uint8_t* from = planes.reference[c] + Clamp(source_y + j, 0, lines - 1) * stride;
      for (int32_t i = 0; i < block_width + half_x; ++i) {
        edge[j * kEdgeBlockSize + i] = from[Clamp(source_x + i, 0, width - 1)];
      }
    }
    kernels[block_width == 16 ? 0 : 1][half_x + 2 * half_y](
        planes.target[c] + block_y * stride + block_x, stride, edge, kEdgeBlockSize, block_height);
  }
}

void McDspInit(McDsp* dsp, uint32_t cpu_flags) {
  *dsp = MakeReference();
#if TOVRIK_ARCH_X86
  if (cpu_flags & kCpuSse2) McDspInitSse2(dsp);
  // Applied after SSE2, so where both set an entry this one stays.
  if (cpu_flags & kCpuAvx2) McDspInitAvx2(dsp);
#endif
  (void)cpu_flags;
}

McDsp Mc = MakeReference();

PredictionPlanes PlanesForPrediction(const MotionPlanes& planes, const uint8_t* const* reference,
                                     int32_t reference_field, int32_t target_field) {
  // A field is every other line of the frame, starting one line down for
  // the bottom one.
  const bool whole_frame = reference_field == kWholeFrame;
  const int32_t reference_line = whole_frame ? 0 : reference_field;
  // Only reference_field decides whole_frame, so with a field reference target_field must be 0 or
  // 1; kWholeFrame, -1, would start the target one line before its plane.
  const int32_t target_line = whole_frame ? 0 : target_field;
  PredictionPlanes prediction{};
  // If a plane is missing, the all-zero record is returned. Its luma width of 0 fails the margin
  // test in PredictRegion, and PredictNearEdge then returns before it touches a pointer.
  bool complete = reference != nullptr;
  for (int32_t c = 0; c < 3 && complete; ++c) {
    complete = reference[c] && planes.target[c];
  }
  if (!complete) return prediction;
  for (int32_t c = 0; c < 3; ++c) {
    prediction.reference[c] = reference[c] + reference_line * planes.width[c];
    prediction.target[c] = planes.target[c] + target_line * planes.width[c];
  }
  // Skipping the other field's lines doubles the stride and halves the line count: a 720 x 576
  // frame gives fields of 288 lines, 1440 bytes apart, the bottom one starting at byte 720.
  prediction.luma_stride = whole_frame ? planes.width[0] : 2 * planes.width[0];
  prediction.luma_width = planes.width[0];
  prediction.luma_lines = whole_frame ? planes.height[0] : planes.height[0] / 2;
  // Cb's geometry stands for both chroma planes, so Cr must have the same width and height.
  prediction.chroma_stride = whole_frame ? planes.width[1] : 2 * planes.width[1];
  prediction.chroma_width = planes.width[1];
  prediction.chroma_lines = whole_frame ? planes.height[1] : planes.height[1] / 2;
  prediction.chroma_shift_x = planes.chroma_shift_x;
  prediction.chroma_shift_y = planes.chroma_shift_y;
  return prediction;
}
