// Loads the thumbnail plug-in as kio-extras' worker does and runs it on each
// case, in this process (so that a sanitizer sees the plug-in's own code):
//   kde_thumbnail_plugin PLUGIN.so SIZE INPUT WANTED [INPUT WANTED]...
// INPUT is a path or, with a scheme, a URL; WANTED is the PNG the thumbnail
// must equal, or "-" where it must be refused. Exits 1 when any case fails.
#include <KIO/ThumbnailCreator>
#include <KPluginFactory>
#include <KPluginMetaData>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QUrl>
#include <cstdio>
#include <memory>

#include "same_picture.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc < 5 || (argc - 3) % 2 != 0) {
    std::fprintf(stderr, "usage: kde_thumbnail_plugin PLUGIN.so SIZE INPUT WANTED...\n");
    return 2;
  }
  const KPluginMetaData metadata(QString::fromLocal8Bit(argv[1]));
  auto loaded = KPluginFactory::instantiatePlugin<KIO::ThumbnailCreator>(metadata);
  if (!loaded) {
    std::fprintf(stderr, "cannot load %s: %s\n", argv[1], qPrintable(loaded.errorText));
    return 2;
  }
  std::unique_ptr<KIO::ThumbnailCreator> creator(loaded.plugin);
  const int size = QString::fromLocal8Bit(argv[2]).toInt();

  int failures = 0;
  for (int i = 3; i < argc; i += 2) {
    const QString input = QString::fromLocal8Bit(argv[i]);
    const QString wanted = QString::fromLocal8Bit(argv[i + 1]);
    const QUrl url =
        input.contains(QStringLiteral("://")) ? QUrl(input) : QUrl::fromLocalFile(input);
    QElapsedTimer timer;
    timer.start();
    const KIO::ThumbnailResult result =
        creator->create(KIO::ThumbnailRequest(url, QSize(size, size), QString(), 1, 0));
    QString problem;
    if (wanted == QStringLiteral("-")) {
      if (result.isValid()) problem = QStringLiteral("a thumbnail where none was wanted");
    } else if (!result.isValid()) {
      problem = QStringLiteral("refused");
    } else {
      problem = PictureDifference(result.image(), QImage(wanted, "PNG"));
    }
    std::fprintf(stderr, "%s %s (%lld ms)%s%s\n", problem.isEmpty() ? "ok  " : "FAIL", argv[i],
                 static_cast<long long>(timer.elapsed()), problem.isEmpty() ? "" : ": ",
                 qPrintable(problem));
    if (!problem.isEmpty()) ++failures;
  }
  return failures == 0 ? 0 : 1;
}
