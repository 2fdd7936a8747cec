// The saved settings as the plug-in uses them, for the positions the host
// works out itself. The host links the plug-in's own settings code and reads
// the user's registry through it, in this process and once: workers forked
// later inherit what was read, and the host never parses the registry on its
// own.
#pragma once

#include <string>

#include "host/settings.h"

// tovrik-settings beside the binary, in the prefix's helper folder, or in
// the configured one; "" when none can be run.
std::string FindSettingsHelper();

// The eight settings as the plug-in's VSK_Init loads them from the user's
// registry (defaults where nothing is saved, positions within their
// ranges), read on first use.
const PlugInSettings& SavedSettings();

struct SavedPositions {
  int frame_pos = 0;  // the still frame, percent of the way in
  int frames = 0;     // animation frames
};

// The saved positions. Always true: what cannot be read keeps its default,
// as in the plug-in.
bool ReadSavedPositions(SavedPositions* positions);
