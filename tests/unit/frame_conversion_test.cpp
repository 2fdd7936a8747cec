/*
 * Checks the conversion of a decoded Y, Cb and Cr frame store into a bottom-up 24-bit bitmap: its
 * colours, its displayed area, its chroma interpolation and the memory it holds. The fixture sets
 * the process-wide state that the conversion reads, points a store at plane vectors of its own and
 * finds the result in ConvertedFrame. A test therefore sets the geometry first, then the samples
 * and flags, then converts, and reads the bitmap before the next conversion replaces it.
 * Interpolated lines are compared with a sample-by-sample model, and allocation is watched through
 * counters and forced failures.
 */
#include "decode/frame_conversion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "platform/posix/test_hooks.h"
#include "platform/work_memory.h"
#include "stream/bit_reader.h"
#include "video/clip_tables.h"
#include "video/frame_store.h"
#include "video/header_state.h"

namespace {

// A store of the given geometry with every sample of a plane the same.
class FrameConversionTest : public testing::Test {
 protected:
  void SetUp() override {
    // The fill and the pointer must use the same origin inside clip_block, since the table is
    // addressed from there and not from the start of the block.
    FillSampleClipTable(clip_block + kSampleClipOrigin);
    SampleClipTable = clip_block + kSampleClipOrigin;
    // With this flag set, lines go through convert_line_mpeg2, the entry that one test replaces
    // with its own function. Tests that change these three settings need not restore them, because
    // they are set again here.
    ReaderRecord.video.is_mpeg2 = 1;
    progressive_frame = 1;
    matrix_coefficients = 5;
  }
  // Runs after a failed ASSERT too, so the last bitmap is released whichever way a test ends. The
  // clip table pointer is cleared because clip_block goes away with the fixture object.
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
    // Has to come before the planes are sized: coded_width, coded_height and the chroma sizes read
    // below are those of the new geometry.
    SetGeometry(GeometryOf(width, height, format, 1));
    planes[0].assign(static_cast<size_t>(coded_width) * coded_height, 0);
    planes[1].assign(static_cast<size_t>(chroma_width) * chroma_height, 0);
    planes[2].assign(planes[1].size(), 0);
    // Assigning to a vector may move its samples, so the store's pointers are taken again after
    // each change of size. The store owns none of them.
    for (int i = 0; i < 3; ++i) store.planes[i] = planes[i].data();
  }

  // Flat planes make interpolation invisible: weights 7 and 1 on chroma 90 give (630 + 90 + 4) >>
  // 3 = 90. What remains to be seen is colour, size or memory behaviour. Geometry must have run
  // first.
  void Fill(uint8_t y, uint8_t cb, uint8_t cr) {
    std::memset(planes[0].data(), y, planes[0].size());
    std::memset(planes[1].data(), cb, planes[1].size());
    std::memset(planes[2].data(), cr, planes[2].size());
  }

  // Blue, green, red of the first pixel.
  std::vector<int> FirstPixel() {
    const uint8_t* p = TopDownRow(0);
    return {p[0], p[1], p[2]};
  }

  // Line i of the picture, counted from the top; the bitmap holds them bottom-up.
  static const uint8_t* TopDownRow(int32_t i) {
    const BitmapInfoHeader& header = *ConvertedFrame.header_block;
    // Rows follow each other without padding, so the stride is exactly biWidth * 3 even where that
    // is no multiple of four.
    return ConvertedFrame.pixel_block +
           static_cast<size_t>(header.biHeight - 1 - i) * header.biWidth * 3;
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
  // Luma 16 to 235 is stretched to 0 to 255: 128 gives (128 - 16) * 255 / 219 = 130.4, stored as
  // 130. Luma 0 and 255 fall outside that range and must clip instead of wrapping. The last row
  // repeats the colour before it with matrix 200, which has no row of its own and must act as 5.
  const Case cases[] = {
      {16, 128, 128, 5, {0, 0, 0}},        {235, 128, 128, 5, {255, 255, 255}},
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
  // Row 7 is the last one reached by its own number; 8 and 255 both fall back to row 5, so a value
  // from the stream cannot index past the table.
  EXPECT_EQ(&MatrixRow(8), &MatrixCoefficientTable[5]);
  EXPECT_EQ(&MatrixRow(255), &MatrixCoefficientTable[5]);
  EXPECT_EQ(&MatrixRow(7), &MatrixCoefficientTable[7]);
}

TEST_F(FrameConversionTest, OnlyTheDisplayedAreaIsConverted) {
  Geometry(350, 240, 1);
  Fill(16, 128, 128);
  // Column 349 is the last displayed one. Coded columns beyond it stay black, so a conversion that
  // used the coded width would put the white samples at other offsets.
  for (int32_t y = 0; y < coded_height; ++y) planes[0][y * coded_width + 349] = 235;
  ConvertFrameStore(&store);
  const BitmapInfoHeader& header = *ConvertedFrame.header_block;
  EXPECT_EQ(header.biSize, 40u);
  EXPECT_EQ(header.biWidth, 350);
  EXPECT_EQ(header.biHeight, 240);
  EXPECT_EQ(header.biPlanes, 1);
  EXPECT_EQ(header.biBitCount, 24);
  EXPECT_EQ(header.biSizeImage, 350u * 240u * 3u);
  // Rows of 1050 bytes, each ending in the white column; the top one last.
  EXPECT_EQ(ConvertedFrame.pixel_block[1049], 255);
  // Offset 1049 is the red byte of the last pixel in the first stored row, and 1050 the blue byte
  // of the first pixel in the next. White followed by black shows that the rows are 350 * 3 = 1050
  // bytes apart.
  EXPECT_EQ(ConvertedFrame.pixel_block[1050], 0);
  EXPECT_EQ(TopDownRow(0), ConvertedFrame.pixel_block + 239 * 1050);
}

TEST_F(FrameConversionTest, TemporariesAreFreedAndEachConversionReplacesTheLast) {
  for (int32_t format : {1, 2, 3}) {
    Geometry(48, 32, format);
    Fill(100, 90, 200);
    int32_t before = LiveGlobalBlocks();
    ConvertFrameStore(&store);
    ConvertFrameStore(&store);
    // Two blocks are the header and the pixels of the one frame that is kept. A first frame left
    // behind by the second conversion would make it four.
    EXPECT_EQ(LiveGlobalBlocks(), before + 2) << format;
    ReleaseConvertedFrame();
    EXPECT_EQ(LiveGlobalBlocks(), before) << format;
  }
}

TEST_F(FrameConversionTest, AnnouncedSizeBeyondTheStoresIsNeverConverted) {
  Geometry(64, 48, 1);
  Fill(235, 128, 128);
  // Changed after Geometry, so the announced size no longer agrees with the stores. The bitmap has
  // to stop at the 64x48 samples that exist.
  horizontal_size = 4000;
  vertical_size = 3000;
  ConvertFrameStore(&store);
  ASSERT_NE(ConvertedFrame.header_block, nullptr);
  EXPECT_EQ(ConvertedFrame.header_block->biWidth, 64);
  EXPECT_EQ(ConvertedFrame.header_block->biHeight, 48);
}

TEST_F(FrameConversionTest, FailedAllocationLeavesTheFrameAsItWasAndNoLeak) {
  for (int32_t format : {1, 2, 3}) {
    Geometry(32, 32, format);
    Fill(100, 90, 200);
    ConvertFrameStore(&store);
    const BitmapInfoHeader* header = ConvertedFrame.header_block;
    const uint8_t* pixels = ConvertedFrame.pixel_block;
    ASSERT_NE(header, nullptr);
    // A copy, because the loop compares the old bitmap with it after each failed conversion. The
    // new fill below makes even a partly overwritten bitmap differ.
    const std::vector<uint8_t> bytes(pixels, pixels + header->biSizeImage);
    Fill(200, 30, 60);
    // Each allocation of the conversion fails in turn, until none does.
    int32_t successes = 0;
    for (;; ++successes) {
      ASSERT_LT(successes, 8) << format;
      int32_t before = LiveGlobalBlocks();
      // Lets this many allocations succeed and fails the one after; -1 turns the failures off
      // again. A conversion with two allocations fails in rounds 0 and 1 and gets through in round
      // 2. The bound of 8 ends the loop if no conversion ever succeeds.
      FailGlobalAllocAfter(successes);
      ConvertFrameStore(&store);
      FailGlobalAllocAfter(-1);
      // The new blocks are allocated while the old ones are still alive, so a changed address is a
      // sure sign of success. After it the old blocks are gone, and header and pixels must not be
      // read any more.
      if (ConvertedFrame.header_block != header) break;
      EXPECT_EQ(ConvertedFrame.pixel_block, pixels) << format << " " << successes;
      EXPECT_EQ(std::vector<uint8_t>(pixels, pixels + bytes.size()), bytes) << format;
      EXPECT_EQ(LiveGlobalBlocks(), before) << format << " " << successes;
    }
    // Zero would mean that the conversion succeeded although its very first allocation was to
    // fail.
    EXPECT_GT(successes, 0) << format;
    ReleaseConvertedFrame();
  }
}

// What the conversion holds while a line is converted: the blocks alive
// then, and whether every chroma line it is given lies in the store's planes.
struct HeldWhileConverting {
  int32_t most_live_blocks = 0;
  int32_t lines = 0;
  int32_t lines_outside_the_planes = 0;
  const std::vector<uint8_t>* chroma_planes = nullptr;
};
// Global because the line function has no parameter through which a test could pass its own
// record.
HeldWhileConverting held;

void ConvertLineNotingWhatIsHeld(const uint8_t* luma, const ChromaRowSource& chroma, int32_t width,
                                 const MatrixCoefficients& m, uint8_t* out) {
  held.most_live_blocks = std::max(held.most_live_blocks, LiveGlobalBlocks());
  const uint8_t* lines[2][2] = {{chroma.cb_first, chroma.cb_second},
                                {chroma.cr_first, chroma.cr_second}};
  for (int32_t plane = 0; plane < 2; ++plane) {
    const std::vector<uint8_t>& samples = held.chroma_planes[plane];
    for (const uint8_t* line : lines[plane]) {
      ++held.lines;
      // The whole line of chroma_width samples must fit, not just its start. A line built in a
      // temporary buffer would lie outside the vector and be counted.
      if (line < samples.data() || line + chroma.chroma_width > samples.data() + samples.size())
        ++held.lines_outside_the_planes;
    }
  }
  ConvertLineMpeg2Reference(luma, chroma, width, m, out);
}

TEST_F(FrameConversionTest, ChromaIsInterpolatedStraightFromThePlanes) {
  const FrameConversionDsp saved = FrameConversion;
  FrameConversion.convert_line_mpeg2 = ConvertLineNotingWhatIsHeld;
  for (int32_t format : {1, 2}) {
    for (int32_t progressive : {0, 1}) {
      Geometry(720, 576, format);
      Fill(100, 90, 200);
      progressive_frame = progressive;
      held = {};
      // Points at two neighbouring vectors, Cb and then Cr, in the order in which the line
      // function indexes them. It is set again after each reset of held, which clears it.
      held.chroma_planes = &planes[1];
      ConvertFrameStore(&store);  // the frame before, which the conversion replaces at its end
      held = {};
      held.chroma_planes = &planes[1];
      // Counted with the earlier frame alive, so it already includes that frame's two blocks.
      // During the conversion old and new exist together, hence before + 2, and afterwards the
      // count is back at before.
      int32_t before = LiveGlobalBlocks();
      ConvertFrameStore(&store);
      // The new header and pixels, and nothing else.
      EXPECT_EQ(held.most_live_blocks, before + 2) << format << " " << progressive;
      // Each output line brings two Cb and two Cr lines, also for 4:2:2, where no vertical
      // interpolation is needed: 4 * 576 = 2304.
      EXPECT_EQ(held.lines, 4 * 576) << format << " " << progressive;
      EXPECT_EQ(held.lines_outside_the_planes, 0) << format << " " << progressive;
      EXPECT_EQ(LiveGlobalBlocks(), before) << format << " " << progressive;
    }
  }
  // The checks above are all EXPECT, which do not leave the test, so the replaced function is
  // taken out again even when one fails.
  FrameConversion = saved;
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
  int red_top_field = TopDownRow(8)[2];     // line 8: top field
  int red_bottom_field = TopDownRow(9)[2];  // line 9: bottom field
  progressive_frame = 1;
  ConvertFrameStore(&store);
  EXPECT_LT(red_top_field, red_bottom_field - 100);
  EXPECT_LT(std::abs(TopDownRow(8)[2] - TopDownRow(9)[2]), 60);
}

// The full-resolution chroma of a 4:2:0 or 4:2:2 plane worked out sample by
// sample: each output line between its chroma lines (those of its own field
// per field), each sample between its chroma samples, the first and last
// line and sample standing in for their missing neighbours.
std::vector<uint8_t> FullResolutionChroma(const std::vector<uint8_t>& plane, bool vertical,
                                          bool per_field, bool mpeg2) {
  // Coded sizes, not displayed ones: samples are repeated only at the edge of the plane, so the
  // last displayed pixel may blend with a sample just beyond the displayed area.
  const int32_t half = coded_width / 2;
  std::vector<uint8_t> tall = plane;
  if (vertical) {
    tall.resize(static_cast<size_t>(half) * coded_height);
    const int32_t lines = coded_height / 2;
    for (int32_t y = 0; y < coded_height; ++y) {
      // Taps in eighths of the line above (or at) and below the output line.
      int32_t at, other, weight_at;
      if (per_field) {
        const int32_t field = y % 2, k = y / 4, field_lines = lines / 2;
        const bool lower = (y / 2) % 2 == 1;
        at = 2 * k + field;
        other = 2 * (lower ? std::min(k + 1, field_lines - 1) : std::max(k - 1, 0)) + field;
        // A field's chroma line does not lie midway between the two luma lines it serves, so they
        // get unequal weights, 7 and 5 eighths, mirrored between the fields.
        weight_at = field == 0 ? (lower ? 5 : 7) : (lower ? 7 : 5);
      } else {
        const bool lower = y % 2 == 1;
        at = y / 2;
        other = lower ? std::min(at + 1, lines - 1) : std::max(at - 1, 0);
        weight_at = 6;
      }
      for (int32_t x = 0; x < half; ++x)
        tall[y * half + x] = static_cast<uint8_t>(
            (weight_at * plane[at * half + x] + (8 - weight_at) * plane[other * half + x] + 4) >>
            3);
    }
  }
  std::vector<uint8_t> full(static_cast<size_t>(coded_width) * coded_height);
  for (int32_t y = 0; y < coded_height; ++y) {
    const uint8_t* in = &tall[y * half];
    for (int32_t i = 0; i < half; ++i) {
      const int32_t left = in[std::max(i - 1, 0)], at = in[i],
                    right = in[std::min(i + 1, half - 1)];
      uint8_t* out = &full[y * coded_width + 2 * i];
      // MPEG-2 chroma sits on the even luma samples, MPEG-1 chroma midway between two. With left
      // 80, at 100 and right 120 the pair is 100 and 110 for MPEG-2, but 95 and 105 for MPEG-1.
      out[0] = static_cast<uint8_t>(mpeg2 ? at : (left + 3 * at + 2) >> 2);
      out[1] = static_cast<uint8_t>(mpeg2 ? (at + right + 1) >> 1 : (3 * at + right + 2) >> 2);
    }
  }
  return full;
}

TEST_F(FrameConversionTest, LinesGetTheChromaOfTheWholePlaneInterpolation) {
  // A fixed seed, so that a failing line can be reproduced.
  std::mt19937 random(7);
  // The last band of lines whole and cut short by the displayed height.
  const int32_t sizes[][2] = {{40, 64}, {21, 62}};
  for (const auto& size : sizes) {
    const int32_t width = size[0], height = size[1];
    for (int32_t format : {1, 2}) {
      for (int32_t progressive : {0, 1}) {
        for (int32_t mpeg2 : {0, 1}) {
          Geometry(width, height, format);
          for (std::vector<uint8_t>& plane : planes)
            for (uint8_t& sample : plane) sample = static_cast<uint8_t>(random());
          progressive_frame = progressive;
          ReaderRecord.video.is_mpeg2 = mpeg2;
          ConvertFrameStore(&store);
          ASSERT_NE(ConvertedFrame.pixel_block, nullptr);
          std::vector<uint8_t> chroma[2];
          // Only 4:2:0 is stretched vertically. For 4:2:2 the progressive flag therefore must not
          // change the expected lines.
          for (int c = 0; c < 2; ++c)
            chroma[c] = FullResolutionChroma(planes[1 + c], format == 1, !progressive, mpeg2);
          const size_t row_bytes = static_cast<size_t>(width) * 3;
          std::vector<uint8_t> expected(row_bytes);
          for (int32_t i = 0; i < height; ++i) {
            size_t row = static_cast<size_t>(i) * coded_width;
            ConvertLineReference(&planes[0][row], &chroma[0][row], &chroma[1][row], width,
                                 MatrixRow(matrix_coefficients), expected.data());
            const uint8_t* got = TopDownRow(i);
            ASSERT_EQ(std::vector<uint8_t>(got, got + row_bytes), expected)
                << width << "x" << height << " line " << i << " chroma_format " << format
                << " progressive_frame " << progressive << " mpeg2 " << mpeg2;
          }
        }
      }
    }
  }
}

TEST_F(FrameConversionTest, GivingTheStoreUpAsItConvertsKeepsEveryLineItStillReads) {
  std::mt19937 random(11);
  struct Case {
    int32_t format, progressive;
  };
  const Case cases[] = {{1, 0}, {1, 1}, {2, 1}, {3, 1}};
  for (const Case& c : cases) {
    // Lines of half a page of chroma, so that a line given up too early
    // takes a page with it, and several rounds of giving up before the end.
    Geometry(4096, 200, c.format);
    for (std::vector<uint8_t>& plane : planes)
      for (uint8_t& sample : plane) sample = static_cast<uint8_t>(random());
    progressive_frame = c.progressive;
    ConvertFrameStore(&store);
    ASSERT_NE(ConvertedFrame.pixel_block, nullptr);
    const size_t pixel_bytes = ConvertedFrame.header_block->biSizeImage;
    const std::vector<uint8_t> kept(ConvertedFrame.pixel_block,
                                    ConvertedFrame.pixel_block + pixel_bytes);

    FrameStore given_up{};
    for (int i = 0; i < 3; ++i) {
      // Work blocks instead of the vectors, because the conversion hands their pages back to the
      // system as it goes, which must not happen to heap memory shared with other objects.
      given_up.planes[i] = static_cast<uint8_t*>(AllocateWorkBlock(planes[i].size()));
      ASSERT_NE(given_up.planes[i], nullptr);
      std::memcpy(given_up.planes[i], planes[i].data(), planes[i].size());
    }
    ConvertFrameStore(&given_up, true);
    ASSERT_NE(ConvertedFrame.pixel_block, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(ConvertedFrame.pixel_block,
                                   ConvertedFrame.pixel_block + pixel_bytes),
              kept)
        << "chroma_format " << c.format << " progressive_frame " << c.progressive;
    // The pages went back to the system, which hands zeros for them.
    const uint8_t* middle = given_up.planes[0] + planes[0].size() / 2;
    EXPECT_TRUE(std::all_of(middle, middle + 4096, [](uint8_t b) { return b == 0; }))
        << "chroma_format " << c.format;
    // Giving up the pages does not free the block itself: its addresses stayed readable above, and
    // it still has to be released here.
    for (uint8_t* plane : given_up.planes) FreeWorkBlock(plane);
  }
}

}  // namespace
