#include "animated_gif.h"

#include <libimagequant.h>
#include <omp.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <new>
#include <utility>

#include "gif_writer.h"
#include "palette_dither.h"

namespace {

constexpr int kPaletteSize = 256;
constexpr int kQuantizerSpeed = 5;  // libimagequant's 1 (best) to 10 (fastest); 4 by default
// The colours that choose the palette: every pixel of every frame, counted
// in cells of 32 levels a channel, each cell standing for the mean of the
// colours met in it. Against libimagequant's own histogram of eleven of 42
// frames (which weights colours by how much noise around them would hide
// their error), PSNR of the frames against the unquantised pages was
// +0.03 to +0.23 dB on DVD, SD, 1080i and MPEG-1 streams and -0.12 dB on
// one, and the GIFs 20 to 48 % smaller, for a third of the time; cells of
// 16 levels lost 0.2 to 0.6 dB, of 64 levels gained nothing.
constexpr int kCellBits = 5;

// A frame is tried with the pixels it shares with the frame before made
// transparent once at least 70 % of them are shared; below, it is packed
// whole alone. On the palette above, frames of five streams sharing 45-70 %
// of their pixels all packed larger so (by 1-24 %), and from 75 % on all
// packed smaller.
constexpr size_t kSharedTenths = 7;

struct AttrDeleter {
  void operator()(liq_attr* attr) const { liq_attr_destroy(attr); }
};
struct HistogramDeleter {
  void operator()(liq_histogram* histogram) const { liq_histogram_destroy(histogram); }
};
struct ResultDeleter {
  void operator()(liq_result* result) const { liq_result_destroy(result); }
};

// A cell's colours: how many, and the sums of their channels; wide enough
// for 99 frames of the largest pictures.
struct ColorCell {
  uint64_t count, red, green, blue;
};

// Adds the pixels of `picture`, `times` each, to their cells.
void CountColors(const Picture& picture, uint64_t times, std::vector<ColorCell>* cells) {
  constexpr int kShift = 8 - kCellBits;
  const uint8_t* pixel = picture.rgb.data();
  for (size_t i = 0, n = static_cast<size_t>(picture.width) * picture.height; i < n;
       ++i, pixel += 3) {
    const size_t cell = (static_cast<size_t>(pixel[0] >> kShift) << (2 * kCellBits)) |
                        (static_cast<size_t>(pixel[1] >> kShift) << kCellBits) |
                        static_cast<size_t>(pixel[2] >> kShift);
    ColorCell& counted = (*cells)[cell];
    counted.count += times;
    counted.red += times * pixel[0];
    counted.green += times * pixel[1];
    counted.blue += times * pixel[2];
  }
}

uint8_t Mean(uint64_t sum, uint64_t count) {
  return static_cast<uint8_t>((sum + count / 2) / count);
}

// The smallest area holding every pixel that is not `transparent`; a single
// pixel when there is none, since every frame must carry its delay.
GifArea ChangedArea(const std::vector<uint8_t>& indices, int width, int height, int transparent) {
  int left = width, right = -1, top = height, bottom = -1;
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = &indices[static_cast<size_t>(y) * width];
    for (int x = 0; x < width; ++x) {
      if (row[x] == transparent) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  if (right < 0) return {0, 0, 1, 1};
  return {left, top, right - left + 1, bottom - top + 1};
}

// Out of memory in a library is out of memory in the host: one exception,
// which the worker reports.
void ThrowIfOutOfMemory(liq_error status) {
  if (status == LIQ_OUT_OF_MEMORY) throw std::bad_alloc();
}

template <typename T>
T* Created(T* made) {
  if (!made) throw std::bad_alloc();  // the arguments are always valid here
  return made;
}

}  // namespace

int GifDelayOf(int delay_ms) { return std::max(1, (delay_ms + 5) / 10); }

struct AnimatedGif::Palette {
  std::unique_ptr<liq_attr, AttrDeleter> attr;
};

AnimatedGif::AnimatedGif() : palette_(new Palette) {
  // One thread: the palette of a few frames gains little from more, and
  // OpenMP's waiting threads spin, doubling the processor time of a GIF.
  omp_set_num_threads(1);
  palette_->attr.reset(Created(liq_attr_create()));
  liq_set_max_colors(palette_->attr.get(), kPaletteSize);
  // The fastest setting with the default's picture (within 0.02 dB PSNR).
  liq_set_speed(palette_->attr.get(), kQuantizerSpeed);
}

AnimatedGif::~AnimatedGif() = default;

bool AnimatedGif::Add(Picture frame, int delay_ms, std::string* error) {
  if (!frames_.empty() && (frame.width != frames_[0].width || frame.height != frames_[0].height)) {
    *error = "cannot encode GIF: the pages differ in size";
    return false;
  }
  frames_.push_back(std::move(frame));
  repeats_.push_back(false);
  delays_ms_.push_back(delay_ms);
  return true;
}

void AnimatedGif::AddRepeat(int delay_ms) {
  if (frames_.empty()) return;  // nothing to show again
  frames_.emplace_back();
  repeats_.push_back(true);
  delays_ms_.push_back(delay_ms);
}

bool AnimatedGif::Encode(std::vector<uint8_t>* gif, std::string* error) {
  gif->clear();
  if (frames_.empty()) {
    *error = "cannot encode GIF: no frames";
    return false;
  }
  const int width = frames_[0].width;
  const int height = frames_[0].height;
  liq_attr* attr = palette_->attr.get();
  std::unique_ptr<liq_histogram, HistogramDeleter> histogram(Created(liq_histogram_create(attr)));
  // A transparent entry, for the pixels a frame leaves as the last one showed them.
  liq_histogram_add_fixed_color(histogram.get(), liq_color{0, 0, 0, 0}, 0);
  // A frame shown again counts as often as it is shown.
  std::vector<ColorCell> cells(size_t{1} << (3 * kCellBits), ColorCell{0, 0, 0, 0});
  for (size_t k = 0; k < frames_.size();) {
    size_t shown = 1;
    while (k + shown < frames_.size() && repeats_[k + shown]) ++shown;
    CountColors(frames_[k], shown, &cells);
    k += shown;
  }
  std::vector<liq_histogram_entry> entries;
  for (const ColorCell& cell : cells) {
    if (cell.count == 0) continue;
    const liq_color mean{Mean(cell.red, cell.count), Mean(cell.green, cell.count),
                         Mean(cell.blue, cell.count), 255};
    entries.push_back({mean, static_cast<unsigned>(std::min<uint64_t>(cell.count, UINT_MAX))});
  }
  const liq_error added = liq_histogram_add_colors(histogram.get(), attr, entries.data(),
                                                   static_cast<int>(entries.size()), 0);
  ThrowIfOutOfMemory(added);
  if (added != LIQ_OK) {
    *error = "cannot quantise the pages";
    return false;
  }
  liq_result* quantized = nullptr;
  const liq_error status = liq_histogram_quantize(histogram.get(), attr, &quantized);
  ThrowIfOutOfMemory(status);
  if (status != LIQ_OK) {
    *error = "cannot quantise the pages";
    return false;
  }
  std::unique_ptr<liq_result, ResultDeleter> result(quantized);
  const liq_palette& palette = *liq_get_palette(result.get());
  int transparent = kGifNoTransparency;
  std::vector<PaletteColor> colors(palette.count);
  std::vector<bool> opaque(palette.count);
  uint8_t palette_rgb[3 * kPaletteSize] = {};
  for (unsigned i = 0; i < palette.count && i < kPaletteSize; ++i) {
    const liq_color& color = palette.entries[i];
    colors[i] = {color.r, color.g, color.b};
    opaque[i] = color.a != 0;
    if (color.a == 0) transparent = static_cast<int>(i);
    palette_rgb[3 * i] = color.r;
    palette_rgb[3 * i + 1] = color.g;
    palette_rgb[3 * i + 2] = color.b;
  }
  PaletteMapper mapper(colors, opaque);

  AppendGifStart(width, height, palette_rgb, gif);
  const size_t pixels = static_cast<size_t>(width) * height;
  std::vector<uint8_t> shown(pixels);  // the canvas so far, as palette indices
  std::vector<uint8_t> indices(pixels);
  std::vector<uint8_t> over_shown;
  const GifArea whole{0, 0, width, height};
  for (size_t k = 0; k < frames_.size(); ++k) {
    if (repeats_[k]) {
      indices = shown;
    } else {
      mapper.Map(frames_[k].rgb.data(), width, height, indices.data());
      frames_[k] = Picture();  // mapped: its pixels are not needed again
    }
    // Over the frame before, a pixel that frame already shows may be left
    // transparent: the picture is the same, and the frame takes the form
    // that packs smaller.
    size_t shared = 0;
    if (k > 0 && transparent != kGifNoTransparency) {
      for (size_t i = 0; i < pixels; ++i) shared += indices[i] == shown[i];
    }
    std::vector<uint8_t> packed;
    GifArea area = whole;
    int frame_transparent = kGifNoTransparency;
    if (shared > 0 && shared * 10 >= pixels * kSharedTenths) {
      over_shown = indices;
      for (size_t i = 0; i < pixels; ++i) {
        if (over_shown[i] == shown[i]) over_shown[i] = static_cast<uint8_t>(transparent);
      }
      area = ChangedArea(over_shown, width, height, transparent);
      packed = PackGifPixels(over_shown.data(), width, area);
      frame_transparent = transparent;
    }
    // A frame the same as the one before is one transparent pixel: nothing
    // packs smaller.
    if (shared < pixels) {
      std::vector<uint8_t> packed_whole = PackGifPixels(indices.data(), width, whole);
      if (packed.empty() || packed_whole.size() <= packed.size()) {
        packed.swap(packed_whole);
        area = whole;
        frame_transparent = kGifNoTransparency;
      }
    }
    AppendGifFrame(area, GifDelayOf(delays_ms_[k]), frame_transparent, packed, gif);
    shown.swap(indices);
  }
  AppendGifEnd(gif);
  return true;
}
