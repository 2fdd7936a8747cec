// The desktop plug-ins as their consumers find them in the system's folders,
// with no search path of ours:
//   installed_plugins qt FILE  reads FILE through QImageReader and prints
//                              "FORMAT WIDTHxHEIGHT"
//   installed_plugins kde      prints a line "FILE MIME;MIME;..." for each KIO
//                              thumbnail plug-in, where KIO's previews look
#include <KPluginMetaData>
#include <QCoreApplication>
#include <QImage>
#include <QImageReader>
#include <QStringList>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc == 3 && std::strcmp(argv[1], "qt") == 0) {
    QImageReader reader(QString::fromLocal8Bit(argv[2]));
    const QByteArray format = reader.format();  // before the read moves the device on
    const QImage image = reader.read();
    if (image.isNull()) {
      std::fprintf(stderr, "QImageReader: %s\n", qPrintable(reader.errorString()));
      return 1;
    }
    std::printf("%s %dx%d\n", format.constData(), image.width(), image.height());
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "kde") == 0) {
    for (const KPluginMetaData& plugin :
         KPluginMetaData::findPlugins(QStringLiteral("kf5/thumbcreator")))
      std::printf("%s %s\n", qPrintable(plugin.fileName()),
                  qPrintable(plugin.mimeTypes().join(';')));
    return 0;
  }
  std::fprintf(stderr, "usage: installed_plugins qt FILE | installed_plugins kde\n");
  return 2;
}
