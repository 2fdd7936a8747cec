#include "page_pictures.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "file_window.h"
#include "format/mpeg_constants.h"

namespace {

// The target picture of a page. The page count is min(pictures, frames), so
// a count below the number of pictures is the number of frames; otherwise the
// pages are simply the first pictures.
int TargetPicture(int pictures, int page, int page_count) {
  if (page_count <= 0 || page_count >= pictures) return page;
  int spacing = pictures / page_count;
  return page * spacing + spacing / 2;
}

// The picture a run aimed at `target` (0-based, as the plug-in counts) shows.
PagePicture PictureForTarget(const StreamFacts& facts, int target) {
  PagePicture shown;
  const int pictures = static_cast<int>(facts.pictures.size());
  std::vector<int> intra;  // 1-based numbers of the I-pictures
  for (int i = 0; i < pictures; ++i) {
    if (facts.pictures[i].coding_type == kIPicture) intra.push_back(i + 1);
  }
  if (intra.empty()) return shown;

  int start = intra.front();
  if (intra.size() == 1) {
    ++target;  // the plug-in runs one picture further from a lone I-picture
  } else {
    for (int number : intra) {
      if (number > target) break;
      start = number;
    }
  }
  const int run_length = target - start + 1;
  // The run decodes the I-picture and then run_length + 1 more pictures.
  const int last = std::min(pictures, start + (run_length < 0 ? 0 : run_length + 1));
  for (int number = start; number <= last; ++number) {
    if (facts.pictures[number - 1].coding_type != kBPicture) shown.number = number;
  }
  const PictureFacts& picture = facts.pictures[shown.number - 1];
  int display = picture.display_index >= 0 ? picture.display_index : shown.number - 1;
  if (facts.frame_rate > 0) shown.seconds = display / facts.frame_rate;
  return shown;
}

}  // namespace

PagePicture AnimationPagePicture(const StreamFacts& facts, int page, int page_count) {
  const int pictures = static_cast<int>(facts.pictures.size());
  return PictureForTarget(facts, TargetPicture(pictures, page, page_count));
}

std::vector<int> DistinctPages(const StreamFacts& facts, int page_count, int wanted) {
  std::vector<int> firsts;  // the first page of each picture shown
  int last_number = 0;
  for (int page = 0; page < page_count; ++page) {
    const int number = AnimationPagePicture(facts, page, page_count).number;
    if (number == 0) {
      firsts.clear();
      for (int each = 0; each < page_count; ++each) firsts.push_back(each);
      break;
    }
    if (number != last_number) firsts.push_back(page);
    last_number = number;
  }
  const int shown = static_cast<int>(firsts.size());
  if (shown <= wanted) return firsts;
  std::vector<int> pages;
  for (int tile = 0; tile < wanted; ++tile) {
    pages.push_back(firsts[static_cast<size_t>(SpreadShare(tile, wanted) * shown)]);
  }
  return pages;
}

PagePicture StillPagePicture(const StreamFacts& facts, int percent) {
  const int64_t pictures = static_cast<int64_t>(facts.pictures.size());
  return PictureForTarget(facts, static_cast<int>(pictures * percent / 100));
}

std::string FormatSeconds(double seconds) {
  long hundredths = std::lround(seconds * 100);
  long whole = hundredths / 100;
  char text[32];
  if (whole >= 3600) {
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld.%02ld", whole / 3600, whole / 60 % 60,
                  whole % 60, hundredths % 100);
  } else {
    std::snprintf(text, sizeof text, "%ld:%02ld.%02ld", whole / 60, whole % 60, hundredths % 100);
  }
  return text;
}
