// Loads MPEG files through gdk-pixbuf, as GTK programs do, and judges every
// page against what the plug-in alone made of the file (tovrik_dump_pages).
// Each file goes three ways: gdk_pixbuf_animation_new_from_file (the pages
// and their delays), gdk_pixbuf_new_from_file (the first page) and a
// GdkPixbufLoader fed in pieces (as eog reads); all three must agree.
//
//   tovrik_pixbuf_check [--delay MS] [--threads] REF_LOG REF_DIR FILE...
//   tovrik_pixbuf_check --repeat N FILE
//
// --threads loads the files on two threads at once, in turns. --repeat
// opens one file N times and fails when the process keeps growing.
#define GLIB_DISABLE_DEPRECATION_WARNINGS  // the animation iterator takes GTimeVal
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "reference_pages.h"

namespace {

AdapterPage PageOf(GdkPixbuf* pixbuf, int delay_ms) {
  AdapterPage page;
  page.width = gdk_pixbuf_get_width(pixbuf);
  page.height = gdk_pixbuf_get_height(pixbuf);
  page.delay_ms = delay_ms;
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
  page.rgb.resize(static_cast<size_t>(page.width) * page.height * 3);
  for (int y = 0; y < page.height; ++y)
    for (int x = 0; x < page.width; ++x)
      for (int c = 0; c < 3; ++c)
        page.rgb[(static_cast<size_t>(y) * page.width + x) * 3 + c] =
            pixels[static_cast<size_t>(y) * stride + x * channels + c];
  return page;
}

// The animation's pages in turn, with the delays its iterator gives, until
// it comes back to the first.
std::vector<AdapterPage> PagesOf(GdkPixbufAnimation* animation) {
  std::vector<AdapterPage> pages;
  if (gdk_pixbuf_animation_is_static_image(animation)) {
    pages.push_back(PageOf(gdk_pixbuf_animation_get_static_image(animation), -1));
    return pages;
  }
  GTimeVal time = {1000, 0};
  GdkPixbufAnimationIter* iter = gdk_pixbuf_animation_get_iter(animation, &time);
  GdkPixbuf* first = nullptr;
  for (int i = 0; i < 200; ++i) {
    GdkPixbuf* pixbuf = gdk_pixbuf_animation_iter_get_pixbuf(iter);
    if (pixbuf == first) break;
    if (!first) first = pixbuf;
    const int delay = gdk_pixbuf_animation_iter_get_delay_time(iter);
    pages.push_back(PageOf(pixbuf, delay));
    g_time_val_add(&time, static_cast<glong>(delay) * 1000);
    gdk_pixbuf_animation_iter_advance(iter, &time);
  }
  g_object_unref(iter);
  return pages;
}

std::string Taken(GError** error) {
  std::string message = *error ? (*error)->message : "failed without a reason";
  g_clear_error(error);
  return message;
}

bool SamePages(const std::vector<AdapterPage>& a, const std::vector<AdapterPage>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].rgb != b[i].rgb || a[i].width != b[i].width || a[i].delay_ms != b[i].delay_ms)
      return false;
  return true;
}

struct Result {
  std::string error;
  std::vector<AdapterPage> pages;
  std::string disagreement;  // between the three ways in
};

Result LoadThreeWays(const char* path) {
  Result result;
  GError* error = nullptr;
  GdkPixbufAnimation* animation = gdk_pixbuf_animation_new_from_file(path, &error);
  if (animation) {
    result.pages = PagesOf(animation);
    g_object_unref(animation);
  } else {
    result.error = Taken(&error);
  }

  GdkPixbuf* still = gdk_pixbuf_new_from_file(path, &error);
  if (still) {
    AdapterPage page = PageOf(still, -1);
    g_object_unref(still);
    if (result.pages.empty() || page.rgb != result.pages[0].rgb)
      result.disagreement = "gdk_pixbuf_new_from_file gave another first page";
  } else {
    std::string message = Taken(&error);
    if (!result.pages.empty()) result.disagreement = "gdk_pixbuf_new_from_file failed: " + message;
  }

  std::ifstream file(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  bool written = true;
  for (size_t at = 0; at < bytes.size() && written; at += 65536) {
    const size_t piece = std::min<size_t>(65536, bytes.size() - at);
    written =
        gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(&bytes[at]), piece, &error);
  }
  bool closed = gdk_pixbuf_loader_close(loader, written ? &error : nullptr);
  GdkPixbufAnimation* loaded =
      written && closed ? gdk_pixbuf_loader_get_animation(loader) : nullptr;
  if (loaded) {
    if (!SamePages(PagesOf(loaded), result.pages))
      result.disagreement = "the incremental loader gave other pages";
  } else if (!g_error_matches(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_UNKNOWN_TYPE)) {
    // Unknown type: gdk-pixbuf did not take the bytes alone for MPEG, which
    // a file taken by its name alone is not.
    std::string message = Taken(&error);
    if (!result.pages.empty()) result.disagreement = "the incremental loader failed: " + message;
  }
  g_clear_error(&error);
  g_object_unref(loader);
  return result;
}

int CheckFiles(const std::map<std::string, ReferenceFile>& references, const std::string& dir,
               const std::vector<const char*>& files, int delay_ms) {
  int failures = 0;
  for (const char* path : files) {
    Result result = LoadThreeWays(path);
    // An animation of one page is shown as a still, without a delay.
    if (result.pages.size() == 1 && result.pages[0].delay_ms == -1)
      result.pages[0].delay_ms = delay_ms;
    std::string judgement =
        result.disagreement.empty()
            ? JudgeFile(references, dir, path, result.error, result.pages, true, delay_ms)
            : result.disagreement;
    if (judgement.empty()) {
      if (result.error.empty()) {
        std::printf("ok    %s: %zu pages\n", path, result.pages.size());
      } else {
        std::printf("ok    %s: %s\n", path, result.error.c_str());
      }
    } else {
      std::printf("FAIL  %s: %s\n", path, judgement.c_str());
      ++failures;
    }
  }
  return failures;
}

long ResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

int Repeat(int times, const char* path) {
  long warmed = 0;
  for (int i = 0; i < times; ++i) {
    GError* error = nullptr;
    GdkPixbufAnimation* animation = gdk_pixbuf_animation_new_from_file(path, &error);
    if (!animation) {
      std::printf("FAIL  %s: %s\n", path, Taken(&error).c_str());
      return 1;
    }
    g_object_unref(animation);
    if (i == times / 10) warmed = ResidentKiB();
  }
  const long grown = ResidentKiB() - warmed;
  std::printf("%s  %s opened %d times: resident memory grew by %ld KiB after the first %d\n",
              grown < 4096 ? "ok  " : "FAIL", path, times, grown, times / 10);
  return grown < 4096 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  int delay_ms = -1;
  bool threads = false;
  int i = 1;
  for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; ++i) {
    if (std::strcmp(argv[i], "--delay") == 0 && i + 1 < argc) {
      delay_ms = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--threads") == 0) {
      threads = true;
    } else if (std::strcmp(argv[i], "--repeat") == 0 && i + 2 == argc - 1) {
      return Repeat(std::atoi(argv[i + 1]), argv[i + 2]);
    } else {
      break;
    }
  }
  if (argc - i < 3) {
    std::fprintf(stderr, "usage: %s [--delay MS] [--threads] REF_LOG REF_DIR FILE...\n", argv[0]);
    return 2;
  }
  const auto references = ReadReferenceLog(argv[i]);
  const std::string dir = argv[i + 1];
  std::vector<const char*> files(argv + i + 2, argv + argc);
  if (!threads) return CheckFiles(references, dir, files, delay_ms) == 0 ? 0 : 1;
  // Two threads, each through the whole list from another end, so that
  // different files are loading at once.
  std::vector<const char*> reversed(files.rbegin(), files.rend());
  int failures[2] = {0, 0};
  std::thread other([&] { failures[1] = CheckFiles(references, dir, reversed, delay_ms); });
  failures[0] = CheckFiles(references, dir, files, delay_ms);
  other.join();
  return failures[0] + failures[1] == 0 ? 0 : 1;
}
