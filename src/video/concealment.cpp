/*
 * Fills macroblocks that have no decoded samples, one plane at a time. StoreLayout describes a
 * frame or a single field as a picture of its own, and ConcealMacroblocks hands each macroblock to
 * fill in that layout to ConcealArea.
 */
#include "video/concealment.h"

#include <cstring>

#include "video/motion.h"

namespace {

constexpr uint8_t kMidGrey = 128;

void ConcealArea(const PictureLayout& layout, const uint8_t* const* source, int32_t c,
                 int32_t column, int32_t row) {
  int32_t width = c == 0 ? 16 : 16 >> layout.chroma_shift_x;
  int32_t height = c == 0 ? 16 : 16 >> layout.chroma_shift_y;
  int32_t stride = layout.strides[c];
  // Also applied to the source planes, so they must share the picture's strides. With 4:2:0 chroma
  // and stride 360, row 2, column 3 gives 2 * 8 * 360 + 3 * 8 = 5784.
  size_t offset = static_cast<size_t>(row) * height * stride + static_cast<size_t>(column) * width;
  uint8_t* dest = layout.planes[c] + offset;
  for (int32_t y = 0; y < height; ++y, dest += stride) {
    if (source) {
      std::memcpy(dest, source[c] + offset + static_cast<size_t>(y) * stride, width);
    } else if (row > 0) {
      // The line above the area, already decoded or concealed.
      std::memcpy(dest, layout.planes[c] + offset - stride, width);
    } else {
      std::memset(dest, kMidGrey, width);
    }
  }
}

}  // namespace

PictureLayout StoreLayout(const FrameStore& store, int32_t field) {
  PictureLayout layout = {};
  int32_t format = StoredChromaFormat();
  layout.chroma_shift_x = format == kChroma444 ? 0 : 1;
  layout.chroma_shift_y = format == kChroma420 ? 1 : 0;
  layout.mb_columns = mb_columns;
  layout.mb_rows = field == kWholeFrame ? mb_rows : mb_rows / 2;
  for (int32_t c = 0; c < 3; ++c) {
    int32_t width = c == 0 ? coded_width : chroma_width;
    // The doubled stride steps over the other field's lines: at width 720 the bottom field starts
    // at 720 and advances by 1440.
    layout.strides[c] = field == kWholeFrame ? width : 2 * width;
    layout.planes[c] = store.planes[c] + (field == 1 ? width : 0);
  }
  return layout;
}

void ConcealMacroblocks(const PictureLayout& layout, const uint8_t* const* source,
                        const MacroblockState* states) {
  // Rows go top to bottom because, without a source, an area copies the line above it, which must
  // be final by then.
  for (int32_t row = 0; row < layout.mb_rows; ++row) {
    for (int32_t column = 0; column < layout.mb_columns; ++column) {
      if (states && states[row * layout.mb_columns + column] == MacroblockState::kWritten) {
        continue;
      }
      for (int32_t c = 0; c < 3; ++c) ConcealArea(layout, source, c, column, row);
    }
  }
}
