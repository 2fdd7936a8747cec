// Asks for a preview as Dolphin does: a KIO::PreviewJob, run through
// kio-extras' thumbnail worker, with only the named plug-in enabled.
//   kde_preview_job PLUGIN SIZE FILE OUT.png [WANTED.png]
// Writes the preview as PNG and exits 0; exits 1 when the job gives none, and
// 3 when WANTED is given and the preview's pixels are not its pixels. Prints
// the job's time on stderr.
#include <KFileItem>
#include <KIO/PreviewJob>
#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <QUrl>
#include <cstdio>

#include "same_picture.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc != 5 && argc != 6) {
    std::fprintf(stderr, "usage: kde_preview_job PLUGIN SIZE FILE OUT.png [WANTED.png]\n");
    return 2;
  }
  const QStringList plugins{QString::fromLocal8Bit(argv[1])};
  const int size = QString::fromLocal8Bit(argv[2]).toInt();
  const QUrl file = QUrl::fromLocalFile(QString::fromLocal8Bit(argv[3]));
  const QString output = QString::fromLocal8Bit(argv[4]);
  const QString wanted = argc == 6 ? QString::fromLocal8Bit(argv[5]) : QString();

  int status = 1;
  QElapsedTimer timer;
  timer.start();
  auto* job = new KIO::PreviewJob(KFileItemList{KFileItem(file)}, QSize(size, size), &plugins);
  QObject::connect(job, &KIO::PreviewJob::gotPreview,
                   [&](const KFileItem&, const QPixmap& preview) {
                     const QImage image = preview.toImage();
                     status = image.save(output, "PNG") ? 0 : 2;
                     if (status != 0 || wanted.isEmpty()) return;
                     const QString difference = PictureDifference(image, QImage(wanted, "PNG"));
                     if (difference.isEmpty()) return;
                     std::fprintf(stderr, "preview of %s: %s\n", argv[3], qPrintable(difference));
                     status = 3;
                   });
  QObject::connect(job, &KIO::PreviewJob::failed, [&](const KFileItem& item) {
    std::fprintf(stderr, "no preview of %s (%s)\n", qPrintable(item.localPath()),
                 qPrintable(item.mimetype()));
  });
  QObject::connect(job, &KJob::result, [&](KJob*) { app.quit(); });
  app.exec();
  std::fprintf(stderr, "preview job: %lld ms\n", static_cast<long long>(timer.elapsed()));
  return status;
}
