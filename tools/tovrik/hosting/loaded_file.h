// The part of a file that the plug-in can read, copied into memory and
// served to it as the host's data. Only a copy is safe: a mapping of a file
// that shrinks while it is open faults on the pages that are gone, and a
// mapping of a whole large file may not fit the address space at all.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "file_bytes.h"
#include "format/mpeg_constants.h"
#include "host/host_records.h"
#include "stream_scan.h"

constexpr size_t kTailBytes = 0x100000;
// The start of a long file, for its kind, rate and time stamps.
constexpr size_t kHeadBytes = 0x100000;

class LoadedFile {
 public:
  // False with a reason such as "cannot open: Permission denied", or
  // "cannot read: ..." when the file ends before its size said it would.
  bool Open(const std::string& path, std::string* error);

  // Like Open, but of a file longer than the plug-in reads whose first
  // kHeadBytes hold a sequence header, only those, served as a stream of
  // their own: enough to open a file whose frames all come from windows.
  bool OpenHead(const std::string& path, std::string* error);
  // True when OpenHead loaded less than the plug-in reads of the file.
  bool head_only() const { return head_only_; }

  // Like Open, but for a file longer than the plug-in reads and `from`
  // above 0, the data served starts at the first sequence header at or after
  // byte `from`, so the plug-in sees a stream of its own there. Of a system
  // or transport stream (`kind`), that is the video of its packets from the
  // pack or packet before the header on, joined. At most `length` bytes of
  // it (no more than the plug-in reads) are served.
  bool OpenWindow(const std::string& path, uint64_t from, StreamKind kind, size_t length,
                  std::string* error);
  // The same window from the file's first sequence header, whatever its
  // size: for a file cut in front of its first one, which the plug-in's
  // probe may not find.
  bool OpenFromSequenceHeader(const std::string& path, StreamKind kind, std::string* error);
  // True when the data served is a window, not the file's own start.
  bool window() const { return window_; }

  const std::string& path() const { return path_; }
  // Where in the file the served data starts.
  uint64_t window_offset() const { return window_offset_; }

  // The record for VSK_OpenImage; this object must outlive the image.
  ImageSource Source() const;

  // The first min(size(), kMaxStreamBytes) bytes of the file.
  const uint8_t* data() const { return bytes_->data(); }
  size_t loaded() const { return bytes_->size(); }
  // The same bytes, which a holder keeps after the file is loaded anew.
  std::shared_ptr<const FileBytes> bytes() const { return bytes_; }
  // ScanStream of those bytes, made on first use and kept until the file is
  // loaded anew: a program stream's video is joined for it, a copy of a
  // megabyte or more that the probe, the windows and the display shape
  // would each make again.
  const StreamFacts& facts() const;
  // Up to the last `length` bytes of the file beyond the loaded part, for
  // the time stamps at the end of a long stream; empty when all is loaded,
  // or when the file cannot be read again. Read on first use of a length.
  const std::vector<uint8_t>& tail(size_t length = kTailBytes);
  // The file's own size and time of change, as it was opened.
  uint64_t size() const { return size_; }
  time_t modified() const { return modified_; }

 private:
  std::string path_;
  std::shared_ptr<FileBytes> bytes_ = std::make_shared<FileBytes>();
  mutable std::shared_ptr<const StreamFacts> facts_;  // of bytes_
  std::vector<uint8_t> tail_;
  size_t tail_read_ = 0;  // the length asked for when `tail_` was read
  uint64_t size_ = 0;
  uint64_t window_offset_ = 0;
  bool head_only_ = false;
  bool window_ = false;
  time_t modified_ = 0;
  bool Load(const std::string& path, size_t limit, std::string* error);
  bool LoadWindow(const std::string& path, uint64_t from, StreamKind kind, size_t length,
                  std::string* error);
  // Drops what an earlier open loaded, before `path` is opened.
  void Forget(const std::string& path);
};
