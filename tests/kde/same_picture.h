// Pixel-exact comparison of two pictures, whatever formats Qt holds them in.
#pragma once

#include <QImage>
#include <QString>

// Empty when the pictures are the same; otherwise what differs.
inline QString PictureDifference(const QImage& got, const QImage& wanted) {
  if (got.size() != wanted.size()) {
    return QStringLiteral("size %1x%2, wanted %3x%4")
        .arg(got.width())
        .arg(got.height())
        .arg(wanted.width())
        .arg(wanted.height());
  }
  const QImage a = got.convertToFormat(QImage::Format_RGB888);
  const QImage b = wanted.convertToFormat(QImage::Format_RGB888);
  for (int y = 0; y < a.height(); ++y) {
    const uchar* row_a = a.constScanLine(y);
    const uchar* row_b = b.constScanLine(y);
    for (int x = 0; x < a.width() * 3; ++x) {
      if (row_a[x] != row_b[x]) {
        return QStringLiteral("pixel (%1, %2) differs").arg(x / 3).arg(y);
      }
    }
  }
  return {};
}
