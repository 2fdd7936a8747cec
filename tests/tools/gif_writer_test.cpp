// The GIF writer's files read back by giflib's decoder, and the palette
// mapper against a plain search of the palette.
#include "gif_writer.h"

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "animated_gif.h"
#include "palette_dither.h"

namespace {

// Read position over bytes held elsewhere. giflib keeps a pointer to this struct as UserData and
// calls back through it, so both it and the vector must stay in place until DGifCloseFile.
struct Memory {
  const std::vector<uint8_t>* bytes;
  size_t at = 0;
};

// The read callback handed to DGifOpen. Near the end it copies only what is left and returns that
// count; giflib takes a count below the one it asked for as a read error, so a file cut short
// fails the test instead of running past the vector.
int ReadMemory(GifFileType* gif, GifByteType* into, int length) {
  auto* memory = static_cast<Memory*>(gif->UserData);
  const size_t left = memory->bytes->size() - memory->at;
  const size_t taken = std::min(left, static_cast<size_t>(length));
  std::memcpy(into, memory->bytes->data() + memory->at, taken);
  memory->at += taken;
  return static_cast<int>(taken);
}

// One frame to write, and what is expected back. The indices keep the canvas's row length even for
// a small area, because the area is cut out of them by position.
struct Frame {
  GifArea area;
  std::vector<uint8_t> indices;  // the whole canvas; only `area` is written
  int transparent = kGifNoTransparency;
};

// Writes the frames and reads them back with giflib; each comes back as its
// area's indices, with its delay and transparent index.
void ExpectRoundTrip(int width, int height, const std::vector<Frame>& frames,
                     const std::string& what) {
  uint8_t palette[3 * 256];
  // The factor 7 makes neighbouring bytes differ, so shifted or swapped entries show. The products
  // wrap at 256: byte 765, the red of entry 255, is 5355 mod 256 = 235.
  for (int i = 0; i < 3 * 256; ++i) palette[i] = static_cast<uint8_t>(i * 7);
  std::vector<uint8_t> gif;
  AppendGifStart(width, height, palette, &gif);
  for (size_t k = 0; k < frames.size(); ++k) {
    const Frame& frame = frames[k];
    // Each frame gets a delay of its own, k + 1, so a control block attached to the wrong frame is
    // noticed when the delays are compared below.
    AppendGifFrame(frame.area, static_cast<int>(k + 1), frame.transparent,
                   PackGifPixels(frame.indices.data(), width, frame.area), &gif);
  }
  AppendGifEnd(&gif);

  Memory memory{&gif};
  int error = 0;
  // DGifOpen reads only the start of the file; DGifSlurp then decodes all the images into
  // SavedImages.
  GifFileType* read = DGifOpen(&memory, ReadMemory, &error);
  ASSERT_NE(read, nullptr) << what;
  ASSERT_EQ(DGifSlurp(read), GIF_OK) << what << ": " << GifErrorString(read->Error);
  EXPECT_EQ(read->SWidth, width) << what;
  EXPECT_EQ(read->SHeight, height) << what;
  ASSERT_NE(read->SColorMap, nullptr) << what;
  EXPECT_EQ(read->SColorMap->ColorCount, 256) << what;
  // The last entry is compared because it is right only if the whole table came through in place.
  EXPECT_EQ(read->SColorMap->Colors[255].Red, palette[765]) << what;
  ASSERT_EQ(read->ImageCount, static_cast<int>(frames.size())) << what;
  for (size_t k = 0; k < frames.size(); ++k) {
    const Frame& frame = frames[k];
    const SavedImage& image = read->SavedImages[k];
    EXPECT_EQ(image.ImageDesc.Left, frame.area.left) << what;
    EXPECT_EQ(image.ImageDesc.Top, frame.area.top) << what;
    // The sizes are asserted, not just expected: the raster is copied below by the frame's own
    // width and height, which must not exceed what giflib allocated.
    ASSERT_EQ(image.ImageDesc.Width, frame.area.width) << what;
    ASSERT_EQ(image.ImageDesc.Height, frame.area.height) << what;
    std::vector<uint8_t> expected;
    for (int y = frame.area.top; y < frame.area.top + frame.area.height; ++y) {
      // Rows are a canvas width apart, while giflib's raster is packed to the area. For the area
      // 20 x 30 at (5, 7) on a canvas 64 wide, the first row starts at index 7 * 64 + 5 = 453, and
      // 600 indices are gathered in all.
      const uint8_t* row = &frame.indices[static_cast<size_t>(y) * width + frame.area.left];
      expected.insert(expected.end(), row, row + frame.area.width);
    }
    const std::vector<uint8_t> got(image.RasterBits,
                                   image.RasterBits +
                                       static_cast<size_t>(frame.area.width) * frame.area.height);
    EXPECT_TRUE(got == expected) << what << ": frame " << k;
    GraphicsControlBlock control = {};
    // This fails when an image has no graphics control extension, so every frame must carry one,
    // even a frame without transparency.
    ASSERT_EQ(DGifSavedExtensionToGCB(read, static_cast<int>(k), &control), GIF_OK) << what;
    EXPECT_EQ(control.DelayTime, static_cast<int>(k + 1)) << what;
    EXPECT_EQ(control.TransparentColor,
              frame.transparent == kGifNoTransparency ? NO_TRANSPARENT_COLOR : frame.transparent)
        << what;
    // Frames have to stay on the canvas after their time, since a transparent pixel in a later
    // frame shows what lies beneath it.
    EXPECT_EQ(control.DisposalMode, DISPOSE_DO_NOT) << what;
  }
  DGifCloseFile(read, &error);
}

TEST(GifWriter, FramesReadBackByGiflib) {
  // A fixed seed gives the same canvases on every run, so a failure can be repeated.
  std::mt19937 random(7);
  // Indices run from 0 to kinds - 1, except that a single kind gives 42 everywhere, where the
  // remainder would give 0.
  const auto canvas = [&](int width, int height, int kinds) {
    std::vector<uint8_t> indices(static_cast<size_t>(width) * height);
    for (size_t i = 0; i < indices.size(); ++i) {
      indices[i] = static_cast<uint8_t>(kinds == 1 ? 42 : random() % kinds);
    }
    return indices;
  };
  // Noise of 256 indices fills the code table many times over; a few
  // indices grow codes through every width; one index makes long runs.
  ExpectRoundTrip(480, 270, {{{0, 0, 480, 270}, canvas(480, 270, 256)}}, "noise");
  ExpectRoundTrip(640, 480, {{{0, 0, 640, 480}, canvas(640, 480, 3)}}, "three indices");
  ExpectRoundTrip(300, 200, {{{0, 0, 300, 200}, canvas(300, 200, 1)}}, "one index");
  ExpectRoundTrip(1, 1, {{{0, 0, 1, 1}, canvas(1, 1, 256)}}, "one pixel");
  // Areas inside the canvas, with a transparent index, after a whole frame.
  ExpectRoundTrip(64, 48,
                  {{{0, 0, 64, 48}, canvas(64, 48, 256)},
                   {{5, 7, 20, 30}, canvas(64, 48, 16), 255},
                   {{63, 47, 1, 1}, canvas(64, 48, 256), 0}},
                  "areas");
}

// A few flat colours, each far from the others, are their own palette
// entries: every frame of the GIF, drawn over the ones before as a viewer
// draws it, is its picture exactly. A square moves over bands, so that most
// frames share most of their pixels, and one frame is shown twice.
TEST(AnimatedGif, FlatColoursComeBackExactlyAsShown) {
  constexpr int kWidth = 64, kHeight = 48, kFrames = 6, kRepeated = 3;
  const uint8_t bands[4][3] = {{200, 30, 30}, {30, 200, 30}, {30, 30, 200}, {128, 128, 128}};
  std::vector<Picture> pictures;
  AnimatedGif animation;
  std::string error;
  for (int k = 0; k < kFrames; ++k) {
    // The shifts run 0, 1, 2, 2, 4, 5: picture 3 equals picture 2, and the square then moves 8
    // pixels at once instead of 4.
    const int shift = k == kRepeated ? k - 1 : k;
    Picture picture(kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        const bool square = x >= 8 + 4 * shift && x < 20 + 4 * shift && y >= 10 && y < 22;
        for (int c = 0; c < 3; ++c) {
          // Each band is 16 pixels wide: x = 15 gives 60 / 64 = 0, and x = 16 gives 64 / 64 = 1.
          picture.Row(y)[3 * x + c] = square ? 250 : bands[x * 4 / kWidth][c];
        }
      }
    }
    if (k == kRepeated) {
      animation.AddRepeat(100);
    } else {
      ASSERT_TRUE(animation.Add(picture, 100, &error)) << error;
    }
    // The repeated picture is kept here too, although the animation was only told to repeat, so
    // that pictures[k] is what frame k must show.
    pictures.push_back(std::move(picture));
  }
  std::vector<uint8_t> gif;
  ASSERT_TRUE(animation.Encode(&gif, &error)) << error;

  Memory memory{&gif};
  int status = 0;
  GifFileType* read = DGifOpen(&memory, ReadMemory, &status);
  ASSERT_NE(read, nullptr);
  ASSERT_EQ(DGifSlurp(read), GIF_OK) << GifErrorString(read->Error);
  // A repeat must come back as an image of its own, not as a longer delay on the one before.
  ASSERT_EQ(read->ImageCount, kFrames);
  // This canvas is not cleared between frames: each is drawn over the result of the last, as
  // frames that are not disposed of require.
  std::vector<uint8_t> canvas(3 * kWidth * kHeight, 0);
  int transparent_frames = 0;
  for (int k = 0; k < kFrames; ++k) {
    const SavedImage& image = read->SavedImages[k];
    GraphicsControlBlock control = {};
    ASSERT_EQ(DGifSavedExtensionToGCB(read, k, &control), GIF_OK);
    transparent_frames += control.TransparentColor != NO_TRANSPARENT_COLOR;
    const GifImageDesc& area = image.ImageDesc;
    for (int y = 0; y < area.Height; ++y) {
      for (int x = 0; x < area.Width; ++x) {
        const int index = image.RasterBits[y * area.Width + x];
        // A transparent pixel leaves the canvas as it was. Without transparency giflib reports -1,
        // which no index from 0 to 255 equals, so nothing is skipped.
        if (index == control.TransparentColor) continue;
        const GifColorType& color = read->SColorMap->Colors[index];
        uint8_t* pixel = &canvas[3 * ((area.Top + y) * kWidth + area.Left + x)];
        pixel[0] = color.Red;
        pixel[1] = color.Green;
        pixel[2] = color.Blue;
      }
    }
    const std::vector<uint8_t> expected(pictures[k].rgb.data(),
                                        pictures[k].rgb.data() + canvas.size());
    EXPECT_TRUE(canvas == expected) << "frame " << k;
  }
  // Whole opaque frames would pass the comparisons above as well; this makes sure that
  // transparency was really used.
  EXPECT_GT(transparent_frames, 0) << "no frame left the shared pixels transparent";
  DGifCloseFile(read, &status);
}

TEST(PaletteMapper, ColoursMapToTheNearestEntry) {
  std::mt19937 random(11);
  std::vector<PaletteColor> palette(256);
  for (PaletteColor& color : palette) {
    color = {static_cast<uint8_t>(random()), static_cast<uint8_t>(random()),
             static_cast<uint8_t>(random())};
  }
  std::vector<bool> usable(256, true);
  // One entry is barred so that the search has to pass over it, even for colours that lie closest
  // to it.
  usable[17] = false;
  PaletteMapper mapper(palette, usable);
  for (int n = 0; n < 20000; ++n) {
    const int r = static_cast<int>(random() % 256), g = static_cast<int>(random() % 256),
              b = static_cast<int>(random() % 256);
    // The smallest squared distance is kept, not the entry, because two entries may be equally
    // near and either is a right answer.
    int best = INT32_MAX;
    for (int i = 0; i < 256; ++i) {
      if (!usable[i]) continue;
      const int dr = palette[i].r - r, dg = palette[i].g - g, db = palette[i].b - b;
      best = std::min(best, dr * dr + dg * dg + db * db);
    }
    const int entry = mapper.Nearest(r, g, b);
    ASSERT_NE(entry, 17);
    const PaletteColor& got = palette[entry];
    const int distance =
        (got.r - r) * (got.r - r) + (got.g - g) * (got.g - g) + (got.b - b) * (got.b - b);
    ASSERT_EQ(distance, best) << r << "," << g << "," << b;
  }
}

// The dither as plainly written: one row after another, the error held to
// 4 levels. The nearest entry comes from Nearest (checked above), so that
// ties between entries go the same way.
std::vector<uint8_t> PlainDither(const std::vector<PaletteColor>& palette,
                                 const std::vector<bool>& usable, const std::vector<uint8_t>& rgb,
                                 int width, int height) {
  PaletteMapper nearest(palette, usable);
  std::vector<uint8_t> indices(static_cast<size_t>(width) * height);
  // One spare column on each side and one spare row below take the error pushed past the picture's
  // edges, so the loops need no edge tests. A picture of 1 x 1 has 3 x 2 cells of three channels,
  // 18 values.
  std::vector<int> errors(3 * static_cast<size_t>(width + 2) * (height + 1), 0);
  const auto error_at = [&](int x, int y, int c) -> int& {
    return errors[3 * (static_cast<size_t>(y) * (width + 2) + x + 1) + c];
  };
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      int wanted[3];
      for (int c = 0; c < 3; ++c) {
        // Errors are stored in sixteenths. A lone difference of 40 passed to the right is 7 * 40 =
        // 280, and 280 >> 4 = 17 is held to 4. The shift rounds down, so a stored -1 carries -1,
        // not 0.
        const int carried = std::clamp(error_at(x, y, c) >> 4, -4, 4);
        wanted[c] = std::clamp(rgb[3 * (static_cast<size_t>(y) * width + x) + c] + carried, 0, 255);
      }
      const int best = nearest.Nearest(wanted[0], wanted[1], wanted[2]);
      indices[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>(best);
      const int got[3] = {palette[best].r, palette[best].g, palette[best].b};
      for (int c = 0; c < 3; ++c) {
        // The difference is taken from the clamped colour, so whatever the two clamps cut off is
        // dropped and not passed on.
        const int left = wanted[c] - got[c];
        // The weights 7, 3, 5 and 1 add up to 16, which the shift by 4 divides out again. They go
        // only to pixels not yet visited in this order.
        error_at(x + 1, y, c) += 7 * left;
        error_at(x - 1, y + 1, c) += 3 * left;
        error_at(x, y + 1, c) += 5 * left;
        error_at(x + 1, y + 1, c) += left;
      }
    }
  }
  return indices;
}

// Rows are dithered in overlapping bands; the indices must be those of one
// row after another, for pictures narrower than the lag between rows and
// bands cut short at the bottom.
TEST(PaletteMapper, DitherMatchesRowAfterRow) {
  std::mt19937 random(5);
  std::vector<PaletteColor> palette(200);
  for (PaletteColor& color : palette) {
    color = {static_cast<uint8_t>(random()), static_cast<uint8_t>(random()),
             static_cast<uint8_t>(random())};
  }
  std::vector<bool> usable(palette.size(), true);
  usable[3] = false;
  const struct {
    int width, height;
  } sizes[] = {{1, 1}, {1, 9}, {2, 7}, {3, 13}, {5, 6}, {64, 25}, {97, 12}};
  for (const auto& size : sizes) {
    // A gradient with noise, so that the error grows, carries and is held.
    std::vector<uint8_t> rgb;
    for (int y = 0; y < size.height; ++y) {
      for (int x = 0; x < size.width; ++x) {
        // Red climbs by 4 a pixel and reaches the clamp only in the wider pictures: at x = 63 it
        // is 252 plus up to 8.
        rgb.push_back(
            static_cast<uint8_t>(std::clamp(4 * x + static_cast<int>(random() % 9), 0, 255)));
        rgb.push_back(static_cast<uint8_t>(8 * y));
        rgb.push_back(static_cast<uint8_t>(random()));
      }
    }
    PaletteMapper mapper(palette, usable);
    std::vector<uint8_t> indices(static_cast<size_t>(size.width) * size.height);
    mapper.Map(rgb.data(), size.width, size.height, indices.data());
    // PlainDither builds its own mapper from the same palette and usable entries, so the two sides
    // share no state.
    EXPECT_TRUE(indices == PlainDither(palette, usable, rgb, size.width, size.height))
        << size.width << "x" << size.height;
  }
}

// A colour that is itself an entry leaves no error to spread, so the dither must give index 2 for
// every pixel, with no speckles at row ends or between rows.
TEST(PaletteMapper, FlatColoursOfThePaletteStayExact) {
  const std::vector<PaletteColor> palette = {{0, 0, 0}, {255, 255, 255}, {200, 10, 10}};
  PaletteMapper mapper(palette, {true, true, true});
  const int width = 17, height = 5;
  std::vector<uint8_t> rgb;
  for (int i = 0; i < width * height; ++i) rgb.insert(rgb.end(), {200, 10, 10});
  std::vector<uint8_t> indices(width * height);
  mapper.Map(rgb.data(), width, height, indices.data());
  for (uint8_t index : indices) ASSERT_EQ(index, 2);
}

}  // namespace
