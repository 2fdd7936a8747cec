#include "video/motion.h"

namespace {

template <int32_t kWidth, bool kHalfX, bool kHalfY, bool kAverage>
void PredictBlockReference(uint8_t* dst, const uint8_t* src, int32_t stride, int32_t height) {
  for (int32_t line = 0; line < height; ++line) {
    const uint8_t* below = src + stride;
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
    src += stride;
    dst += stride;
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

// One component's block: dst_plane and ref_plane address line 0 of the field
// or frame, lines are `stride` apart and there are `lines` of them.
void PredictBlock(uint8_t* dst_plane, const uint8_t* ref_plane, int32_t stride, int32_t width,
                  int32_t lines, int32_t x, int32_t y, int32_t block_width,
                  int32_t block_height, int32_t vector_x, int32_t vector_y, bool average) {
  if (x < 0 || y < 0 || x + block_width > width || y + block_height > lines) return;
  int32_t half_x = vector_x & 1;
  int32_t half_y = vector_y & 1;
  int32_t max_x = width - block_width - half_x;
  if (max_x < 0) {
    half_x = 0;
    max_x = width - block_width;
  }
  int32_t max_y = lines - block_height - half_y;
  if (max_y < 0) {
    half_y = 0;
    max_y = lines - block_height;
  }
  int32_t source_x = Clamp(x + (vector_x >> 1), 0, max_x);
  int32_t source_y = Clamp(y + (vector_y >> 1), 0, max_y);
  const McBlockFn* kernels = average ? Mc.avg[block_width == 16 ? 0 : 1]
                                     : Mc.put[block_width == 16 ? 0 : 1];
  kernels[half_x + 2 * half_y](dst_plane + y * stride + x,
                               ref_plane + source_y * stride + source_x, stride, block_height);
}

}  // namespace

void McDspInitReference(McDsp* dsp) { *dsp = MakeReference(); }

McDsp Mc = MakeReference();

void PredictRegion(const MotionPlanes& planes, int32_t direction, bool average,
                   int32_t reference_field, int32_t target_field, int32_t x, int32_t y,
                   int32_t height, int32_t vector_x, int32_t vector_y) {
  for (int32_t c = 0; c < 3; ++c) {
    const uint8_t* reference = planes.reference[direction][c];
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
