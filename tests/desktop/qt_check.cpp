// Reads MPEG files through Qt's image plug-ins, as Qt programs do, and judges
// every page against what the plug-in alone made of the file
// (tovrik_dump_pages): QImageReader page by page, up to the first page that
// fails, and QMovie stepping through an animation, which must give the same
// pages with the same delays.
//
//   tovrik_qt_check [--delay MS] [--threads] REF_LOG REF_DIR FILE...
//   tovrik_qt_check --repeat N FILE
#include <QGuiApplication>
#include <cstdio>
#include <thread>

#include "qt_pages.h"

int main(int argc, char** argv) {
  QGuiApplication application(argc, argv);
  CheckerOptions options;
  if (!ParseCheckerOptions(argc, argv, &options)) {
    std::fprintf(stderr, "usage: %s [--delay MS] [--threads] REF_LOG REF_DIR FILE...\n", argv[0]);
    return 2;
  }
  if (options.repeat > 0) {
    const QString path = QString::fromLocal8Bit(options.files[0]);
    return CheckNoGrowth(options.repeat, options.files[0],
                         [&path] { return !QImageReader(path).read().isNull(); });
  }
  const auto references = ReadReferenceLog(options.log);
  auto check = [&](const std::vector<const char*>& files, bool with_movie) {
    return CheckFiles(references, options.dir, files, options.delay_ms, false,
                      [with_movie](const char* path) { return ReadThroughQt(path, with_movie); });
  };
  if (!options.threads) return check(options.files, true) == 0 ? 0 : 1;
  // QMovie makes pixmaps, which only the main thread may: on two threads
  // both read through QImageReader, each through the list from another end.
  std::vector<const char*> reversed(options.files.rbegin(), options.files.rend());
  int other_failures = 0;
  std::thread other([&] { other_failures = check(reversed, false); });
  const int failures = check(options.files, false);
  other.join();
  return failures + other_failures == 0 ? 0 : 1;
}
