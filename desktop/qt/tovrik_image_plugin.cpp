/*
 * Answers Qt whether a format name or a device's bytes are MPEG, and makes the handler that reads
 * them.
 */
#include "tovrik_image_plugin.h"

#include <new>

#include "mpeg_image_handler.h"

namespace {

// The names in tovrik.json's "Keys".
bool IsOurFormat(const QByteArray& format) {
  static const char* const kFormats[] = {"mpeg", "mpg", "mpe",  "m1v", "m2v", "mpv",
                                         "vob",  "ts",  "m2ts", "mts", "m2t"};
  // The list is in lower case, so "MPG" is matched as "mpg".
  const QByteArray lower = format.toLower();
  for (const char* name : kFormats)
    if (lower == name) return true;
  return false;
}

}  // namespace

QImageIOPlugin::Capabilities TovrikImagePlugin::capabilities(QIODevice* device,
                                                             const QByteArray& format) const {
  // A listed name decides alone: the device may be null and its bytes go unread.
  if (IsOurFormat(format)) return CanRead;
  // Another format's name is refused outright; only a missing name leads to probing the bytes.
  if (!format.isEmpty() || !device || !device->isOpen()) return {};
  return device->isReadable() && MpegImageHandler::CanRead(device) ? CanRead : Capabilities();
}

QImageIOHandler* TovrikImagePlugin::create(QIODevice* device, const QByteArray& format) const {
  auto* handler = new (std::nothrow) MpegImageHandler;
  // With nothrow, failed allocation gives null here instead of an exception passing through Qt.
  if (!handler) return nullptr;
  handler->setDevice(device);
  handler->setFormat(format.isEmpty() ? QByteArray("mpeg") : format);
  return handler;
}
