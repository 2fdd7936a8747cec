#include "palette_dither.h"

#include <algorithm>
#include <cstdlib>

namespace {

// 32 levels a channel: cells of 8 x 8 x 8 colours, whose lists hold a few
// entries each. Finer cubes spend more in filling cells than they save.
constexpr int kCellBits = 5;
constexpr int kCellShift = 8 - kCellBits;
constexpr int kCellSide = 1 << kCellShift;
constexpr uint32_t kCellCount = 1u << (3 * kCellBits);

constexpr int kRecentBits = 16;

uint32_t RecentSlot(uint32_t color) { return (color * 2654435761u) >> (32 - kRecentBits); }

// A colour as the memo's key.
uint32_t Key(int r, int g, int b) {
  return static_cast<uint32_t>(r) | (static_cast<uint32_t>(g) << 8) |
         (static_cast<uint32_t>(b) << 16);
}

// The error a pixel takes from its neighbours is held within this many
// levels a channel. A full dither costs 1.5 dB on video frames; this keeps
// gradients from banding for a tenth of that (measured on SD and HD pages
// against libimagequant's own dithered mapping).
constexpr int kMaxCarriedError = 4;

int Squared(int v) { return v * v; }

}  // namespace

PaletteMapper::PaletteMapper(const std::vector<PaletteColor>& palette,
                             const std::vector<bool>& usable)
    : cell_start_(kCellCount, -1), recent_(size_t{1} << kRecentBits, 0) {
  // Every slot starts with a colour that does not lead to it, so it matches
  // nothing: black, except in black's own slot.
  recent_[RecentSlot(0)] = 1u << 8;
  for (size_t i = 0; i < palette.size() && i < 256; ++i) {
    if (!usable[i]) continue;
    red_[count_] = palette[i].r;
    green_[count_] = palette[i].g;
    blue_[count_] = palette[i].b;
    colors_[count_] = ErrorLanes{palette[i].r, palette[i].g, palette[i].b, 0};
    index_[count_] = static_cast<uint8_t>(i);
    ++count_;
  }
}

// A cell's list holds every entry that may be the nearest to some colour in
// it: those no farther from the cell than the entry whose farthest corner is
// nearest.
void PaletteMapper::FillCell(uint32_t cell) {
  const int low_r = static_cast<int>(cell >> (2 * kCellBits)) << kCellShift;
  const int low_g = static_cast<int>((cell >> kCellBits) & ((1u << kCellBits) - 1)) << kCellShift;
  const int low_b = static_cast<int>(cell & ((1u << kCellBits) - 1)) << kCellShift;
  constexpr int kSpan = kCellSide - 1;
  int32_t nearest[256];
  int32_t farthest = INT32_MAX;
  for (int i = 0; i < count_; ++i) {
    const int dr = red_[i] - low_r, dg = green_[i] - low_g, db = blue_[i] - low_b;
    const int far = Squared(std::max(std::abs(dr), std::abs(dr - kSpan))) +
                    Squared(std::max(std::abs(dg), std::abs(dg - kSpan))) +
                    Squared(std::max(std::abs(db), std::abs(db - kSpan)));
    farthest = std::min(farthest, far);
    const int out_r = dr < 0 ? -dr : std::max(dr - kSpan, 0);
    const int out_g = dg < 0 ? -dg : std::max(dg - kSpan, 0);
    const int out_b = db < 0 ? -db : std::max(db - kSpan, 0);
    nearest[i] = Squared(out_r) + Squared(out_g) + Squared(out_b);
  }
  uint8_t order[256];
  int length = 0;
  for (int i = 0; i < count_; ++i) {
    if (nearest[i] <= farthest) order[length++] = static_cast<uint8_t>(i);
  }
  std::sort(order, order + length, [&](uint8_t a, uint8_t b) { return nearest[a] < nearest[b]; });
  cell_start_[cell] = static_cast<int32_t>(candidates_.size());
  candidates_.push_back(static_cast<uint8_t>(length - 1));  // 1 to 256 entries
  bounds_.push_back(0);
  for (int k = 0; k < length; ++k) {
    candidates_.push_back(order[k]);
    bounds_.push_back(nearest[order[k]]);
  }
}

int PaletteMapper::NearestInCell(int r, int g, int b) {
  const uint32_t cell = (static_cast<uint32_t>(r >> kCellShift) << (2 * kCellBits)) |
                        (static_cast<uint32_t>(g >> kCellShift) << kCellBits) |
                        static_cast<uint32_t>(b >> kCellShift);
  if (cell_start_[cell] < 0) FillCell(cell);
  const size_t start = static_cast<size_t>(cell_start_[cell]);
  const uint8_t* entries = &candidates_[start];
  const int32_t* bounds = &bounds_[start];
  const int length = entries[0] + 1;
  int best = entries[1];
  int32_t best_distance = INT32_MAX;
  for (int k = 1; k <= length && bounds[k] < best_distance; ++k) {
    const int i = entries[k];
    const int32_t distance = Squared(red_[i] - r) + Squared(green_[i] - g) + Squared(blue_[i] - b);
    if (distance < best_distance) {
      best_distance = distance;
      best = i;
    }
  }
  return best;
}

int PaletteMapper::Nearest(int r, int g, int b) { return index_[NearestEntry(Key(r, g, b))]; }

__attribute__((always_inline)) inline int PaletteMapper::NearestEntry(uint32_t color) {
  // Dithered video repeats colours often enough that a small direct-mapped
  // memory of them saves most list walks. A slot holds the colour above its
  // entry in one word: half the memory, and one read.
  uint32_t& recent = recent_[RecentSlot(color)];
  if ((recent >> 8) == color) return static_cast<int>(recent & 0xFF);
  const int found = NearestInCell(color & 0xFF, (color >> 8) & 0xFF, color >> 16);
  recent = (color << 8) | static_cast<uint32_t>(found);
  return found;
}

// One pixel: its colour with the error carried to it, the entry nearest
// that, and the error left spread right and to the row below.
__attribute__((always_inline)) inline void PaletteMapper::DitherPixel(
    const uint8_t* pixel, ErrorLanes* carried, ErrorLanes* under, uint8_t* out) {
  const ErrorLanes kLow = ErrorLanes{} - kMaxCarriedError;
  const ErrorLanes kHigh = ErrorLanes{} + kMaxCarriedError;
  ErrorLanes error = carried[0] >> 4;
  error = error < kLow ? kLow : error;
  error = error > kHigh ? kHigh : error;
  ErrorLanes wanted = ErrorLanes{pixel[0], pixel[1], pixel[2], 0} + error;
  wanted = wanted < 0 ? ErrorLanes{} : wanted;
  wanted = wanted > 255 ? ErrorLanes{} + 255 : wanted;
  const int entry = NearestEntry(Key(wanted[0], wanted[1], wanted[2]));
  *out = index_[entry];
  const ErrorLanes left = wanted - colors_[entry];
  carried[1] += left * 7;
  under[0] += left * 3;
  under[1] += left * 5;
  under[2] += left;
}

void PaletteMapper::Map(const uint8_t* rgb, int width, int height, uint8_t* indices) {
  if (count_ == 0) {
    std::fill(indices, indices + static_cast<size_t>(width) * height, 0);
    return;
  }
  // A pixel waits on the one before it (the memo's read, then the error), so
  // one row at a time leaves the processor idle. A pixel needs of the row
  // above only the pixels up to one to its right: a band of rows is walked
  // together, each row two pixels behind the one above, its chains of work
  // overlapping. The result is that of one row after another.
  constexpr int kBandRows = 6;
  constexpr int kLag = 2;
  // A row of carried error per row of the band and one for the row after it,
  // sixteenths of a level, with a pixel of margin at either end.
  const size_t row_length = static_cast<size_t>(width) + 2;
  errors_.assign((kBandRows + 1) * row_length, ErrorLanes{});
  const auto errors_of = [&](int y) { return &errors_[(y % (kBandRows + 1)) * row_length]; };
  for (int top = 0; top < height; top += kBandRows) {
    const int rows = std::min(kBandRows, height - top);
    for (int k = 1; k <= rows; ++k) std::fill_n(errors_of(top + k), row_length, ErrorLanes{});
    const uint8_t* pixel[kBandRows];
    ErrorLanes* carried[kBandRows];
    ErrorLanes* under[kBandRows];
    uint8_t* out[kBandRows];
    for (int k = 0; k < rows; ++k) {
      const size_t start = static_cast<size_t>(top + k) * width;
      pixel[k] = rgb + 3 * start;
      carried[k] = errors_of(top + k) + 1;
      under[k] = errors_of(top + k + 1);
      out[k] = indices + start;
    }
    const auto advance = [&](int k) {
      DitherPixel(pixel[k], carried[k], under[k], out[k]);
      pixel[k] += 3;
      ++carried[k];
      ++under[k];
      ++out[k];
    };
    // Row k starts at step kLag * k and ends at step width - 1 + kLag * k.
    const int steps = width + kLag * (rows - 1);
    const int full_from = kLag * (rows - 1), full_to = width;  // every row at work
    for (int step = 0; step < steps; ++step) {
      if (rows == kBandRows && step >= full_from && step < full_to) {
        for (int k = 0; k < kBandRows; ++k) advance(k);
        continue;
      }
      for (int k = 0; k < rows; ++k) {
        const int x = step - kLag * k;
        if (x >= 0 && x < width) advance(k);
      }
    }
  }
}
