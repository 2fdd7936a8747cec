// tovrik plugin: the plug-in's own description of itself and of its format.
#include <cstdio>
#include <string>

#include "command_support.h"
#include "exit_codes.h"

namespace {

// Starts the plug-in, asks it for its description and prints that with the first format it lists,
// opening no picture file. Nothing goes to stdout until the call has succeeded and the record is
// known to be non-null with at least one format, because the later lines read formats[0].
int PrintPluginRecords(const GlobalOptions& global) {
  Plugin plugin;
  if (int status = StartPlugin(global, RunSettings{}, &plugin)) return status;
  PlugInInfo* info = nullptr;
  if (plugin.GetPlugInInfo(&info) != VSK_OK || !info || info->format_count < 1) {
    std::fprintf(stderr, "tovrik: %s: the plug-in did not describe itself\n", plugin.path.c_str());
    return kExitNoPlugin;
  }
  std::printf("plug-in:     %s (version %d, %d format%s)\n", info->name, info->version,
              info->format_count, info->format_count == 1 ? "" : "s");
  std::printf("loaded from: %s\n", plugin.path.c_str());
  const FormatInfo& format = info->formats[0];
  std::printf("format:      %s (%s), kind %d, tag 0x%08X, capabilities 0x%06X\n",
              format.description, format.short_name, format.format_kind, format.format_tag,
              format.capabilities);
  std::printf("extensions: ");
  // The extensions lie end to end, each closed by a zero byte, with an empty string after the
  // last. For "mpg\0mpeg\0\0" the pointer moves 4, then 5 bytes, and stops.
  for (const char* extension = format.extensions; extension && *extension;
       extension += std::string(extension).size() + 1) {
    std::printf(" .%s", extension);
  }
  std::printf(" (default .%s)\n", format.default_extension);
  std::printf("settings:    %s\n", UserRegistryPath().c_str());
  return kExitOk;
}

}  // namespace

Command AddPluginCommand(CLI::App* app) {
  CLI::App* command =
      app->add_subcommand("plugin", "Print the plug-in's description of itself and its format");
  return {command, PrintPluginRecords};
}
