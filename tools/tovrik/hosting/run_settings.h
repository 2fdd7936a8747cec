// The plug-in's settings for one run of tovrik, laid over the user's saved
// ones without changing them.
#pragma once

#include <string>

#include "host/settings.h"
#include "plugin.h"

struct RunSettings {
  enum class Mode { kSaved, kStillFrame, kAnimation };
  Mode mode = Mode::kSaved;
  // 0 keeps the saved value; otherwise within the plug-in's ranges.
  int frame_pos = 0;          // percent, 1 to 99
  int animate_pos = 0;        // animation frames, 1 to 99
  int animate_speed_pos = 0;  // frames per second, 1 to 30

  bool ChangesAnything() const {
    return mode != Mode::kSaved || frame_pos || animate_pos || animate_speed_pos;
  }
};

// Calls VSK_Init with `run` in force. The plug-in reads its settings only
// there, from the registry file in $XDG_CONFIG_HOME/tovrik, and has no way to
// take values in memory. So for the length of that call XDG_CONFIG_HOME names
// a private temporary folder whose registry holds the user's saved settings
// (SavedSettings) with the run's values in their place. The user's own file
// is only read, and once. Nothing is done when the plug-in already holds
// those very settings from an earlier call in this process, and no folder
// is made when the saved settings are the run's and the plug-in has loaded
// no private ones before. False with a
// reason when the private folder cannot be made.
bool InitPlugin(const Plugin& plugin, const RunSettings& run, std::string* error);

// Where the plug-in keeps the user's registry, found as the plug-in finds it.
std::string UserRegistryPath();

// The eight settings VSK_Init loads for `run`: the saved ones with the run's in their place.
PlugInSettings SettingsForRun(const RunSettings& run);
