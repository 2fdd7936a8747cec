/*
 * Turns the scanned stream facts into a look, then the look into a shown size by stretching the
 * width alone: a 720 x 576 page with 16:15 samples is shown at 768 x 576.
 */
#include "video_look.h"

#include <algorithm>
#include <cmath>

VideoLook ReadVideoLook(const StreamFacts& facts) {
  VideoLook look;
  look.sample_aspect = facts.sample_aspect;
  look.interlaced = facts.woven;
  return look;
}

void DisplaySize(const VideoLook& look, bool square_pixels, int width, int height,
                 int* display_width, int* display_height) {
  *display_width = width;
  *display_height = height;
  // Within a hundredth of square is square: no resampling for nothing.
  if (square_pixels || std::fabs(look.sample_aspect - 1) < 0.01) return;
  *display_width = std::max(1, static_cast<int>(std::lround(width * look.sample_aspect)));
}
