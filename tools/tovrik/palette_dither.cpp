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

// The error a pixel takes from its neighbours is held within this many
// levels a channel. A full dither costs 1.5 dB on video frames; this keeps
// gradients from banding for a tenth of that (measured on SD and HD pages
// against libimagequant's own dithered mapping).
constexpr int kMaxCarriedError = 4;

int Squared(int v) { return v * v; }

int Clamped(int v, int low, int high) { return std::min(std::max(v, low), high); }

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

int PaletteMapper::NearestEntry(int r, int g, int b) {
  const uint32_t color =
      (static_cast<uint32_t>(r) << 16) | (static_cast<uint32_t>(g) << 8) | static_cast<uint32_t>(b);
  // Dithered video repeats colours often enough that a small direct-mapped
  // memory of them saves most list walks. A slot holds the colour above its
  // entry in one word: half the memory, and one read.
  uint32_t& recent = recent_[RecentSlot(color)];
  if ((recent >> 8) == color) return static_cast<int>(recent & 0xFF);
  const int found = NearestInCell(r, g, b);
  recent = (color << 8) | static_cast<uint32_t>(found);
  return found;
}

void PaletteMapper::Map(const uint8_t* rgb, int width, int height, uint8_t* indices) {
  if (count_ == 0) {
    std::fill(indices, indices + static_cast<size_t>(width) * height, 0);
    return;
  }
  // Two rows of carried error, sixteenths of a level, with a pixel of margin
  // at either end.
  const size_t row_length = 3 * (static_cast<size_t>(width) + 2);
  errors_.assign(2 * row_length, 0);
  int16_t* here = errors_.data();
  int16_t* below = here + row_length;
  for (int y = 0; y < height; ++y) {
    std::fill(below, below + row_length, 0);
    const uint8_t* pixel = rgb + static_cast<size_t>(y) * width * 3;
    uint8_t* out = indices + static_cast<size_t>(y) * width;
    for (int x = 0; x < width; ++x, pixel += 3) {
      int16_t* carried = here + 3 * (x + 1);
      int wanted[3];
      for (int c = 0; c < 3; ++c) {
        const int error = Clamped(carried[c] >> 4, -kMaxCarriedError, kMaxCarriedError);
        wanted[c] = Clamped(pixel[c] + error, 0, 255);
      }
      const int entry = NearestEntry(wanted[0], wanted[1], wanted[2]);
      out[x] = index_[entry];
      const int got[3] = {red_[entry], green_[entry], blue_[entry]};
      int16_t* under = below + 3 * x;
      for (int c = 0; c < 3; ++c) {
        const int error = wanted[c] - got[c];
        carried[3 + c] = static_cast<int16_t>(carried[3 + c] + 7 * error);
        under[c] = static_cast<int16_t>(under[c] + 3 * error);
        under[3 + c] = static_cast<int16_t>(under[3 + c] + 5 * error);
        under[6 + c] = static_cast<int16_t>(under[6 + c] + error);
      }
    }
    std::swap(here, below);
  }
}
