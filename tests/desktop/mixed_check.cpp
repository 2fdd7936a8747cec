// Both adapters in one process, as in a Qt program whose file dialog loads
// pictures through gdk-pixbuf: one thread reads the files through Qt while
// another loads them through gdk-pixbuf, each judged against the plug-in's
// own pages. Both reach the one plug-in, so they must share one lock.
//
//   tovrik_mixed_check [--delay MS] REF_LOG REF_DIR FILE...
#include <QGuiApplication>
#include <cstdio>
#include <thread>

#include "pixbuf_pages.h"
#include "qt_pages.h"

int main(int argc, char** argv) {
  QGuiApplication application(argc, argv);
  CheckerOptions options;
  if (!ParseCheckerOptions(argc, argv, &options) || options.repeat > 0) {
    std::fprintf(stderr, "usage: %s [--delay MS] REF_LOG REF_DIR FILE...\n", argv[0]);
    return 2;
  }
  const auto references = ReadReferenceLog(options.log);
  int gdk_failures = 0;
  std::thread gdk([&] {
    for (int round = 0; round < 3; ++round)
      gdk_failures += CheckFiles(references, options.dir, options.files, options.delay_ms, true,
                                 LoadThroughGdkPixbuf);
  });
  int qt_failures = 0;
  for (int round = 0; round < 3; ++round)
    qt_failures += CheckFiles(references, options.dir, options.files, options.delay_ms, false,
                              [](const char* path) { return ReadThroughQt(path, false); });
  gdk.join();
  return gdk_failures + qt_failures == 0 ? 0 : 1;
}
