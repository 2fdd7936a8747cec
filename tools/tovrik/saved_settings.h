// The saved settings as the plug-in uses them, for the positions the host
// works out itself: read by tovrik-settings, which holds the plug-in's own
// settings code, so that the host never parses the registry on its own.
#pragma once

#include <string>

// tovrik-settings beside the binary, in the prefix's helper folder, or in
// the configured one; "" when none can be run.
std::string FindSettingsHelper();

struct SavedPositions {
  int frame_pos = 0;  // the still frame, percent of the way in
  int frames = 0;     // animation frames
};

// What `tovrik-settings --show` prints of them. False when the helper cannot
// be run or prints something else.
bool ReadSavedPositions(SavedPositions* positions);
