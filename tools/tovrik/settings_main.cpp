// tovrik-settings: `tovrik settings` carried out. It holds its own copy of
// the plug-in (the static library), since the headless property sheet's
// driver interface is not among the eight names libtovrik.so exports, and
// works the Options page through that interface as a person would.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <string>

#include "exit_codes.h"
#include "host_names.h"
#include "options_page_driver.h"
#include "run_settings.h"
#include "settings_request.h"

namespace {

std::string ModeText(const std::string& mode) {
  return mode == "frame" ? "frame (still frame)" : mode;
}

void PrintValues(const OptionsPageValues& values) {
  std::printf("mode:      %s\n", ModeText(values.mode).c_str());
  std::printf("frame-pos: %d%%\n", values.frame_pos);
  std::printf("frames:    %d\n", values.frames);
  std::printf("fps:       %d\n", values.fps);
  std::printf("saved in:  %s\n", UserRegistryPath().c_str());
}

bool Matches(const SettingsRequest& request, const OptionsPageValues& values) {
  return (request.mode.empty() || request.mode == values.mode) &&
         (!request.frame_pos || request.frame_pos == values.frame_pos) &&
         (!request.frames || request.frames == values.frames) &&
         (!request.fps || request.fps == values.fps);
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"tovrik-settings: reads and changes the plug-in's saved settings "
               "through its Options page (run as `tovrik settings`)"};
  SettingsRequest request;
  AddSettingsOptions(&app, &request);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? kExitOk : kExitUsage;
  }

  HostInfo host = TovrikHostInfo();
  VSK_Init(&host);
  const bool change = request.ChangesAnything();
  OptionsPageDriver driver(request, change);
  RunSheetWith(&driver);
  if (!driver.failure().empty()) {
    std::fprintf(stderr, "tovrik settings: %s\n", driver.failure().c_str());
    return kExitBadInput;
  }
  OptionsPageValues shown = driver.values();
  if (change) {
    // OK closes the sheet even when nothing could be saved: read the saved
    // values back through a fresh sheet to know.
    VSK_Init(&host);
    OptionsPageDriver reader(SettingsRequest{}, false);
    RunSheetWith(&reader);
    if (!reader.failure().empty() || !Matches(request, reader.values())) {
      std::fprintf(stderr, "tovrik settings: %s: cannot save the settings\n",
                   UserRegistryPath().c_str());
      return kExitCannotWrite;
    }
    shown = reader.values();
  }
  if (request.show || !change) PrintValues(shown);
  return kExitOk;
}
