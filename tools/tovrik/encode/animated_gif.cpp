#include "animated_gif.h"

#include <libimagequant.h>
#include <omp.h>

#include <algorithm>
#include <memory>
#include <new>
#include <utility>

#include "gif_writer.h"
#include "palette_dither.h"

namespace {

constexpr int kPaletteSize = 256;
constexpr int kQuantizerSpeed = 5;  // libimagequant's 1 (best) to 10 (fastest); 4 by default
// Frames whose colours choose the palette, spread over the animation; each
// costs about 10 ms of a 480x384 GIF. Seven of 42 SD or HD pages give a
// palette 0.12-0.14 dB from that of eleven (0.27 dB from all 42), for
// 70 ms less of the DVD stream's 0.36 s. A frame shown twice is sampled as
// often as it is shown: taking only different ones lost more.
constexpr size_t kPaletteFrames = 7;
// A frame is tried with the pixels it shares with the frame before made
// transparent once at least half of them are shared. Dithered video frames
// sharing 23-45 % of their pixels packed 6-17 % larger so; from 65 % on
// they packed smaller.
constexpr int kSharedShareShift = 1;

struct AttrDeleter {
  void operator()(liq_attr* attr) const { liq_attr_destroy(attr); }
};
struct HistogramDeleter {
  void operator()(liq_histogram* histogram) const { liq_histogram_destroy(histogram); }
};
struct ResultDeleter {
  void operator()(liq_result* result) const { liq_result_destroy(result); }
};
struct ImageDeleter {
  void operator()(liq_image* image) const { liq_image_destroy(image); }
};
using Image = std::unique_ptr<liq_image, ImageDeleter>;

std::vector<uint8_t> ToRgba(const Picture& picture) {
  std::vector<uint8_t> rgba(static_cast<size_t>(picture.width) * picture.height * 4);
  for (size_t i = 0, n = rgba.size() / 4; i < n; ++i) {
    rgba[4 * i] = picture.rgb[3 * i];
    rgba[4 * i + 1] = picture.rgb[3 * i + 1];
    rgba[4 * i + 2] = picture.rgb[3 * i + 2];
    rgba[4 * i + 3] = 255;
  }
  return rgba;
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
  const size_t step = (frames_.size() + kPaletteFrames - 1) / kPaletteFrames;
  for (size_t k = 0; k < frames_.size(); k += step) {
    size_t shown_at = k;  // a repeat counts as the frame it shows
    while (repeats_[shown_at]) --shown_at;
    std::vector<uint8_t> rgba = ToRgba(frames_[shown_at]);
    Image image(Created(liq_image_create_rgba(attr, rgba.data(), width, height, 0)));
    const liq_error status = liq_histogram_add_image(histogram.get(), attr, image.get());
    ThrowIfOutOfMemory(status);
    if (status != LIQ_OK) {
      *error = "cannot quantise the pages";
      return false;
    }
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
    if (shared > 0 && shared >= pixels >> kSharedShareShift) {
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
