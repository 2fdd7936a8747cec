// MPEG files through Qt's image plug-ins, as Qt programs read them, as pages
// to judge.
#pragma once

#include <QImage>
#include <QImageReader>
#include <QMovie>
#include <cstring>
#include <string>
#include <vector>

#include "reference_pages.h"

inline AdapterPage PageOf(const QImage& image, int delay_ms) {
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

// Page by page through QImageReader; then, for an animation and `with_movie`,
// QMovie must step through the same pages with the same delays, twice round.
inline AdapterResult ReadThroughQt(const char* path, bool with_movie) {
  AdapterResult result;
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
