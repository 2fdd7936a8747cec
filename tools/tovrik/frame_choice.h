// Thumbnails of the black or white card a film starts with tell nothing.
// When the still frame is near-black, near-white or flat, a few later
// positions are tried and the most varied frame is kept.
#pragma once

#include <string>

#include "page_bitmap.h"
#include "picture.h"
#include "plugin.h"

// The spread of the luma of `rows`: the distance between its 5th and 95th
// percentiles, 0 to 255, from a sample of the pixels.
int LumaSpread(const PixelRows& rows);

// Near-black, near-white or flat, by the luma histogram.
bool LooksBlank(const PixelRows& rows);

// When `bitmap`, the still frame of `input` taken `at_percent` of the way in
// (0 for the saved position), looks blank, starts the plug-in again at later
// positions in this process and replaces it by the most varied frame found.
// Frames that fail to decode are passed over; the plug-in stays in still
// frame mode at the position last tried.
void ReplaceBlankFrame(const Plugin& plugin, const std::string& input, int at_percent,
                       PageBitmap* bitmap);
