// Positions across the whole of a long file. The plug-in only reads 4 MiB,
// so for a frame further in, the host hands it a window of the file that
// starts there (LoadedFile::OpenWindow) and asks for the window's first
// frame: one window a frame. A file the plug-in reads whole, and a run with
// --as-viewer, keep the plug-in's own pages.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "loaded_file.h"
#include "page_bitmap.h"
#include "plugin.h"
#include "stream_scan.h"

// Where --at takes a frame: a share of the file, or a time in it.
struct FilePosition {
  int percent = 0;      // 1 to 99; 0 when unset or given as a time
  double seconds = -1;  // from the start of the file; negative unless given as a time

  bool given() const { return percent > 0 || seconds >= 0; }
};

// "PERCENT" (1 to 99) or a time "hh:mm:ss[.ff]" or "mm:ss[.ff]". False with a reason.
bool ParsePosition(const std::string& text, FilePosition* position, std::string* error);

// Adds --at to `command`, a FilePosition checked as it is parsed.
void AddPositionOption(CLI::App* command, FilePosition* position, const std::string& what);

// True when one of `files` is longer than the plug-in reads, so that a run
// needs the saved positions to place its windows.
bool AnyLongFile(const std::vector<std::string>& files);

// Where page `page` of `count` spread over a file lies, as a share of it:
// the middle of the page's stretch, as the plug-in spaces its pages.
double SpreadShare(int page, int count);

// Starts the plug-in again in still-frame mode at its first frame, as the
// windows want it. Only in a worker, whose plug-in serves one input.
bool StartWindowedDecoding(const Plugin& plugin, std::string* error);

// One frame taken from a window.
struct WindowFrame {
  PageBitmap bitmap;    // empty when `repeats`
  uint64_t offset = 0;  // where the window starts in the file
  size_t length = 0;    // the bytes the window holds
  double seconds = -1;  // the time of the picture shown in the file; negative when unknown
  // The window is the one before's, byte for byte, so its picture is the
  // one before's too, and is not decoded again.
  bool repeats = false;
};

class FileWindows {
 public:
  // Finds out whether windows serve the file that `head` holds the start
  // of (as it was opened for the plug-in): one longer than the plug-in
  // reads, with a sequence header in its first MiB.
  bool Open(const LoadedFile& head);
  uint64_t size() const { return size_; }

  // Where the file's pictures end: the file's size, or, when its end holds
  // no sequence header (zeros, noise, packs of no video after a stream),
  // the end of the last stretch that does, found by halving. Positions lie
  // within it.
  uint64_t VideoEnd();

  // The byte where a share of the file's pictures (0 to 1) lies.
  uint64_t OffsetOfShare(double share);
  // The byte where the time `seconds` lies, by the time stamps near it, or
  // by the duration; false with a reason when it is past the end.
  bool OffsetOfTime(double seconds, uint64_t* offset, std::string* error);
  // The whole file's duration in seconds, 0 when unknown.
  double Duration();
  // Where page `page` of `count` spread over the file lies: at its time
  // (SpreadShare of the duration) when the file has a duration, else at
  // that share of its bytes.
  uint64_t OffsetOfPage(int page, int count);

  // The first frame of the window at or after `offset`, once the plug-in is
  // in the mode StartWindowedDecoding sets; with `timed`, its time too.
  // Past the last sequence header it steps back, but never further than a
  // real stream holds one; false with a reason when no picture is near.
  // When the window is `before`'s, the frame only `repeats` it.
  bool Decode(const Plugin& plugin, uint64_t offset, bool timed, WindowFrame* frame,
              std::string* error, const WindowFrame* before = nullptr);

  // Decodes the frames of `count` pages spread over the file in turn and
  // hands each to `take` with its page. A page whose window yields no
  // picture is left out and counted in `left_out`. With `distinct`, so is
  // one whose window starts no later than the page before's, which would
  // show a frame again, silently; without, a page whose window is the page
  // before's comes as a frame that `repeats`. False when `take` is.
  using TakeFrame = std::function<bool(int page, WindowFrame* frame)>;
  bool DecodeSpread(const Plugin& plugin, int count, bool timed, bool distinct,
                    const TakeFrame& take, int* left_out);

 private:
  // Seconds from the file's start of the first time stamp at or after
  // `offset`; negative when there is none near.
  double TimeAt(uint64_t offset);
  bool ReadAt(uint64_t offset, size_t length, std::vector<uint8_t>* bytes);
  // True when the `length` bytes from `offset` hold a sequence header.
  bool HoldsSequenceHeader(uint64_t offset, size_t length);
  // How much of the file a window serves.
  size_t WindowLength() const;
  // How far from a position a real stream's sequence header lies at most.
  uint64_t Reach() const { return 2 * uint64_t{WindowLength()}; }

  std::string path_;
  // The file's first kHeadBytes: the loaded file's own, not copied, or read
  // for a file whose loaded bytes are a window.
  const uint8_t* head_data() const { return head_bytes_ ? head_bytes_->data() : own_head_.data(); }
  size_t head_size() const;
  std::shared_ptr<const FileBytes> head_bytes_;
  std::vector<uint8_t> own_head_;
  std::vector<uint8_t> stamp_bytes_;  // read again and again, so kept
  uint64_t size_ = 0;
  uint64_t video_end_ = 0;  // 0 until found
  StreamFacts facts_;
  double start_seconds_ = -1;  // the file's first time stamp
  double duration_ = -1;       // -1 until measured
};
