// Animation pages as a looping animated GIF: one palette for all frames,
// chosen and applied by libimagequant, written by giflib. After the first
// frame each frame holds only the rectangle that changed, with the pixels
// that the previous frame already shows well made transparent.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "picture.h"

// Every frame must have the first frame's size; `delays_ms` has one entry a
// frame. False with a reason on failure; std::bad_alloc when memory runs
// out, in giflib and libimagequant as well.
bool EncodeAnimatedGif(const std::vector<Picture>& frames, const std::vector<int>& delays_ms,
                       std::vector<uint8_t>* gif, std::string* error);

// The threads libimagequant may use in this process. It gains little past
// four, and many busy workers each with a thread for every core slow the
// whole batch down several times.
void SetQuantizerThreads(int threads);

// GIF delays are counted in hundredths of a second.
int GifDelayOf(int delay_ms);
