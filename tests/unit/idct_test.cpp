#include "video/idct.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "platform/cpu.h"
#include "video/clip_tables.h"

namespace {

struct IdctVersion {
  std::string name;
  IdctDsp dsp;
};

void PrintTo(const IdctVersion& version, std::ostream* out) { *out << version.name; }

std::vector<IdctVersion> AvailableVersions() {
  std::vector<IdctVersion> versions;
  IdctVersion reference{"Reference", {}};
  IdctDspInit(&reference.dsp, 0);
  versions.push_back(reference);
  // Each version's arithmetic against the double-precision transform; that
  // they agree bit for bit with the reference is the kernel harness's job.
  // Every CPU level this machine has that brings a transform of its own.
  uint32_t flags = 0;
  for (const CpuLevel& level : kCpuLevels) {
    flags |= level.flag;
    if (!(CpuFlags() & level.flag)) break;
    IdctVersion version{level.name, {}};
    for (char& c : version.name) c = c == '.' ? '_' : c;  // test names take no dots
    IdctDspInit(&version.dsp, flags);
    if (version.dsp.put != versions.back().dsp.put) versions.push_back(version);
  }
  return versions;
}

// Both tables as a page-decode pass has them.
class IdctTables {
 public:
  IdctTables() : saved_(SampleClipTable) {
    FillIdctClipTable();
    FillSampleClipTable(sample_clip_ + kSampleClipOrigin);
    SampleClipTable = sample_clip_ + kSampleClipOrigin;
  }
  ~IdctTables() { SampleClipTable = saved_; }

 private:
  uint8_t sample_clip_[kSampleClipEntries];
  uint8_t* saved_;
};

class IdctVersionTest : public ::testing::TestWithParam<IdctVersion> {
 protected:
  const IdctDsp& dsp() const { return GetParam().dsp; }
  IdctTables tables_;
};

std::string VersionName(const ::testing::TestParamInfo<IdctVersion>& info) {
  return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Idct, IdctVersionTest, ::testing::ValuesIn(AvailableVersions()),
                         VersionName);

// The orthonormal 8x8 transforms in double precision: basis[x][u] is
// C(u) / 2 * cos((2x + 1) u pi / 16).
struct DoubleDct {
  double basis[8][8];

  DoubleDct() {
    const double pi = std::acos(-1.0);
    for (int x = 0; x < 8; ++x)
      for (int u = 0; u < 8; ++u)
        basis[x][u] = (u == 0 ? std::sqrt(0.5) : 1.0) / 2 * std::cos((2 * x + 1) * u * pi / 16);
  }

  // Forward, rounded to the nearest integer and clipped to -2048..2047.
  void Forward(const int32_t samples[64], int16_t coefficients[64]) const {
    double rows[8][8];
    for (int y = 0; y < 8; ++y)
      for (int u = 0; u < 8; ++u) {
        double sum = 0;
        for (int x = 0; x < 8; ++x) sum += basis[x][u] * samples[8 * y + x];
        rows[y][u] = sum;
      }
    for (int v = 0; v < 8; ++v)
      for (int u = 0; u < 8; ++u) {
        double sum = 0;
        for (int y = 0; y < 8; ++y) sum += basis[y][v] * rows[y][u];
        const double rounded = std::floor(sum + 0.5);
        coefficients[8 * v + u] = static_cast<int16_t>(std::clamp(rounded, -2048.0, 2047.0));
      }
  }

  // Inverse, rounded to the nearest integer and clipped to -256..255.
  void Inverse(const int16_t coefficients[64], int32_t samples[64]) const {
    double rows[8][8];
    for (int v = 0; v < 8; ++v)
      for (int x = 0; x < 8; ++x) {
        double sum = 0;
        for (int u = 0; u < 8; ++u) sum += basis[x][u] * coefficients[8 * v + u];
        rows[v][x] = sum;
      }
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        double sum = 0;
        for (int v = 0; v < 8; ++v) sum += basis[y][v] * rows[v][x];
        samples[8 * y + x] = static_cast<int32_t>(std::clamp(std::floor(sum + 0.5), -256.0, 255.0));
      }
  }
};

// The random number generator of the IEEE 1180 procedure, in its 32-bit
// arithmetic: uniform integers in -low..high.
class Ieee1180Random {
 public:
  int32_t Next(int32_t low, int32_t high) {
    randx_ = randx_ * 1103515245u + 12345u;
    const double fraction = static_cast<double>(randx_ & 0x7FFFFFFEu) / 2147483647.0;
    return static_cast<int32_t>(fraction * (low + high + 1)) - low;
  }

 private:
  uint32_t randx_ = 1;
};

struct Ieee1180Case {
  int32_t low;
  int32_t high;
  int32_t sign;
};

TEST_P(IdctVersionTest, MeetsIeee1180Accuracy) {
  const DoubleDct dct;
  constexpr int32_t kBlocks = 10000;
  const Ieee1180Case cases[] = {{256, 255, 1},  {5, 5, 1},  {300, 300, 1},
                                {256, 255, -1}, {5, 5, -1}, {300, 300, -1}};
  for (const Ieee1180Case& c : cases) {
    SCOPED_TRACE("L=" + std::to_string(c.low) + " H=" + std::to_string(c.high) +
                 " sign=" + std::to_string(c.sign));
    Ieee1180Random random;
    int64_t error_sum[64] = {};
    int64_t square_sum[64] = {};
    int32_t peak = 0;
    for (int32_t n = 0; n < kBlocks; ++n) {
      int32_t samples[64];
      for (int32_t& s : samples) s = c.sign * random.Next(c.low, c.high);
      int16_t block[64];
      dct.Forward(samples, block);
      int32_t expected[64];
      dct.Inverse(block, expected);
      dsp().residual(block);
      for (int i = 0; i < 64; ++i) {
        const int32_t error = block[i] - expected[i];
        error_sum[i] += error;
        square_sum[i] += error * error;
        peak = std::max(peak, std::abs(error));
      }
    }
    double worst_pmse = 0, worst_pme = 0, omse = 0, ome = 0;
    for (int i = 0; i < 64; ++i) {
      worst_pmse = std::max(worst_pmse, static_cast<double>(square_sum[i]) / kBlocks);
      worst_pme = std::max(worst_pme, std::fabs(static_cast<double>(error_sum[i]) / kBlocks));
      omse += static_cast<double>(square_sum[i]);
      ome += static_cast<double>(error_sum[i]);
    }
    omse /= 64.0 * kBlocks;
    ome /= 64.0 * kBlocks;
    std::printf("[ %s ] L=%d H=%d sign=%+d: peak %d, pmse %.4f, omse %.5f, pme %.4f, ome %.5f\n",
                GetParam().name.c_str(), c.low, c.high, c.sign, peak, worst_pmse, omse, worst_pme,
                ome);
    EXPECT_LE(peak, 1);
    EXPECT_LE(worst_pmse, 0.06);
    EXPECT_LE(omse, 0.02);
    EXPECT_LE(worst_pme, 0.015);
    EXPECT_LE(std::fabs(ome), 0.0015);
  }
}

TEST_P(IdctVersionTest, ZeroInGivesZeroOut) {
  int16_t block[64] = {};
  dsp().residual(block);
  for (int16_t value : block) EXPECT_EQ(value, 0);

  uint8_t dest[64];
  for (int i = 0; i < 64; ++i) dest[i] = static_cast<uint8_t>(i * 4);
  uint8_t before[64];
  std::memcpy(before, dest, sizeof(dest));
  dsp().add(block, dest, 8);
  EXPECT_EQ(0, std::memcmp(dest, before, sizeof(dest)));
  dsp().put(block, dest, 8);
  for (uint8_t value : dest) EXPECT_EQ(value, 0);
}

struct DcCase {
  int16_t dc;
  uint8_t prediction;
  uint8_t put;  // every sample of the intra block
  uint8_t add;  // every sample of prediction + residual
};

// The output of a DC-only block is (dc + 4) >> 3, halves rounded up; 1024 is
// the DC of a mid-grey intra block. Intra output saturates at 0 and 255, the
// residual at -256 and 255 before it is added.
TEST_P(IdctVersionTest, DcOnlyBlocksGiveOneValue) {
  const DcCase cases[] = {
      {1024, 0, 128, 128},   {8, 100, 1, 101},     {4, 100, 1, 101},    {3, 100, 0, 100},
      {-4, 100, 0, 100},     {-5, 100, 0, 99},     {-13, 100, 0, 98},   {2040, 0, 255, 255},
      {2047, 200, 255, 255}, {2047, 0, 255, 255},  {-2048, 255, 0, 0},  {-2040, 255, 0, 0},
      {-2032, 255, 0, 1},    {32767, 0, 255, 255}, {-32768, 255, 0, 0}, {0, 77, 0, 77},
  };
  for (const DcCase& c : cases) {
    SCOPED_TRACE("dc " + std::to_string(c.dc));
    const IdctBlockFn functions[] = {dsp().put, dsp().put_dc, dsp().add, dsp().add_dc};
    for (int f = 0; f < 4; ++f) {
      const bool intra = f < 2;
      int16_t block[64] = {};
      block[0] = c.dc;
      uint8_t dest[64];
      std::memset(dest, c.prediction, sizeof(dest));
      functions[f](block, dest, 8);
      for (uint8_t value : dest) ASSERT_EQ(value, intra ? c.put : c.add) << "function " << f;
      for (int16_t value : block) ASSERT_EQ(value, 0);
    }
  }
}

// F[0][1] = 100 alone: row y of the output is 100 / (4 sqrt 2) * cos((2x + 1)
// pi / 16), rounded: 17 15 10 3 -3 -10 -15 -17.
TEST_P(IdctVersionTest, SingleAcCoefficient) {
  const int16_t expected[8] = {17, 15, 10, 3, -3, -10, -15, -17};
  int16_t block[64] = {};
  block[1] = 100;
  dsp().residual(block);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) ASSERT_EQ(block[8 * y + x], expected[x]) << y << "," << x;

  // The same coefficient one row down runs down the columns, and added to a
  // prediction of 128 gives 128 + the values above.
  std::memset(block, 0, sizeof(block));
  block[8] = 100;
  uint8_t dest[64];
  std::memset(dest, 128, sizeof(dest));
  dsp().add(block, dest, 8);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) ASSERT_EQ(dest[8 * y + x], 128 + expected[y]) << y << "," << x;
}

// Outputs far beyond -256..255 (about +-1460 at the corners here) saturate
// like any other.
TEST_P(IdctVersionTest, LargeOutputSaturates) {
  for (int16_t sign : {1, -1}) {
    int16_t block[64] = {};
    block[0] = block[1] = block[8] = block[9] = static_cast<int16_t>(sign * 2047);
    int16_t residual[64];
    std::memcpy(residual, block, sizeof(block));
    dsp().residual(residual);
    EXPECT_EQ(residual[0], sign > 0 ? 255 : -256);

    uint8_t dest[64];
    std::memset(dest, 128, sizeof(dest));
    int16_t copy[64];
    std::memcpy(copy, block, sizeof(block));
    dsp().add(copy, dest, 8);
    EXPECT_EQ(dest[0], sign > 0 ? 255 : 0);
    std::memcpy(copy, block, sizeof(block));
    dsp().put(copy, dest, 8);
    EXPECT_EQ(dest[0], sign > 0 ? 255 : 0);
  }
}

// A block of one field in a frame picture: stride 2 lines, and the other
// field's lines stay as they were.
TEST_P(IdctVersionTest, WritesOnlyTheBlockSamples) {
  for (IdctBlockFn function : {dsp().put, dsp().add, dsp().put_dc, dsp().add_dc,
                               dsp().put_dc_mismatch, dsp().add_dc_mismatch}) {
    uint8_t plane[16 * 24];
    std::memset(plane, 0xA5, sizeof(plane));
    int16_t block[64] = {};
    block[0] = 400;
    function(block, plane + 16 + 4, 32);
    for (int y = 0; y < 24; ++y)
      for (int x = 0; x < 16; ++x) {
        const bool inside = y % 2 == 1 && y < 16 && x >= 4 && x < 12;
        ASSERT_EQ(plane[16 * y + x] != 0xA5, inside) << y << "," << x;
      }
  }
}

// Random blocks of the kinds the decoder meets, and extreme ones.
class BlockMaker {
 public:
  explicit BlockMaker(uint32_t seed) : random_(seed) {}

  void Make(int32_t kind, int16_t block[64]) {
    std::memset(block, 0, 64 * sizeof(int16_t));
    const int32_t rows = 1 + Uniform(0, 7);
    const int32_t columns = 1 + Uniform(0, 7);
    for (int32_t i = 0; i < 64; ++i) {
      const int32_t v = i / 8, u = i % 8;
      switch (kind) {
        case 0:  // anything 16 bits hold
          block[i] = static_cast<int16_t>(Uniform(-32768, 32767));
          break;
        case 1:  // dense, the full coefficient range
          block[i] = static_cast<int16_t>(Uniform(-2048, 2047));
          break;
        case 2:  // sparse
          if (Uniform(0, 15) == 0) block[i] = static_cast<int16_t>(Uniform(-2048, 2047));
          break;
        case 3:  // only a top-left rectangle, small values
          if (v < rows && u < columns) block[i] = static_cast<int16_t>(Uniform(-300, 300));
          break;
        default:  // DC only
          if (i == 0) block[i] = static_cast<int16_t>(Uniform(-32768, 32767));
          break;
      }
    }
  }

  int32_t Uniform(int32_t low, int32_t high) {
    return std::uniform_int_distribution<int32_t>(low, high)(random_);
  }

 private:
  std::mt19937 random_;
};

constexpr int32_t kBlockKinds = 5;

// Each entry point against the saturated residual of the same version, so
// that storing, adding and clipping are checked apart from the transform.
TEST_P(IdctVersionTest, PutAndAddFollowTheResidual) {
  BlockMaker maker(7);
  for (int32_t n = 0; n < 2000; ++n) {
    int16_t block[64];
    const int32_t kind = n % kBlockKinds;
    maker.Make(kind, block);
    int16_t residual[64];
    std::memcpy(residual, block, sizeof(block));
    dsp().residual(residual);
    for (int16_t value : residual) ASSERT_TRUE(value >= -256 && value <= 255);

    uint8_t prediction[64];
    for (uint8_t& p : prediction) p = static_cast<uint8_t>(maker.Uniform(0, 255));
    const int32_t function_count = kind == 4 ? 4 : 2;
    const IdctBlockFn functions[] = {dsp().put, dsp().add, dsp().put_dc, dsp().add_dc};
    for (int32_t f = 0; f < function_count; ++f) {
      const bool intra = f % 2 == 0;
      int16_t copy[64];
      std::memcpy(copy, block, sizeof(block));
      uint8_t dest[64];
      std::memcpy(dest, prediction, sizeof(dest));
      functions[f](copy, dest, 8);
      for (int i = 0; i < 64; ++i) {
        const int32_t sum = (intra ? 0 : prediction[i]) + residual[i];
        ASSERT_EQ(dest[i], std::clamp(sum, 0, 255)) << "block " << n << " function " << f;
        ASSERT_EQ(copy[i], 0);
      }
    }
  }
}

// What mismatch control makes of a DC-only block with an even DC: the short
// path gives what the whole transform gives, for every DC the stream can
// bring and the extremes of 16 bits, over any prediction.
TEST_P(IdctVersionTest, DcMismatchBlocksMatchTheWholeTransform) {
  BlockMaker maker(11);
  for (int32_t dc = -32768; dc <= 32767; dc += dc < -2048 || dc >= 2048 ? 1021 : 1) {
    uint8_t prediction[64];
    for (uint8_t& p : prediction) p = static_cast<uint8_t>(maker.Uniform(0, 255));
    const IdctBlockFn pairs[2][2] = {{dsp().put, dsp().put_dc_mismatch},
                                     {dsp().add, dsp().add_dc_mismatch}};
    for (const auto& pair : pairs) {
      uint8_t dest[2][64];
      for (int32_t k = 0; k < 2; ++k) {
        int16_t block[64] = {};
        block[0] = static_cast<int16_t>(dc);
        block[63] = 1;
        std::memcpy(dest[k], prediction, sizeof(prediction));
        pair[k](block, dest[k], 8);
        for (int16_t value : block) ASSERT_EQ(value, 0);
      }
      ASSERT_EQ(std::memcmp(dest[0], dest[1], sizeof(dest[0])), 0) << "dc " << dc;
    }
  }
}

}  // namespace
