// The still frame of `still` and `thumbnail`: at a position across the whole
// of a long file, through a window of it, or among the plug-in's own pages;
// a blank one replaced by a later frame unless asked not to.
#pragma once

#include <string>

#include "file_window.h"
#include "opened_image.h"
#include "page_bitmap.h"
#include "plugin.h"
#include "shown_page.h"
#include "workers.h"

struct StillRequest {
  FilePosition at;         // --at; unset for the saved position
  int saved_percent = 0;   // the saved position; 0 when it could not be read
  bool as_viewer = false;  // the plug-in's own page over the first 4 MiB
  bool exact = false;      // keep a blank frame
};

// Whether the still may come from a window of a long file, so that the
// file need only be opened over its start.
bool MayTakeWindowedStill(const StillRequest& request);

// Decodes the still frame of `input`, which `image` holds opened by
// OpenForRun in still-frame mode (over the start alone when
// MayTakeWindowedStill). False with a reason.
bool TakeStill(const Plugin& plugin, const std::string& input, const StillRequest& request,
               OpenedImage* image, PageBitmap* bitmap, std::string* error);

// The still as `still` and `thumbnail` write it: the file opened through
// the plug-in, its page, and how that page is shown.
struct ShownStill {
  explicit ShownStill(const Plugin& plugin) : image(plugin) {}

  OpenedImage image;
  PageBitmap bitmap;  // the plug-in's page, samples as coded
  PageShow show;      // the stream's display shape and scan, and the run's options
};

// In a worker: opens `input` for the still `request` asks for and decodes
// it. False with `outcome` filled in.
bool TakeShownStill(const Plugin& plugin, const std::string& input, const StillRequest& request,
                    const ShowOptions& options, ShownStill* still, FileOutcome* outcome);
