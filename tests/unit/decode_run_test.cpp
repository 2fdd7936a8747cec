#include "decode/decode_run.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "decode/converted_frame.h"
#include "decode/frame_output.h"
#include "platform/posix/test_hooks.h"
#include "stream/bit_reader.h"
#include "stream/mem_stream.h"
#include "video/clip_tables.h"
#include "video/frame_store.h"
#include "video/header_state.h"
#include "video/syntax.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes LoadStream(const std::string& name) {
  std::ifstream in(std::string(TOVRIK_STREAM_DIR) + "/" + name, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The stream without its closing sequence end code, so that another can follow
// within the same sequence.
Bytes WithoutSequenceEnd(Bytes data) {
  if (data.size() >= 4 && std::memcmp(&data[data.size() - 4], kSequenceEndBytes.data(), 4) == 0)
    data.resize(data.size() - 4);
  return data;
}

// What OutputFrame was handed, and the header state at that moment.
struct Output {
  int calls = 0;
  Bytes frame;  // the three planes of the store, by the geometry
  int32_t coded_width = 0, coded_height = 0;
  int32_t picture_coding_type = 0, picture_structure = 0;
  int32_t progressive_sequence = 0, progressive_frame = 0, frame_pred_frame_dct = 0;
  int32_t chroma_format = 0, matrix_coefficients = 0;
};
Output output;

void CaptureOutput(const FrameStore* store) {
  ++output.calls;
  output.frame.clear();
  const size_t luma = size_t(coded_width) * coded_height;
  const size_t chroma = size_t(chroma_width) * chroma_height;
  output.frame.insert(output.frame.end(), store->planes[0], store->planes[0] + luma);
  output.frame.insert(output.frame.end(), store->planes[1], store->planes[1] + chroma);
  output.frame.insert(output.frame.end(), store->planes[2], store->planes[2] + chroma);
  output.coded_width = coded_width;
  output.coded_height = coded_height;
  output.picture_coding_type = picture_coding_type;
  output.picture_structure = picture_structure;
  output.progressive_sequence = progressive_sequence;
  output.progressive_frame = progressive_frame;
  output.frame_pred_frame_dct = frame_pred_frame_dct;
  output.chroma_format = chroma_format;
  output.matrix_coefficients = matrix_coefficients;
}

// One page-decode pass as the image code makes it: fresh stream, reader at
// the start, tables, the run, release.
struct Pass {
  bool has_frame = false;
  Bytes frame;
  Output seen;
  int32_t pictures_left = 0;  // headers the run did not read
  int32_t converted_width = 0, converted_height = 0;
};

Pass RunPass(const Bytes& data, int32_t start_picture, int32_t run_length) {
  MemStreamSource source{};
  MemStreamReset(data.data(), static_cast<uint32_t>(data.size()), &source);
  int32_t handle = MemStreamOpen(&source);
  ReaderBegin(handle);
  ProbeStreamKind(true);
  output = Output{};
  DecoderInit();
  DecodeFromIPicture(start_picture, run_length);
  Pass pass;
  pass.has_frame = output.calls == 1;
  pass.frame = output.frame;
  pass.seen = output;
  if (ConvertedFrame.header_block) {
    pass.converted_width = ConvertedFrame.header_block->biWidth;
    pass.converted_height = ConvertedFrame.header_block->biHeight;
  }
  while (NextPictureHeader()) ++pass.pictures_left;
  DecoderRelease();
  MemStreamClose(handle);
  ReleaseConvertedFrame();  // the converted frame is the page decode's to take
  return pass;
}

std::vector<int32_t> PictureTypes(const Bytes& data) {
  MemStreamSource source{};
  MemStreamReset(data.data(), static_cast<uint32_t>(data.size()), &source);
  int32_t handle = MemStreamOpen(&source);
  ReaderBegin(handle);
  ProbeStreamKind(true);
  std::vector<int32_t> types;
  while (NextPictureHeader()) types.push_back(picture_coding_type);
  MemStreamClose(handle);
  return types;
}

class DecodeRunTest : public testing::Test {
 protected:
  void SetUp() override {
    blocks_before_ = LiveGlobalBlocks();
    OutputFrameObserver = CaptureOutput;
  }
  void TearDown() override {
    FailGlobalAllocAfter(-1);
    OutputFrameObserver = nullptr;
    DemuxActive = 0;
    EXPECT_EQ(LiveGlobalBlocks(), blocks_before_) << "global memory left behind";
  }
  int32_t blocks_before_ = 0;
};

// ---- Tables --------------------------------------------------------------------------------

TEST_F(DecodeRunTest, ClipTablesCoverTheirWholeRange) {
  DecoderInit();
  ASSERT_NE(SampleClipTable, nullptr);
  EXPECT_EQ(LiveGlobalBlocks(), blocks_before_ + 1);
  EXPECT_EQ(SampleClipTable[-384], 0);
  EXPECT_EQ(SampleClipTable[-1], 0);
  EXPECT_EQ(SampleClipTable[0], 0);
  EXPECT_EQ(SampleClipTable[128], 128);
  EXPECT_EQ(SampleClipTable[255], 255);
  EXPECT_EQ(SampleClipTable[256], 255);
  EXPECT_EQ(SampleClipTable[639], 255);
  EXPECT_EQ(IdctClipTable[-512], -256);
  EXPECT_EQ(IdctClipTable[-257], -256);
  EXPECT_EQ(IdctClipTable[-256], -256);
  EXPECT_EQ(IdctClipTable[0], 0);
  EXPECT_EQ(IdctClipTable[255], 255);
  EXPECT_EQ(IdctClipTable[511], 255);
  DecoderRelease();
  EXPECT_EQ(SampleClipTable, nullptr);
}

// ---- Sequence set-up -----------------------------------------------------------------------

struct GeometryCase {
  const char* name;
  int32_t is_mpeg2, progressive_sequence, chroma_format, width, height;
  int32_t mb_columns, mb_rows, coded_width, coded_height, chroma_width, chroma_height, blocks;
};

const GeometryCase kGeometryCases[] = {
    {"Mpeg2Interlaced100", 1, 0, 1, 100, 100, 7, 8, 112, 128, 56, 64, 6},
    {"Mpeg2Progressive100", 1, 1, 1, 100, 100, 7, 7, 112, 112, 56, 56, 6},
    // MPEG-1 is progressive whatever the state says before the defaults.
    {"Mpeg1Is100Progressive", 0, 0, 1, 100, 100, 7, 7, 112, 112, 56, 56, 6},
    {"Cif420", 1, 1, 1, 352, 288, 22, 18, 352, 288, 176, 144, 6},
    {"Pal422Interlaced", 1, 0, 2, 720, 576, 45, 36, 720, 576, 360, 576, 8},
    {"Odd444Interlaced", 1, 0, 3, 65, 33, 5, 4, 80, 64, 80, 64, 12},
};

class SequenceGeometryTest : public DecodeRunTest,
                             public testing::WithParamInterface<GeometryCase> {};

TEST_P(SequenceGeometryTest, FollowsTheSequenceAndAllocatesNinePlanes) {
  const GeometryCase& c = GetParam();
  ReaderRecord.video.is_mpeg2 = c.is_mpeg2;
  progressive_sequence = c.progressive_sequence;
  chroma_format = c.chroma_format;
  horizontal_size = c.width;
  vertical_size = c.height;

  ASSERT_TRUE(SequenceSetup());
  EXPECT_EQ(mb_columns, c.mb_columns);
  EXPECT_EQ(mb_rows, c.mb_rows);
  EXPECT_EQ(coded_width, c.coded_width);
  EXPECT_EQ(coded_height, c.coded_height);
  EXPECT_EQ(chroma_width, c.chroma_width);
  EXPECT_EQ(chroma_height, c.chroma_height);
  EXPECT_EQ(blocks_per_macroblock, c.blocks);
  EXPECT_EQ(LiveGlobalBlocks(), blocks_before_ + 10);  // and the macroblock map
  // Writing every byte proves each plane is as big as the geometry says
  // (under AddressSanitizer).
  for (FrameStore* store : {&latest_anchor, &previous_anchor, &bpicture_store}) {
    std::memset(store->planes[0], 1, size_t(c.coded_width) * c.coded_height);
    std::memset(store->planes[1], 2, size_t(c.chroma_width) * c.chroma_height);
    std::memset(store->planes[2], 3, size_t(c.chroma_width) * c.chroma_height);
  }

  SequenceTeardown();
  EXPECT_EQ(ReaderRecord.video.is_mpeg2, 0);
  EXPECT_EQ(LiveGlobalBlocks(), blocks_before_);
  EXPECT_EQ(latest_anchor.planes[0], nullptr);
}

INSTANTIATE_TEST_SUITE_P(Cases, SequenceGeometryTest, testing::ValuesIn(kGeometryCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(DecodeRunTest, Cif420PlaneSizes) {
  ReaderRecord.video.is_mpeg2 = 1;
  progressive_sequence = 1;
  chroma_format = 1;
  horizontal_size = 352;
  vertical_size = 288;
  ASSERT_TRUE(SequenceSetup());
  EXPECT_EQ(coded_width * coded_height, 101376);
  EXPECT_EQ(chroma_width * chroma_height, 25344);
  SequenceTeardown();
}

TEST_F(DecodeRunTest, Mpeg1SetUpOverridesTheExtensionValues) {
  ReaderRecord.video.is_mpeg2 = 0;
  horizontal_size = 64;
  vertical_size = 48;
  progressive_sequence = 0;
  progressive_frame = 0;
  picture_structure = kTopField;
  frame_pred_frame_dct = 0;
  chroma_format = kChroma422;
  matrix_coefficients = 1;
  ASSERT_TRUE(SequenceSetup());
  EXPECT_EQ(progressive_sequence, 1);
  EXPECT_EQ(progressive_frame, 1);
  EXPECT_EQ(picture_structure, kFramePicture);
  EXPECT_EQ(frame_pred_frame_dct, 1);
  EXPECT_EQ(chroma_format, kChroma420);
  EXPECT_EQ(matrix_coefficients, 5);
  SequenceTeardown();

  // An MPEG-2 sequence keeps what its extensions said.
  ReaderRecord.video.is_mpeg2 = 1;
  picture_structure = kTopField;
  chroma_format = kChroma422;
  matrix_coefficients = 1;
  ASSERT_TRUE(SequenceSetup());
  EXPECT_EQ(picture_structure, kTopField);
  EXPECT_EQ(chroma_format, kChroma422);
  EXPECT_EQ(matrix_coefficients, 1);
  SequenceTeardown();
}

TEST_F(DecodeRunTest, UndecodableSequencesAllocateNothing) {
  struct Case {
    int32_t chroma_format, width, height;
  } const cases[] = {{0, 352, 288},
                     {4, 352, 288},
                     {1, 0, 288},
                     {1, 352, 0},
                     // Sizes beyond 12 bits, which only the extension can give.
                     {1, 4096, 288},
                     {1, 352, 4096},
                     {1, 12464, 12432}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.chroma_format << " " << c.width << "x" << c.height);
    ReaderRecord.video.is_mpeg2 = 1;
    chroma_format = c.chroma_format;
    horizontal_size = c.width;
    vertical_size = c.height;
    EXPECT_FALSE(SequenceSetup());
    EXPECT_EQ(LiveGlobalBlocks(), blocks_before_);
    EXPECT_EQ(coded_width, 0);
    EXPECT_EQ(latest_anchor.planes[0], nullptr);
    SequenceTeardown();
  }
}

TEST_F(DecodeRunTest, FailedPlaneLeavesNothingAllocated) {
  ReaderRecord.video.is_mpeg2 = 1;
  progressive_sequence = 1;
  chroma_format = 1;
  horizontal_size = 352;
  vertical_size = 288;
  for (int32_t successes = 0; successes < 9; ++successes) {
    SCOPED_TRACE(successes);
    FailGlobalAllocAfter(successes);
    EXPECT_FALSE(SequenceSetup());
    FailGlobalAllocAfter(-1);
    EXPECT_EQ(LiveGlobalBlocks(), blocks_before_);
    for (const FrameStore* store : {&latest_anchor, &previous_anchor, &bpicture_store})
      for (uint8_t* plane : store->planes) EXPECT_EQ(plane, nullptr);
  }
}

// ---- Reference stores ----------------------------------------------------------------------

TEST_F(DecodeRunTest, ReferenceStoresFollowPictureTypeAndField) {
  uint8_t a[3][64], b[3][64], c[3][64];
  const FrameStore first{{a[0], a[1], a[2]}}, second{{b[0], b[1], b[2]}},
      bstore{{c[0], c[1], c[2]}};
  coded_width = 32;
  chroma_width = 16;
  struct Case {
    const char* what;
    int32_t type, structure, second_field;
    bool swapped;
    const FrameStore* target;  // before the field offset
  } const cases[] = {
      {"I frame", kIPicture, kFramePicture, 0, true, &second},
      {"P frame", kPPicture, kFramePicture, 0, true, &second},
      {"D frame", kDPicture, kFramePicture, 0, true, &second},
      {"B frame", kBPicture, kFramePicture, 0, false, &bstore},
      {"P top first field", kPPicture, kTopField, 0, true, &second},
      {"P bottom second field", kPPicture, kBottomField, 1, false, &first},
      {"I bottom first field", kIPicture, kBottomField, 0, true, &second},
      {"B bottom field", kBPicture, kBottomField, 1, false, &bstore},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    latest_anchor = first;
    previous_anchor = second;
    bpicture_store = bstore;
    picture_coding_type = k.type;
    picture_structure = k.structure;
    in_second_field = k.second_field;
    UpdateReferenceFrames();
    EXPECT_EQ(latest_anchor.planes[0], k.swapped ? second.planes[0] : first.planes[0]);
    EXPECT_EQ(previous_anchor.planes[0], k.swapped ? first.planes[0] : second.planes[0]);
    bool bottom = k.structure == kBottomField;
    int32_t luma_offset = bottom ? 32 : 0, chroma_offset = bottom ? 16 : 0;
    EXPECT_EQ(decode_target.planes[0], k.target->planes[0] + luma_offset);
    EXPECT_EQ(decode_target.planes[1], k.target->planes[1] + chroma_offset);
    EXPECT_EQ(decode_target.planes[2], k.target->planes[2] + chroma_offset);
  }
  latest_anchor = previous_anchor = bpicture_store = decode_target = FrameStore{};
  in_second_field = 0;
}

// ---- Runs over real streams ----------------------------------------------------------------

// Every picture an I-picture, 12 of them, so that a run from picture k with
// run_length -1 shows picture k alone.
TEST_F(DecodeRunTest, RunLengthBoundsTheRunOnAnAllIntraStream) {
  const Bytes data = LoadStream("mpeg2-intra-only-352x288.m2v");
  ASSERT_EQ(PictureTypes(data), std::vector<int32_t>(12, kIPicture));
  std::vector<Bytes> alone(13);
  for (int32_t k = 1; k <= 12; ++k) {
    Pass pass = RunPass(data, k, -1);
    ASSERT_TRUE(pass.has_frame) << k;
    EXPECT_EQ(pass.pictures_left, 12 - k - 1 + (k == 12)) << "one more header read, " << k;
    alone[k] = pass.frame;
    if (k > 1) {
      ASSERT_NE(alone[k], alone[k - 1]) << "pictures must differ to be told apart";
    }
  }

  struct Case {
    int32_t run_length, last_decoded, pictures_left;
  } const cases[] = {
      {-7, 1, 10}, {-1, 1, 10},   {0, 2, 9}, {1, 3, 8},
      {4, 6, 5},   {9, 11, 0},     // the sequence end comes right after the header bound
      {10, 12, 0}, {1000, 12, 0},  // the sequence ends first: the last picture is output
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.run_length);
    Pass pass = RunPass(data, 1, c.run_length);
    ASSERT_TRUE(pass.has_frame);
    EXPECT_EQ(pass.frame, alone[c.last_decoded]);
    EXPECT_EQ(pass.pictures_left, c.pictures_left);
  }
}

// Stream order I P B B P B B ...: the output is the newest picture that is not
// a B-picture, and the header after the bound is read but not decoded.
TEST_F(DecodeRunTest, OutputIsTheNewestReferencePicture) {
  const Bytes data = LoadStream("pages-g12-bf2.m2v");
  const std::vector<int32_t> types = PictureTypes(data);
  ASSERT_EQ(types.size(), 60u);
  ASSERT_EQ(std::vector<int32_t>(types.begin(), types.begin() + 6),
            (std::vector<int32_t>{1, 2, 3, 3, 2, 3}));

  Pass intra = RunPass(data, 1, -1);    // I
  Pass first_p = RunPass(data, 1, 0);   // I P
  Pass one_b = RunPass(data, 1, 1);     // I P B
  Pass two_b = RunPass(data, 1, 2);     // I P B B, header of the second P read
  Pass second_p = RunPass(data, 1, 3);  // I P B B P
  ASSERT_TRUE(intra.has_frame && first_p.has_frame && one_b.has_frame && two_b.has_frame &&
              second_p.has_frame);
  EXPECT_NE(first_p.frame, intra.frame);
  EXPECT_EQ(one_b.frame, first_p.frame);
  EXPECT_EQ(two_b.frame, first_p.frame);
  EXPECT_NE(second_p.frame, first_p.frame);
  EXPECT_EQ(two_b.pictures_left, 60 - 5);
  // Converted with the state of the header read last and not decoded.
  EXPECT_EQ(two_b.seen.picture_coding_type, kPPicture);
  EXPECT_EQ(one_b.seen.picture_coding_type, kBPicture);
}

TEST_F(DecodeRunTest, StartThatIsNoIntraPictureDecodesNothing) {
  const Bytes data = LoadStream("pages-g12-bf2.m2v");
  for (int32_t start : {2, 3, 0, -1, 61, 1000}) {
    SCOPED_TRACE(start);
    Pass pass = RunPass(data, start, 5);
    EXPECT_FALSE(pass.has_frame);
    EXPECT_EQ(pass.pictures_left, 0) << "the walk runs on to the sequence end";
  }
  EXPECT_TRUE(RunPass(data, 13, 0).has_frame);  // the second GOP's I-picture
}

TEST_F(DecodeRunTest, Mpeg1StreamIsConvertedWithTheMpeg1Defaults) {
  const Bytes data = LoadStream("pages-g12-bf0.m1v");
  matrix_coefficients = 1;
  picture_structure = kTopField;
  Pass pass = RunPass(data, 1, 2);
  ASSERT_TRUE(pass.has_frame);
  EXPECT_EQ(pass.seen.progressive_sequence, 1);
  EXPECT_EQ(pass.seen.progressive_frame, 1);
  EXPECT_EQ(pass.seen.picture_structure, kFramePicture);
  EXPECT_EQ(pass.seen.frame_pred_frame_dct, 1);
  EXPECT_EQ(pass.seen.chroma_format, kChroma420);
  EXPECT_EQ(pass.seen.matrix_coefficients, 5);
  EXPECT_EQ(pass.seen.coded_width, 176);
  EXPECT_EQ(pass.seen.coded_height, 144);
}

// Each pass starts without the colour of the one before: a stream with no
// colour description is converted by matrix 0, not by an earlier stream's.
TEST_F(DecodeRunTest, APassForgetsTheMatrixOfThePassBefore) {
  Pass described = RunPass(LoadStream("mpeg2enc-kvcd-352x288.m2v"), 1, 0);
  ASSERT_TRUE(described.has_frame);
  ASSERT_NE(described.seen.matrix_coefficients, 0);
  Pass undescribed = RunPass(LoadStream("mpeg2-intra-only-352x288.m2v"), 1, 0);
  ASSERT_TRUE(undescribed.has_frame);
  EXPECT_EQ(undescribed.seen.matrix_coefficients, 0);
}

// The table block is the first allocation of a pass, the nine planes the next.
TEST_F(DecodeRunTest, FailedAllocationYieldsNoFrame) {
  const Bytes data = LoadStream("mpeg2-intra-only-352x288.m2v");
  for (int32_t successes = 0; successes < 10; ++successes) {
    SCOPED_TRACE(successes);
    FailGlobalAllocAfter(successes);
    Pass pass = RunPass(data, 1, 3);
    FailGlobalAllocAfter(-1);
    EXPECT_FALSE(pass.has_frame);
    EXPECT_EQ(LiveGlobalBlocks(), blocks_before_);
    EXPECT_EQ(SampleClipTable, nullptr);
  }
  EXPECT_TRUE(RunPass(data, 1, 3).has_frame);
}

// A sequence header in the middle of a run giving another size or chroma
// format: the stores do not fit its pictures, nor the page the host was told
// of, so the run ends before them, as at a sequence end, and the frame keeps
// the size it was decoded at.
TEST_F(DecodeRunTest, SequenceOfAnotherSizeOrChromaFormatEndsTheRun) {
  struct Case {
    const char* first;
    const char* second;
    int32_t width, height;
  } const cases[] = {
      {"mpeg2-176x120.m2v", "mpeg2-352x288.m2v", 176, 120},
      {"mpeg2-352x288.m2v", "mpeg2-176x120.m2v", 352, 288},
      {"mpeg2-352x288.m2v", "mpeg2-422-352x288.m2v", 352, 288},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.second);
    const Bytes first = LoadStream(c.first);
    const Bytes second = LoadStream(c.second);
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    Bytes data = WithoutSequenceEnd(first);
    data.insert(data.end(), second.begin(), second.end());
    const int32_t second_pictures = int32_t(PictureTypes(second).size());

    Pass joined = RunPass(data, 1, 1000);
    Pass alone = RunPass(first, 1, 1000);
    ASSERT_TRUE(joined.has_frame);
    ASSERT_TRUE(alone.has_frame);
    EXPECT_EQ(joined.frame, alone.frame);
    EXPECT_EQ(joined.converted_width, c.width);
    EXPECT_EQ(joined.converted_height, c.height);
    // The first picture of the other sequence was read and not decoded.
    EXPECT_EQ(joined.pictures_left, second_pictures - 1);
  }

  // The same in a transport stream cut inside a packet of its video PID whose
  // counter is the one the other stream's video starts with.
  const Bytes first = LoadStream("mpeg2-ts-352x288.ts");
  const Bytes second = LoadStream("mpeg2-ts-176x144.ts");
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());
  auto continuity_at = [](const Bytes& ts, size_t packet) { return ts[packet * 188 + 3] & 0x0F; };
  auto is_video_at = [](const Bytes& ts, size_t packet) {
    return (((ts[packet * 188 + 1] & 0x1F) << 8) | ts[packet * 188 + 2]) == 0x100;
  };
  size_t second_video = 0;
  while (!is_video_at(second, second_video)) ++second_video;
  size_t cut_packet = first.size() / 188 / 2;
  while (!is_video_at(first, cut_packet) ||
         continuity_at(first, cut_packet) != continuity_at(second, second_video))
    ++cut_packet;
  Bytes data(first.begin(), first.begin() + static_cast<std::ptrdiff_t>(cut_packet * 188 + 100));
  data.insert(data.end(), second.begin(), second.end());
  Pass joined = RunPass(data, 1, 1000);
  ASSERT_TRUE(joined.has_frame);
  EXPECT_EQ(joined.converted_width, 352);
  EXPECT_EQ(joined.converted_height, 288);
  EXPECT_EQ(joined.pictures_left, int32_t(PictureTypes(second).size()) - 1);
}

}  // namespace
