/*
 * Builds an animated GIF in memory from a series of equally sized RGB pictures that share one
 * palette. Add feeds each picture's colours into a common libimagequant histogram and keeps the
 * picture; Encode then derives the palette, maps the pictures to it in order and passes the
 * indices to GifStream, which drives giflib and appends the output to a byte vector. After the
 * first frame, pixels that can stay as they are become transparent, so only the rectangle around
 * the others is stored. Encode discards each picture once it is written, so it must come once,
 * after the last Add. Exhausted memory surfaces as std::bad_alloc, other failures as false with a
 * message.
 */
#include "animated_gif.h"

#include <gif_lib.h>
#include <libimagequant.h>
#include <omp.h>

#include <algorithm>
#include <memory>
#include <new>
#include <utility>

namespace {

// Also the largest count that fits the one-byte indices used throughout.
constexpr int kPaletteSize = 256;
constexpr int kQuantizerSpeed = 5;  // libimagequant's 1 (best) to 10 (fastest); 4 by default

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

// Expands packed RGB to the RGBA that libimagequant reads; picture.rgb must hold at least width *
// height * 3 bytes. Alpha is always 255, so no source pixel is transparent by itself.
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

struct Rectangle {
  int left = 0, top = 0, width = 0, height = 0;
};

// The smallest rectangle holding every pixel that is not `transparent`; a
// single pixel when there is none, since every frame must carry its delay.
Rectangle ChangedArea(const std::vector<uint8_t>& indices, int width, int height, int transparent) {
  // These start as an empty range, so the first pixel found sets all four edges, and right stays
  // -1 if there is none. Both ends are inclusive: columns 3 to 7 give a width of 7 - 3 + 1 = 5.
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

// Where giflib writes. No exception may cross giflib: a vector that cannot
// grow is a failed write, told apart by the flag.
struct GifSink {
  std::vector<uint8_t>* bytes;
  bool out_of_memory = false;
};

// giflib's write callback. Returning less than `length` makes giflib report a failed write, which
// GifStream::Fail then turns back into std::bad_alloc through the flag.
int WriteToVector(GifFileType* gif, const GifByteType* data, int length) {
  auto* sink = static_cast<GifSink*>(gif->UserData);
  try {
    sink->bytes->insert(sink->bytes->end(), data, data + length);
  } catch (const std::bad_alloc&) {
    sink->out_of_memory = true;
    return 0;
  }
  return length;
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

// Owns one giflib encoder. The order is Start, then PutFrame for each frame, then Finish. giflib
// keeps the address of sink_, so the object must stay where it was built, and the byte vector must
// outlive it because closing writes too.
class GifStream {
 public:
  explicit GifStream(std::vector<uint8_t>* bytes) : sink_{bytes} {
    int error = 0;
    gif_ = EGifOpen(&sink_, WriteToVector, &error);
    if (!gif_) Fail(error);
  }
  ~GifStream() {
    if (gif_) EGifCloseFile(gif_, nullptr);
  }

  bool Start(int width, int height, const liq_palette& palette) {
    // The map always has 256 entries, as giflib wants a power of two; those past palette.count are
    // filled with black and no pixel refers to them. giflib copies the map, so it is freed here on
    // both outcomes.
    ColorMapObject* map = GifMakeMapObject(kPaletteSize, nullptr);
    if (!map) return Fail(E_GIF_ERR_NOT_ENOUGH_MEM);
    for (int i = 0; i < kPaletteSize; ++i) {
      liq_color color = i < static_cast<int>(palette.count) ? palette.entries[i] : liq_color{};
      map->Colors[i] = {color.r, color.g, color.b};
    }
    // Must precede the screen descriptor, which writes the signature: the extension blocks below
    // belong to GIF89a.
    EGifSetGifVersion(gif_, true);
    bool ok = EGifPutScreenDesc(gif_, width, height, 8, 0, map) == GIF_OK;
    GifFreeMapObject(map);
    if (!ok) return Fail(gif_->Error);
    // The NETSCAPE2.0 block with a loop count of 0: play for ever.
    static const GifByteType kApplication[] = "NETSCAPE2.0";
    // A sub-block id of 1, then the 16-bit loop count, low byte first.
    static const GifByteType kLoopForever[] = {1, 0, 0};
    ok = EGifPutExtensionLeader(gif_, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
         EGifPutExtensionBlock(gif_, 11, kApplication) == GIF_OK &&
         EGifPutExtensionBlock(gif_, 3, kLoopForever) == GIF_OK &&
         EGifPutExtensionTrailer(gif_) == GIF_OK;
    return ok || Fail(gif_->Error);
  }

  bool PutFrame(const std::vector<uint8_t>& indices, int width, const Rectangle& area, int delay_cs,
                int transparent) {
    GraphicsControlBlock control = {};
    // Leaves the frame on the canvas, so that the next frame's transparent pixels show it.
    control.DisposalMode = DISPOSE_DO_NOT;
    control.DelayTime = delay_cs;
    control.TransparentColor = transparent;
    GifByteType extension[4];
    size_t length = EGifGCBToExtension(&control, extension);
    // The control block applies to the image that follows it, so it goes first. The null colour
    // map makes the image use the global palette.
    if (EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension) !=
            GIF_OK ||
        EGifPutImageDesc(gif_, area.left, area.top, area.width, area.height, false, nullptr) !=
            GIF_OK) {
      return Fail(gif_->Error);
    }
    for (int y = area.top; y < area.top + area.height; ++y) {
      // `indices` covers the whole canvas, not just the area: with width 100, left 3 and y 2, the
      // line starts at index 203.
      auto* line = const_cast<GifPixelType*>(&indices[static_cast<size_t>(y) * width + area.left]);
      if (EGifPutLine(gif_, line, area.width) != GIF_OK) return Fail(gif_->Error);
    }
    return true;
  }

  bool Finish() {
    int error = 0;
    int status = EGifCloseFile(gif_, &error);
    // Cleared before Fail, which may throw, so that the destructor does not close the file a
    // second time.
    gif_ = nullptr;
    return status == GIF_OK || Fail(error);
  }

  bool opened() const { return gif_ != nullptr; }
  std::string Reason() const {
    const char* text = GifErrorString(error_);
    return std::string("cannot encode GIF: ") + (text ? text : "giflib failed");
  }

 private:
  // Returns false so that callers can write `ok || Fail(...)`, but throws when memory ran out,
  // whether in giflib or in the sink.
  bool Fail(int error) {
    if (error == E_GIF_ERR_NOT_ENOUGH_MEM || sink_.out_of_memory) throw std::bad_alloc();
    error_ = error;
    return false;
  }

  GifSink sink_;
  GifFileType* gif_ = nullptr;
  int error_ = 0;
};

}  // namespace

// OpenMP keeps this setting per calling thread, so call it on the thread that will run Add and
// Encode.
void SetQuantizerThreads(int threads) { omp_set_num_threads(std::max(1, threads)); }

// GIF delays count hundredths of a second. Rounds to the nearest: 44 ms gives 4, 45 ms gives 5.
// Anything that would round to 0 becomes 1.
int GifDelayOf(int delay_ms) { return std::max(1, (delay_ms + 5) / 10); }

// The quantiser state that lasts from the constructor through every Add to Encode.
struct AnimatedGif::Palette {
  std::unique_ptr<liq_attr, AttrDeleter> attr;
  std::unique_ptr<liq_histogram, HistogramDeleter> histogram;
};

AnimatedGif::AnimatedGif() : palette_(new Palette) {
  palette_->attr.reset(Created(liq_attr_create()));
  palette_->histogram.reset(Created(liq_histogram_create(palette_->attr.get())));
  liq_set_max_colors(palette_->attr.get(), kPaletteSize);
  // The fastest setting with the default's picture (within 0.02 dB PSNR).
  // From 6 on, with one thread, libimagequant drops its dither map: 1 to 2 dB
  // worse, and moving edges turn visibly grainy.
  liq_set_speed(palette_->attr.get(), kQuantizerSpeed);
  // A transparent entry, for the pixels a frame leaves as the last one showed them.
  liq_histogram_add_fixed_color(palette_->histogram.get(), liq_color{0, 0, 0, 0}, 0);
}

AnimatedGif::~AnimatedGif() = default;

// Refuses a picture of another size before it can touch the histogram. A picture is stored only
// once its colours are counted, and frames_ and delays_ms_ grow together, so index k means the
// same frame in both.
bool AnimatedGif::Add(Picture frame, int delay_ms, std::string* error) {
  if (!frames_.empty() && (frame.width != frames_[0].width || frame.height != frames_[0].height)) {
    *error = "cannot encode GIF: the pages differ in size";
    return false;
  }
  liq_attr* attr = palette_->attr.get();
  // The liq_image refers to these pixels without copying them, so `rgba` is declared first and
  // outlives it.
  std::vector<uint8_t> rgba = ToRgba(frame);
  Image image(Created(liq_image_create_rgba(attr, rgba.data(), frame.width, frame.height, 0)));
  liq_error status = liq_histogram_add_image(palette_->histogram.get(), attr, image.get());
  ThrowIfOutOfMemory(status);
  if (status != LIQ_OK) {
    *error = "cannot quantise the pages";
    return false;
  }
  frames_.push_back(std::move(frame));
  delays_ms_.push_back(delay_ms);
  return true;
}

bool AnimatedGif::Encode(std::vector<uint8_t>* gif, std::string* error) {
  gif->clear();
  if (frames_.empty()) {
    *error = "cannot encode GIF: no frames";
    return false;
  }
  // Copied, because the loop below replaces frames_[0] after its first pass.
  const int width = frames_[0].width;
  const int height = frames_[0].height;
  liq_attr* attr = palette_->attr.get();
  liq_result* quantized = nullptr;
  liq_error status = liq_histogram_quantize(palette_->histogram.get(), attr, &quantized);
  ThrowIfOutOfMemory(status);
  if (status != LIQ_OK) {
    *error = "cannot quantise the pages";
    return false;
  }
  std::unique_ptr<liq_result, ResultDeleter> result(quantized);
  liq_set_dithering_level(result.get(), 1.0f);
  // Points into `result`, which must stay alive as long as the palette is read.
  const liq_palette& palette = *liq_get_palette(result.get());
  int transparent = NO_TRANSPARENT_COLOR;
  for (unsigned i = 0; i < palette.count; ++i) {
    if (palette.entries[i].a == 0) transparent = static_cast<int>(i);
  }

  GifStream stream(gif);
  if (!stream.opened() || !stream.Start(width, height, palette)) {
    *error = stream.Reason();
    return false;
  }
  // Holds palette colours, not the source's, since that is what a viewer displays and what the
  // next frame must be compared with.
  std::vector<uint8_t> shown(static_cast<size_t>(width) * height * 4);  // the canvas so far
  std::vector<uint8_t> indices(static_cast<size_t>(width) * height);
  for (size_t k = 0; k < frames_.size(); ++k) {
    std::vector<uint8_t> rgba = ToRgba(frames_[k]);
    Image image(Created(liq_image_create_rgba(attr, rgba.data(), width, height, 0)));
    // The first frame has nothing beneath it, and without a transparent entry no pixel can be left
    // out; in both cases the full canvas is written.
    const bool over_previous = k > 0 && transparent != NO_TRANSPARENT_COLOR;
    if (over_previous) {
      // libimagequant takes the background image over; its pixels stay ours.
      liq_image* background = Created(liq_image_create_rgba(attr, shown.data(), width, height, 0));
      ThrowIfOutOfMemory(liq_image_set_background(image.get(), background));
    }
    // With a background set, pixels that the canvas already matches at least as well as the
    // palette could come out as `transparent`.
    status = liq_write_remapped_image(result.get(), image.get(), indices.data(), indices.size());
    ThrowIfOutOfMemory(status);
    if (status != LIQ_OK) {
      *error = "cannot map a page to the palette";
      return false;
    }
    // Releases the image, and the background with it, before the pixels in `shown` are rewritten
    // below.
    image.reset();
    Rectangle area = over_previous ? ChangedArea(indices, width, height, transparent)
                                   : Rectangle{0, 0, width, height};
    if (!stream.PutFrame(indices, width, area, GifDelayOf(delays_ms_[k]),
                         over_previous ? transparent : NO_TRANSPARENT_COLOR)) {
      *error = stream.Reason();
      return false;
    }
    for (size_t i = 0; i < indices.size(); ++i) {
      // The frame leaves this pixel alone, so the canvas keeps its earlier colour.
      if (over_previous && indices[i] == transparent) continue;
      const liq_color& color = palette.entries[indices[i]];
      shown[4 * i] = color.r;
      shown[4 * i + 1] = color.g;
      shown[4 * i + 2] = color.b;
      shown[4 * i + 3] = 255;
    }
    frames_[k] = Picture();  // mapped: its pixels are not needed again
  }
  // Closing writes the GIF trailer, so the output is complete only after this succeeds.
  if (!stream.Finish()) {
    *error = stream.Reason();
    return false;
  }
  return true;
}
