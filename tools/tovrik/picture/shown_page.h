// A page as a player shows it: stretched to the stream's display shape and,
// when its frames are woven from fields, deinterlaced; and the options that
// keep the plug-in's own samples instead.
#pragma once

#include <CLI/CLI.hpp>

#include "picture.h"
#include "video_look.h"

struct ShowOptions {
  bool square_pixels = false;  // --square-pixels: the coded size, samples taken as square
  bool keep_woven = false;     // --no-deinterlace: interlaced frames as woven from their fields
};

struct PageShow {
  VideoLook look;
  ShowOptions options;

  bool Blends() const { return look.interlaced && !options.keep_woven; }
};

// Adds --square-pixels and --no-deinterlace to `command`.
void AddShowOptions(CLI::App* command, ShowOptions* options);

// The size a `width` x `height` page is shown at.
void ShownSize(const PageShow& show, int width, int height, int* shown_width, int* shown_height);

// True when the page at its shown size is the plug-in's rows unchanged.
bool ShowsAsIs(const PageShow& show, int width, int height);

// `rows` deinterlaced when `show` says so and scaled to `width` x `height`.
Picture ShowPage(const PageShow& show, const PixelRows& rows, int width, int height);
