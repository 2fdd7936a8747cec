#include "frame_choice.h"

#include <algorithm>
#include <utility>

#include "opened_image.h"
#include "run_settings.h"

namespace {

// Pixels sampled each way: enough for the percentiles, cheap for HD frames.
constexpr int kSamplesAcross = 64;

// Luma from 8-bit RGB with BT.601 weights, in integers.
int Luma(int r, int g, int b) { return (77 * r + 150 * g + 29 * b + 128) >> 8; }

struct LumaHistogram {
  int counts[256] = {};
  int total = 0;

  int Percentile(int percent) const {
    const int wanted = (total * percent + 99) / 100;
    int seen = 0;
    for (int level = 0; level < 256; ++level) {
      seen += counts[level];
      if (seen >= wanted && seen > 0) return level;
    }
    return 255;
  }
};

LumaHistogram HistogramOf(const PixelRows& rows) {
  LumaHistogram histogram;
  const int step_x = std::max(1, rows.width / kSamplesAcross);
  const int step_y = std::max(1, rows.height / kSamplesAcross);
  const int red = rows.bgr ? 2 : 0, blue = rows.bgr ? 0 : 2;
  for (int y = step_y / 2; y < rows.height; y += step_y) {
    const uint8_t* row = rows.Row(y);
    for (int x = step_x / 2; x < rows.width; x += step_x) {
      const uint8_t* pixel = row + 3 * x;
      ++histogram.counts[Luma(pixel[red], pixel[1], pixel[blue])];
      ++histogram.total;
    }
  }
  return histogram;
}

// Below this spread a frame is one flat tone; a near-black frame has its
// 95th percentile below kDarkest, a near-white one its 5th above kLightest.
constexpr int kFlatSpread = 24;
constexpr int kDarkest = 40;
constexpr int kLightest = 215;

}  // namespace

int LumaSpread(const PixelRows& rows) {
  LumaHistogram histogram = HistogramOf(rows);
  return histogram.Percentile(95) - histogram.Percentile(5);
}

bool LooksBlank(const PixelRows& rows) {
  LumaHistogram histogram = HistogramOf(rows);
  const int low = histogram.Percentile(5), high = histogram.Percentile(95);
  return high - low < kFlatSpread || high < kDarkest || low > kLightest;
}

void ReplaceBlankFrame(int at_percent, const FrameAtPercent& frame_at, PageBitmap* bitmap) {
  if (!LooksBlank(bitmap->Rows())) return;
  int best_spread = LumaSpread(bitmap->Rows());
  for (int position : kLaterPositions) {
    if (position <= at_percent) continue;
    PageBitmap candidate;
    if (!frame_at(position, &candidate)) continue;
    // Another size would be another sequence: the shape read for the first one may not fit it.
    if (candidate.width() != bitmap->width() || candidate.height() != bitmap->height()) continue;
    const bool blank = LooksBlank(candidate.Rows());
    const int spread = LumaSpread(candidate.Rows());
    if (!blank || spread > best_spread) {
      best_spread = spread;
      *bitmap = std::move(candidate);
    }
    if (!blank) return;
  }
}

FrameAtPercent PluginFrameAt(const Plugin& plugin, const std::string& input) {
  return [&plugin, input](int percent, PageBitmap* bitmap) {
    RunSettings run;
    run.mode = RunSettings::Mode::kStillFrame;
    run.frame_pos = percent;
    std::string error;
    if (!InitPlugin(plugin, run, &error)) return false;
    OpenedImage image(plugin);
    return image.Open(input, &error) && !image.animated() && image.Decode(0, bitmap, &error);
  };
}
