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
// frame. False with a reason on failure.
bool EncodeAnimatedGif(const std::vector<Picture>& frames, const std::vector<int>& delays_ms,
                       std::vector<uint8_t>* gif, std::string* error);

// GIF delays are counted in hundredths of a second.
int GifDelayOf(int delay_ms);
