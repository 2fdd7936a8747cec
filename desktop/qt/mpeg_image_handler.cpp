/*
 * Serves an MPEG file to Qt's image readers as a numbered series of pages. The device is read on
 * first need, up to the loader's limit, and the resulting image, or the failure, is kept for all
 * later calls. Reading and jumping share one cursor, the next page to decode, and canRead tells
 * whether it still points at a page.
 */
#include "mpeg_image_handler.h"

#include <QFile>
#include <QImage>
#include <QSize>
#include <QVariant>
#include <algorithm>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

namespace {

// Enough for the third sync byte of 192-byte transport packets.
constexpr int kSignatureBytes = 4 + 2 * 192 + 1;
constexpr qint64 kReadPiece = 0x10000;

void FreePixels(void* pixels) { std::free(pixels); }

}  // namespace

MpegImageHandler::~MpegImageHandler() = default;

bool MpegImageHandler::CanRead(QIODevice* device) {
  if (!device) return false;
  // peek leaves the device's position alone, so a later Opened still reads from the same start.
  const QByteArray head = device->peek(kSignatureBytes);
  return LooksLikeMpegStream(reinterpret_cast<const uint8_t*>(head.constData()),
                             static_cast<size_t>(head.size()));
}

DesktopImage* MpegImageHandler::Opened() const {
  if (opened_) return image_.get();
  // Set before the attempt: the device is used up by reading, so a failed open is not tried again.
  opened_ = true;
  QIODevice* source = device();
  if (!source) return nullptr;
  try {
    std::vector<uint8_t> bytes;
    // A file's rest in one read, past the device's small buffer; a stream's
    // in pieces, as it comes.
    const qint64 piece = source->isSequential() ? kReadPiece : source->bytesAvailable();
    while (bytes.size() < kDesktopReadLimit) {
      const qint64 room = static_cast<qint64>(kDesktopReadLimit - bytes.size());
      // A file with 10 MiB left asks for the 4 MiB of room at once; one that reports 0 available
      // still asks for 64 KiB.
      const qint64 wanted = std::min<qint64>(std::max<qint64>(piece, kReadPiece), room);
      const size_t had = bytes.size();
      bytes.resize(had + static_cast<size_t>(wanted));
      const qint64 got = source->read(reinterpret_cast<char*>(bytes.data() + had), wanted);
      // Cuts off the part not filled. An error (-1) and the end (0) both stop the loop and keep
      // what came before.
      bytes.resize(had + static_cast<size_t>(got > 0 ? got : 0));
      if (got <= 0) break;
    }
    auto* file = qobject_cast<QFile*>(source);
    const std::string name = file ? QFile::encodeName(file->fileName()).toStdString() : "";
    std::string error;
    image_ = DesktopImage::Open(std::move(bytes), name, &error);
  } catch (const std::bad_alloc&) {
    image_.reset();
  }
  return image_.get();
}

bool MpegImageHandler::canRead() const {
  // Once opened, the device has been read past its start, so the answer comes from the pages left.
  if (opened_) return image_ && next_page_ < image_->page_count();
  if (CanRead(device())) {
    setFormat("mpeg");
    return true;
  }
  // A file chosen by its name: the plug-in also takes an MPEG file by its
  // name when a sequence header lies further in, so let it decide.
  if (qobject_cast<QFile*>(device())) return Opened() != nullptr;
  return false;
}

bool MpegImageHandler::read(QImage* image) {
  DesktopImage* opened = Opened();
  if (!opened || next_page_ >= opened->page_count()) return false;
  DesktopPage page;
  std::string error;
  if (!opened->DecodePage(next_page_, &page, &error)) return false;
  QImage decoded(page.rgb, page.width, page.height, static_cast<int>(page.stride),
                 QImage::Format_RGB888, FreePixels, page.rgb);
  if (decoded.isNull()) {
    // A null QImage has not taken the rows over, so they are still ours to free.
    std::free(page.rgb);
    return false;
  }
  *image = decoded;
  last_delay_ms_ = page.delay_ms > 0 ? page.delay_ms : 0;
  // Moved on only after success, so a page that fails stays the next one.
  ++next_page_;
  return true;
}

int MpegImageHandler::imageCount() const {
  DesktopImage* opened = Opened();
  return opened ? opened->page_count() : 0;
}

// The page last read: after page 0 the cursor is 1 and this gives 0, the same as before any read.
int MpegImageHandler::currentImageNumber() const { return next_page_ > 0 ? next_page_ - 1 : 0; }

int MpegImageHandler::nextImageDelay() const { return last_delay_ms_; }

bool MpegImageHandler::jumpToImage(int image_number) {
  DesktopImage* opened = Opened();
  if (!opened || image_number < 0 || image_number >= opened->page_count()) return false;
  // Only moves the cursor; the decoding waits for read().
  next_page_ = image_number;
  return true;
}

bool MpegImageHandler::jumpToNextImage() { return jumpToImage(next_page_ + 1); }

int MpegImageHandler::loopCount() const {
  DesktopImage* opened = Opened();
  return opened && opened->animated() ? -1 : 0;  // -1: for ever
}

bool MpegImageHandler::supportsOption(ImageOption option) const {
  return option == Size || option == Animation;
}

QVariant MpegImageHandler::option(ImageOption option) const {
  DesktopImage* opened = Opened();
  if (!opened) return QVariant();
  if (option == Size) return QSize(opened->width(), opened->height());
  if (option == Animation) return opened->animated();
  return QVariant();
}
