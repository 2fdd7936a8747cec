// tovrik: a command-line host of the plug-in.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <string>
#include <vector>

#include "mapped_file.h"
#include "plugin.h"

namespace {

enum ExitCode { kExitOk = 0, kExitFailure = 1, kExitUsage = 2, kExitNoPlugin = 3 };

std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    if (static_cast<unsigned char>(c) < 0x20) {
      // Six characters and the terminating null fit, as the test above limits c to two hex digits.
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
      continue;
    }
    out += c;
  }
  return out + "\"";
}

const char* StatusReason(int32_t status) {
  switch (status) {
    case VSK_ERR_FORMAT: return "not an MPEG video stream";
    case VSK_ERR_FAILED: return "no frame could be decoded";
    case VSK_ERR_NO_STREAM: return "no memory stream could be opened";
    case VSK_ERR_PAGE: return "page out of range";
    default: return "failed";
  }
}

int PrintPluginRecords(const Plugin& plugin) {
  PlugInInfo* info = nullptr;
  if (plugin.GetPlugInInfo(&info) != VSK_OK) {
    std::fprintf(stderr, "tovrik: the plug-in did not describe itself\n");
    return kExitFailure;
  }
  std::printf("plug-in:     %s (version %d, %d format)\n", info->name, info->version,
              info->format_count);
  const FormatInfo& format = info->formats[0];
  std::printf("format:      %s (%s), kind %d, tag 0x%08X, capabilities 0x%06X\n",
              format.description, format.short_name, format.format_kind, format.format_tag,
              format.capabilities);
  std::printf("extensions: ");
  // The extensions lie one after another, each ended by a null, and an empty one ends the list:
  // from "abc" the step is 4, over the text and its null.
  for (const char* extension = format.extensions; *extension;
       extension += std::string(extension).size() + 1)
    std::printf(" .%s", extension);
  std::printf(" (default .%s)\n", format.default_extension);
  return kExitOk;
}

// A file that fails is reported on stderr and skipped; the others are still printed, and the
// failure stays in the exit status.
int PrintInfo(const Plugin& plugin, const std::vector<std::string>& files, bool json) {
  int result = kExitOk;
  for (const std::string& path : files) {
    // Declared ahead of the image so that the mapping lasts until after CloseImage at the end of
    // each round.
    MappedFile file;
    std::string error;
    if (!file.Open(path, &error)) {
      std::fprintf(stderr, "tovrik: %s: %s\n", path.c_str(), error.c_str());
      result = kExitFailure;
      continue;
    }
    ImageSource source = file.Source();
    ImageHandle image = nullptr;
    int32_t status = plugin.OpenImage(&source, &image);
    if (status != VSK_OK) {
      std::fprintf(stderr, "tovrik: %s: %s\n", path.c_str(), StatusReason(status));
      result = kExitFailure;
      continue;
    }
    ImageInfo info = {};
    info.image_flags = 0xFFFFFFFFu;  // left as it is when no mode is set
    plugin.GetImageInfo(image, &info);
    PageInfo page = {};
    // A negative delay means none was given, and both output forms then leave it out; a delay of 0
    // is still printed.
    page.frame_delay = -1;
    plugin.GetPageInfo(image, 0, &page);
    // Any flags but 3 and 0, the preset all-ones value among them, read as "none".
    const char* mode = info.image_flags == 3 ? "animation"
                       : info.image_flags == 0 ? "still"
                                               : "none";
    if (json) {
      // Each file gets an object on a line of its own, not an element of an array. Only the path
      // needs quoting, since mode is one of three fixed words.
      std::printf("{\"file\":%s,\"width\":%d,\"height\":%d,\"pages\":%d,\"mode\":\"%s\"",
                  Quoted(path).c_str(), info.width, info.height, info.page_count, mode);
      if (page.frame_delay >= 0) std::printf(",\"frame_delay_ms\":%d", page.frame_delay);
      std::printf("}\n");
    } else {
      std::printf("%s: %dx%d, %d page%s, mode %s", path.c_str(), info.width, info.height,
                  info.page_count, info.page_count == 1 ? "" : "s", mode);
      if (page.frame_delay >= 0) std::printf(", %d ms a page", page.frame_delay);
      std::printf("\n");
    }
    plugin.CloseImage(image);
  }
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"tovrik: MPEG-1 and MPEG-2 video files as pictures, through the Tovrik plug-in"};
  // Exactly one subcommand must be given, or parsing throws.
  app.require_subcommand(1);
  std::string plugin_path;
  app.add_option("--plugin", plugin_path, "libtovrik.so to load instead of the installed one");

  CLI::App* plugin_command = app.add_subcommand("plugin", "Print the plug-in's own description");

  CLI::App* info_command = app.add_subcommand("info", "Print size and pages of MPEG files");
  std::vector<std::string> info_files;
  bool json = false;
  info_command->add_option("FILE", info_files, "MPEG files")->required();
  info_command->add_flag("--json", json, "One JSON object per file");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // CLI11 also throws for --help, where exit prints the text and returns 0; its other codes all
    // become kExitUsage.
    return app.exit(e) == 0 ? kExitOk : kExitUsage;
  }

  Plugin plugin;
  std::string error;
  // Loaded only after parsing, so help and usage errors work without a plug-in.
  if (!LoadPlugin(plugin_path, &plugin, &error)) {
    std::fprintf(stderr, "tovrik: %s\n", error.c_str());
    return kExitNoPlugin;
  }
  // The record is a local of main and so outlives the plug-in calls made below.
  HostInfo host = TovrikHostInfo();
  plugin.Init(&host);

  // A subcommand converts to true when it was given on the command line.
  if (*plugin_command) return PrintPluginRecords(plugin);
  if (*info_command) return PrintInfo(plugin, info_files, json);
  return kExitUsage;
}
