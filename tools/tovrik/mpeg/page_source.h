// Where anim and sheet take their frames from: a frame from each of the
// windows spread over a file longer than the plug-in reads, or the
// plug-in's own pages, which also stand in when no window yields a picture.
#pragma once

#include <functional>
#include <string>

#include "file_window.h"
#include "opened_image.h"
#include "page_bitmap.h"
#include "plugin.h"
#include "run_settings.h"

struct SourcedFrame {
  int page = 0;         // of the frames asked for, or the plug-in's page
  int delay_ms = 0;     // the plug-in's delay of the page (of its first, for a window's frame)
  double seconds = -1;  // a window's frame's time in the file when asked for; negative when unknown
  PageBitmap bitmap;    // empty when `repeats`
  bool repeats = false;  // the frame before's picture again (a window's, not decoded again)
};

// What a command asks of the frames of a long file.
struct FrameRequest {
  int frames = 0;          // frames spread over a long file; 0 keeps to the plug-in's own pages
  bool as_viewer = false;  // the plug-in's own pages whatever the file
  bool delays = false;     // each frame with the plug-in's delay of its page
  bool timed = false;      // each window's frame with its time in the file
  bool distinct = false;   // leaves out a window that would show the frame before it again
};

class PageSource {
 public:
  using TakeFrame = std::function<bool(SourcedFrame* frame)>;

  // `image` is open in the run's mode and outlives the source.
  PageSource(const Plugin& plugin, OpenedImage* image) : plugin_(plugin), image_(*image) {}

  // Finds out whether windows serve the file (one longer than the plug-in
  // reads, unless the request keeps to the plug-in's own pages) and readies
  // the plug-in for them. False with a reason when it cannot.
  bool Start(const FrameRequest& request, std::string* error);
  bool windowed() const { return windowed_; }

  // Hands the windows' frames to `take` in turn; a window without a
  // picture is left out and counted in left_out(). When none yields one,
  // windowed() turns false: the plug-in's own pages are all there are.
  // False when `take` is.
  bool TakeWindowFrames(const TakeFrame& take);
  int left_out() const { return left_out_; }
  FileWindows& windows() { return windows_; }

  // Starts the plug-in again with `run` and opens the file again, for the
  // plug-in's own pages in that run's mode.
  bool Restart(const RunSettings& run, std::string* error);
  // The plug-in's own page `page`; false with a reason.
  bool DecodePage(int page, SourcedFrame* frame, std::string* error);

 private:
  const Plugin& plugin_;
  OpenedImage& image_;
  FrameRequest request_;
  FileWindows windows_;
  bool windowed_ = false;
  int window_delay_ms_ = 0;
  int left_out_ = 0;
};
