// One MPEG file opened through the plug-in: its loaded bytes, the image handle
// and what the plug-in reports, with failures put as a person wants to read
// them ("not an MPEG video stream", "page 50 out of range (42 pages)").
#pragma once

#include <memory>
#include <string>

#include "loaded_file.h"
#include "page_bitmap.h"
#include "plugin.h"
#include "stream_scan.h"

class OpenedImage {
 public:
  explicit OpenedImage(const Plugin& plugin) : plugin_(plugin) {}
  ~OpenedImage();
  OpenedImage(const OpenedImage&) = delete;
  OpenedImage& operator=(const OpenedImage&) = delete;

  // Loads `path` and opens it, again when it is open already; a file the
  // plug-in refuses as a whole from its first sequence header on. False
  // with the reason in `error`.
  bool Open(const std::string& path, std::string* error);
  // The same over the start of a long file alone (LoadedFile::OpenHead).
  bool OpenHead(const std::string& path, std::string* error);
  // Opens the window of `path` that starts at the first sequence header at
  // or after byte `from` (LoadedFile::OpenWindow).
  bool OpenWindow(const std::string& path, uint64_t from, StreamKind kind, size_t length,
                  std::string* error);

  const ImageInfo& info() const { return info_; }
  int page_count() const { return info_.page_count; }
  bool animated() const { return info_.image_flags == kAnimationFlags; }
  const LoadedFile& file() const { return file_; }

  // What the plug-in does not say about the stream; scanned on first use.
  const StreamFacts& facts();

  // The page's delay in milliseconds, or -1 outside animation mode.
  bool PageDelay(int page, int* delay_ms, std::string* error);

  bool Decode(int page, PageBitmap* bitmap, std::string* error);

  // image_flags in animation mode.
  static constexpr uint32_t kAnimationFlags = 3;

 private:
  std::string PageFailure(int page, int32_t status);
  // facts() without the duration, which may read the file's end.
  const StreamFacts& scanned();
  bool OpenLoaded(std::string* error);
  bool OpenCutFile(const std::string& path);
  void Close();

  const Plugin& plugin_;
  LoadedFile file_;
  ImageHandle image_ = nullptr;
  ImageInfo info_ = {};
  std::unique_ptr<StreamFacts> facts_;
  bool duration_measured_ = false;
  StreamKind file_kind_ = StreamKind::kUnknown;  // of a cut file opened from its sequence header
};
