// Mapping pictures onto a fixed palette of up to 256 colours with a light
// Floyd-Steinberg dither: the exact nearest entry for every dithered colour,
// found through a cube of candidate lists that each fills when first met.
#pragma once

#include <cstdint>
#include <vector>

struct PaletteColor {
  uint8_t r, g, b;
};

class PaletteMapper {
 public:
  // `usable[i]` false leaves entry i out of every mapping (a transparent entry).
  PaletteMapper(const std::vector<PaletteColor>& palette, const std::vector<bool>& usable);

  // Packed RGB rows of `width` x `height` to palette indices, row after row.
  void Map(const uint8_t* rgb, int width, int height, uint8_t* indices);

  // The palette index of the usable entry nearest to the colour.
  int Nearest(int r, int g, int b);

 private:
  // Red, green and blue, and a lane left at 0: an error, a colour.
  using ErrorLanes = int16_t __attribute__((vector_size(8)));

  // Entries count the usable ones only.
  int NearestEntry(uint32_t color);
  int NearestInCell(int r, int g, int b);
  void FillCell(uint32_t cell);
  void DitherPixel(const uint8_t* pixel, ErrorLanes* carried, ErrorLanes* under, uint8_t* out);

  int count_ = 0;
  // The usable entries, and their indices in the palette.
  int32_t red_[256] = {}, green_[256] = {}, blue_[256] = {};
  ErrorLanes colors_[256] = {};
  uint8_t index_[256] = {};
  // Per cell of the cube, the offset of its list in `candidates_` (-1 until
  // filled): its length, then entries by distance from the cell, each with
  // that distance in `bounds_` beside it.
  std::vector<int32_t> cell_start_;
  std::vector<uint8_t> candidates_;
  std::vector<int32_t> bounds_;
  // The last colours met, each above the entry it maps to.
  std::vector<uint32_t> recent_;
  std::vector<ErrorLanes> errors_;
};
