// Inverse DCT per block, each version on the same blocks. Every iteration
// copies a block first (the transform clears it), so the copy is in every
// figure alike.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "video/clip_tables.h"
#include "video/idct.h"

namespace {

constexpr int32_t kBlockCount = 256;

enum class BlockKind { kDcOnly, kLowFrequency, kDense };

// Coefficients as real intra and non-intra blocks have them: low-frequency
// ones in the top-left corner, or every coefficient set.
std::vector<int16_t> MakeBlocks(BlockKind kind) {
  // The fixed seed, with the sequence the standard prescribes for mt19937, gives every version the
  // same blocks in every run.
  std::mt19937 random(1);
  std::vector<int16_t> blocks(64 * kBlockCount, 0);
  for (int32_t n = 0; n < kBlockCount; ++n) {
    int16_t* block = &blocks[64 * n];
    block[0] = static_cast<int16_t>(random() % 2048);
    if (kind == BlockKind::kDcOnly) continue;
    for (int32_t i = 1; i < 64; ++i) {
      const int32_t v = i / 8, u = i % 8;
      // u + v < 4 admits nine positions besides DC, and about half of them get set. Dense blocks
      // skip that draw, as || stops at the first true operand.
      const bool set = kind == BlockKind::kDense || (u + v < 4 && random() % 2 == 0);
      // The cast to signed comes before the subtraction, which would wrap in unsigned arithmetic.
      // Values run from -200 to 200, so a chosen coefficient can still be 0.
      if (set) block[i] = static_cast<int16_t>(static_cast<int32_t>(random() % 401) - 200);
    }
  }
  return blocks;
}

void SetUpTables() {
  // Static, because SampleClipTable goes on pointing into it after the return. The pointer sits
  // kSampleClipOrigin entries in, so that negative indexes reach entries too.
  static uint8_t sample_clip[kSampleClipEntries];
  FillIdctClipTable();
  FillSampleClipTable(sample_clip + kSampleClipOrigin);
  SampleClipTable = sample_clip + kSampleClipOrigin;
}

void RunBlocks(benchmark::State& state, IdctBlockFn function, BlockKind kind) {
  SetUpTables();
  const std::vector<int16_t> blocks = MakeBlocks(kind);
  alignas(16) int16_t block[64];
  uint8_t plane[16 * 16];
  // Filled once, not per iteration, so whatever one call leaves in the plane is there for the
  // next.
  std::memset(plane, 128, sizeof(plane));
  int32_t n = 0;
  for (auto _ : state) {
    std::memcpy(block, &blocks[64 * n], sizeof(block));
    function(block, plane, 16);
    benchmark::DoNotOptimize(plane);
    n = (n + 1) % kBlockCount;
  }
  state.SetItemsProcessed(state.iterations());
}

struct Version {
  const char* name;
  IdctDsp dsp;
};

int RegisterAll() {
  std::vector<Version> versions;
  Version reference{"Reference", {}};
  IdctDspInit(&reference.dsp, 0);
  versions.push_back(reference);
  // The SSE2 version is registered only where the CPU has it, as its instructions would fault
  // elsewhere.
  if (IdctCpuFlags() & kIdctCpuSse2) {
    Version sse2{"Sse2", {}};
    IdctDspInit(&sse2.dsp, kIdctCpuSse2);
    versions.push_back(sse2);
  }
  struct Kind {
    const char* name;
    BlockKind kind;
  };
  const Kind kinds[] = {{"DcOnly", BlockKind::kDcOnly},
                        {"LowFrequency", BlockKind::kLowFrequency},
                        {"Dense", BlockKind::kDense}};
  for (const Version& version : versions) {
    const std::string suffix = std::string("/") + version.name;
    for (const Kind& kind : kinds) {
      // Names come out as IdctPut/Dense/Sse2, so a filter can pick by function, block kind or
      // version.
      benchmark::RegisterBenchmark(("IdctPut/" + std::string(kind.name) + suffix).c_str(),
                                   RunBlocks, version.dsp.put, kind.kind);
      benchmark::RegisterBenchmark(("IdctAdd/" + std::string(kind.name) + suffix).c_str(),
                                   RunBlocks, version.dsp.add, kind.kind);
    }
    benchmark::RegisterBenchmark(("IdctPutDc" + suffix).c_str(), RunBlocks, version.dsp.put_dc,
                                 BlockKind::kDcOnly);
    benchmark::RegisterBenchmark(("IdctAddDc" + suffix).c_str(), RunBlocks, version.dsp.add_dc,
                                 BlockKind::kDcOnly);
  }
  return 0;
}

// Registration is a side effect of initialising this constant; the returned 0 just gives it a
// value.
[[maybe_unused]] const int registered = RegisterAll();

}  // namespace
