// The PNG writer takes the plug-in's rows as they lie, bottom-up and blue
// first: whatever the row's width, the file is the one written from the
// same picture in red, green, blue order, top-down.
#include "png_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

TEST(PngWriter, BlueFirstRowsGiveTheFileOfTheSamePictureInOrder) {
  std::mt19937 random(7);
  // Widths below, at and around the writer's spans of 16 pixels.
  for (const int width : {1, 2, 15, 16, 17, 18, 32, 33, 49, 175, 720}) {
    const int height = 3;
    const size_t row_bytes = static_cast<size_t>(width) * 3;
    // Noise, so that a byte taken from the wrong place changes the file.
    Picture picture(width, height);
    for (uint8_t& sample : picture.rgb) sample = static_cast<uint8_t>(random());
    // As the plug-in hands it over: bottom-up, blue first, rows padded to 4 bytes.
    const size_t stride = (row_bytes + 3) & ~size_t{3};
    std::vector<uint8_t> bitmap(stride * height, 0xEE);
    for (int y = 0; y < height; ++y) {
      const uint8_t* from = picture.Row(y);
      uint8_t* to = &bitmap[stride * (height - 1 - y)];
      for (size_t i = 0; i < row_bytes; i += 3) {
        to[i] = from[i + 2];
        to[i + 1] = from[i + 1];
        to[i + 2] = from[i];
      }
    }
    const PixelRows bgr = {&bitmap[stride * (height - 1)], -static_cast<ptrdiff_t>(stride), width,
                           height, true};
    const PngRowWriter bgr_writer = [&bgr, row_bytes](int y, uint8_t* row) {
      std::copy(bgr.Row(y), bgr.Row(y) + row_bytes, row);
    };
    for (const int level : {0, 1, 6}) {
      std::vector<uint8_t> expected, from_rows, from_writer;
      std::string error;
      ASSERT_TRUE(EncodePng(RowsOf(picture), {}, level, &expected, &error)) << error;
      ASSERT_TRUE(EncodePng(bgr, {}, level, &from_rows, &error)) << error;
      ASSERT_TRUE(EncodePng(width, height, bgr_writer, true, {}, level, &from_writer, &error))
          << error;
      EXPECT_TRUE(from_rows == expected) << "width " << width << ", level " << level;
      EXPECT_TRUE(from_writer == expected) << "width " << width << ", level " << level;
    }
  }
}

}  // namespace
