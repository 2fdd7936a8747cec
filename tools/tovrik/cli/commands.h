// tovrik's subcommands. Each Add*Command defines its options on a new
// subcommand of `app` and answers what runs it once the line is parsed.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <string>

struct GlobalOptions {
  std::string plugin_path;
  bool verbose = false;
};

using CommandRunner = std::function<int(const GlobalOptions&)>;

struct Command {
  CLI::App* app = nullptr;
  CommandRunner run;
};

Command AddPluginCommand(CLI::App* app);
Command AddInfoCommand(CLI::App* app);
Command AddStillCommand(CLI::App* app);
Command AddAnimCommand(CLI::App* app);
Command AddSheetCommand(CLI::App* app);
Command AddThumbnailCommand(CLI::App* app);
Command AddSettingsCommand(CLI::App* app);
