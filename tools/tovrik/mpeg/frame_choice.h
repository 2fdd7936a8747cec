// Thumbnails of the black or white card a film starts with tell nothing.
// When the still frame is near-black, near-white or flat, a few later
// positions are tried and the most varied frame is kept.
#pragma once

#include <functional>
#include <string>

#include "page_bitmap.h"
#include "picture.h"
#include "plugin.h"

// Positions tried, in percent of the way in, after a blank frame or a
// position with no picture: past the plug-in's default of 20, and only
// those after a position the run asked for.
inline constexpr int kLaterPositions[] = {30, 45, 60, 75, 90};

// The spread of the luma of `rows`: the distance between its 5th and 95th
// percentiles, 0 to 255, from a sample of the pixels.
int LumaSpread(const PixelRows& rows);

// Near-black, near-white or flat, by the luma histogram.
bool LooksBlank(const PixelRows& rows);

// Decodes the still frame `percent` of the way in into `bitmap`; false when it cannot.
using FrameAtPercent = std::function<bool(int percent, PageBitmap* bitmap)>;

// When `bitmap`, the still frame taken `at_percent` of the way in, looks
// blank, takes the frames at later positions through `frame_at` and keeps
// the most varied one. Frames that fail to decode, or that have another
// size (another sequence), are passed over.
void ReplaceBlankFrame(int at_percent, const FrameAtPercent& frame_at, PageBitmap* bitmap);

// The plug-in's own still frame of `input` at a position, after starting the
// plug-in again in still-frame mode there, in this process.
FrameAtPercent PluginFrameAt(const Plugin& plugin, const std::string& input);
