#include "still_frame.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "command_support.h"
#include "exit_codes.h"
#include "frame_choice.h"
#include "page_pictures.h"
#include "run_settings.h"
#include "video_look.h"

namespace {

int PercentOf(const StillRequest& request) {
  return request.at.percent ? request.at.percent : request.saved_percent;
}

// The plug-in's position for a time: the share of the pictures it reads.
bool PercentOfTime(OpenedImage* image, double seconds, int* percent, std::string* error) {
  const StreamFacts& facts = image->facts();
  const double length = facts.frame_rate > 0 ? facts.pictures.size() / facts.frame_rate : 0;
  if (length <= 0) {
    *error = "cannot tell where " + FormatSeconds(seconds) + " is: no frame rate or pictures";
    return false;
  }
  if (seconds >= length) {
    *error = FormatSeconds(seconds) + " is past the pictures the plug-in reads (" +
             FormatSeconds(length) + ")";
    return false;
  }
  *percent = std::clamp(static_cast<int>(std::lround(seconds / length * 100)), 1, 99);
  return true;
}

// What became of a still taken through windows.
enum class WindowedStill { kTaken, kRefused, kNoPicture };

WindowedStill TakeWindowedStill(const Plugin& plugin, FileWindows* windows,
                                const StillRequest& request, int percent, PageBitmap* bitmap,
                                std::string* error) {
  uint64_t offset = windows->OffsetOfShare(percent / 100.0);
  if (request.at.seconds >= 0 && !windows->OffsetOfTime(request.at.seconds, &offset, error)) {
    return WindowedStill::kRefused;
  }
  if (!StartWindowedDecoding(plugin, error)) return WindowedStill::kRefused;
  WindowFrame frame;
  // A window with no picture gives way to the later positions a blank
  // frame would.
  bool found = windows->Decode(plugin, offset, false, &frame, error);
  for (const int later : kLaterPositions) {
    if (found) break;
    if (later <= percent) continue;
    found = windows->Decode(plugin, windows->OffsetOfShare(later / 100.0), false, &frame, error);
  }
  if (!found) return WindowedStill::kNoPicture;
  *bitmap = std::move(frame.bitmap);
  if (request.exact) return WindowedStill::kTaken;
  const FrameAtPercent frame_at = [&plugin, windows](int later, PageBitmap* candidate) {
    WindowFrame found_later;
    std::string ignored;
    if (!windows->Decode(plugin, windows->OffsetOfShare(later / 100.0), false, &found_later,
                         &ignored)) {
      return false;
    }
    *candidate = std::move(found_later.bitmap);
    return true;
  };
  ReplaceBlankFrame(static_cast<int>(frame.offset * 100 / windows->VideoEnd()), frame_at, bitmap);
  return WindowedStill::kTaken;
}

}  // namespace

bool MayTakeWindowedStill(const StillRequest& request) {
  // Positions at the very start are the plug-in's own.
  return !request.as_viewer && (request.at.seconds >= 0 || PercentOf(request) > 1);
}

bool TakeStill(const Plugin& plugin, const std::string& input, const StillRequest& request,
               OpenedImage* image, PageBitmap* bitmap, std::string* error) {
  FileWindows windows;
  if (MayTakeWindowedStill(request) && windows.Open(image->file())) {
    switch (TakeWindowedStill(plugin, &windows, request, PercentOf(request), bitmap, error)) {
      case WindowedStill::kTaken:
        return true;
      case WindowedStill::kRefused:
        return false;
      case WindowedStill::kNoPicture: {
        // No window near the positions held a picture: the plug-in's own
        // page, at the position again, as the windows' start left it at 1.
        RunSettings run;
        run.mode = RunSettings::Mode::kStillFrame;
        run.frame_pos = PercentOf(request);
        if (!InitPlugin(plugin, run, error) || !image->Open(input, error)) return false;
        break;
      }
    }
  }
  // The plug-in's own pages lie in all it reads of the file.
  if (image->file().head_only() && !image->Open(input, error)) return false;
  int at_percent = request.at.percent;
  if (request.at.seconds >= 0 && !PercentOfTime(image, request.at.seconds, &at_percent, error)) {
    return false;
  }
  // The plug-in takes the position at every page decode, and the file
  // before this one in the worker may have left another.
  RunSettings run;
  run.mode = RunSettings::Mode::kStillFrame;
  run.frame_pos = at_percent;
  if (!InitPlugin(plugin, run, error)) return false;
  if (!image->Decode(0, bitmap, error)) return false;
  if (!request.exact) ReplaceBlankFrame(at_percent, PluginFrameAt(plugin, input), bitmap);
  return true;
}

bool TakeShownStill(const Plugin& plugin, const std::string& input, const StillRequest& request,
                    const ShowOptions& options, ShownStill* still, FileOutcome* outcome) {
  OpenedImage* image = &still->image;
  if (!OpenForRun(input, false, image, outcome, MayTakeWindowedStill(request))) return false;
  std::string error;
  if (!TakeStill(plugin, input, request, image, &still->bitmap, &error)) {
    *outcome = Failed(kExitBadInput, input, error);
    return false;
  }
  still->show = {ReadVideoLook(image->file().facts()), options};
  return true;
}
