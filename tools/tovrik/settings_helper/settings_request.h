// The options of `tovrik settings`, shared by tovrik, which parses them for
// its help and checks them, and by tovrik-settings, which carries them out.
#pragma once

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

struct SettingsRequest {
  bool show = false;
  std::string mode;   // "frame", "animation", or empty to keep the saved one
  int frame_pos = 0;  // 0 keeps the saved value
  int frames = 0;
  int fps = 0;

  bool ChangesAnything() const { return !mode.empty() || frame_pos || frames || fps; }
};

void AddSettingsOptions(CLI::App* command, SettingsRequest* request);

// The arguments that give tovrik-settings the same request.
std::vector<std::string> SettingsArguments(const SettingsRequest& request);
