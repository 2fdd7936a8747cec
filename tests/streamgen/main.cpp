// Writes the test-only MPEG-2 streams into a folder.
//
//   tovrik_streamgen [--benchmark] DIR
//
// --benchmark writes the full-size streams for timing a full decode instead
// of the test streams.
//
// Every stream comes from a fixed seed (generator.cpp lists the cases), so
// each run writes the same bytes. One line per stream, with its size and its
// frames in coding order (capitals: first field or frame picture; small
// letters: second field), goes to DIR/streams.txt.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "generator.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  bool benchmark = argc == 3 && std::string(argv[1]) == "--benchmark";
  if (argc != 2 && !benchmark) {
    std::fprintf(stderr, "usage: %s [--benchmark] DIR\n", argv[0]);
    return 2;
  }
  fs::path folder = argv[argc - 1];
  std::error_code error;
  fs::create_directories(folder, error);
  std::FILE* listing = std::fopen((folder / "streams.txt").c_str(), "w");
  if (!listing) {
    std::fprintf(stderr, "cannot write in %s\n", folder.c_str());
    return 1;
  }
  const std::vector<streamgen::StreamCase>& cases =
      benchmark ? streamgen::BenchmarkCases() : streamgen::StreamCases();
  for (const streamgen::StreamCase& stream_case : cases) {
    streamgen::StreamSummary summary;
    std::vector<uint8_t> bytes = streamgen::GenerateStream(stream_case, &summary);
    // Written under another name first, so that a stream is either whole or absent.
    fs::path path = folder / stream_case.name;
    fs::path partial = folder / (".partial-" + stream_case.name);
    {
      std::ofstream out(partial, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(bytes.data()),
                static_cast<std::streamsize>(bytes.size()));
      if (!out) {
        std::fprintf(stderr, "cannot write %s\n", partial.c_str());
        return 1;
      }
    }
    fs::rename(partial, path, error);
    if (error) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      return 1;
    }
    std::fprintf(listing, "%-40s %7zu bytes %3d pictures %3d frames  %s\n",
                 stream_case.name.c_str(), bytes.size(), summary.pictures, summary.frames,
                 summary.coded_order.c_str());
  }
  // The writer's streams of cases that are no more would go on being tested.
  std::vector<fs::path> stale;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
    std::string name = entry.path().filename().string();
    bool listed = false;
    for (const streamgen::StreamCase& stream_case : cases) listed |= name == stream_case.name;
    if (!listed && name.rfind("gen-", 0) == 0 && entry.path().extension() == ".m2v")
      stale.push_back(entry.path());
  }
  for (const fs::path& path : stale) fs::remove(path, error);
  return std::fclose(listing) == 0 ? 0 : 1;
}
