// The plug-in's settings for one run of tovrik, laid over the user's saved
// ones without changing them.
#pragma once

#include <string>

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
// a private temporary folder whose registry is a copy of the user's with the
// run's values added after it, where they win as later lines do in a .reg
// import. The user's own file is only read. False with a reason when the
// private folder cannot be made.
bool InitPlugin(const Plugin& plugin, const RunSettings& run, std::string* error);

// Where the plug-in keeps the user's registry, found as the plug-in finds it.
std::string UserRegistryPath();

// The text added after the user's registry for `run`.
std::string RunRegistrySection(const RunSettings& run);
