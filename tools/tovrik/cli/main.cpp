// tovrik: a command-line host of the plug-in. It loads libtovrik.so as an
// image viewer loads the DLL and writes what a person wants to look at.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <new>
#include <vector>

#include "commands.h"
#include "exit_codes.h"

#ifndef TOVRIK_VERSION
#define TOVRIK_VERSION "unknown"
#endif

int main(int argc, char** argv) {
  CLI::App app{"tovrik: MPEG-1 and MPEG-2 video files as pictures, through the Tovrik plug-in"};
  app.require_subcommand(1);
  // Options before or after the subcommand's name.
  app.fallthrough();
  app.set_version_flag("--version", std::string("tovrik ") + TOVRIK_VERSION);
  GlobalOptions global;
  app.add_option("--plugin", global.plugin_path,
                 "libtovrik.so to load instead of the installed one")
      ->type_name("PATH");
  app.add_flag("-v,--verbose", global.verbose, "Name every file written");
  app.footer(
      "Exit status: 0 success, 1 an input could not be read or shown, 2 usage, "
      "3 no plug-in, 4 an output could not be written, 5 a decoder crashed.\n"
      "See tovrik(1).");

  std::vector<Command> commands = {
      AddInfoCommand(&app),   AddStillCommand(&app),     AddAnimCommand(&app),
      AddSheetCommand(&app),  AddThumbnailCommand(&app), AddSettingsCommand(&app),
      AddPluginCommand(&app),
  };

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? kExitOk : kExitUsage;
  }
  try {
    for (const Command& command : commands) {
      if (command.app && command.app->parsed()) return command.run(global);
    }
  } catch (const std::bad_alloc&) {
    std::fputs("tovrik: out of memory\n", stderr);
    return kExitBadInput;
  }
  return kExitUsage;
}
