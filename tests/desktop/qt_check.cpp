// Reads MPEG files through Qt's image plug-ins, as Qt programs do, and judges
// every page against what the plug-in alone made of the file
// (tovrik_dump_pages): QImageReader page by page, and QMovie stepping through
// an animation, which must give the same pages with the same delays.
//
//   tovrik_qt_check [--delay MS] [--threads] REF_LOG REF_DIR FILE...
//   tovrik_qt_check --repeat N FILE
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QMovie>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "reference_pages.h"

namespace {

AdapterPage PageOf(const QImage& image, int delay_ms) {
  const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
  AdapterPage page;
  page.width = rgb.width();
  page.height = rgb.height();
  page.delay_ms = delay_ms;
  const size_t row = static_cast<size_t>(page.width) * 3;
  page.rgb.resize(row * page.height);
  for (int y = 0; y < page.height; ++y)
    std::memcpy(page.rgb.data() + row * y, rgb.constScanLine(y), row);
  return page;
}

struct Result {
  std::string error;
  std::vector<AdapterPage> pages;
  std::string disagreement;
};

Result Read(const char* path, bool with_movie) {
  Result result;
  QImageReader reader(QString::fromLocal8Bit(path));
  const bool animated = reader.supportsAnimation();
  const QSize size = reader.size();
  while (reader.canRead()) {
    QImage image = reader.read();
    if (image.isNull()) break;
    result.pages.push_back(PageOf(image, animated ? reader.nextImageDelay() : -1));
  }
  if (result.pages.empty()) {
    result.error = reader.errorString().toStdString();
    return result;
  }
  if (size != QSize(result.pages[0].width, result.pages[0].height))
    result.disagreement = "the Size option is not the page's size";
  if (animated && reader.imageCount() != static_cast<int>(result.pages.size()) &&
      result.disagreement.empty())
    result.disagreement = "imageCount is not the number of pages read";
  if (!with_movie || !animated || !result.disagreement.empty()) return result;

  QMovie movie(QString::fromLocal8Bit(path));
  if (movie.frameCount() != static_cast<int>(result.pages.size())) {
    result.disagreement = "QMovie has " + std::to_string(movie.frameCount()) + " frames";
    return result;
  }
  // Twice round, to see it loop.
  for (size_t i = 0; i < 2 * result.pages.size(); ++i) {
    const AdapterPage& expected = result.pages[i % result.pages.size()];
    if (!movie.jumpToNextFrame()) {
      result.disagreement = "QMovie stopped at frame " + std::to_string(i);
      break;
    }
    AdapterPage shown = PageOf(movie.currentImage(), movie.nextFrameDelay());
    // QMovie's delay is what its timer has left of the page's delay.
    const bool delay_right =
        shown.delay_ms <= expected.delay_ms && shown.delay_ms > expected.delay_ms - 100;
    if (shown.rgb != expected.rgb || !delay_right) {
      result.disagreement = "QMovie's frame " + std::to_string(i) + " (delay " +
                            std::to_string(shown.delay_ms) + " ms) is not page " +
                            std::to_string(i % result.pages.size());
      break;
    }
  }
  return result;
}

int CheckFiles(const std::map<std::string, ReferenceFile>& references, const std::string& dir,
               const std::vector<const char*>& files, int delay_ms, bool with_movie) {
  int failures = 0;
  for (const char* path : files) {
    Result result = Read(path, with_movie);
    std::string judgement =
        result.disagreement.empty()
            ? JudgeFile(references, dir, path, result.error, result.pages, false, delay_ms)
            : result.disagreement;
    if (judgement.empty()) {
      std::printf("ok    %s: %zu pages%s\n", path, result.pages.size(),
                  result.error.empty() ? "" : (" (" + result.error + ")").c_str());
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
    QImageReader reader(QString::fromLocal8Bit(path));
    if (reader.read().isNull()) {
      std::printf("FAIL  %s: %s\n", path, reader.errorString().toLocal8Bit().constData());
      return 1;
    }
    if (i == times / 10) warmed = ResidentKiB();
  }
  const long grown = ResidentKiB() - warmed;
  std::printf("%s  %s opened %d times: resident memory grew by %ld KiB after the first %d\n",
              grown < 4096 ? "ok  " : "FAIL", path, times, grown, times / 10);
  return grown < 4096 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication application(argc, argv);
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
  if (!threads) return CheckFiles(references, dir, files, delay_ms, true) == 0 ? 0 : 1;
  // QMovie makes pixmaps, which only the main thread may; both threads read
  // through QImageReader, each through the list from another end.
  std::vector<const char*> reversed(files.rbegin(), files.rend());
  int failures[2] = {0, 0};
  std::thread other([&] { failures[1] = CheckFiles(references, dir, reversed, delay_ms, false); });
  failures[0] = CheckFiles(references, dir, files, delay_ms, false);
  other.join();
  return failures[0] + failures[1] == 0 ? 0 : 1;
}
