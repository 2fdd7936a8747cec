// Animation pages as a looping animated GIF: one palette for all frames,
// chosen and applied by libimagequant, written by giflib. After the first
// frame each frame holds only the rectangle that changed, with the pixels
// that the previous frame already shows well made transparent.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "picture.h"

// The frames are given one at a time, already at the GIF's size: each adds
// its colours to the palette's histogram and is kept, at that size, until
// Encode maps it to the palette. std::bad_alloc when memory runs out, in
// giflib and libimagequant as well.
class AnimatedGif {
 public:
  AnimatedGif();
  ~AnimatedGif();
  AnimatedGif(const AnimatedGif&) = delete;
  AnimatedGif& operator=(const AnimatedGif&) = delete;

  // Every frame must have the first frame's size. False with a reason.
  bool Add(Picture frame, int delay_ms, std::string* error);

  // The GIF of every frame added. False with a reason.
  bool Encode(std::vector<uint8_t>* gif, std::string* error);

 private:
  struct Palette;
  std::unique_ptr<Palette> palette_;
  std::vector<Picture> frames_;
  std::vector<int> delays_ms_;
};

// The threads libimagequant may use in this process. It gains little past
// four, and many busy workers each with a thread for every core slow the
// whole batch down several times.
void SetQuantizerThreads(int threads);

// GIF delays are counted in hundredths of a second.
int GifDelayOf(int delay_ms);
