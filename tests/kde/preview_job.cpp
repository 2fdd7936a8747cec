// Asks for a preview as Dolphin does: a KIO::PreviewJob, run through
// kio-extras' thumbnail worker, with only the named plug-in enabled.
//   kde_preview_job PLUGIN SIZE FILE OUT.png [WANTED.png]
// Writes the preview as PNG and exits 0; exits 1 when the job gives none, and
// 3 when WANTED is given and the preview's pixels are not its pixels. Prints
// the job's time and the thumbnail worker's peak memory on stderr.
#include <KFileItem>
#include <KIO/PreviewJob>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPixmap>
#include <QStandardPaths>
#include <QUrl>
#include <cstdio>

#include "same_picture.h"

namespace {

// The peak resident memory of the thumbnail worker this process started (the
// scheduler keeps it idle a while after the job), or 0. Workers are detached:
// this process's one is told by its socket, in this process's runtime folder.
long long ThumbnailWorkerPeakKb() {
  const QByteArray socket_folder =
      QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation).toLocal8Bit() + '/' +
      QCoreApplication::applicationName().toLocal8Bit();
  for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
    QFile command(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!command.open(QIODevice::ReadOnly)) continue;
    const QByteArray line = command.readAll();
    if (!line.contains("/thumbnail.so") || !line.contains(socket_folder)) continue;
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) continue;
    for (const QByteArray& field : status.readAll().split('\n')) {
      if (field.startsWith("VmHWM:")) return field.mid(6).trimmed().split(' ').first().toLongLong();
    }
  }
  return 0;
}

}  // namespace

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
  long long elapsed_ms = 0, worker_kb = 0;
  QObject::connect(job, &KJob::result, [&](KJob*) {
    elapsed_ms = timer.elapsed();
    worker_kb = ThumbnailWorkerPeakKb();
    QApplication::quit();
  });
  QApplication::exec();
  std::fprintf(stderr, "preview job: %lld ms, thumbnail worker's peak: %lld kB\n", elapsed_ms,
               worker_kb);
  return status;
}
