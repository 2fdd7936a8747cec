#include "video/concealment.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "video/motion.h"

namespace {

constexpr uint8_t kMidGrey = 128;

bool Missing(const MacroblockState* states, int32_t at) {
  return !states || states[at] == MacroblockState::kMissing;
}

int32_t AreaWidth(const PictureLayout& layout, int32_t c) {
  return c == 0 ? 16 : 16 >> layout.chroma_shift_x;
}

int32_t AreaHeight(const PictureLayout& layout, int32_t c) {
  return c == 0 ? 16 : 16 >> layout.chroma_shift_y;
}

size_t AreaOffset(const PictureLayout& layout, int32_t c, int32_t column, int32_t row) {
  return static_cast<size_t>(row) * AreaHeight(layout, c) * layout.strides[c] +
         static_cast<size_t>(column) * AreaWidth(layout, c);
}

void CopyArea(const PictureLayout& layout, const uint8_t* const* source, int32_t column,
              int32_t row) {
  for (int32_t c = 0; c < 3; ++c) {
    size_t offset = AreaOffset(layout, c, column, row);
    for (int32_t y = 0; y < AreaHeight(layout, c); ++y) {
      size_t line = offset + static_cast<size_t>(y) * layout.strides[c];
      std::memcpy(layout.planes[c] + line, source[c] + line, AreaWidth(layout, c));
    }
  }
}

// ---- From the picture itself ----------------------------------------------------------------

// Missing macroblocks rows first to last of `column`, between the line above
// them and the line below them where the picture has those.
void BlendRun(const PictureLayout& layout, int32_t column, int32_t first, int32_t last) {
  for (int32_t c = 0; c < 3; ++c) {
    const int32_t width = AreaWidth(layout, c);
    const int32_t stride = layout.strides[c];
    const int32_t lines = (last - first + 1) * AreaHeight(layout, c);
    uint8_t* top = layout.planes[c] + AreaOffset(layout, c, column, first);
    const uint8_t* above = first > 0 ? top - stride : nullptr;
    const uint8_t* below =
        last + 1 < layout.mb_rows ? top + static_cast<size_t>(lines) * stride : nullptr;
    for (int32_t y = 0; y < lines; ++y) {
      uint8_t* dest = top + static_cast<size_t>(y) * stride;
      if (above && below) {
        // Line y lies y + 1 lines below `above` and lines - y above `below`.
        const int32_t weight_below = y + 1;
        const int32_t weight_above = lines - y;
        const int32_t total = lines + 1;
        for (int32_t x = 0; x < width; ++x) {
          dest[x] = static_cast<uint8_t>(
              (above[x] * weight_above + below[x] * weight_below + total / 2) / total);
        }
        // The analyzer takes a layout's planes to be possibly null; they never are.
        // NOLINTBEGIN(clang-analyzer-core.NonNullParamChecker)
      } else if (above || below) {
        std::memcpy(dest, above ? above : below, width);
      } else {
        std::memset(dest, kMidGrey, width);
        // NOLINTEND(clang-analyzer-core.NonNullParamChecker)
      }
    }
  }
}

void ConcealFromPicture(const PictureLayout& layout, const MacroblockState* states) {
  for (int32_t column = 0; column < layout.mb_columns; ++column) {
    for (int32_t row = 0; row < layout.mb_rows;) {
      if (!Missing(states, row * layout.mb_columns + column)) {
        ++row;
        continue;
      }
      int32_t last = row;
      while (last + 1 < layout.mb_rows && Missing(states, (last + 1) * layout.mb_columns + column))
        ++last;
      BlendRun(layout, column, row, last);
      row = last + 1;
    }
  }
}

// ---- From a reference, moved ----------------------------------------------------------------

int32_t Median3(int32_t a, int32_t b, int32_t c) {
  return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

// The guessed vector of the macroblock at (column, row) from its kMoved
// neighbours: the median of three or four (the middle two averaged, rounded
// down to keep to the half-sample grid a vector lives on), the mean of two,
// the one; a zero vector with none.
void GuessMotion(const PictureLayout& layout, const MacroblockState* states,
                 const MacroblockMotion* motion, int32_t column, int32_t row, int32_t* vector) {
  static constexpr int32_t kSteps[4][2] = {{0, -1}, {-1, 0}, {1, 0}, {0, 1}};
  int32_t xs[4], ys[4], count = 0;
  for (const auto& step : kSteps) {
    int32_t x = column + step[0], y = row + step[1];
    if (x < 0 || y < 0 || x >= layout.mb_columns || y >= layout.mb_rows) continue;
    int32_t at = y * layout.mb_columns + x;
    if (states[at] != MacroblockState::kMoved) continue;
    xs[count] = motion[at].x;
    ys[count] = motion[at].y;
    ++count;
  }
  for (int32_t t = 0; t < 2; ++t) {
    int32_t* v = t == 0 ? xs : ys;
    switch (count) {
      case 0:
        vector[t] = 0;
        break;
      case 1:
        vector[t] = v[0];
        break;
      case 2:
        vector[t] = (v[0] + v[1]) >> 1;
        break;
      case 3:
        vector[t] = Median3(v[0], v[1], v[2]);
        break;
      default: {
        std::sort(v, v + 4);
        vector[t] = (v[1] + v[2]) >> 1;
        break;
      }
    }
  }
}

void ConcealMoved(const PictureLayout& layout, const uint8_t* const* source,
                  const MacroblockState* states, const MacroblockMotion* motion) {
  PredictionPlanes planes{};
  for (int32_t c = 0; c < 3; ++c) {
    planes.reference[c] = source[c];
    planes.target[c] = layout.planes[c];
  }
  planes.luma_stride = layout.strides[0];
  planes.luma_width = 16 * layout.mb_columns;
  planes.luma_lines = 16 * layout.mb_rows;
  planes.chroma_stride = layout.strides[1];
  planes.chroma_width = planes.luma_width >> layout.chroma_shift_x;
  planes.chroma_lines = planes.luma_lines >> layout.chroma_shift_y;
  planes.chroma_shift_x = layout.chroma_shift_x;
  planes.chroma_shift_y = layout.chroma_shift_y;
  // Guessed from what the data gave, never from another guess: the same
  // whatever order the lost ones are filled in.
  for (int32_t row = 0; row < layout.mb_rows; ++row) {
    for (int32_t column = 0; column < layout.mb_columns; ++column) {
      if (!Missing(states, row * layout.mb_columns + column)) continue;
      int32_t vector[2];
      GuessMotion(layout, states, motion, column, row, vector);
      if (vector[0] == 0 && vector[1] == 0) {
        CopyArea(layout, source, column, row);
      } else if (layout.chroma_shift_y) {
        PredictRegion<1, 1>(planes, false, 16 * column, 16 * row, 16, vector);
      } else if (layout.chroma_shift_x) {
        PredictRegion<1, 0>(planes, false, 16 * column, 16 * row, 16, vector);
      } else {
        PredictRegion<0, 0>(planes, false, 16 * column, 16 * row, 16, vector);
      }
    }
  }
}

// ---- From a reference, where it fits ---------------------------------------------------------

// Whether the source continues the picture at (column, row) better than a
// blend does: the written macroblocks beside it differ less from the source
// at their place than, in the source, they differ from the macroblock itself
// (the picture moves less than it varies, as a decoder of the whole stream
// judges it). With none to judge by, the source.
bool SourceFitsNeighbours(const PictureLayout& layout, const uint8_t* const* source,
                          const MacroblockState* states, int32_t column, int32_t row) {
  static constexpr int32_t kSteps[4][2] = {{0, -1}, {-1, 0}, {1, 0}, {0, 1}};
  const size_t stride = static_cast<size_t>(layout.strides[0]);
  const uint8_t* lost = source[0] + AreaOffset(layout, 0, column, row);
  int64_t moved = 0, varied = 0;
  for (const auto& step : kSteps) {
    int32_t x = column + step[0], y = row + step[1];
    if (x < 0 || y < 0 || x >= layout.mb_columns || y >= layout.mb_rows) continue;
    if (Missing(states, y * layout.mb_columns + x)) continue;
    size_t offset = AreaOffset(layout, 0, x, y);
    for (int32_t line = 0; line < 16; ++line) {
      const uint8_t* here = layout.planes[0] + offset + line * stride;
      const uint8_t* there = source[0] + offset + line * stride;
      const uint8_t* inside = lost + line * stride;
      for (int32_t i = 0; i < 16; ++i) {
        moved += std::abs(here[i] - there[i]);
        varied += std::abs(there[i] - inside[i]);
      }
    }
  }
  return moved <= varied;
}

void ConcealFromSource(const PictureLayout& layout, const uint8_t* const* source,
                       const MacroblockState* states) {
  ConcealFromPicture(layout, states);
  for (int32_t row = 0; row < layout.mb_rows; ++row) {
    for (int32_t column = 0; column < layout.mb_columns; ++column) {
      if (Missing(states, row * layout.mb_columns + column) &&
          SourceFitsNeighbours(layout, source, states, column, row)) {
        CopyArea(layout, source, column, row);
      }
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
                        const MacroblockState* states, const MacroblockMotion* motion) {
  if (!source) {
    ConcealFromPicture(layout, states);
  } else if (states && motion) {
    ConcealMoved(layout, source, states, motion);
  } else {
    ConcealFromSource(layout, source, states);
  }
}
