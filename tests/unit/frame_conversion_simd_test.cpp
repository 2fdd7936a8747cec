// Whole frames through ConvertFrameStore with the SIMD line kernels of this
// CPU and with the portable ones: the same bytes for every chroma format,
// siting and matrix row. (Each kernel on its own is the kernel harness's.)
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "decode/frame_conversion.h"
#include "platform/cpu.h"
#include "stream/bit_reader.h"
#include "video/clip_tables.h"
#include "video/frame_store.h"
#include "video/header_state.h"

namespace {

// One set of line kernels under test, with the name that ends up in the test's own name.
struct ConversionVersion {
  std::string name;
  FrameConversionDsp conversion;
};

// GoogleTest finds this by argument lookup. Without it a failing parameter would be printed as the
// raw bytes of its function pointers.
void PrintTo(const ConversionVersion& version, std::ostream* out) { *out << version.name; }

// Flags of 0 select the portable kernels; other flags let the init choose SIMD ones.
ConversionVersion VersionFor(const std::string& name, uint32_t cpu_flags) {
  ConversionVersion version{name, {}};
  FrameConversionDspInit(&version.conversion, cpu_flags);
  return version;
}

// The reference, SSE2 alone where this CPU has more, and this CPU's.
std::vector<ConversionVersion> AvailableVersions() {
  // The reference is itself a parameter, so the suite has an instance even on a CPU without SIMD
  // kernels.
  std::vector<ConversionVersion> versions{VersionFor("Reference", 0)};
  // When SSE2 is the CPU's only flag, the ThisCpu entry below already stands for it.
  if ((CpuFlags() & kCpuSse2) && CpuFlags() != kCpuSse2)
    versions.push_back(VersionFor("Sse2", kCpuSse2));
  ConversionVersion fastest = VersionFor("ThisCpu", CpuFlags());
  // Versions are told apart by the MPEG-2 line kernel's address, so a CPU that gets the same
  // kernel as the entry before adds no second run of it.
  if (fastest.conversion.convert_line_mpeg2 != versions.back().conversion.convert_line_mpeg2)
    versions.push_back(fastest);
  return versions;
}

// The geometry and header state a conversion reads, which the frame test sets.
struct StateOfTheRun {
  // Now() fills these by position and Restore() reads them back by index, so the order in coded
  // and sizes must agree in both.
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

// The conversion works on globals, so the fixture saves them, puts its own in place and restores
// them for the tests that follow in the same process.
class FrameConversionSimdTest : public ::testing::TestWithParam<ConversionVersion> {
 protected:
  void SetUp() override {
    saved_clip_ = SampleClipTable;
    saved_conversion_ = FrameConversion;
    saved_state_ = StateOfTheRun::Now();
    // The table pointer aims inside the block, not at its start, so indexes down to
    // -kSampleClipOrigin still land in it.
    FillSampleClipTable(clip_block_ + kSampleClipOrigin);
    SampleClipTable = clip_block_ + kSampleClipOrigin;
    FrameConversionDspInit(&reference_.conversion, 0);
  }
  void TearDown() override {
    ReleaseConvertedFrame();
    // clip_block_ dies with the fixture, so the global must stop pointing into it here.
    SampleClipTable = saved_clip_;
    FrameConversion = saved_conversion_;
    saved_state_.Restore();
  }

  const ConversionVersion& tested() const { return GetParam(); }

  std::vector<uint8_t> RandomBytes(size_t count) {
    // The distribution is over int because the standard does not allow uint8_t as its type.
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<uint8_t> bytes(count);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(byte(random_));
    return bytes;
  }

  int32_t RandomBetween(int32_t low, int32_t high) {
    return std::uniform_int_distribution<int32_t>(low, high)(random_);
  }

  // A fixed seed and a new fixture for each test give every version the same geometries and
  // samples, and make a failure repeatable.
  std::mt19937 random_{20240611};
  ConversionVersion reference_;

 private:
  uint8_t clip_block_[kSampleClipEntries];
  uint8_t* saved_clip_ = nullptr;
  FrameConversionDsp saved_conversion_{};
  StateOfTheRun saved_state_{};
};

std::string VersionName(const ::testing::TestParamInfo<ConversionVersion>& info) {
  return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(FrameConversionSimd, FrameConversionSimdTest,
                         ::testing::ValuesIn(AvailableVersions()), VersionName);

// Whole frames through ConvertFrameStore with the reference's tables and with
// the tested ones: random geometry, every chroma format, both chroma sitings,
// frames and field pairs, every matrix row.
TEST_P(FrameConversionSimdTest, FramesMatchTheReference) {
  // 3 formats, 2 scans, 2 sitings and 8 matrix rows make 96 frames for each version.
  for (int32_t format = 1; format <= 3; ++format) {
    for (int32_t progressive = 0; progressive <= 1; ++progressive) {
      for (int32_t mpeg2 = 0; mpeg2 <= 1; ++mpeg2) {
        for (int32_t matrix = 0; matrix < 8; ++matrix) {
          // Field pairs need an even count of macroblock rows, as interlaced
          // MPEG-2 sequences have.
          coded_width = 16 * RandomBetween(1, 24);
          coded_height = (progressive ? 16 : 32) * RandomBetween(1, progressive ? 12 : 6);
          // Up to 15 columns and lines are cut off, so lines end at widths that are no multiple of
          // a vector. A coded width of 16 can leave a single pixel.
          horizontal_size = coded_width - RandomBetween(0, 15);
          vertical_size = coded_height - RandomBetween(0, 15);
          // For a coded 64x32, format 1 gives chroma planes of 32x16, format 2 of 32x32 and format
          // 3 of 64x32.
          chroma_width = format == 3 ? coded_width : coded_width / 2;
          chroma_height = format == 1 ? coded_height / 2 : coded_height;
          progressive_frame = progressive;
          ReaderRecord.video.is_mpeg2 = mpeg2;
          matrix_coefficients = matrix;
          const size_t luma_bytes = static_cast<size_t>(coded_width) * coded_height;
          const size_t chroma_bytes = static_cast<size_t>(chroma_width) * chroma_height;
          std::vector<uint8_t> planes[3] = {RandomBytes(luma_bytes), RandomBytes(chroma_bytes),
                                            RandomBytes(chroma_bytes)};
          // The store only borrows the vectors' memory, so planes must outlive both conversions.
          FrameStore store{{planes[0].data(), planes[1].data(), planes[2].data()}};
          // Returns the header's bytes followed by the pixels, so that one comparison covers size
          // fields and picture alike.
          auto convert = [&](const ConversionVersion& version) {
            FrameConversion = version.conversion;
            ConvertFrameStore(&store);
            // An ASSERT can't be used here, since it returns void and this lambda returns a
            // vector. The failure is recorded and the next line avoids the null pointers.
            EXPECT_NE(ConvertedFrame.pixel_block, nullptr);
            if (!ConvertedFrame.pixel_block) return std::vector<uint8_t>();
            const uint8_t* header = reinterpret_cast<const uint8_t*>(ConvertedFrame.header_block);
            std::vector<uint8_t> bytes(header, header + sizeof(BitmapInfoHeader));
            bytes.insert(bytes.end(), ConvertedFrame.pixel_block,
                         ConvertedFrame.pixel_block + ConvertedFrame.header_block->biSizeImage);
            // The bytes are copied by now, and the next version starts with no frame left from
            // this one.
            ReleaseConvertedFrame();
            return bytes;
          };
          const std::vector<uint8_t> expected = convert(reference_);
          ASSERT_EQ(expected, convert(tested()))
              << "chroma_format " << format << " progressive_frame " << progressive << " is_mpeg2 "
              << mpeg2 << " matrix " << matrix << " " << horizontal_size << "x" << vertical_size
              << " coded " << coded_width << "x" << coded_height;
        }
      }
    }
  }
}

}  // namespace
