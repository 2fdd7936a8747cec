// Concealment on handmade pictures: what a macroblock the data leaves out (or
// leaves half decoded) is filled with, inside one picture and across a run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "decode/converted_frame.h"
#include "decode/decode_run.h"
#include "decode/frame_output.h"
#include "platform/posix/test_hooks.h"
#include "stream/bit_reader.h"
#include "video/clip_tables.h"
#include "video/concealment.h"
#include "video/core.h"
#include "video/frame_store.h"
#include "video/header_state.h"
#include "video/syntax.h"
#include "video_bits.h"

namespace {

// ---- One picture -----------------------------------------------------------------------------

// MPEG-1 pictures three macroblocks wide and two high, into stores that hold
// junk, with a macroblock map as a decode run makes them.
class ConcealedPictureTest : public testing::Test {
 protected:
  static constexpr uint8_t kJunk = 0xEE;

  void SetUp() override {
    FillIdctClipTable();
    FillSampleClipTable(clip_.data() + kSampleClipOrigin);
    SampleClipTable = clip_.data() + kSampleClipOrigin;
    SetGeometry(GeometryOf(48, 32, kChroma420, 1));
    FrameStore* stores[3] = {&latest_anchor, &previous_anchor, &bpicture_store};
    for (int s = 0; s < 3; ++s) {
      planes_[s][0].assign(coded_width * coded_height, kJunk);
      planes_[s][1].assign(chroma_width * chroma_height, kJunk);
      planes_[s][2].assign(chroma_width * chroma_height, kJunk);
      *stores[s] = FrameStore{{planes_[s][0].data(), planes_[s][1].data(), planes_[s][2].data()}};
    }
    // Marks left by an earlier picture, which the decode must not trust.
    map_.assign(mb_columns * mb_rows, MacroblockState::kWritten);
    macroblock_map = map_.data();
  }
  void TearDown() override {
    SampleClipTable = nullptr;
    macroblock_map = nullptr;
    SetGeometry({});
    latest_anchor = previous_anchor = bpicture_store = decode_target = FrameStore{};
  }
  // latest_anchor as a decoded reference whose every sample differs from its neighbours.
  void HoldPatternInLatestAnchor() {
    for (int c = 0; c < 3; ++c) {
      int32_t width = c == 0 ? coded_width : chroma_width;
      for (size_t i = 0; i < planes_[0][c].size(); ++i) {
        planes_[0][c][i] = uint8_t(7 * (i % width) + 13 * (i / width) + 50 * c);
      }
    }
    latest_anchor.fields_held = kWholeFrameHeld;
  }
  // The stores swap as the decode run swaps them for a reference picture.
  void TargetNextAnchor() {
    std::swap(previous_anchor, latest_anchor);
    latest_anchor.fields_held = 0;
    decode_target = latest_anchor;
  }
  static uint8_t Sample(const FrameStore& store, int c, int x, int y) {
    int32_t width = c == 0 ? coded_width : chroma_width;
    return store.planes[c][y * width + x];
  }
  // Every sample of macroblock (column, row) in every plane, as `want` says.
  template <typename Want>
  static void ExpectMacroblock(int column, int row, Want want) {
    for (int c = 0; c < 3; ++c) {
      int size = c == 0 ? 16 : 8;
      for (int y = row * size; y < (row + 1) * size; ++y) {
        for (int x = column * size; x < (column + 1) * size; ++x) {
          ASSERT_EQ(Sample(latest_anchor, c, x, y), want(c, x, y))
              << "component " << c << " at " << x << "," << y;
        }
      }
    }
  }

  std::vector<uint8_t> clip_ = std::vector<uint8_t>(kSampleClipEntries);
  std::vector<uint8_t> planes_[3][3];
  std::vector<MacroblockState> map_;
};

void PutSequenceHeader(VideoBits& bits) {
  bits.StartCode(kSequenceHeaderCode).Put(48, 12).Put(32, 12);
  bits.Put(1, 4).Put(3, 4).Put(0x3FFFF, 18).Put(1, 1).Put(20, 10).Put(0, 1);
  bits.Put(0, 1).Put(0, 1);
}

void PutPictureHeader(VideoBits& bits, uint32_t type) {
  bits.StartCode(kPictureStartCode).Put(0, 10).Put(type, 3).Put(0xFFFF, 16);
  if (type == kPPicture) bits.Put(0, 1).Put(1, 3);  // full_pel_forward_vector 0, forward_f_code 1
  bits.Put(0, 1);
}

void PutSliceHeader(VideoBits& bits, uint32_t row) {
  bits.StartCode(kFirstSliceStartCode + row).Put(1, 5).Put(0, 1);
}

// Damage is found some way past where it starts: where a slice breaks, the
// macroblocks it decoded just before the break are taken from the reference
// too, while a slice that ends well keeps what it decoded.
TEST_F(ConcealedPictureTest, PPictureTakesTheReferenceForTheSliceThatBroke) {
  HoldPatternInLatestAnchor();
  const FrameStore reference = latest_anchor;
  VideoBits bits;
  PutSequenceHeader(bits);
  PutPictureHeader(bits, kPPicture);
  PutSliceHeader(bits, 0);
  PutFlatIntraMacroblock(bits, "1 00011", 160, 100, 200);  // increment 1, intra
  PutSliceHeader(bits, 1);
  PutFlatIntraMacroblock(bits, "1 00011", 90, 100, 200);
  // The next one breaks after its first block: no dct_dc_size code is 1111111.
  bits.PutCode("1 00011").PutCode("100 10").PutCode("1111111");
  bits.StartCode(kSequenceEndCode);
  VideoPass pass(bits.Bytes());

  ASSERT_EQ(ReadHeadersToPicture(), 1);
  TargetNextAnchor();
  EXPECT_EQ(DecodePictureData(), 1);
  ExpectMacroblock(0, 0, [](int c, int, int) { return c == 0 ? 160 : c == 1 ? 100 : 200; });
  // The rest of the top row, which no slice reached, and the broken slice.
  auto co_located = [&](int c, int x, int y) { return Sample(reference, c, x, y); };
  for (int column : {1, 2}) ExpectMacroblock(column, 0, co_located);
  for (int column : {0, 1, 2}) ExpectMacroblock(column, 1, co_located);
}

// Damaged data may decode a macroblock twice: a second decode that breaks
// leaves it half written over the first, so it is concealed.
TEST_F(ConcealedPictureTest, AMacroblockASecondSliceBreaksIsConcealed) {
  HoldPatternInLatestAnchor();
  const FrameStore reference = latest_anchor;
  VideoBits bits;
  PutSequenceHeader(bits);
  PutPictureHeader(bits, kPPicture);
  // A slice for each macroblock of the top row (increments 1, 2 and 3).
  const struct {
    const char* increment_and_type;
    int luma;
  } slices[] = {{"1 00011", 160}, {"011 00011", 60}, {"010 00011", 200}};
  for (const auto& slice : slices) {
    PutSliceHeader(bits, 0);
    PutFlatIntraMacroblock(bits, slice.increment_and_type, slice.luma, 128, 128);
  }
  PutSliceHeader(bits, 0);
  bits.PutCode("011 00011").PutCode("100 10").PutCode("1111111");  // the middle one again
  bits.StartCode(kSequenceEndCode);
  VideoPass pass(bits.Bytes());

  ASSERT_EQ(ReadHeadersToPicture(), 1);
  TargetNextAnchor();
  EXPECT_EQ(DecodePictureData(), 1);
  ExpectMacroblock(0, 0, [](int c, int, int) { return c == 0 ? 160 : 128; });
  ExpectMacroblock(1, 0, [&](int c, int x, int y) { return Sample(reference, c, x, y); });
  ExpectMacroblock(2, 0, [](int c, int, int) { return c == 0 ? 200 : 128; });
}

TEST_F(ConcealedPictureTest, WithNothingToCopyTheTopRowIsGreyAndRowsBelowRepeatIt) {
  // The first picture of a run: the other stores hold nothing.
  VideoBits bits;
  PutSequenceHeader(bits);
  PutPictureHeader(bits, kIPicture);
  PutSliceHeader(bits, 0);
  PutFlatIntraMacroblock(bits, "1 1", 160, 100, 200);
  bits.StartCode(kSequenceEndCode);
  VideoPass pass(bits.Bytes());

  ASSERT_EQ(ReadHeadersToPicture(), 1);
  TargetNextAnchor();
  EXPECT_EQ(DecodePictureData(), 1);
  auto first = [](int c, int, int) { return c == 0 ? 160 : c == 1 ? 100 : 200; };
  auto grey = [](int, int, int) { return 128; };
  ExpectMacroblock(0, 0, first);
  ExpectMacroblock(1, 0, grey);
  ExpectMacroblock(2, 0, grey);
  ExpectMacroblock(0, 1, first);
  ExpectMacroblock(1, 1, grey);
  ExpectMacroblock(2, 1, grey);
}

TEST_F(ConcealedPictureTest, IPictureWithAReferenceTakesIt) {
  HoldPatternInLatestAnchor();
  const FrameStore reference = latest_anchor;
  VideoBits bits;
  PutSequenceHeader(bits);
  PutPictureHeader(bits, kIPicture);
  bits.StartCode(kSequenceEndCode);
  VideoPass pass(bits.Bytes());

  ASSERT_EQ(ReadHeadersToPicture(), 1);
  TargetNextAnchor();
  EXPECT_EQ(DecodePictureData(), 0);
  for (int row : {0, 1}) {
    for (int column : {0, 1, 2}) {
      ExpectMacroblock(column, row,
                       [&](int c, int x, int y) { return Sample(reference, c, x, y); });
    }
  }
}

// ---- Filling lost macroblocks ----------------------------------------------------------------

// A 4:2:0 picture of 3 x 3 macroblocks, laid out as a frame, with a reference
// whose every sample differs from its neighbours.
struct LostMacroblocks {
  static constexpr int kSize = 48;
  std::vector<uint8_t> planes[3] = {std::vector<uint8_t>(kSize * kSize, 0xEE),
                                    std::vector<uint8_t>(kSize* kSize / 4, 0xEE),
                                    std::vector<uint8_t>(kSize* kSize / 4, 0xEE)};
  std::vector<uint8_t> reference[3];
  std::vector<MacroblockState> states = std::vector<MacroblockState>(9, MacroblockState::kWritten);
  std::vector<MacroblockMotion> motion = std::vector<MacroblockMotion>(9);

  LostMacroblocks() {
    for (int c = 0; c < 3; ++c) {
      int width = c == 0 ? kSize : kSize / 2;
      reference[c].resize(planes[c].size());
      for (size_t i = 0; i < reference[c].size(); ++i) {
        reference[c][i] = uint8_t(3 * (i % width) + 29 * (i / width) + 50 * c);
      }
    }
  }
  PictureLayout Layout() {
    return {{planes[0].data(), planes[1].data(), planes[2].data()},
            {kSize, kSize / 2, kSize / 2},
            3,
            3,
            1,
            1};
  }
  void Conceal(bool with_reference, bool with_motion) {
    const uint8_t* source[3] = {reference[0].data(), reference[1].data(), reference[2].data()};
    ConcealMacroblocks(Layout(), with_reference ? source : nullptr, states.data(),
                       with_motion ? motion.data() : nullptr);
  }
  uint8_t At(int c, int x, int y) const { return planes[c][y * (c == 0 ? kSize : kSize / 2) + x]; }
  uint8_t ReferenceAt(int c, int x, int y) const {
    return reference[c][y * (c == 0 ? kSize : kSize / 2) + x];
  }
};

// The centre macroblock is lost; its neighbours' motion (in half samples)
// says where in the reference it comes from.
TEST(LostMacroblockTest, MotionIsGuessedFromTheNeighboursTheDataGave) {
  struct Neighbour {
    int at;  // 1 above, 3 left, 5 right, 7 below
    int16_t x, y;
  };
  const struct Case {
    const char* what;
    std::vector<Neighbour> moved;
    int shift_x, shift_y;  // luma samples
  } cases[] = {
      {"none moved: the same place", {}, 0, 0},
      {"one", {{1, 8, -4}}, 4, -2},
      {"two: their mean", {{1, 8, 0}, {7, 16, 4}}, 6, 1},
      {"three: the median of each component", {{1, 8, 4}, {3, 8, 4}, {5, 30, -20}}, 4, 2},
      {"four: the middle two's mean", {{1, 2, 2}, {3, 6, 2}, {5, 10, 10}, {7, 40, 10}}, 4, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LostMacroblocks picture;
    picture.states[4] = MacroblockState::kMissing;
    for (const Neighbour& n : c.moved) {
      picture.states[n.at] = MacroblockState::kMoved;
      picture.motion[n.at] = {n.x, n.y};
    }
    picture.Conceal(true, true);
    for (int y = 16; y < 32; ++y) {
      for (int x = 16; x < 32; ++x) {
        ASSERT_EQ(picture.At(0, x, y), picture.ReferenceAt(0, x + c.shift_x, y + c.shift_y))
            << x << "," << y;
      }
    }
    // The chroma follows on its own grid: full samples at half the vector.
    if (c.shift_x % 2 == 0 && c.shift_y % 2 == 0) {
      EXPECT_EQ(picture.At(1, 8, 8), picture.ReferenceAt(1, 8 + c.shift_x / 2, 8 + c.shift_y / 2));
    }
    // What the data gave stays.
    EXPECT_EQ(picture.At(0, 0, 0), 0xEE);
  }
}

TEST(LostMacroblockTest, WithoutAReferenceLostRowsBlendTheLinesAboveAndBelow) {
  LostMacroblocks picture;
  // Column 0: a written top row over two lost rows; column 1: lost, then
  // written; column 2: written, lost, written.
  for (int at : {3, 6, 1, 5}) picture.states[at] = MacroblockState::kMissing;
  for (int y = 0; y < 48; ++y) {
    for (int x = 0; x < 48; ++x) {
      picture.planes[0][y * 48 + x] = uint8_t(x < 32 ? 40 : (y < 16 ? 40 : 200));
    }
  }
  for (int y = 0; y < 48; ++y) picture.planes[0][y * 48 + 18] = 70;  // column 1's lower row
  picture.Conceal(false, false);
  for (int y = 16; y < 48; ++y) EXPECT_EQ(picture.At(0, 5, y), 40) << "the line above, repeated";
  for (int y = 0; y < 16; ++y) EXPECT_EQ(picture.At(0, 18, y), 70) << "the line below, repeated";
  // Between 40 above and 200 below, rising line by line.
  int previous = 40;
  for (int y = 16; y < 32; ++y) {
    int sample = picture.At(0, 40, y);
    EXPECT_GT(sample, previous) << y;
    previous = sample;
  }
  EXPECT_LT(picture.At(0, 40, 16), 60);
  EXPECT_GT(picture.At(0, 40, 31), 180);
}

// A lost macroblock of a picture with a reference: where the written ones
// beside it moved less from the reference than the reference varies, it is
// the reference's; elsewhere the blend of the picture's own lines.
TEST(LostMacroblockTest, AReferenceIsTakenWhereThePictureIsStill) {
  for (bool still : {true, false}) {
    SCOPED_TRACE(still ? "still" : "moving");
    LostMacroblocks picture;
    picture.states[4] = MacroblockState::kMissing;
    if (!still) {
      for (auto& plane : picture.reference) std::fill(plane.begin(), plane.end(), 100);
    }
    for (int c = 0; c < 3; ++c) {
      for (size_t i = 0; i < picture.planes[c].size(); ++i) {
        picture.planes[c][i] = still ? picture.reference[c][i] : 160;
      }
    }
    picture.Conceal(true, false);
    for (int y = 16; y < 32; ++y) {
      for (int x = 16; x < 32; ++x) {
        ASSERT_EQ(picture.At(0, x, y), still ? picture.ReferenceAt(0, x, y) : 160) << x << "," << y;
      }
    }
  }
}

// ---- Runs ------------------------------------------------------------------------------------

void PutSlice(VideoBits& bits, uint32_t row) {
  bits.StartCode(kFirstSliceStartCode + row).Put(8, 5).Put(0, 1);
}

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

// A page-decode pass over the data with every fresh block filled with
// `fill`; answers what OutputFrame was handed.
Captured RunOver(const std::vector<uint8_t>& data, int32_t start, int32_t length, int32_t fill) {
  VideoPass pass(data);
  captured = Captured{};
  OutputFrameObserver = Capture;
  FillFreshGlobalBlocks(fill);
  DecoderInit();
  DecodeFromIPicture(start, length);
  DecoderRelease();
  FillFreshGlobalBlocks(-1);
  OutputFrameObserver = nullptr;
  ReleaseConvertedFrame();
  in_second_field = 0;
  return captured;
}

std::vector<uint8_t> StreamOf(void (*put_pictures)(VideoBits&)) {
  VideoBits bits;
  PutInterlacedSequence(bits, 16, 32);  // each field one macroblock
  put_pictures(bits);
  bits.StartCode(kSequenceEndCode);
  return bits.Bytes();
}

void PutIntraTopField(VideoBits& bits) {
  PutMpeg2Picture(bits, kIPicture, kTopField);
  PutSlice(bits, 0);
  PutFlatIntraMacroblock(bits, "1 1", 50, 128, 128);
}

TEST(ConcealedRunTest, EverySampleComesFromTheDataWhateverTheAllocatorHeld) {
  struct Case {
    const char* what;
    void (*put_pictures)(VideoBits&);
    int32_t length;
    int calls;
    int top, bottom;  // the output's luma on the lines of each field
  } const cases[] = {
      {"a second field that reads a field of a frame before the run is the first field",
       [](VideoBits& bits) {
         PutIntraTopField(bits);
         PutMpeg2Picture(bits, kPPicture, kBottomField);
         PutSlice(bits, 0);
         // Field prediction from the forward reference's bottom field, zero vector.
         bits.PutCode("1 001 01").PutCode("1 1 1");
       },
       0, 1, 50, 50},
      {"a second field of the same parity reads the field its frame lacks from the reference",
       [](VideoBits& bits) {
         PutMpeg2Picture(bits, kIPicture, kFramePicture);
         for (uint32_t row = 0; row < 2; ++row) {
           PutSlice(bits, row);
           PutFlatIntraMacroblock(bits, "1 1", 80, 128, 128);
         }
         for (const char* field_select : {"1", "0"}) {
           PutMpeg2Picture(bits, kPPicture, kBottomField);
           PutSlice(bits, 0);
           bits.PutCode("1 001 01").PutCode(field_select).PutCode("1 1");
         }
       },
       1, 1, 80, 80},
      {"a second field without a slice is the first field",
       [](VideoBits& bits) {
         PutIntraTopField(bits);
         PutMpeg2Picture(bits, kPPicture, kBottomField);
       },
       0, 1, 50, 50},
      {"a frame picture reads a lone field as a whole frame",
       [](VideoBits& bits) {
         PutIntraTopField(bits);
         PutMpeg2Picture(bits, kPPicture, kFramePicture);
         PutSlice(bits, 0);
         bits.PutCode("1 001 1 1");  // forward, zero vector; the row below is concealed
       },
       0, 1, 50, 50},
      {"a B field makes a lone field a frame",
       [](VideoBits& bits) {
         PutIntraTopField(bits);
         PutMpeg2Picture(bits, kBPicture, kTopField);
       },
       0, 1, 50, 50},
      {"a frame of no slice gives no page",
       [](VideoBits& bits) { PutMpeg2Picture(bits, kIPicture, kFramePicture); }, 0, 0, 0, 0},
      {"a frame whose pictures had no slice shows the frame before it",
       [](VideoBits& bits) {
         PutMpeg2Picture(bits, kIPicture, kFramePicture);
         PutSlice(bits, 0);
         PutFlatIntraMacroblock(bits, "1 1", 90, 128, 128);
         PutMpeg2Picture(bits, kPPicture, kFramePicture);
       },
       0, 1, 90, 90},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> data = StreamOf(c.put_pictures);
    for (int32_t fill : {0x00, 0xFF}) {
      Captured out = RunOver(data, 1, c.length, fill);
      ASSERT_EQ(out.calls, c.calls) << "fill " << fill;
      if (c.calls == 0) continue;
      for (int y = 0; y < 32; ++y) {
        EXPECT_EQ(out.luma_column[y], y % 2 ? c.bottom : c.top) << "fill " << fill << " line " << y;
      }
    }
  }
}

// A run starts at its page's I-picture, where a decoder of the whole stream
// has the frame before it to conceal from: the run decodes that frame first
// when its I-frame lost macroblocks, and never shows it.
TEST(ConcealedRunTest, ARunsDamagedFirstFrameConcealsFromTheFrameBeforeIt) {
  const struct Case {
    const char* what;
    std::vector<std::vector<int>> pictures;  // I-pictures, each its rows' luma
    int lower;                               // the output's luma in the lower row
  } cases[] = {
      {"the frame before it", {{120, 80}, {120}}, 80},
      {"nothing before it: the line above", {{120}}, 120},
  };
  for (const Case& c : cases) {
    VideoBits bits;
    bits.StartCode(kSequenceHeaderCode).Put(16, 12).Put(32, 12);
    bits.Put(1, 4).Put(3, 4).Put(0x3FFFF, 18).Put(1, 1).Put(20, 10).Put(0, 1).Put(0, 1).Put(0, 1);
    for (size_t n = 0; n < c.pictures.size(); ++n) {
      bits.StartCode(kPictureStartCode).Put(n, 10).Put(kIPicture, 3).Put(0xFFFF, 16).Put(0, 1);
      for (size_t row = 0; row < c.pictures[n].size(); ++row) {
        PutSlice(bits, row);
        PutFlatIntraMacroblock(bits, "1 1", c.pictures[n][row], 128, 128);
      }
    }
    bits.StartCode(kSequenceEndCode);
    for (int32_t fill : {0x00, 0xFF}) {
      SCOPED_TRACE(testing::Message() << c.what << ", fill " << fill);
      Captured out = RunOver(bits.Bytes(), int32_t(c.pictures.size()), -1, fill);
      ASSERT_EQ(out.calls, 1);
      for (int y = 0; y < 32; ++y) EXPECT_EQ(out.luma_column[y], y < 16 ? 120 : c.lower) << y;
    }
  }
}

// An MPEG-1 picture that names itself a bottom field is refused by the core;
// the P-picture after it predicts from its store, which must hold the
// picture before it and not what the allocator left there.
TEST(ConcealedRunTest, ARefusedPictureLeavesACopyOfTheReference) {
  VideoBits bits;
  bits.StartCode(kSequenceHeaderCode).Put(16, 12).Put(32, 12);
  bits.Put(1, 4).Put(3, 4).Put(0x3FFFF, 18).Put(1, 1).Put(20, 10).Put(0, 1).Put(0, 1).Put(0, 1);
  bits.StartCode(kPictureStartCode).Put(0, 10).Put(kIPicture, 3).Put(0xFFFF, 16).Put(0, 1);
  for (uint32_t row = 0; row < 2; ++row) {
    PutSlice(bits, row);
    PutFlatIntraMacroblock(bits, "1 1", 70, 128, 128);
  }
  bits.StartCode(kPictureStartCode).Put(1, 10).Put(kIPicture, 3).Put(0xFFFF, 16).Put(0, 1);
  bits.StartCode(kExtensionStartCode).Put(kPictureCodingExtensionId, 4);
  bits.Put(0xFFFF, 16).Put(0, 2).Put(kBottomField, 2).Put(0, 10);
  bits.StartCode(kPictureStartCode).Put(2, 10).Put(kPPicture, 3).Put(0xFFFF, 16);
  bits.Put(0, 1).Put(1, 3).Put(0, 1);  // forward_f_code 1
  PutSlice(bits, 0);
  bits.PutCode("1 001 1 1");  // forward, zero vector; the row below is concealed
  bits.StartCode(kSequenceEndCode);
  for (int32_t fill : {0x00, 0xFF}) {
    Captured out = RunOver(bits.Bytes(), 1, 1, fill);
    ASSERT_EQ(out.calls, 1) << "fill " << fill;
    EXPECT_EQ(out.luma_column, std::vector<int>(32, 70)) << "fill " << fill;
  }
}

}  // namespace
