// Loads MPEG files through gdk-pixbuf, as GTK programs do, and judges every
// page against what the plug-in alone made of the file (tovrik_dump_pages).
// Each file goes three ways: gdk_pixbuf_animation_new_from_file (the pages
// and their delays), gdk_pixbuf_new_from_file (the first page) and a
// GdkPixbufLoader fed in pieces (as eog reads); all three must agree, and
// any failing page must fail the file.
//
//   tovrik_pixbuf_check [--delay MS] [--threads] REF_LOG REF_DIR FILE...
//   tovrik_pixbuf_check --repeat N FILE
//
// --threads loads the files on two threads at once, each through the list
// from another end. --repeat opens one file N times and fails when the
// process keeps growing.
#include <cstdio>
#include <thread>

#include "pixbuf_pages.h"

int main(int argc, char** argv) {
  CheckerOptions options;
  if (!ParseCheckerOptions(argc, argv, &options)) {
    std::fprintf(stderr, "usage: %s [--delay MS] [--threads] REF_LOG REF_DIR FILE...\n", argv[0]);
    return 2;
  }
  if (options.repeat > 0) {
    const char* path = options.files[0];
    return CheckNoGrowth(options.repeat, path, [path] {
      GdkPixbufAnimation* animation = gdk_pixbuf_animation_new_from_file(path, nullptr);
      if (animation) g_object_unref(animation);
      return animation != nullptr;
    });
  }
  const auto references = ReadReferenceLog(options.log);
  auto check = [&](const std::vector<const char*>& files) {
    return CheckFiles(references, options.dir, files, options.delay_ms, true, LoadThroughGdkPixbuf);
  };
  if (!options.threads) return check(options.files) == 0 ? 0 : 1;
  std::vector<const char*> reversed(options.files.rbegin(), options.files.rend());
  int other_failures = 0;
  std::thread other([&] { other_failures = check(reversed); });
  const int failures = check(options.files);
  other.join();
  return failures + other_failures == 0 ? 0 : 1;
}
