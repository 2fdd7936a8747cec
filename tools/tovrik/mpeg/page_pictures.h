// Which picture of the stream an animation page shows, worked out from the
// host's own scan the way the plug-in chooses it: the page's target picture,
// the last I-picture at or before it, and the newest I- or P-picture of the
// run decoded from there. For the labels of a contact sheet.
#pragma once

#include <string>
#include <vector>

#include "stream_scan.h"

struct PagePicture {
  int number = 0;       // 1-based, in stream order; 0 when it cannot be told
  double seconds = -1;  // its time in display order; negative when unknown
};

PagePicture AnimationPagePicture(const StreamFacts& facts, int page, int page_count);

// Of `page_count` animation pages, those a contact sheet of `wanted`
// tiles shows: the first page of each picture the pages show, spread
// evenly over those pictures, at most `wanted` of them and never a picture
// twice. Where the pictures cannot be told, `wanted` pages spread evenly.
std::vector<int> DistinctPages(const StreamFacts& facts, int page_count, int wanted);

// The picture of the still-frame page taken `percent` of the way through the pictures.
PagePicture StillPagePicture(const StreamFacts& facts, int percent);

// "0:01.28" or "1:02:03.04".
std::string FormatSeconds(double seconds);
