// The kernel harness: every version of every kernel this CPU has, against
// the portable reference on the same random and edge inputs, bit for bit,
// guard bytes around every output included. With --bench it also times
// each version.
//
//   tovrik_checkasm [--bench] [--seed N] [FILTER]
//
// FILTER keeps the kernels whose name contains it ("mc.", "idct.put").
// A kernel is found through its table's init, so a new version is tested
// as soon as its init line fills the table: there is nothing to add here.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "decode/decode_run.h"
#include "decode/frame_conversion.h"
#include "platform/cpu.h"
#include "stream/start_code_search.h"
#include "video/clip_tables.h"
#include "video/idct.h"
#include "video/motion.h"
#if TOVRIK_CHECKASM_HOST
#include "resample_dsp.h"
#endif

namespace {

struct Options {
  bool bench = false;
  uint32_t seed = 1;
  std::string filter;
};
Options options;
std::mt19937 random_bits;
int failures = 0;

int32_t Uniform(int32_t low, int32_t high) {
  return std::uniform_int_distribution<int32_t>(low, high)(random_bits);
}

// Random bytes, now and then all 0, all 255 or alternating extremes: the
// rounding and saturation corners.
void FillSamples(uint8_t* p, size_t count) {
  const int32_t pattern = Uniform(0, 7);
  for (size_t i = 0; i < count; ++i) {
    switch (pattern) {
      case 0:
        p[i] = 0;
        break;
      case 1:
        p[i] = 255;
        break;
      case 2:
        p[i] = (i & 1) ? 255 : 0;
        break;
      default:
        p[i] = static_cast<uint8_t>(Uniform(0, 255));
        break;
    }
  }
}

// One version of one kernel, as a call on prepared inputs; the harness
// compares what two versions leave in their own copies of the buffers.
using Trial = std::function<void(int32_t version)>;

// The versions of a table: the reference, then the table as each CPU level
// this machine has (with every level below it) fills it.
template <typename Table>
struct Versions {
  std::vector<std::string> names;
  std::vector<Table> tables;
};

template <typename Table>
Versions<Table> VersionsOf(void (*init)(Table*, uint32_t)) {
  Versions<Table> versions;
  Table table;
  init(&table, 0);
  versions.names.push_back("c");
  versions.tables.push_back(table);
  uint32_t flags = 0;
  for (const CpuLevel& level : kCpuLevels) {
    flags |= level.flag;
    if (!(CpuFlags() & level.flag)) break;
    init(&table, flags);
    versions.names.push_back(level.name);
    versions.tables.push_back(table);
  }
  return versions;
}

double NanosecondsPerCall(const std::function<void()>& call) {
  using Clock = std::chrono::steady_clock;
  int64_t calls = 0;
  const auto start = Clock::now();
  auto now = start;
  do {
    for (int i = 0; i < 256; ++i) call();
    calls += 256;
    now = Clock::now();
  } while (now - start < std::chrono::milliseconds(20));
  return std::chrono::duration<double, std::nano>(now - start).count() / static_cast<double>(calls);
}

// The trial prepare makes for timing: a case of a common size.
constexpr int32_t kBenchTrial = -1;

// Checks one kernel: `pointer_of(table)` names the entry, `prepare(trial)`
// makes the inputs of a trial for both copies (the first trials may be fixed
// sweeps, the rest random), `run` calls a version on copy 0 or 1, and `same`
// compares the copies.
template <typename Table, typename Fn>
void CheckKernel(const std::string& name, const Versions<Table>& versions,
                 const std::function<Fn(const Table&)>& pointer_of, int32_t trials,
                 const std::function<void(int32_t trial)>& prepare,
                 const std::function<void(Fn, int32_t copy)>& run,
                 const std::function<bool()>& same) {
  if (name.find(options.filter) == std::string::npos) return;
  const Fn reference = pointer_of(versions.tables[0]);
  Fn previous = reference;
  for (size_t v = 1; v < versions.tables.size(); ++v) {
    const Fn tested = pointer_of(versions.tables[v]);
    if (tested == previous) continue;  // no version of its own at this level
    previous = tested;
    bool ok = true;
    for (int32_t t = 0; t < trials && ok; ++t) {
      prepare(t);
      run(reference, 0);
      run(tested, 1);
      ok = same();
    }
    std::printf("%s  %-28s %s\n", ok ? "ok  " : "FAIL", name.c_str(), versions.names[v].c_str());
    if (!ok) ++failures;
    if (options.bench) {
      prepare(kBenchTrial);
      const double c_ns = NanosecondsPerCall([&] { run(reference, 0); });
      const double simd_ns = NanosecondsPerCall([&] { run(tested, 1); });
      std::printf("      %-28s c %8.1f ns  %-6s %8.1f ns  %5.2fx\n", name.c_str(), c_ns,
                  versions.names[v].c_str(), simd_ns, c_ns / simd_ns);
    }
  }
}

// A buffer with guard bytes before and after the area a kernel may touch;
// both copies start equal, so comparing them whole checks the guards too.
struct Buffers {
  std::vector<uint8_t> copy[2];
  void Make(size_t bytes) {
    copy[0].resize(bytes);
    FillSamples(copy[0].data(), bytes);
    copy[1] = copy[0];
  }
  bool Same() const { return copy[0] == copy[1]; }
};

// ---- inverse DCT ----

void CheckIdct() {
  const Versions<IdctDsp> versions = VersionsOf(IdctDspInit);
  constexpr int32_t kGuard = 16;
  int16_t source[64];
  int16_t blocks[2][64];
  Buffers planes;
  int32_t stride = 8;
  // Which coefficients the kernel takes: any, block[0] alone, or block[0]
  // and block[63] = 1.
  enum Coefficients { kAny, kDcOnly, kDcMismatch };
  Coefficients coefficients = kAny;
  auto make_block = [&] {
    std::memset(source, 0, sizeof(source));
    const int32_t kind = coefficients == kAny ? Uniform(1, 4) : 0;
    if (kind == 0) {
      source[0] = static_cast<int16_t>(Uniform(-2048, 2047));
      if (coefficients == kDcMismatch) source[63] = 1;
    } else if (kind == 1) {  // sparse, as most coded blocks are
      for (int32_t n = Uniform(1, 6); n > 0; --n)
        source[Uniform(0, 63)] = static_cast<int16_t>(Uniform(-300, 300));
    } else if (kind == 2) {
      for (int16_t& c : source) c = static_cast<int16_t>(Uniform(-256, 255));
    } else if (kind == 3) {
      for (int16_t& c : source) c = static_cast<int16_t>(Uniform(-2048, 2047));
    } else {  // the extremes, which saturate in every version alike
      for (int16_t& c : source) c = Uniform(0, 1) ? 2047 : -2048;
    }
  };
  auto prepare = [&](int32_t trial) {
    const int32_t strides[] = {8, 16, 32, 720, -16};
    stride = trial == kBenchTrial ? 720 : strides[Uniform(0, 4)];
    make_block();
    planes.Make(2 * kGuard + 8 * static_cast<size_t>(std::abs(stride)));
  };
  auto run = [&](IdctBlockFn fn, int32_t copy) {
    uint8_t* origin = planes.copy[copy].data() + kGuard + (stride < 0 ? -7 * stride : 0);
    std::memcpy(blocks[copy], source, sizeof(source));
    fn(blocks[copy], origin, stride);
  };
  // The block must come back zero from both: the slice layer relies on it.
  auto same = [&] {
    static const int16_t kZero[64] = {};
    return planes.Same() && std::memcmp(blocks[0], kZero, sizeof(kZero)) == 0 &&
           std::memcmp(blocks[1], kZero, sizeof(kZero)) == 0;
  };
  struct Entry {
    const char* name;
    IdctBlockFn (*pointer_of)(const IdctDsp&);
    Coefficients coefficients;
  };
  const Entry entries[] = {
      {"idct.put", [](const IdctDsp& d) { return d.put; }, kAny},
      {"idct.add", [](const IdctDsp& d) { return d.add; }, kAny},
      {"idct.put_dc", [](const IdctDsp& d) { return d.put_dc; }, kDcOnly},
      {"idct.add_dc", [](const IdctDsp& d) { return d.add_dc; }, kDcOnly},
      {"idct.put_dc_mismatch", [](const IdctDsp& d) { return d.put_dc_mismatch; }, kDcMismatch},
      {"idct.add_dc_mismatch", [](const IdctDsp& d) { return d.add_dc_mismatch; }, kDcMismatch},
  };
  for (const Entry& entry : entries) {
    coefficients = entry.coefficients;
    CheckKernel<IdctDsp, IdctBlockFn>(entry.name, versions, entry.pointer_of, 20000, prepare, run,
                                      same);
  }
  using ResidualFn = void (*)(int16_t*);
  coefficients = kAny;
  CheckKernel<IdctDsp, ResidualFn>(
      "idct.residual", versions, [](const IdctDsp& d) { return d.residual; }, 20000,
      [&](int32_t) { make_block(); },
      [&](ResidualFn fn, int32_t copy) {
        std::memcpy(blocks[copy], source, sizeof(source));
        fn(blocks[copy]);
      },
      [&] { return std::memcmp(blocks[0], blocks[1], sizeof(blocks[0])) == 0; });
}

// ---- motion compensation ----

void CheckMotionCompensation() {
  const Versions<McDsp> versions = VersionsOf(McDspInit);
  constexpr int32_t kGuard = 32;
  std::vector<uint8_t> source;
  Buffers target;
  int32_t width = 16, height = 16, src_stride = 64, dst_stride = 64;
  // Every block height predictions use: 16x16 and 16x8 luma, chroma of
  // 4:2:0, 4:2:2 and 4:4:4, fields of dual prime; lines one apart or two (a
  // field of a frame), or the 17-sample rows of the edge copy. Odd heights
  // too, for kernels that take lines in pairs and finish one alone.
  auto prepare = [&](int32_t trial) {
    const int32_t heights[] = {1, 2, 3, 4, 5, 8, 16};
    const int32_t strides[] = {17, 64, 128, 720, 1440};
    height = trial == kBenchTrial ? 16 : heights[Uniform(0, 6)];
    src_stride = trial == kBenchTrial ? 720 : strides[Uniform(0, 4)];
    dst_stride = trial == kBenchTrial ? 720 : strides[Uniform(1, 4)];
    source.resize(static_cast<size_t>(src_stride) * (height + 1) + 17);
    FillSamples(source.data(), source.size());
    target.Make(2 * kGuard + static_cast<size_t>(dst_stride) * height);
  };
  auto run = [&](McBlockFn fn, int32_t copy) {
    fn(target.copy[copy].data() + kGuard, dst_stride, source.data(), src_stride, height);
  };
  const char* const kHalves[] = {"full", "h", "v", "hv"};
  for (int32_t average = 0; average < 2; ++average) {
    for (int32_t size = 0; size < 2; ++size) {
      for (int32_t half = 0; half < 4; ++half) {
        width = size == 0 ? 16 : 8;
        const std::string name = std::string("mc.") + (average ? "avg" : "put") + "." +
                                 std::to_string(width) + "." + kHalves[half];
        CheckKernel<McDsp, McBlockFn>(
            name, versions,
            [=](const McDsp& d) { return average ? d.avg[size][half] : d.put[size][half]; }, 5000,
            prepare, run, [&] { return target.Same(); });
      }
    }
  }
}

// The two-plane chroma kernels: Cb and Cr each from its own source into its
// own target at the same offsets, the 8-wide kernels' heights and strides.
void CheckChromaMotionCompensation() {
  const Versions<McDsp> versions = VersionsOf(McDspInit);
  constexpr int32_t kGuard = 32;
  std::vector<uint8_t> sources[2];
  Buffers targets[2];
  int32_t height = 8, src_stride = 64, dst_stride = 64;
  auto prepare = [&](int32_t trial) {
    const int32_t heights[] = {1, 2, 3, 4, 5, 8, 16};
    const int32_t strides[] = {17, 64, 128, 360, 720};
    height = trial == kBenchTrial ? 8 : heights[Uniform(0, 6)];
    src_stride = trial == kBenchTrial ? 360 : strides[Uniform(0, 4)];
    dst_stride = trial == kBenchTrial ? 360 : strides[Uniform(1, 4)];
    for (int32_t plane = 0; plane < 2; ++plane) {
      sources[plane].resize(static_cast<size_t>(src_stride) * (height + 1) + 9);
      FillSamples(sources[plane].data(), sources[plane].size());
      targets[plane].Make(2 * kGuard + static_cast<size_t>(dst_stride) * height);
    }
  };
  auto run = [&](McChromaFn fn, int32_t copy) {
    fn(targets[0].copy[copy].data() + kGuard, targets[1].copy[copy].data() + kGuard, dst_stride,
       sources[0].data(), sources[1].data(), src_stride, height);
  };
  const char* const kHalves[] = {"full", "h", "v", "hv"};
  for (int32_t average = 0; average < 2; ++average) {
    for (int32_t half = 0; half < 4; ++half) {
      const std::string name =
          std::string("mc.chroma.") + (average ? "avg" : "put") + "." + kHalves[half];
      CheckKernel<McDsp, McChromaFn>(
          name, versions,
          [=](const McDsp& d) { return average ? d.chroma_avg[half] : d.chroma_put[half]; }, 5000,
          prepare, run, [&] { return targets[0].Same() && targets[1].Same(); });
    }
  }
}

// ---- frame conversion, chroma interpolation included (lines of any width) ----

// Widths around the 8-, 16- and 32-sample blocks, and the common picture widths.
const int32_t kWidths[] = {1,  2,  3,  7,  8,  9,  15, 16, 17,  23,  24,  25,  31,  32,  33, 47,
                           48, 49, 63, 64, 65, 95, 96, 97, 175, 176, 350, 352, 360, 719, 720};
int32_t RandomWidth(int32_t trial) {
  if (trial == kBenchTrial) return 720;
  return kWidths[Uniform(0, static_cast<int32_t>(sizeof(kWidths) / sizeof(kWidths[0])) - 1)];
}

void CheckFrameConversion() {
  const Versions<FrameConversionDsp> versions = VersionsOf(FrameConversionDspInit);
  constexpr int32_t kGuard = 64;
  std::vector<uint8_t> planes[3];
  Buffers out;
  int32_t width = 1;
  MatrixCoefficients matrix = MatrixCoefficientTable[0];
  // First every (Y, Cb) pair along one line for every fifth Cr and the
  // distinct rows of the table, then random lines of any row, or of no row
  // of the table at all.
  const int32_t kSweepRows[] = {1, 4, 5, 7};
  constexpr int32_t kCrSteps = 52;
  constexpr int32_t kSweeps = 4 * kCrSteps;
  auto prepare = [&](int32_t trial) {
    if (trial >= 0 && trial < kSweeps) {
      width = 256 * 256;
      for (std::vector<uint8_t>& plane : planes) plane.resize(width);
      for (int32_t i = 0; i < width; ++i) {
        planes[0][i] = static_cast<uint8_t>(i);
        planes[1][i] = static_cast<uint8_t>(i >> 8);
        planes[2][i] = static_cast<uint8_t>(5 * (trial % kCrSteps));
      }
      matrix = MatrixCoefficientTable[kSweepRows[trial / kCrSteps]];
    } else {
      width = RandomWidth(trial);
      for (std::vector<uint8_t>& plane : planes) {
        plane.resize(width);
        FillSamples(plane.data(), plane.size());
      }
      // Factors of no table row stay where the reference's clip table
      // reaches (-384..639): red and blue up to 180000, green's two summing
      // to no more.
      const int32_t row = Uniform(0, 8);
      matrix = row < 8 ? MatrixCoefficientTable[row]
                       : MatrixCoefficients{Uniform(0, 180000), Uniform(0, 180000),
                                            Uniform(0, 90000), Uniform(0, 90000)};
    }
    out.Make(2 * kGuard + 3 * static_cast<size_t>(width));
  };
  CheckKernel<FrameConversionDsp, ConvertLineFn>(
      "conversion.line", versions, [](const FrameConversionDsp& d) { return d.convert_line; },
      kSweeps + 5000, prepare,
      [&](ConvertLineFn fn, int32_t copy) {
        fn(planes[0].data(), planes[1].data(), planes[2].data(), width, matrix,
           out.copy[copy].data() + kGuard);
      },
      [&] { return out.Same(); });
}

// The conversion from half-width chroma: each output line's two chroma lines
// of each plane by every pair of weights the frames use, both sitings,
// chroma lines as long as the displayed pixels need or longer (the line's
// last sample standing in beyond its end, or read on past the picture).
void CheckSubsampledConversion() {
  const Versions<FrameConversionDsp> versions = VersionsOf(FrameConversionDspInit);
  constexpr int32_t kGuard = 64;
  // Exactly the samples a kernel may read, so that ASan sees any read past them.
  std::vector<uint8_t> luma;
  std::vector<uint8_t> chroma_lines[4];
  bool same_lines = false;
  Buffers out;
  int32_t width = 1;
  ChromaRowSource chroma = {};
  MatrixCoefficients matrix = MatrixCoefficientTable[5];
  const int32_t kWeights[][2] = {{8, 0}, {2, 6}, {6, 2}, {1, 7}, {7, 1}, {3, 5}, {5, 3}};
  constexpr int32_t kWeightPairs = sizeof(kWeights) / sizeof(kWeights[0]);
  // First every pair of samples of the two lines for each pair of weights
  // (a ramp against each value), then random lines.
  constexpr int32_t kSweeps = kWeightPairs * 256;
  auto prepare = [&](int32_t trial) {
    // Timed on the progressive frame's even lines, the commonest.
    const int32_t* weights =
        trial == kBenchTrial ? kWeights[1] : kWeights[Uniform(0, kWeightPairs - 1)];
    int32_t chroma_width;
    same_lines = false;
    if (trial >= 0 && trial < kSweeps) {
      weights = kWeights[trial / 256];
      chroma_width = 256;
      width = 512;
      for (std::vector<uint8_t>& line : chroma_lines) line.resize(chroma_width);
      for (int32_t i = 0; i < chroma_width; ++i) {
        chroma_lines[0][i] = chroma_lines[2][i] = static_cast<uint8_t>(i);
        chroma_lines[1][i] = chroma_lines[3][i] = static_cast<uint8_t>(trial % 256);
      }
      luma.resize(width);
      FillSamples(luma.data(), luma.size());
      matrix = MatrixCoefficientTable[5];
    } else {
      width = RandomWidth(trial);
      // As long as the pixels need, or up to a macroblock's chroma longer.
      chroma_width = (width + 1) / 2 + (trial == kBenchTrial ? 0 : Uniform(0, 1) * Uniform(0, 8));
      same_lines = trial != kBenchTrial && Uniform(0, 3) == 0;
      for (std::vector<uint8_t>& line : chroma_lines) {
        line.resize(chroma_width);
        FillSamples(line.data(), line.size());
      }
      luma.resize(width);
      FillSamples(luma.data(), luma.size());
      const int32_t row = trial == kBenchTrial ? 5 : Uniform(0, 8);
      matrix = row < 8 ? MatrixCoefficientTable[row]
                       : MatrixCoefficients{Uniform(0, 180000), Uniform(0, 180000),
                                            Uniform(0, 90000), Uniform(0, 90000)};
    }
    const int32_t second = same_lines ? 0 : 1;
    chroma = {chroma_lines[0].data(),
              chroma_lines[second].data(),
              chroma_lines[2].data(),
              chroma_lines[2 + second].data(),
              weights[0],
              weights[1],
              chroma_width};
    out.Make(2 * kGuard + 3 * static_cast<size_t>(width));
  };
  auto run = [&](ConvertSubsampledLineFn fn, int32_t copy) {
    fn(luma.data(), chroma, width, matrix, out.copy[copy].data() + kGuard);
  };
  CheckKernel<FrameConversionDsp, ConvertSubsampledLineFn>(
      "conversion.line_mpeg2", versions,
      [](const FrameConversionDsp& d) { return d.convert_line_mpeg2; }, kSweeps + 5000, prepare,
      run, [&] { return out.Same(); });
  CheckKernel<FrameConversionDsp, ConvertSubsampledLineFn>(
      "conversion.line_mpeg1", versions,
      [](const FrameConversionDsp& d) { return d.convert_line_mpeg1; }, kSweeps + 5000, prepare,
      run, [&] { return out.Same(); });
}

bool ParseOptions(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--bench") {
      options.bench = true;
    } else if (arg == "--seed" && i + 1 < argc) {
      options.seed = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 0));
    } else if (!arg.empty() && arg[0] != '-') {
      options.filter = arg;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

// ---- start-code search ----

void CheckStartCodeSearch() {
  const Versions<StartCodeDsp> versions = VersionsOf(StartCodeDspInit);
  // Exactly the bytes a search may read, so that ASan sees any read past
  // them; the answer of each version goes in its own slot.
  std::vector<uint8_t> buffer;
  int32_t from = 2;
  int32_t found[2] = {0, 0};
  auto prepare = [&](int32_t trial) {
    const int32_t size = trial == kBenchTrial ? 2048 : Uniform(2, 300);
    buffer.assign(size, 0);
    // Zeros and ones, where prefixes overlap and most 01s are false; random
    // bytes with a few prefixes planted; and nothing but zeros.
    const int32_t kind = trial == kBenchTrial ? 1 : trial % 3;
    for (uint8_t& b : buffer) {
      if (kind == 0) b = static_cast<uint8_t>(Uniform(0, 3) == 0);
      if (kind == 1) b = static_cast<uint8_t>(Uniform(1, 255));
    }
    if (kind == 1 && trial != kBenchTrial) {
      for (int32_t n = Uniform(0, 2); n > 0; --n) {
        const int32_t at = Uniform(0, size - 1);
        for (int32_t k = 0; k < 3 && at + k < size; ++k) buffer[at + k] = k == 2;
      }
    }
    from = trial == kBenchTrial ? 2 : Uniform(2, size);
  };
  CheckKernel<StartCodeDsp, StartCodeFindFn>(
      "start_code.find", versions, [](const StartCodeDsp& d) { return d.find; }, 20000, prepare,
      [&](StartCodeFindFn fn, int32_t copy) {
        found[copy] = fn(buffer.data(), from, static_cast<int32_t>(buffer.size()));
      },
      [&] { return found[0] == found[1]; });
}

#if TOVRIK_CHECKASM_HOST
// ---- the host's scaler ----

float UniformFloat(float low, float high) {
  return std::uniform_real_distribution<float>(low, high)(random_bits);
}

void CheckResample() {
  const Versions<ResampleDsp> versions = VersionsOf(ResampleDspInit);
  constexpr size_t kGuard = 16;  // floats or bytes either side
  // Linear light spills past 0 and 1 where the filter's lobes ring: the
  // clamps are part of what is checked.
  auto fill = [](std::vector<float>* values) {
    for (float& v : *values) v = UniformFloat(-0.25f, 1.25f);
  };
  std::vector<std::vector<float>> rows;
  std::vector<const float*> row_pointers;
  std::vector<float> weights;
  std::vector<float> sums[2];
  int32_t taps = 1;
  size_t count = 1;
  auto prepare_rows = [&](int32_t trial) {
    taps = trial == kBenchTrial ? 7 : Uniform(1, 12);
    count = trial == kBenchTrial ? 2160 : static_cast<size_t>(Uniform(1, 700));
    rows.assign(taps, std::vector<float>(count));
    row_pointers.clear();
    for (std::vector<float>& row : rows) {
      fill(&row);
      row_pointers.push_back(row.data());
    }
    weights.resize(taps);
    for (float& w : weights) w = UniformFloat(-0.1f, 0.5f);
    sums[0].resize(count + 2 * kGuard);
    fill(&sums[0]);
    sums[1] = sums[0];
  };
  CheckKernel<ResampleDsp, SumRowsFn>(
      "resample.sum_rows", versions, [](const ResampleDsp& d) { return d.sum_rows; }, 5000,
      prepare_rows,
      [&](SumRowsFn fn, int32_t copy) {
        fn(row_pointers.data(), weights.data(), taps, count, sums[copy].data() + kGuard);
      },
      [&] { return std::memcmp(sums[0].data(), sums[1].data(), sums[0].size() * 4) == 0; });

  std::vector<float> column_sums;
  std::vector<int32_t> inputs;
  std::vector<float> tap_weights;
  std::vector<uint8_t> to_srgb(65536);
  FillSamples(to_srgb.data(), to_srgb.size());
  Buffers out;
  int32_t width = 1;
  auto prepare_across = [&](int32_t trial) {
    const int32_t from_width = trial == kBenchTrial ? 720 : Uniform(1, 100);
    width = trial == kBenchTrial ? 480 : Uniform(1, 40);
    taps = trial == kBenchTrial ? 7 : Uniform(1, 12);
    column_sums.resize(3 * static_cast<size_t>(from_width) + 1);
    fill(&column_sums);
    inputs.resize(static_cast<size_t>(width) * taps);
    tap_weights.resize(inputs.size());
    for (int32_t x = 0; x < width; ++x) {
      // Some pixels end in taps of weight 0, as the scaler pads them.
      const int32_t used = Uniform(1, taps);
      for (int32_t t = 0; t < taps; ++t) {
        inputs[x * taps + t] = Uniform(0, from_width - 1);
        tap_weights[x * taps + t] = t < used ? UniformFloat(-0.1f, 0.6f) : 0.0f;
      }
    }
    out.Make(2 * kGuard + 3 * static_cast<size_t>(width));
  };
  CheckKernel<ResampleDsp, FilterAcrossFn>(
      "resample.filter_across", versions, [](const ResampleDsp& d) { return d.filter_across; },
      5000, prepare_across,
      [&](FilterAcrossFn fn, int32_t copy) {
        fn(column_sums.data(), inputs.data(), tap_weights.data(), taps, width, to_srgb.data(),
           out.copy[copy].data() + kGuard);
      },
      [&] { return out.Same(); });
}
#endif

int main(int argc, char** argv) {
  if (!ParseOptions(argc, argv)) {
    std::fprintf(stderr, "usage: %s [--bench] [--seed N] [FILTER]\n", argv[0]);
    return 2;
  }
  random_bits.seed(options.seed);
  std::printf("cpu:");
  for (const CpuLevel& level : kCpuLevels)
    if (CpuFlags() & level.flag) std::printf(" %s", level.name);
  std::printf("%s; seed %u\n", CpuFlags() == 0 ? " (references only)" : "", options.seed);
  DecoderInit();  // the clip tables the references read
  CheckIdct();
  CheckMotionCompensation();
  CheckChromaMotionCompensation();
  CheckFrameConversion();
  CheckSubsampledConversion();
  CheckStartCodeSearch();
#if TOVRIK_CHECKASM_HOST
  CheckResample();
#endif
  DecoderRelease();
  std::printf("%s\n", failures ? "FAILED" : "all kernels match their reference");
  return failures ? 1 : 0;
}
