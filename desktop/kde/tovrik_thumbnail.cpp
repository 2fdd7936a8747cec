// The KDE thumbnailer: kio-extras' thumbnail worker loads it for MPEG files,
// and it runs the installed `tovrik thumbnail`. The picture is then the one
// every other desktop gets, and a crash or hang of the decoder ends in that
// child, not in the file manager's worker.
#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <KIO/ThumbnailCreator>
#include <KPluginFactory>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QLoggingCategory>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>

// Silent unless asked for (QT_LOGGING_RULES="tovrik.thumbnail.info=true"):
// the worker's output is the file manager's.
Q_LOGGING_CATEGORY(ThumbnailLog, "tovrik.thumbnail", QtWarningMsg)

namespace {

// Longer than any whole-file still takes, short enough that a stuck decoder
// does not hold the file manager's thumbnails for long.
constexpr int kRunTimeoutMs = 15000;
// tovrik thumbnail's own range for -s.
constexpr int kLargestSize = 16384;

// The binary of the same installation, found from where this plug-in was
// loaded from, never through PATH.
QString InstalledTovrik() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&InstalledTovrik), &info) == 0 || info.dli_fname == nullptr) {
    return {};
  }
  // The real file: a plug-in linked into a search folder still finds its own prefix.
  const QString plugin = QFileInfo(QString::fromLocal8Bit(info.dli_fname)).canonicalFilePath();
  if (plugin.isEmpty()) return {};
  const QFileInfo binary(QDir::cleanPath(QFileInfo(plugin).absolutePath() +
                                         QStringLiteral("/" TOVRIK_BINARY_FROM_PLUGIN)));
  if (!binary.isFile() || !binary.isExecutable()) return {};
  return binary.absoluteFilePath();
}

// tovrik decodes in a child of its own: in a process group of their own, a
// timeout ends both, and a stuck decoder does not outlive the thumbnail.
class GroupedProcess : public QProcess {
 protected:
  void setupChildProcess() override { setpgid(0, 0); }
};

KIO::ThumbnailResult Refuse(const QString& file, const QString& why) {
  qCInfo(ThumbnailLog) << "no thumbnail of" << file << ":" << why;
  return KIO::ThumbnailResult::fail();
}

class TovrikThumbnailCreator : public KIO::ThumbnailCreator {
 public:
  TovrikThumbnailCreator(QObject* parent, const QVariantList& args)
      : KIO::ThumbnailCreator(parent, args) {}

  KIO::ThumbnailResult create(const KIO::ThumbnailRequest& request) override {
    // KIO copies a remote file to a local one before asking; anything else is not ours.
    if (!request.url().isLocalFile()) return Refuse(request.url().toString(), "not a local file");
    const QString input = request.url().toLocalFile();
    // The size already counts the device pixel ratio.
    const int size = std::max(request.targetSize().width(), request.targetSize().height());
    if (size < 1 || size > kLargestSize) return Refuse(input, "size out of range");
    const QString tovrik = InstalledTovrik();
    if (tovrik.isEmpty()) return Refuse(input, "tovrik is not installed beside the plug-in");

    // A folder only this user can enter, so no one else can swap the picture read back.
    QTemporaryDir scratch;
    if (!scratch.isValid()) return Refuse(input, "no temporary folder: " + scratch.errorString());
    const QString output = scratch.filePath(QStringLiteral("thumbnail.png"));
    const QString errors = scratch.filePath(QStringLiteral("errors.txt"));

    GroupedProcess run;
    run.setProgram(tovrik);
    // "--": a file whose name begins with '-' is a file, not an option.
    run.setArguments({QStringLiteral("thumbnail"), QStringLiteral("-s"), QString::number(size),
                      QStringLiteral("--"), input, output});
    run.setStandardInputFile(QProcess::nullDevice());
    run.setStandardOutputFile(QProcess::nullDevice());
    run.setStandardErrorFile(errors);
    run.start();
    if (!run.waitForStarted(kRunTimeoutMs)) return Refuse(input, run.errorString());
    if (!run.waitForFinished(kRunTimeoutMs)) {
      // Not yet reaped, so the group is still this run's.
      kill(-static_cast<pid_t>(run.processId()), SIGKILL);
      run.waitForFinished(-1);
      return Refuse(input, "tovrik took too long");
    }
    if (run.exitStatus() != QProcess::NormalExit || run.exitCode() != 0) {
      QFile message(errors);
      message.open(QIODevice::ReadOnly);
      return Refuse(input, QString::fromLocal8Bit(message.read(4096)).trimmed());
    }
    QImageReader reader(output, "png");
    reader.setDecideFormatFromContent(false);
    QImage image = reader.read();
    if (image.isNull()) return Refuse(input, reader.errorString());
    return KIO::ThumbnailResult::pass(image);
  }
};

}  // namespace

K_PLUGIN_CLASS_WITH_JSON(TovrikThumbnailCreator, "tovrikthumbnail.json")

#include "tovrik_thumbnail.moc"
