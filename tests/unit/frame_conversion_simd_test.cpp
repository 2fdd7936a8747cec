// Every SIMD version of the conversion's line kernels and of the chroma
// interpolators against the portable reference, on the same random inputs:
// the bytes must be identical, and nothing may be written past a line.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "decode/frame_conversion.h"
#include "stream/bit_reader.h"
#include "video/chroma_upsample.h"
#include "video/clip_tables.h"
#include "video/frame_store.h"
#include "video/header_state.h"
#include "video/idct.h"

namespace {

struct ConversionVersion {
  std::string name;
  FrameConversionDsp conversion;
  ChromaUpsampleDsp upsample;
};

void PrintTo(const ConversionVersion& version, std::ostream* out) { *out << version.name; }

ConversionVersion VersionFor(const std::string& name, uint32_t cpu_flags) {
  ConversionVersion version{name, {}, {}};
  FrameConversionDspInit(&version.conversion, cpu_flags);
  ChromaUpsampleDspInit(&version.upsample, cpu_flags);
  return version;
}

std::vector<ConversionVersion> AvailableVersions() {
  std::vector<ConversionVersion> versions{VersionFor("Reference", 0)};
  if (IdctCpuFlags() & kIdctCpuSse2) versions.push_back(VersionFor("Sse2", kIdctCpuSse2));
  return versions;
}

// Past the end of every output line: must come back untouched.
constexpr uint8_t kGuard = 0xA5;
constexpr size_t kGuardBytes = 64;

// Widths around the block sizes, and the common picture widths.
const int32_t kWidths[] = {1,  2,  3,  7,  8,  9,  15, 16, 17,  23,  24,  25,  31,
                           32, 33, 47, 48, 49, 63, 64, 65, 175, 176, 352, 360, 720};

// The geometry and header state a conversion reads, which the frame test sets.
struct StateOfTheRun {
  int32_t coded[4], sizes[2], matrix, progressive, mpeg2;
  static StateOfTheRun Now() {
    return {{coded_width, coded_height, chroma_width, chroma_height},
            {horizontal_size, vertical_size},
            matrix_coefficients,
            progressive_frame,
            ReaderRecord.video.is_mpeg2};
  }
  void Restore() const {
    coded_width = coded[0];
    coded_height = coded[1];
    chroma_width = coded[2];
    chroma_height = coded[3];
    horizontal_size = sizes[0];
    vertical_size = sizes[1];
    matrix_coefficients = matrix;
    progressive_frame = progressive;
    ReaderRecord.video.is_mpeg2 = mpeg2;
  }
};

class FrameConversionSimdTest : public ::testing::TestWithParam<ConversionVersion> {
 protected:
  void SetUp() override {
    saved_clip_ = SampleClipTable;
    saved_conversion_ = FrameConversion;
    saved_upsample_ = ChromaUpsample;
    saved_state_ = StateOfTheRun::Now();
    FillSampleClipTable(clip_block_ + kSampleClipOrigin);
    SampleClipTable = clip_block_ + kSampleClipOrigin;
    FrameConversionDspInit(&reference_.conversion, 0);
    ChromaUpsampleDspInit(&reference_.upsample, 0);
  }
  void TearDown() override {
    ReleaseConvertedFrame();
    SampleClipTable = saved_clip_;
    FrameConversion = saved_conversion_;
    ChromaUpsample = saved_upsample_;
    saved_state_.Restore();
  }

  const ConversionVersion& tested() const { return GetParam(); }

  std::vector<uint8_t> RandomBytes(size_t count) {
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<uint8_t> bytes(count);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(byte(random_));
    return bytes;
  }

  // Lines that reach the extremes as well as random ones.
  std::vector<uint8_t> TestLine(size_t count, int kind) {
    switch (kind) {
      case 0:
        return std::vector<uint8_t>(count, 0);
      case 1:
        return std::vector<uint8_t>(count, 255);
      case 2: {
        std::vector<uint8_t> line(count);
        for (size_t i = 0; i < count; ++i) line[i] = (i % 2) ? 255 : 0;
        return line;
      }
      default:
        return RandomBytes(count);
    }
  }

  int32_t RandomBetween(int32_t low, int32_t high) {
    return std::uniform_int_distribution<int32_t>(low, high)(random_);
  }

  std::mt19937 random_{20240611};
  ConversionVersion reference_;

 private:
  uint8_t clip_block_[kSampleClipEntries];
  uint8_t* saved_clip_ = nullptr;
  FrameConversionDsp saved_conversion_{};
  ChromaUpsampleDsp saved_upsample_{};
  StateOfTheRun saved_state_{};
};

std::string VersionName(const ::testing::TestParamInfo<ConversionVersion>& info) {
  return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(FrameConversionSimd, FrameConversionSimdTest,
                         ::testing::ValuesIn(AvailableVersions()), VersionName);

// Runs `line` into a buffer with guard bytes behind `bytes` and returns them all.
template <typename Line>
std::vector<uint8_t> Guarded(size_t bytes, Line line) {
  std::vector<uint8_t> out(bytes + kGuardBytes, kGuard);
  line(out.data());
  return out;
}

TEST_P(FrameConversionSimdTest, LinesMatchTheReferenceForEveryMatrixRow) {
  // A row whose factors split otherwise than the table's, besides the table.
  const MatrixCoefficients other_wholes = {60000, 150000, 10000, 60000};
  std::vector<const MatrixCoefficients*> rows;
  for (const MatrixCoefficients& row : MatrixCoefficientTable) rows.push_back(&row);
  rows.push_back(&other_wholes);
  for (const MatrixCoefficients* row : rows) {
    for (int32_t width : kWidths) {
      for (int kind = 0; kind < 6; ++kind) {
        const size_t n = static_cast<size_t>(width);
        // Luma, blue and red difference may each take any of the kinds.
        const std::vector<uint8_t> y = TestLine(n, kind % 4);
        const std::vector<uint8_t> cb = TestLine(n, (kind + 1) % 4);
        const std::vector<uint8_t> cr = TestLine(n, (kind + 3) % 4);
        auto run = [&](ConvertLineFn convert) {
          return Guarded(3 * n, [&](uint8_t* out) {
            convert(y.data(), cb.data(), cr.data(), width, *row, out);
          });
        };
        ASSERT_EQ(run(reference_.conversion.convert_line), run(tested().conversion.convert_line))
            << "matrix row " << (row - rows[0]) << " width " << width << " kind " << kind;
      }
    }
  }
}

TEST_P(FrameConversionSimdTest, EverySampleTripleOfALine) {
  // Y and Cb sweep 0..255 along the line; each line takes one Cr.
  std::vector<uint8_t> y(256 * 256), cb(256 * 256);
  for (size_t i = 0; i < y.size(); ++i) {
    y[i] = static_cast<uint8_t>(i);
    cb[i] = static_cast<uint8_t>(i >> 8);
  }
  const int32_t width = static_cast<int32_t>(y.size());
  for (int32_t matrix : {1, 4, 5, 7}) {
    const MatrixCoefficients& row = MatrixCoefficientTable[matrix];
    for (int cr_value = 0; cr_value < 256; cr_value += 5) {
      const std::vector<uint8_t> cr(y.size(), static_cast<uint8_t>(cr_value));
      std::vector<uint8_t> expected(3 * y.size()), actual(3 * y.size());
      reference_.conversion.convert_line(y.data(), cb.data(), cr.data(), width, row,
                                         expected.data());
      tested().conversion.convert_line(y.data(), cb.data(), cr.data(), width, row,
                                       actual.data());
      ASSERT_EQ(expected, actual) << "matrix " << matrix << " Cr " << cr_value;
    }
  }
}

TEST_P(FrameConversionSimdTest, VerticalLinePairsMatchTheReference) {
  for (const VerticalTaps& taps : {kFrameTaps, kTopFieldTaps, kBottomFieldTaps}) {
    for (int32_t width : kWidths) {
      for (int kind = 0; kind < 6; ++kind) {
        const size_t n = static_cast<size_t>(width);
        const std::vector<uint8_t> above = TestLine(n, kind % 4);
        const std::vector<uint8_t> at = TestLine(n, (kind + 1) % 4);
        const std::vector<uint8_t> below = TestLine(n, (kind + 2) % 4);
        auto run = [&](UpsampleLinePairFn vertical) {
          std::vector<uint8_t> even, odd;
          odd = Guarded(n, [&](uint8_t* odd_out) {
            even = Guarded(n, [&](uint8_t* even_out) {
              vertical(above.data(), at.data(), below.data(), even_out, odd_out, width, taps);
            });
          });
          even.insert(even.end(), odd.begin(), odd.end());
          return even;
        };
        ASSERT_EQ(run(reference_.upsample.vertical), run(tested().upsample.vertical))
            << "taps " << taps.even_above << " width " << width << " kind " << kind;
      }
    }
  }
}

TEST_P(FrameConversionSimdTest, VerticalFiltersForEveryPairOfSamples) {
  std::vector<uint8_t> sweep(256);
  for (int i = 0; i < 256; ++i) sweep[i] = static_cast<uint8_t>(i);
  for (const VerticalTaps& taps : {kFrameTaps, kTopFieldTaps, kBottomFieldTaps}) {
    for (int value = 0; value < 256; ++value) {
      const std::vector<uint8_t> at(256, static_cast<uint8_t>(value));
      uint8_t expected[2][256], actual[2][256];
      reference_.upsample.vertical(sweep.data(), at.data(), sweep.data(), expected[0],
                                   expected[1], 256, taps);
      tested().upsample.vertical(sweep.data(), at.data(), sweep.data(), actual[0], actual[1], 256,
                                 taps);
      ASSERT_EQ(0, std::memcmp(expected, actual, sizeof(expected)))
          << "taps " << taps.even_above << " at " << value;
    }
  }
}

TEST_P(FrameConversionSimdTest, HorizontalLinesMatchTheReferenceForBothSitings) {
  for (bool mpeg2 : {true, false}) {
    for (int32_t width : kWidths) {
      for (int kind = 0; kind < 6; ++kind) {
        const size_t n = static_cast<size_t>(width);
        const std::vector<uint8_t> in = TestLine(n, kind % 4);
        auto run = [&](const ChromaUpsampleDsp& dsp) {
          UpsampleLineFn line = mpeg2 ? dsp.horizontal_mpeg2 : dsp.horizontal_mpeg1;
          return Guarded(2 * n, [&](uint8_t* out) { line(in.data(), out, width); });
        };
        ASSERT_EQ(run(reference_.upsample), run(tested().upsample))
            << (mpeg2 ? "MPEG-2" : "MPEG-1") << " width " << width << " kind " << kind;
      }
    }
  }
}

// Whole frames through ConvertFrameStore with the reference's tables and with
// the tested ones: random geometry, every chroma format, both chroma sitings,
// frames and field pairs, every matrix row.
TEST_P(FrameConversionSimdTest, FramesMatchTheReference) {
  for (int32_t format = 1; format <= 3; ++format) {
    for (int32_t progressive = 0; progressive <= 1; ++progressive) {
      for (int32_t mpeg2 = 0; mpeg2 <= 1; ++mpeg2) {
        for (int32_t matrix = 0; matrix < 8; ++matrix) {
          // Field pairs need an even count of macroblock rows, as interlaced
          // MPEG-2 sequences have.
          coded_width = 16 * RandomBetween(1, 24);
          coded_height = (progressive ? 16 : 32) * RandomBetween(1, progressive ? 12 : 6);
          horizontal_size = coded_width - RandomBetween(0, 15);
          vertical_size = coded_height - RandomBetween(0, 15);
          chroma_width = format == 3 ? coded_width : coded_width / 2;
          chroma_height = format == 1 ? coded_height / 2 : coded_height;
          progressive_frame = progressive;
          ReaderRecord.video.is_mpeg2 = mpeg2;
          matrix_coefficients = matrix;
          const size_t luma_bytes = static_cast<size_t>(coded_width) * coded_height;
          const size_t chroma_bytes = static_cast<size_t>(chroma_width) * chroma_height;
          std::vector<uint8_t> planes[3] = {RandomBytes(luma_bytes), RandomBytes(chroma_bytes),
                                            RandomBytes(chroma_bytes)};
          FrameStore store{{planes[0].data(), planes[1].data(), planes[2].data()}};
          auto convert = [&](const ConversionVersion& version) {
            FrameConversion = version.conversion;
            ChromaUpsample = version.upsample;
            ConvertFrameStore(&store);
            EXPECT_NE(ConvertedFrame.pixel_block, nullptr);
            if (!ConvertedFrame.pixel_block) return std::vector<uint8_t>();
            const uint8_t* header = reinterpret_cast<const uint8_t*>(ConvertedFrame.header_block);
            std::vector<uint8_t> bytes(header, header + sizeof(BitmapInfoHeader));
            bytes.insert(bytes.end(), ConvertedFrame.pixel_block,
                         ConvertedFrame.pixel_block + ConvertedFrame.header_block->biSizeImage);
            ReleaseConvertedFrame();
            return bytes;
          };
          const std::vector<uint8_t> expected = convert(reference_);
          ASSERT_EQ(expected, convert(tested()))
              << "chroma_format " << format << " progressive_frame " << progressive
              << " is_mpeg2 " << mpeg2 << " matrix " << matrix << " " << horizontal_size << "x"
              << vertical_size << " coded " << coded_width << "x" << coded_height;
        }
      }
    }
  }
}

TEST(FrameConversionSimdInit, TheModuleLoadsWithTheVersionsOfThisCpu) {
  ConversionVersion expected = VersionFor("this CPU", IdctCpuFlags());
  EXPECT_EQ(FrameConversion.convert_line, expected.conversion.convert_line);
  EXPECT_EQ(ChromaUpsample.vertical, expected.upsample.vertical);
  EXPECT_EQ(ChromaUpsample.horizontal_mpeg2, expected.upsample.horizontal_mpeg2);
  EXPECT_EQ(ChromaUpsample.horizontal_mpeg1, expected.upsample.horizontal_mpeg1);
}

}  // namespace
