// The picture-data decoder on handmade MPEG-1 pictures of a few macroblocks.
#include <gtest/gtest.h>

#include <vector>

#include "stream/bit_reader.h"
#include "video/clip_tables.h"
#include "video/core.h"
#include "video/frame_store.h"
#include "video/header_state.h"
#include "video/syntax.h"
#include "video_bits.h"

namespace {

class VideoPictureTest : public testing::Test {
 protected:
  // Stores for a picture `columns` macroblocks wide and one high, as the
  // decode run would set them up.
  void SetUpStores(int32_t columns) {
    FillIdctClipTable();
    FillSampleClipTable(clip_.data() + kSampleClipOrigin);
    SampleClipTable = clip_.data() + kSampleClipOrigin;
    SetGeometry(GeometryOf(16 * columns, 16, kChroma420, 1));
    FrameStore* stores[3] = {&latest_anchor, &previous_anchor, &bpicture_store};
    for (int s = 0; s < 3; ++s) {
      planes_[s][0].assign(coded_width * coded_height, 0);
      planes_[s][1].assign(chroma_width * chroma_height, 0);
      planes_[s][2].assign(chroma_width * chroma_height, 0);
      for (int c = 0; c < 3; ++c) stores[s]->planes[c] = planes_[s][c].data();
    }
  }
  void TearDown() override {
    SampleClipTable = nullptr;
    SetGeometry({});
    latest_anchor = previous_anchor = bpicture_store = decode_target = FrameStore{};
  }
  // The stores swap as the decode run swaps them for a reference picture.
  void TargetNextAnchor() {
    std::swap(previous_anchor, latest_anchor);
    decode_target = latest_anchor;
  }
  static uint8_t Sample(const FrameStore& store, int c, int x, int y) {
    int32_t width = c == 0 ? coded_width : chroma_width;
    return store.planes[c][y * width + x];
  }

  std::vector<uint8_t> clip_ = std::vector<uint8_t>(kSampleClipEntries);
  std::vector<uint8_t> planes_[3][3];
};

void PutSequenceHeader(VideoBits& bits, uint32_t width) {
  bits.StartCode(kSequenceHeaderCode).Put(width, 12).Put(16, 12);
  bits.Put(1, 4).Put(3, 4).Put(0x3FFFF, 18).Put(1, 1).Put(20, 10).Put(0, 1);
  bits.Put(0, 1).Put(0, 1);
}

void PutSliceHeader(VideoBits& bits) {
  bits.StartCode(kFirstSliceStartCode).Put(1, 5).Put(0, 1);  // quantizer_scale, no extra bytes
}

// An intra macroblock whose blocks carry DC differentials only: the first
// luma block's dct_dc_size code and differential bits, zero for the rest.
void PutDcMacroblock(VideoBits& bits, const char* increment, const char* luma_code,
                     uint32_t luma_bits, int luma_size) {
  bits.PutCode(increment).PutCode("1");                             // macroblock_type: intra
  bits.PutCode(luma_code).Put(luma_bits, luma_size).PutCode("10");  // block 0, then EOB
  for (int b = 1; b < 4; ++b) bits.PutCode("100 10");               // size 0, EOB
  bits.PutCode("00 10").PutCode("00 10");                           // chroma: size 0, EOB
}

TEST_F(VideoPictureTest, IntraDcOnlyMacroblockFillsItsBlocks) {
  SetUpStores(1);
  VideoBits bits;
  PutSequenceHeader(bits, 16);
  bits.StartCode(kPictureStartCode).Put(0, 10).Put(kIPicture, 3).Put(0xFFFF, 16).Put(0, 1);
  PutSliceHeader(bits);
  bits.PutCode("1 1");  // increment 1, intra
  // Luma: +32 from 128 (size 6), then 0 for the other three blocks.
  bits.PutCode("1111 0").Put(32, 6).PutCode("10");
  for (int b = 1; b < 4; ++b) bits.PutCode("100 10");
  bits.PutCode("00 10");                           // Cb: 0
  bits.PutCode("1111 0").Put(3, 5).PutCode("10");  // Cr: size 5, 00011 is -28
  bits.StartCode(kSequenceEndCode);
  VideoPass pass(bits.Bytes());

  ASSERT_EQ(ReadHeadersToPicture(), 1);
  TargetNextAnchor();
  DecodePictureData();
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) ASSERT_EQ(Sample(latest_anchor, 0, x, y), 160) << x << "," << y;
  }
  EXPECT_EQ(Sample(latest_anchor, 1, 0, 0), 128);
  EXPECT_EQ(Sample(latest_anchor, 1, 7, 7), 128);
  EXPECT_EQ(Sample(latest_anchor, 2, 3, 5), 100);
  // Left at the start code after the picture's slices.
  EXPECT_EQ(PeekBits(32), kSequenceEndCode);
}

TEST_F(VideoPictureTest, DPictureCarriesDcCoefficientsOnly) {
  SetUpStores(2);
  VideoBits bits;
  PutSequenceHeader(bits, 32);
  bits.StartCode(kPictureStartCode).Put(0, 10).Put(kDPicture, 3).Put(0xFFFF, 16).Put(0, 1);
  PutSliceHeader(bits);
  for (const char* increment : {"1", "1"}) {
    // No end of block after a DC coefficient, one end_of_macroblock bit
    // after the macroblock.
    bits.PutCode(increment).PutCode("1");
    bits.PutCode("1111 0").Put(32, 6);  // luma 128 + 32, then + 32 again
    for (int b = 1; b < 4; ++b) bits.PutCode("100");
    bits.PutCode("00").PutCode("01").Put(0, 1);  // Cb 0, Cr -1
    bits.PutCode("1");
  }
  bits.StartCode(kSequenceEndCode);
  VideoPass pass(bits.Bytes());

  ASSERT_EQ(ReadHeadersToPicture(), 1);
  ASSERT_EQ(picture_coding_type, kDPicture);
  TargetNextAnchor();
  DecodePictureData();
  EXPECT_EQ(Sample(latest_anchor, 0, 3, 3), 160);
  EXPECT_EQ(Sample(latest_anchor, 0, 31, 15), 192);
  EXPECT_EQ(Sample(latest_anchor, 1, 0, 0), 128);
  EXPECT_EQ(Sample(latest_anchor, 2, 0, 0), 127);
  EXPECT_EQ(Sample(latest_anchor, 2, 15, 7), 126);
  EXPECT_EQ(PeekBits(32), kSequenceEndCode);
}

TEST_F(VideoPictureTest, SkippedAndMovedMacroblocksOfAPPicture) {
  SetUpStores(3);
  VideoBits bits;
  PutSequenceHeader(bits, 48);
  // I-picture: luma 160, 60, 200 in the three macroblocks.
  bits.StartCode(kPictureStartCode).Put(0, 10).Put(kIPicture, 3).Put(0xFFFF, 16).Put(0, 1);
  PutSliceHeader(bits);
  PutDcMacroblock(bits, "1", "1111 0", 32, 6);  // 128 + 32
  // 160 - 100: size 7, the value -100 is 127 - 100 = 27.
  PutDcMacroblock(bits, "1", "1111 10", 27, 7);
  PutDcMacroblock(bits, "1", "1111 110", 140, 8);  // 60 + 140
  // P-picture, forward_f_code 1.
  bits.StartCode(kPictureStartCode).Put(1, 10).Put(kPPicture, 3).Put(0xFFFF, 16).Put(0, 1);
  bits.Put(1, 3).Put(0, 1);
  PutSliceHeader(bits);
  bits.PutCode("1 001 1 1");  // macroblock 0: forward motion, zero vector, no blocks
  bits.PutCode("011 001");    // increment 2: macroblock 1 skipped; 2 has motion
  bits.PutCode("0011 1");     // horizontal motion_code -2 (one sample left), vertical 0
  bits.StartCode(kSequenceEndCode);
  VideoPass pass(bits.Bytes());

  ASSERT_EQ(ReadHeadersToPicture(), 1);
  TargetNextAnchor();
  DecodePictureData();
  EXPECT_EQ(Sample(latest_anchor, 0, 0, 0), 160);
  EXPECT_EQ(Sample(latest_anchor, 0, 16, 0), 60);
  EXPECT_EQ(Sample(latest_anchor, 0, 32, 0), 200);

  ASSERT_EQ(ReadHeadersToPicture(), 1);
  ASSERT_EQ(picture_coding_type, kPPicture);
  TargetNextAnchor();
  DecodePictureData();
  for (int y = 0; y < 16; ++y) {
    EXPECT_EQ(Sample(latest_anchor, 0, 5, y), 160);
    EXPECT_EQ(Sample(latest_anchor, 0, 20, y), 60);  // the skipped copy
    EXPECT_EQ(Sample(latest_anchor, 0, 32, y), 60);  // moved one sample left
    EXPECT_EQ(Sample(latest_anchor, 0, 33, y), 200);
    EXPECT_EQ(Sample(latest_anchor, 0, 47, y), 200);
  }
  EXPECT_EQ(Sample(latest_anchor, 1, 20, 3), 128);
  EXPECT_EQ(ReadHeadersToPicture(), 0);
}

// With forward_f_code 1 a vector lies in -16..15 half samples: a
// predictor and a differential that sum past either end wrap around by 32.
TEST_F(VideoPictureTest, MotionVectorsWrapAroundTheirRange) {
  SetUpStores(3);
  VideoBits bits;
  PutSequenceHeader(bits, 48);
  // I-picture: luma 160, 60, 200 in the three macroblocks.
  bits.StartCode(kPictureStartCode).Put(0, 10).Put(kIPicture, 3).Put(0xFFFF, 16).Put(0, 1);
  PutSliceHeader(bits);
  PutDcMacroblock(bits, "1", "1111 0", 32, 6);
  PutDcMacroblock(bits, "1", "1111 10", 27, 7);
  PutDcMacroblock(bits, "1", "1111 110", 140, 8);
  bits.StartCode(kPictureStartCode).Put(1, 10).Put(kPPicture, 3).Put(0xFFFF, 16).Put(0, 1);
  bits.Put(1, 3).Put(0, 1);
  PutSliceHeader(bits);
  // Each macroblock: forward motion, no blocks, a horizontal differential,
  // vertical 0. 0 + 14 = 14 (7 samples right); 14 + 4 = 18, which wraps to
  // -14; -14 - 4 = -18, which wraps to 14.
  bits.PutCode("1 001 0000 0011 10 0 1");
  bits.PutCode("1 001 0000 11 0 1");
  bits.PutCode("1 001 0000 11 1 1");
  bits.StartCode(kSequenceEndCode);
  VideoPass pass(bits.Bytes());

  ASSERT_EQ(ReadHeadersToPicture(), 1);
  TargetNextAnchor();
  DecodePictureData();
  ASSERT_EQ(ReadHeadersToPicture(), 1);
  TargetNextAnchor();
  DecodePictureData();
  for (int y = 0; y < 16; ++y) {
    EXPECT_EQ(Sample(latest_anchor, 0, 8, y), 160);   // from x 15
    EXPECT_EQ(Sample(latest_anchor, 0, 9, y), 60);    // from x 16
    EXPECT_EQ(Sample(latest_anchor, 0, 16, y), 160);  // from x 9, not 25
    EXPECT_EQ(Sample(latest_anchor, 0, 31, y), 60);   // from x 24, not 40
    // From x 39 on, the right edge repeating past 47; not from x 23.
    EXPECT_EQ(Sample(latest_anchor, 0, 32, y), 200);
    EXPECT_EQ(Sample(latest_anchor, 0, 47, y), 200);
  }
}

TEST_F(VideoPictureTest, DamagedSliceEndsAndTheNextOneDecodes) {
  SetUpStores(1);
  VideoBits bits;
  PutSequenceHeader(bits, 16);
  bits.StartCode(kPictureStartCode).Put(0, 10).Put(kIPicture, 3).Put(0xFFFF, 16).Put(0, 1);
  // No macroblock_type of an I-picture starts with 00.
  PutSliceHeader(bits);
  bits.PutCode("1 0001 0101 0101");
  // A slice below the picture is passed over.
  bits.StartCode(kFirstSliceStartCode + 4).Put(1, 5).Put(0, 1);
  PutDcMacroblock(bits, "1", "1111 0", 0, 6);
  // The increment runs past the last macroblock.
  PutSliceHeader(bits);
  bits.PutCode("011 1");
  PutSliceHeader(bits);
  PutDcMacroblock(bits, "1", "1111 10", 100, 7);  // 128 + 100
  bits.StartCode(kSequenceEndCode);
  VideoPass pass(bits.Bytes());

  ASSERT_EQ(ReadHeadersToPicture(), 1);
  TargetNextAnchor();
  DecodePictureData();
  EXPECT_EQ(Sample(latest_anchor, 0, 0, 0), 228);
  EXPECT_EQ(Sample(latest_anchor, 0, 15, 15), 228);
  EXPECT_EQ(PeekBits(32), kSequenceEndCode);
}

}  // namespace
