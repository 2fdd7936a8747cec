// Compares our full decode of every generated stream with ffmpeg's, frame by
// frame and plane by plane, and prints one row per stream.
//
//   tovrik_conformance --driver tovrik_decode_all --streams DIR [--streams DIR...]
//                      --list FILE [--ffmpeg ffmpeg] [--work DIR]
//
// A stream passes when both decoders give the same number of frames, every
// plane of every frame reaches kMinPlanePsnr and the whole stream reaches
// kMinStreamPsnr. Exit status: 0 all checked streams pass, 1 some fail,
// 77 (skipped) when there is nothing to check or no ffmpeg.
#include <fnmatch.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// For 8-bit samples 45 dB allows a mean squared error of about 2.06 in a plane, and 50 dB about
// 0.65 over the stream, so single planes may stray further than the whole.
constexpr double kMinPlanePsnr = 45.0;
constexpr double kMinStreamPsnr = 50.0;
constexpr int kSkipped = 77;
// The figure for planes without a single difference; it passes both bounds, so "no error" needs no
// case of its own.
const double kInfinity = std::numeric_limits<double>::infinity();

// The pattern is a shell wildcard, matched against the stream's file name without its folder.
struct ListEntry {
  std::string pattern;
  bool check;  // false: decoded in a later version, reported but not required
};

// An empty work folder tells main to make a temporary one and delete it afterwards; a folder given
// by the user is left in place with the last outputs in it.
struct Options {
  std::string driver;
  std::string ffmpeg = "ffmpeg";
  std::vector<fs::path> streams;
  fs::path list;
  fs::path work;
};

// A dash stays in the columns that a skipped stream, or one failing early, never gets to fill.
struct Row {
  std::string stream;
  std::string frames = "-";
  std::string min_psnr = "-";
  std::string mean_psnr = "-";
  std::string result;
  bool failed = false;
};

// Runs argv with stdout sent to stdout_path (or inherited when empty); answers
// the exit status, or -1 when the program could not be run.
int RunProgram(const std::vector<std::string>& argv, const fs::path& stdout_path) {
  // The child leaves only through execvp or _exit: a plain exit would run the parent's exit
  // handlers and flush its copied stdio buffers a second time.
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    if (!stdout_path.empty() && !std::freopen(stdout_path.c_str(), "w", stdout)) _exit(127);
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    // execvp returns only on failure, so a program that is missing reaches the parent as status
    // 127, while -1 means a failed fork or wait, or death by a signal. Callers test for nonzero
    // and so catch both.
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Each line holds a pattern and then "check" or "not-yet"; later words are ignored. One bad
// expectation rejects the whole list, though entries read before it are already in the vector.
bool ReadList(const fs::path& path, std::vector<ListEntry>* entries) {
  std::ifstream in(path);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    // Without a '#', find gives npos and substr keeps the whole line. A line that is blank or all
    // comment then yields no pattern and is passed over.
    line = line.substr(0, line.find('#'));
    std::istringstream fields(line);
    std::string pattern, expectation;
    if (!(fields >> pattern)) continue;
    fields >> expectation;
    if (expectation != "check" && expectation != "not-yet") {
      std::fprintf(stderr, "%s: '%s' needs 'check' or 'not-yet'\n", path.c_str(), pattern.c_str());
      return false;
    }
    entries->push_back({pattern, expectation == "check"});
  }
  return true;
}

// The first match wins, so in the list a narrow pattern has to stand before a broad one that also
// covers it. The pointer refers into the vector and lasts only while that is not changed.
const ListEntry* FindEntry(const std::vector<ListEntry>& entries, const std::string& name) {
  for (const ListEntry& entry : entries)
    if (fnmatch(entry.pattern.c_str(), name.c_str(), 0) == 0) return &entry;
  return nullptr;
}

// The comparison is case-sensitive: "a.m2v" is taken, "a.M2V" is not.
bool LooksLikeStream(const fs::path& path) {
  static const char* const kExtensions[] = {".m1v",  ".m2v", ".mpv", ".mpg",
                                            ".mpeg", ".vob", ".ts",  ".m2ts"};
  std::string ext = path.extension().string();
  return std::any_of(std::begin(kExtensions), std::end(kExtensions),
                     [&](const char* known) { return ext == known; });
}

std::string FormatPsnr(double psnr) {
  if (std::isinf(psnr)) return "inf";
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", psnr);
  return text;
}

// The mean squared error is squared_error / samples, so an error sum equal to the sample count
// gives 10 * log10(65025), about 48.13 dB. Zero error returns early, which also keeps zero samples
// from dividing 0 by 0.
double Psnr(double squared_error, double samples) {
  if (squared_error == 0) return kInfinity;
  return 10.0 * std::log10(255.0 * 255.0 * samples / squared_error);
}

struct Shape {
  int frames = 0, width = 0, height = 0, chroma_format = 0;
};

// Only the first line counts, and all four fields must parse in this order.
bool ParseDriverLine(const fs::path& path, Shape* shape) {
  std::ifstream in(path);
  std::string line;
  if (!std::getline(in, line)) return false;
  return std::sscanf(line.c_str(), "frames=%d width=%d height=%d chroma_format=%d", &shape->frames,
                     &shape->width, &shape->height, &shape->chroma_format) == 4;
}

// Both decoders write raw planar video into the work folder under fixed names, so each stream
// overwrites the last one's files and two runs must not share a folder.
void CompareStream(const Options& options, const fs::path& stream, Row* row) {
  auto fail = [row](const std::string& why) {
    row->result = "FAIL: " + why;
    row->failed = true;
  };
  fs::path ours = options.work / "ours.yuv";
  fs::path theirs = options.work / "ffmpeg.yuv";
  fs::path summary = options.work / "ours.txt";

  Shape shape;
  if (RunProgram({options.driver, stream.string(), ours.string()}, summary) != 0 ||
      !ParseDriverLine(summary, &shape))
    return fail("our decoder gave no frames");
  // Must come before the lookup below, which uses the value as an index: 1 is 4:2:0, 2 is 4:2:2, 3
  // is 4:4:4.
  if (shape.chroma_format < 1 || shape.chroma_format > 3) return fail("chroma format");
  static const char* const kPixelFormats[] = {"", "yuv420p", "yuv422p", "yuv444p"};
  // Passthrough: ffmpeg's default frame-rate conversion would repeat frames.
  if (RunProgram({options.ffmpeg, "-v", "error", "-nostdin", "-threads", "1", "-i", stream.string(),
                  "-vsync", "passthrough", "-f", "rawvideo", "-pix_fmt",
                  kPixelFormats[shape.chroma_format], "-y", theirs.string()},
                 {}) != 0)
    return fail("ffmpeg failed");

  const size_t luma = size_t(shape.width) * shape.height;
  // Odd sizes round up. At 720x576 in 4:2:0 the chroma planes are 360x288, so a frame is 414720 +
  // 2 * 103680 = 622080 bytes.
  const size_t chroma_w = shape.chroma_format == 3 ? shape.width : (shape.width + 1) / 2;
  const size_t chroma_h = shape.chroma_format == 1 ? (shape.height + 1) / 2 : shape.height;
  const size_t plane_sizes[3] = {luma, chroma_w * chroma_h, chroma_w * chroma_h};
  const size_t frame_size = luma + 2 * plane_sizes[1];

  std::error_code error;
  uintmax_t our_bytes = fs::file_size(ours, error);
  uintmax_t their_bytes = fs::file_size(theirs, error);
  // The zero test has to precede the remainders, which would otherwise divide by zero.
  if (error || frame_size == 0 || our_bytes % frame_size || their_bytes % frame_size)
    return fail("output is not whole frames");
  uintmax_t our_frames = our_bytes / frame_size, their_frames = their_bytes / frame_size;
  row->frames = std::to_string(their_frames);
  if (our_frames != their_frames) {
    // Ours first: "29/30" means that we gave one frame fewer than ffmpeg.
    row->frames = std::to_string(our_frames) + "/" + std::to_string(their_frames);
    return fail("frame count");
  }

  std::ifstream a(ours, std::ios::binary), b(theirs, std::ios::binary);
  std::vector<uint8_t> frame_a(frame_size), frame_b(frame_size);
  double min_psnr = kInfinity, total_error = 0;
  uintmax_t worst_frame = 0;
  for (uintmax_t f = 0; f < their_frames; ++f) {
    a.read(reinterpret_cast<char*>(frame_a.data()), std::streamsize(frame_size));
    b.read(reinterpret_cast<char*>(frame_b.data()), std::streamsize(frame_size));
    size_t offset = 0;
    // The planes lie back to back in the frame, luma first, and offset steps from one to the next.
    for (size_t plane_size : plane_sizes) {
      double error_sum = 0;
      for (size_t i = offset; i < offset + plane_size; ++i) {
        int d = int(frame_a[i]) - int(frame_b[i]);
        error_sum += d * d;
      }
      double psnr = Psnr(error_sum, double(plane_size));
      // Strictly less, so among equally bad planes the earliest frame is the one reported.
      if (psnr < min_psnr) {
        min_psnr = psnr;
        worst_frame = f;
      }
      total_error += error_sum;
      offset += plane_size;
    }
  }
  // The stream's figure comes from its mean squared error over every sample,
  // so that a few identical frames cannot hide the others.
  double mean_psnr = Psnr(total_error, double(frame_size) * double(their_frames));
  // Set before the bounds are tested, so that a failing row still shows its figures.
  row->min_psnr = FormatPsnr(min_psnr);
  row->mean_psnr = FormatPsnr(mean_psnr);
  // Two empty outputs agree in frame count and leave both figures infinite, so without this test
  // they would pass.
  if (their_frames == 0) return fail("no frames");
  if (min_psnr < kMinPlanePsnr) return fail("frame " + std::to_string(worst_frame));
  if (mean_psnr < kMinStreamPsnr) return fail("stream mean");
  row->result = "pass";
}

// Arguments come in name and value pairs, which makes argc odd with the program's name; the parity
// test at the end catches a name left without its value. A repeated --streams adds a folder, while
// for the others the last value holds.
bool ParseOptions(int argc, char** argv, Options* options) {
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string name = argv[i], value = argv[i + 1];
    if (name == "--driver")
      options->driver = value;
    else if (name == "--ffmpeg")
      options->ffmpeg = value;
    else if (name == "--streams")
      options->streams.push_back(value);
    else if (name == "--list")
      options->list = value;
    else if (name == "--work")
      options->work = value;
    else
      return false;
  }
  return argc % 2 == 1 && !options->driver.empty() && !options->streams.empty() &&
         !options->list.empty();
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, &options)) {
    std::fprintf(stderr,
                 "usage: %s --driver PATH --streams DIR [--streams DIR...] --list FILE\n"
                 "       [--ffmpeg PATH] [--work DIR]\n",
                 argv[0]);
    return 2;
  }
  std::vector<ListEntry> entries;
  if (!ReadList(options.list, &entries)) {
    std::fprintf(stderr, "cannot read the list %s\n", options.list.c_str());
    return 2;
  }
  // A trial run before any decoding, so that a machine without ffmpeg reports a skip and not a
  // failure for every stream.
  if (RunProgram({options.ffmpeg, "-v", "quiet", "-version"}, "/dev/null") != 0) {
    std::printf("ffmpeg not found: nothing compared\n");
    return kSkipped;
  }

  std::vector<fs::path> streams;
  std::error_code error;
  for (const fs::path& folder : options.streams) {
    std::vector<fs::path> found;
    for (const fs::directory_entry& file : fs::directory_iterator(folder, error))
      if (file.is_regular_file() && LooksLikeStream(file.path())) found.push_back(file.path());
    // Directory order is unspecified; sorting within each folder keeps the report's order stable,
    // with folders in command-line order.
    std::sort(found.begin(), found.end());
    streams.insert(streams.end(), found.begin(), found.end());
  }

  bool own_work = options.work.empty();
  if (own_work) {
    std::string pattern = (fs::temp_directory_path() / "tovrik-conformance-XXXXXX").string();
    // mkdtemp replaces the X's in the string itself, so pattern holds the real folder name
    // afterwards.
    if (!mkdtemp(pattern.data())) return 2;
    options.work = pattern;
  }
  fs::create_directories(options.work, error);

  std::vector<Row> rows;
  int checked = 0, failed = 0;
  for (const fs::path& stream : streams) {
    Row row;
    row.stream = stream.filename().string();
    const ListEntry* entry = FindEntry(entries, row.stream);
    if (!entry) {
      row.result = "skipped (not in the list)";
    } else if (!entry->check) {
      row.result = "skipped (expected not yet)";
    } else {
      CompareStream(options, stream, &row);
      ++checked;
      if (row.failed) ++failed;
    }
    rows.push_back(row);
  }
  if (own_work) fs::remove_all(options.work, error);

  // Starts at the length of the heading "stream", so that short names do not break the columns.
  size_t name_width = 6;
  for (const Row& row : rows) name_width = std::max(name_width, row.stream.size());
  int w = int(name_width);
  std::printf("%-*s  %7s  %9s  %9s  %s\n", w, "stream", "frames", "min PSNR", "mean PSNR",
              "result");
  for (const Row& row : rows)
    std::printf("%-*s  %7s  %9s  %9s  %s\n", w, row.stream.c_str(), row.frames.c_str(),
                row.min_psnr.c_str(), row.mean_psnr.c_str(), row.result.c_str());
  std::printf("%d checked, %d failed; bounds: every plane >= %.0f dB, stream >= %.0f dB\n", checked,
              failed, kMinPlanePsnr, kMinStreamPsnr);
  // Rows that were all skipped count as nothing checked, so an unmatched list gives 77 and not
  // success.
  if (checked == 0) return kSkipped;
  return failed ? 1 : 0;
}
