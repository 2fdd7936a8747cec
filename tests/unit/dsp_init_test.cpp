// The CPU flags and the one init of every kernel table.
#include "decode/dsp_init.h"

#include <gtest/gtest.h>

#include "decode/frame_conversion.h"
#include "platform/cpu.h"
#include "video/idct.h"
#include "video/motion.h"

namespace {

// The process-wide tables as they were, put back after each test.
class DspInitTest : public ::testing::Test {
 protected:
  void SetUp() override { SetCpuMask(mask_); }
  void TearDown() override {
    SetCpuMask(mask_);
    Idct = idct_;
    Mc = mc_;
    FrameConversion = conversion_;
  }

 private:
  IdctDsp idct_ = Idct;
  McDsp mc_ = Mc;
  FrameConversionDsp conversion_ = FrameConversion;
  // The mask this run was started with (TOVRIK_CPU_MASK), for the tests after.
  uint32_t mask_ = SetCpuMask(~0u);
};

// Asserts that the process-wide tables are what each init gives for flags.
void ExpectTablesFor(uint32_t flags) {
  IdctDsp idct;
  McDsp mc;
  FrameConversionDsp conversion;
  IdctDspInit(&idct, flags);
  McDspInit(&mc, flags);
  FrameConversionDspInit(&conversion, flags);
  EXPECT_EQ(Idct.put, idct.put);
  EXPECT_EQ(Idct.add_dc, idct.add_dc);
  EXPECT_EQ(Idct.residual, idct.residual);
  for (int size = 0; size < 2; ++size) {
    for (int half = 0; half < 4; ++half) {
      EXPECT_EQ(Mc.put[size][half], mc.put[size][half]);
      EXPECT_EQ(Mc.avg[size][half], mc.avg[size][half]);
    }
  }
  for (int half = 0; half < 4; ++half) {
    EXPECT_EQ(Mc.chroma_put[half], mc.chroma_put[half]);
    EXPECT_EQ(Mc.chroma_avg[half], mc.chroma_avg[half]);
  }
  EXPECT_EQ(FrameConversion.convert_line, conversion.convert_line);
  EXPECT_EQ(FrameConversion.convert_line_mpeg2, conversion.convert_line_mpeg2);
  EXPECT_EQ(FrameConversion.convert_line_mpeg1, conversion.convert_line_mpeg1);
}

TEST_F(DspInitTest, FillsEveryTableForTheFlags) {
  SetCpuMask(~0u);
  DspInit(CpuFlags());
  ExpectTablesFor(CpuFlags());
}

TEST_F(DspInitTest, AZeroMaskLeavesOnlyTheReferences) {
  SetCpuMask(0);
  EXPECT_EQ(CpuFlags(), 0u);
  DspInit(CpuFlags());
  ExpectTablesFor(0);
  // With every SIMD level allowed, SSE2 replaces the reference where the
  // CPU has it: the mask, not the build, made the difference.
  SetCpuMask(~0u);
  if (CpuFlags() & kCpuSse2) {
    IdctDsp fastest;
    IdctDspInit(&fastest, CpuFlags());
    EXPECT_NE(fastest.put, Idct.put);
  }
}

TEST_F(DspInitTest, CpuLevelsComeInOrderAndTheMaskOnlyRemoves) {
  const uint32_t detected = CpuDetectedFlags();
  // A level without every level below it would skip kernels the inits
  // apply in order.
  bool missing = false;
  for (const CpuLevel& level : kCpuLevels) {
    if (!(detected & level.flag))
      missing = true;
    else
      EXPECT_FALSE(missing) << level.name << " without a level below it";
  }
  SetCpuMask(kCpuSse2);
  EXPECT_EQ(CpuFlags(), detected & kCpuSse2);
  SetCpuMask(~0u);
  EXPECT_EQ(CpuFlags(), detected);
}

}  // namespace
