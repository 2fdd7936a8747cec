// What the plug-in alone made of each file, as tovrik_dump_pages reports it
// (its log and its .bmp pages), and the judgement of an adapter's pages
// against it. Shared by the gdk-pixbuf and the Qt checkers.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "page_bmp.h"

struct ReferenceFile {
  bool opened = false;
  int pages = 0;
  std::set<int> good_pages;
  // Pages an adapter that stops at the first failure gives.
  int LeadingGoodPages() const {
    int count = 0;
    while (count < pages && good_pages.count(count)) ++count;
    return count;
  }
};

// tovrik_dump_pages' output: a line with the path, then "  open: STATUS[, WxH,
// N pages]" and a line "  page K: ..." a page, ending in "bytes" when written.
inline std::map<std::string, ReferenceFile> ReadReferenceLog(const char* log_path) {
  std::map<std::string, ReferenceFile> files;
  std::ifstream log(log_path);
  std::string line;
  ReferenceFile* current = nullptr;
  while (std::getline(log, line)) {
    if (line.rfind("  ", 0) != 0) {
      current = line.find('/') != std::string::npos ? &files[line] : nullptr;
      continue;
    }
    if (!current) continue;
    int status = 0, width = 0, height = 0, pages = 0, page = 0;
    if (std::sscanf(line.c_str(), "  open: %d, %dx%d, %d pages", &status, &width, &height,
                    &pages) == 4) {
      current->opened = status == 0;
      current->pages = pages;
    } else if (std::sscanf(line.c_str(), "  page %d:", &page) == 1 && line.size() > 5 &&
               line.compare(line.size() - 5, 5, "bytes") == 0) {
      current->good_pages.insert(page);
    }
  }
  return files;
}

// One page as an adapter gives it: top-down rows of red, green, blue.
struct AdapterPage {
  int width = 0;
  int height = 0;
  int delay_ms = -1;
  std::vector<uint8_t> rgb;  // width * 3 bytes a row
};

// Empty when the page equals the reference page byte for byte, else why not.
inline std::string CompareWithReference(const std::string& reference_dir, const char* path,
                                        int page, const AdapterPage& got) {
  char name[512];
  PageBmpName(path, page, name, sizeof name);
  std::ifstream file(reference_dir + "/" + name, std::ios::binary);
  std::vector<uint8_t> bmp((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
  PageBlockShape shape;
  char why[160];
  if (bmp.size() < 54 || !ReadPageBlockShape(bmp.data() + 14, &shape, why, sizeof why) ||
      bmp.size() < 14 + shape.block_size) {
    return std::string("no reference page ") + name;
  }
  std::ostringstream difference;
  if (shape.width != got.width || shape.height != got.height) {
    difference << "page " << page << " is " << got.width << "x" << got.height << ", the plug-in's "
               << shape.width << "x" << shape.height;
    return difference.str();
  }
  for (int y = 0; y < got.height; ++y) {
    const uint8_t* bgr = bmp.data() + 54 + static_cast<size_t>(shape.stride) * (got.height - 1 - y);
    const uint8_t* rgb = got.rgb.data() + static_cast<size_t>(got.width) * 3 * y;
    for (int x = 0; x < got.width; ++x) {
      if (rgb[3 * x] != bgr[3 * x + 2] || rgb[3 * x + 1] != bgr[3 * x + 1] ||
          rgb[3 * x + 2] != bgr[3 * x]) {
        difference << "page " << page << " differs from the plug-in's at (" << x << ", " << y
                   << ")";
        return difference.str();
      }
    }
  }
  return "";
}

// How an adapter's result for a file is judged: `error` empty when it gave
// `pages`. An adapter that takes all pages or none (`all_or_none`) must fail
// where any page of the plug-in's failed; one that reads page by page must
// give the pages before the first failure. Empty when it agrees with the
// reference, else why not.
inline std::string JudgeFile(const std::map<std::string, ReferenceFile>& references,
                             const std::string& reference_dir, const char* path,
                             const std::string& error, const std::vector<AdapterPage>& pages,
                             bool all_or_none, int expected_delay_ms) {
  auto found = references.find(path);
  if (found == references.end()) return "not in the reference log";
  const ReferenceFile& reference = found->second;
  const int expected =
      all_or_none
          ? (static_cast<int>(reference.good_pages.size()) == reference.pages ? reference.pages : 0)
          : reference.LeadingGoodPages();
  if (!reference.opened || expected == 0) {
    if (error.empty() && !pages.empty()) {
      return "gave " + std::to_string(pages.size()) + " pages where the plug-in gave " +
             (reference.opened ? "a failing page" : "no image");
    }
    return "";
  }
  if (!error.empty()) return "failed (" + error + ") where the plug-in gave its pages";
  if (static_cast<int>(pages.size()) != expected) {
    return "gave " + std::to_string(pages.size()) + " pages, the plug-in " +
           std::to_string(expected);
  }
  for (size_t i = 0; i < pages.size(); ++i) {
    std::string difference =
        CompareWithReference(reference_dir, path, static_cast<int>(i), pages[i]);
    if (!difference.empty()) return difference;
    // An animation of one page may show as a still, without a delay.
    const bool still = pages.size() == 1 && pages[i].delay_ms == -1;
    if (expected_delay_ms >= 0 && pages[i].delay_ms != expected_delay_ms && !still) {
      return "page " + std::to_string(i) + " has a delay of " + std::to_string(pages[i].delay_ms) +
             " ms, not " + std::to_string(expected_delay_ms);
    }
  }
  return "";
}

// What an adapter gave for a file: an error, or its pages; and where the
// ways into one adapter disagreed.
struct AdapterResult {
  std::string error;
  std::vector<AdapterPage> pages;
  std::string disagreement;
};

// Loads each file with `load` and judges it; prints a line a file and
// answers the number that failed.
inline int CheckFiles(const std::map<std::string, ReferenceFile>& references,
                      const std::string& reference_dir, const std::vector<const char*>& files,
                      int expected_delay_ms, bool all_or_none,
                      const std::function<AdapterResult(const char*)>& load) {
  int failures = 0;
  for (const char* path : files) {
    AdapterResult result = load(path);
    std::string judgement = result.disagreement.empty()
                                ? JudgeFile(references, reference_dir, path, result.error,
                                            result.pages, all_or_none, expected_delay_ms)
                                : result.disagreement;
    if (!judgement.empty()) {
      std::printf("FAIL  %s: %s\n", path, judgement.c_str());
      ++failures;
    } else if (result.error.empty()) {
      std::printf("ok    %s: %zu pages\n", path, result.pages.size());
    } else {
      std::printf("ok    %s: %s\n", path, result.error.c_str());
    }
  }
  return failures;
}

inline long ResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

// Opens one file `times` times with `open_once` (false on failure) and
// fails when the process is still growing after the first tenth.
inline int CheckNoGrowth(int times, const char* path, const std::function<bool()>& open_once) {
  long warmed = 0;
  for (int i = 0; i < times; ++i) {
    if (!open_once()) {
      std::printf("FAIL  %s does not open\n", path);
      return 1;
    }
    if (i == times / 10) warmed = ResidentKiB();
  }
  const long grown = ResidentKiB() - warmed;
  std::printf("%s  %s opened %d times: resident memory grew by %ld KiB after the first %d\n",
              grown < 4096 ? "ok  " : "FAIL", path, times, grown, times / 10);
  return grown < 4096 ? 0 : 1;
}

// The command line the checkers share: [--delay MS] [--threads] REF_LOG
// REF_DIR FILE..., or --repeat N FILE.
struct CheckerOptions {
  int delay_ms = -1;
  bool threads = false;
  int repeat = 0;
  const char* log = nullptr;
  std::string dir;
  std::vector<const char*> files;
};

inline bool ParseCheckerOptions(int argc, char** argv, CheckerOptions* options) {
  int i = 1;
  for (; i < argc && std::string(argv[i]).rfind("--", 0) == 0; ++i) {
    const std::string option = argv[i];
    if (option == "--delay" && i + 1 < argc) {
      options->delay_ms = std::atoi(argv[++i]);
    } else if (option == "--threads") {
      options->threads = true;
    } else if (option == "--repeat" && i + 2 == argc - 1) {
      options->repeat = std::atoi(argv[++i]);
      options->files.push_back(argv[++i]);
      return options->repeat > 0;
    } else {
      return false;
    }
  }
  if (argc - i < 3) return false;
  options->log = argv[i];
  options->dir = argv[i + 1];
  options->files.assign(argv + i + 2, argv + argc);
  return true;
}
