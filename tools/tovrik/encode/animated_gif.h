// Animation pages as a looping animated GIF: one palette for all frames,
// chosen by libimagequant from our count of every frame's colours, applied
// with a light dither by PaletteMapper, written by our own GIF writer. A
// frame that packs smaller so holds only the rectangle that changed, with
// the pixels that the previous frame already shows made transparent.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "picture.h"

// The frames are given one at a time, already at the GIF's size, and kept
// until Encode chooses the palette and maps them to it. std::bad_alloc when
// memory runs out, in libimagequant as well.
class AnimatedGif {
 public:
  AnimatedGif();
  ~AnimatedGif();
  AnimatedGif(const AnimatedGif&) = delete;
  AnimatedGif& operator=(const AnimatedGif&) = delete;

  // Every frame must have the first frame's size. False with a reason.
  bool Add(Picture frame, int delay_ms, std::string* error);
  // The frame before shown again, for `delay_ms`; there must be one.
  void AddRepeat(int delay_ms);

  // The GIF of every frame added. False with a reason.
  bool Encode(std::vector<uint8_t>* gif, std::string* error);

 private:
  struct Palette;
  std::unique_ptr<Palette> palette_;
  std::vector<Picture> frames_;  // an empty one for a repeat
  std::vector<bool> repeats_;
  std::vector<int> delays_ms_;
};

// GIF delays are counted in hundredths of a second.
int GifDelayOf(int delay_ms);
