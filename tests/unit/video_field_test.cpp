// Field pictures on handmade MPEG-2 streams whose every sample is worked out
// by hand: where each field's lines go, which field of which frame each kind
// of field prediction reads, and how a run pairs fields into frames.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "decode/converted_frame.h"
#include "decode/decode_run.h"
#include "decode/frame_output.h"
#include "stream/bit_reader.h"
#include "video/clip_tables.h"
#include "video/core.h"
#include "video/frame_store.h"
#include "video/header_state.h"
#include "video/syntax.h"
#include "video_bits.h"

namespace {

void PutSlice(VideoBits& bits, uint32_t row) {
  bits.StartCode(kFirstSliceStartCode + row).Put(8, 5).Put(0, 1);
}

class VideoFieldTest : public testing::Test {
 protected:
  // Stores of an interlaced picture, the reference (latest_anchor) holding
  // frame line y at 4 y in luma and 128 in chroma, the others zero.
  void SetUpStores(int32_t columns, int32_t rows) {
    FillIdctClipTable();
    FillSampleClipTable(clip_.data() + kSampleClipOrigin);
    SampleClipTable = clip_.data() + kSampleClipOrigin;
    // An even number of rows: each field has whole macroblock rows.
    SetGeometry(GeometryOf(16 * columns, 16 * rows, kChroma420, 0));
    FrameStore* stores[3] = {&latest_anchor, &previous_anchor, &bpicture_store};
    for (int s = 0; s < 3; ++s) {
      planes_[s][0].assign(coded_width * coded_height, 0);
      planes_[s][1].assign(chroma_width * chroma_height, s == 0 ? 128 : 0);
      planes_[s][2].assign(chroma_width * chroma_height, s == 0 ? 128 : 0);
      for (int c = 0; c < 3; ++c) stores[s]->planes[c] = planes_[s][c].data();
    }
    for (int y = 0; y < coded_height; ++y) {
      for (int x = 0; x < coded_width; ++x) planes_[0][0][y * coded_width + x] = uint8_t(4 * y);
    }
    in_second_field = 0;
  }
  void TearDown() override {
    SampleClipTable = nullptr;
    SetGeometry({});
    latest_anchor = previous_anchor = bpicture_store = decode_target = FrameStore{};
    in_second_field = 0;
  }
  static int Luma(const FrameStore& store, int x, int y) {
    return store.planes[0][y * coded_width + x];
  }

  std::vector<uint8_t> clip_ = std::vector<uint8_t>(kSampleClipEntries);
  std::vector<uint8_t> planes_[3][3];
};

// A P frame coded as two fields, three macroblocks wide, first macroblock
// row of each field only. The reference's top field line k holds 8 k, its
// bottom field line k holds 8 k + 4.
std::vector<uint8_t> PFieldPair() {
  VideoBits bits;
  PutInterlacedSequence(bits, 48, 64);
  PutMpeg2Picture(bits, kPPicture, kTopField);
  PutSlice(bits, 0);
  // 16x8: the upper half from the top field one line down, (0, 2); the
  // lower half from the bottom field half a line up, (0, -1), against a
  // predictor of its own.
  bits.PutCode("1 001 10").PutCode("0 1 001 0").PutCode("1 1 01 1");
  // Increment 2: the middle macroblock skipped, a zero vector from the top field.
  // Then dual prime: (0, 4) from the top field, its dmvector (0, -1).
  bits.PutCode("011 001 11").PutCode("1 0").PutCode("0000 11 0 11");
  PutMpeg2Picture(bits, kPPicture, kBottomField);
  PutSlice(bits, 0);
  // Field prediction: from this frame's top field; from the reference's
  // bottom field; from this frame's top field one sample to the left.
  bits.PutCode("1 001 01").PutCode("0 1 1");
  bits.PutCode("1 001 01").PutCode("1 1 1");
  bits.PutCode("1 001 01").PutCode("0 001 1 1");
  bits.StartCode(kSequenceEndCode);
  return bits.Bytes();
}

TEST_F(VideoFieldTest, FirstFieldReadsTheFieldsItSelects) {
  SetUpStores(3, 4);
  const FrameStore reference = latest_anchor;
  VideoPass pass(PFieldPair());
  ASSERT_EQ(ReadHeadersToPicture(), 1);
  ASSERT_EQ(picture_structure, kTopField);
  DecodePicture();
  EXPECT_EQ(in_second_field, 1);
  // The reference moved to previous_anchor; the field went into the other store.
  EXPECT_EQ(previous_anchor.planes[0], reference.planes[0]);
  for (int k = 0; k < 16; ++k) {
    int y = 2 * k;
    // 16x8: top line k + 1, then the mean of bottom lines k - 1 and k.
    EXPECT_EQ(Luma(latest_anchor, 3, y), k < 8 ? 8 * k + 8 : 8 * k) << k;
    EXPECT_EQ(Luma(latest_anchor, 20, y), 8 * k) << k;
    // Dual prime: top line k + 2 averaged with bottom line k (the derived
    // vector (4 + 1) / 2 - 1 - 1 = 0).
    EXPECT_EQ(Luma(latest_anchor, 40, y), 8 * k + 10) << k;
    // The bottom field's lines are left alone.
    EXPECT_EQ(Luma(latest_anchor, 3, y + 1), 0);
    EXPECT_EQ(Luma(latest_anchor, 40, y + 1), 0);
  }
  EXPECT_EQ(latest_anchor.planes[1][0], 128);
  EXPECT_EQ(latest_anchor.planes[2][chroma_width + 40 / 2], 0);  // a bottom-field line
}

TEST_F(VideoFieldTest, SecondFieldReadsItsFirstFieldInTheSameStore) {
  SetUpStores(3, 4);
  VideoPass pass(PFieldPair());
  ASSERT_EQ(ReadHeadersToPicture(), 1);
  DecodePicture();
  ASSERT_EQ(ReadHeadersToPicture(), 1);
  ASSERT_EQ(picture_structure, kBottomField);
  const FrameStore frame = latest_anchor;
  DecodePicture();
  EXPECT_EQ(in_second_field, 0);
  EXPECT_EQ(latest_anchor.planes[0], frame.planes[0]);
  for (int k = 0; k < 16; ++k) {
    int y = 2 * k + 1;
    EXPECT_EQ(Luma(latest_anchor, 3, y), k < 8 ? 8 * k + 8 : 8 * k) << k;
    EXPECT_EQ(Luma(latest_anchor, 20, y), 8 * k + 4) << k;
    EXPECT_EQ(Luma(latest_anchor, 32, y), 8 * k) << k;  // from the skipped macroblock
    EXPECT_EQ(Luma(latest_anchor, 33, y), 8 * k + 10) << k;
    // The first field stays.
    EXPECT_EQ(Luma(latest_anchor, 20, y - 1), 8 * k) << k;
  }
  EXPECT_EQ(latest_anchor.planes[1][chroma_width + 3], 128);
}

// ---- Pairing in a run ------------------------------------------------------------------------

struct Captured {
  int calls = 0;
  std::vector<int> luma_column;  // column 0 of the output's luma plane
};
Captured captured;

void Capture(const FrameStore* store) {
  ++captured.calls;
  captured.luma_column.clear();
  for (int y = 0; y < coded_height; ++y)
    captured.luma_column.push_back(store->planes[0][y * coded_width]);
}

// Intra pictures one macroblock wide, 32 lines high, flat, with these
// structures and luma values.
std::vector<uint8_t> IntraPictures(const std::vector<std::pair<uint32_t, int>>& pictures) {
  VideoBits bits;
  PutInterlacedSequence(bits, 16, 32);
  for (const auto& [structure, luma] : pictures) {
    PutMpeg2Picture(bits, kIPicture, structure);
    for (uint32_t row = 0; row < (structure == kFramePicture ? 2u : 1u); ++row) {
      PutSlice(bits, row);
      PutFlatIntraMacroblock(bits, "11", luma, 128, 128);  // increment 1, intra
    }
  }
  bits.StartCode(kSequenceEndCode);
  return bits.Bytes();
}

// A page-decode pass over the data; answers what OutputFrame was handed.
Captured RunOver(const std::vector<uint8_t>& data, int32_t start, int32_t length) {
  VideoPass pass(data);
  captured = Captured{};
  OutputFrameObserver = Capture;
  DecoderInit();
  DecodeFromIPicture(start, length);
  DecoderRelease();
  OutputFrameObserver = nullptr;
  ReleaseConvertedFrame();
  return captured;
}

std::vector<int> Lines(int top, int bottom) {
  std::vector<int> lines;
  for (int y = 0; y < 32; ++y) lines.push_back(y % 2 ? bottom : top);
  return lines;
}

TEST(VideoFieldRunTest, OnlyWholeFramesAreOutput) {
  std::vector<uint8_t> fields =
      IntraPictures({{kTopField, 50}, {kBottomField, 60}, {kBottomField, 70}, {kTopField, 80}});
  struct Case {
    int32_t start, length;
    int calls;
    std::vector<int> lines;
  } cases[] = {
      {1, -1, 1, Lines(50, 60)},  // the bound falls between two fields: the pair completes
      {1, 0, 1, Lines(50, 60)},   // a pair: even lines from the top field
      {1, 1, 1, Lines(80, 70)},   // past the bound to the next frame's second field
      {1, 2, 1, Lines(80, 70)},   // bottom first: the newest frame
      {3, 5, 1, Lines(80, 70)},   // a run from a first field to the end
      {4, 5, 0, {}},              // taken as a first field, and the sequence ends
  };
  for (const Case& c : cases) {
    Captured out = RunOver(fields, c.start, c.length);
    EXPECT_EQ(out.calls, c.calls) << c.start << " " << c.length;
    if (c.calls) {
      EXPECT_EQ(out.luma_column, c.lines) << c.start << " " << c.length;
    }
  }
}

TEST(VideoFieldRunTest, FramePictureDropsAnUnpairedField) {
  std::vector<uint8_t> mixed =
      IntraPictures({{kTopField, 50}, {kFramePicture, 90}, {kBottomField, 70}});
  Captured out = RunOver(mixed, 1, 0);
  EXPECT_EQ(out.calls, 1);
  EXPECT_EQ(out.luma_column, Lines(90, 90));
  // The field after the frame picture starts a frame of its own, unpaired.
  EXPECT_EQ(RunOver(mixed, 1, 1).calls, 0);
  EXPECT_EQ(in_second_field, 1);
  // A run that ended between two fields leaves nothing for the next one: its
  // lone field is a first field again.
  EXPECT_EQ(RunOver(mixed, 3, 5).calls, 0);
  in_second_field = 0;
}

// An MPEG-1 stream has frames only. A picture coding extension among its
// headers that makes a picture a bottom field moves decode_target down a
// line, and a frame's worth of lines from there would run past the plane:
// such a picture is passed over, and the next one decodes.
TEST(VideoFieldRunTest, Mpeg1PictureNamedAFieldIsPassedOver) {
  VideoBits bits;
  bits.StartCode(kSequenceHeaderCode).Put(16, 12).Put(32, 12);
  bits.Put(1, 4).Put(3, 4).Put(0x3FFFF, 18).Put(1, 1).Put(20, 10).Put(0, 1).Put(0, 1).Put(0, 1);
  for (int luma : {50, 200, 90}) {
    bits.StartCode(kPictureStartCode).Put(0, 10).Put(kIPicture, 3).Put(0xFFFF, 16).Put(0, 1);
    if (luma == 200) {
      bits.StartCode(kExtensionStartCode).Put(kPictureCodingExtensionId, 4);
      bits.Put(0xFFFF, 16).Put(0, 2).Put(kBottomField, 2);
      bits.Put(0, 10);
    }
    for (uint32_t row = 0; row < 2; ++row) {
      PutSlice(bits, row);
      PutFlatIntraMacroblock(bits, "11", luma, 128, 128);  // increment 1, intra
    }
  }
  bits.StartCode(kSequenceEndCode);
  Captured out = RunOver(bits.Bytes(), 1, 1);
  EXPECT_EQ(out.calls, 1);
  EXPECT_EQ(out.luma_column, Lines(90, 90));
}

}  // namespace
