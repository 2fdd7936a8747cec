// How a stream's pictures are meant to be seen, from its headers: the shape
// of a sample, and whether the frames are woven from two fields. The
// plug-in's pages are the coded samples, square and woven; players stretch
// them to the display shape and deinterlace them, and so does tovrik.
#pragma once

#include <cstddef>
#include <cstdint>

#include "stream_scan.h"

struct VideoLook {
  double sample_aspect = 1;  // width over height of one sample as displayed
  bool interlaced = false;   // frames woven from two fields taken apart in time
};

// The look of a stream from what ScanStream read of its headers; what it
// did not find stays as VideoLook's defaults.
VideoLook ReadVideoLook(const StreamFacts& facts);

// The size a `width` x `height` page is shown at: its height kept and its
// width stretched to the sample shape, at least 1; the page's own size when
// `square_pixels` asks for the coded samples.
void DisplaySize(const VideoLook& look, bool square_pixels, int width, int height,
                 int* display_width, int* display_height);
