#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "decode/frame_conversion.h"
#include "platform/posix/test_hooks.h"
#include "stream/bit_reader.h"
#include "video/clip_tables.h"
#include "video/frame_store.h"
#include "video/header_state.h"

namespace {

// A store of the given geometry with every sample of a plane the same.
class FrameConversionTest : public testing::Test {
 protected:
  void SetUp() override {
    FillSampleClipTable(clip_block + kSampleClipOrigin);
    SampleClipTable = clip_block + kSampleClipOrigin;
    ReaderRecord.video.is_mpeg2 = 1;
    progressive_frame = 1;
    matrix_coefficients = 5;
  }
  void TearDown() override {
    ReleaseConvertedFrame();
    SampleClipTable = nullptr;
    SetGeometry({});
  }

  // A progressive sequence's stores.
  void Geometry(int32_t width, int32_t height, int32_t format) {
    horizontal_size = width;
    vertical_size = height;
    chroma_format = format;
    SetGeometry(GeometryOf(width, height, format, 1));
    planes[0].assign(static_cast<size_t>(coded_width) * coded_height, 0);
    planes[1].assign(static_cast<size_t>(chroma_width) * chroma_height, 0);
    planes[2].assign(planes[1].size(), 0);
    for (int i = 0; i < 3; ++i) store.planes[i] = planes[i].data();
  }

  void Fill(uint8_t y, uint8_t cb, uint8_t cr) {
    std::memset(planes[0].data(), y, planes[0].size());
    std::memset(planes[1].data(), cb, planes[1].size());
    std::memset(planes[2].data(), cr, planes[2].size());
  }

  // Blue, green, red of the first pixel.
  std::vector<int> FirstPixel() {
    const uint8_t* p = ConvertedFrame.pixel_block;
    return {p[0], p[1], p[2]};
  }

  uint8_t clip_block[kSampleClipEntries];
  std::vector<uint8_t> planes[3];
  FrameStore store{};
};

TEST_F(FrameConversionTest, ColoursOfTheFixedPointConversion) {
  Geometry(16, 16, 3);
  struct Case {
    uint8_t y, cb, cr;
    int32_t matrix;
    std::vector<int> bgr;
  };
  const Case cases[] = {
      {16, 128, 128, 5, {0, 0, 0}},     {235, 128, 128, 5, {255, 255, 255}},
      {128, 128, 128, 5, {130, 130, 130}}, {0, 128, 128, 5, {0, 0, 0}},
      {255, 128, 128, 5, {255, 255, 255}}, {41, 240, 110, 5, {255, 0, 0}},
      {81, 90, 240, 5, {0, 0, 254}},       {46, 161, 128, 5, {101, 22, 35}},
      {46, 161, 128, 200, {101, 22, 35}},
  };
  for (const Case& c : cases) {
    Fill(c.y, c.cb, c.cr);
    matrix_coefficients = c.matrix;
    ConvertFrameStore(&store);
    ASSERT_NE(ConvertedFrame.pixel_block, nullptr);
    EXPECT_EQ(FirstPixel(), c.bgr) << int{c.y} << " " << int{c.cb} << " " << int{c.cr};
  }
}

TEST_F(FrameConversionTest, MatrixRowsThatShareAStandardAgree) {
  auto same = [](int a, int b) {
    return std::memcmp(&MatrixCoefficientTable[a], &MatrixCoefficientTable[b],
                       sizeof(MatrixCoefficients)) == 0;
  };
  EXPECT_TRUE(same(0, 1));
  for (int row : {3, 5, 6}) EXPECT_TRUE(same(2, row)) << row;
  EXPECT_FALSE(same(1, 5));
  EXPECT_EQ(&MatrixRow(8), &MatrixCoefficientTable[5]);
  EXPECT_EQ(&MatrixRow(255), &MatrixCoefficientTable[5]);
  EXPECT_EQ(&MatrixRow(7), &MatrixCoefficientTable[7]);
}

TEST_F(FrameConversionTest, OnlyTheDisplayedAreaIsConverted) {
  Geometry(350, 240, 1);
  Fill(16, 128, 128);
  for (int32_t y = 0; y < coded_height; ++y) planes[0][y * coded_width + 349] = 235;
  ConvertFrameStore(&store);
  const BitmapInfoHeader& header = *ConvertedFrame.header_block;
  EXPECT_EQ(header.biSize, 40u);
  EXPECT_EQ(header.biWidth, 350);
  EXPECT_EQ(header.biHeight, 240);
  EXPECT_EQ(header.biPlanes, 1);
  EXPECT_EQ(header.biBitCount, 24);
  EXPECT_EQ(header.biSizeImage, 350u * 240u * 3u);
  // Row 1 begins 1050 bytes in; the last pixel of row 0 is the white column.
  EXPECT_EQ(ConvertedFrame.pixel_block[1049], 255);
  EXPECT_EQ(ConvertedFrame.pixel_block[1050], 0);
}

TEST_F(FrameConversionTest, TemporariesAreFreedAndEachConversionReplacesTheLast) {
  for (int32_t format : {1, 2, 3}) {
    Geometry(48, 32, format);
    Fill(100, 90, 200);
    int32_t before = LiveGlobalBlocks();
    ConvertFrameStore(&store);
    ConvertFrameStore(&store);
    EXPECT_EQ(LiveGlobalBlocks(), before + 2) << format;
    ReleaseConvertedFrame();
    EXPECT_EQ(LiveGlobalBlocks(), before) << format;
  }
}

TEST_F(FrameConversionTest, AnnouncedSizeBeyondTheStoresIsNeverConverted) {
  Geometry(64, 48, 1);
  Fill(235, 128, 128);
  horizontal_size = 4000;
  vertical_size = 3000;
  ConvertFrameStore(&store);
  ASSERT_NE(ConvertedFrame.header_block, nullptr);
  EXPECT_EQ(ConvertedFrame.header_block->biWidth, 64);
  EXPECT_EQ(ConvertedFrame.header_block->biHeight, 48);
}

TEST_F(FrameConversionTest, FailedAllocationLeavesNoFrameAndNoLeak) {
  Geometry(32, 32, 1);
  for (int32_t successes = 0; successes < 6; ++successes) {
    int32_t before = LiveGlobalBlocks();
    FailGlobalAllocAfter(successes);
    ConvertFrameStore(&store);
    FailGlobalAllocAfter(-1);
    EXPECT_EQ(ConvertedFrame.header_block, nullptr) << successes;
    EXPECT_EQ(LiveGlobalBlocks(), before) << successes;
  }
}

TEST_F(FrameConversionTest, InterlacedChromaIsInterpolatedWithinEachField) {
  // Top-field chroma lines 80, bottom-field lines 200: per field the result
  // keeps each field's own colour, where one picture would blend them.
  Geometry(16, 32, 1);
  Fill(128, 128, 128);
  for (int32_t line = 0; line < chroma_height; ++line)
    std::memset(planes[2].data() + line * chroma_width, line % 2 ? 200 : 80, chroma_width);
  progressive_frame = 0;
  ConvertFrameStore(&store);
  std::vector<uint8_t> per_field(ConvertedFrame.pixel_block,
                                 ConvertedFrame.pixel_block + 16 * 32 * 3);
  progressive_frame = 1;
  ConvertFrameStore(&store);
  const uint8_t* blended = ConvertedFrame.pixel_block;
  int red_top_field = per_field[(8 * 16) * 3 + 2];      // line 8: top field
  int red_bottom_field = per_field[(9 * 16) * 3 + 2];   // line 9: bottom field
  EXPECT_LT(red_top_field, red_bottom_field - 100);
  EXPECT_LT(std::abs(blended[(8 * 16) * 3 + 2] - blended[(9 * 16) * 3 + 2]), 60);
}

}  // namespace
