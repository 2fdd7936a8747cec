// tovrik-settings: `tovrik settings` carried out. It holds its own copy of
// the plug-in (the static library), since the headless property sheet's
// driver interface is not among the eight names libtovrik.so exports, and
// works the Options page through that interface as a person would.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <string>

#include "exit_codes.h"
#include "host/settings.h"
#include "host_names.h"
#include "options_page_driver.h"
#include "program_output.h"
#include "run_settings.h"
#include "settings_request.h"

namespace {

// The settings as `tovrik settings` prints them.
struct SettingsValues {
  std::string mode;  // "frame", "animation" or "none"
  int frame_pos = 0;
  int frames = 0;
  int fps = 0;
};

std::string ModeText(const std::string& mode) {
  return mode == "frame" ? "frame (still frame)" : mode;
}

// What the plug-in will use, as it loaded it: the positions brought within
// their ranges, whatever texts were saved beside them (the page would show
// those texts).
SettingsValues ValuesInUse() {
  SettingsValues values;
  switch (CurrentMode()) {
    case PresentationMode::kAnimation:
      values.mode = "animation";
      break;
    case PresentationMode::kStillFrame:
      values.mode = "frame";
      break;
    case PresentationMode::kNeither:
      values.mode = "none";
      break;
  }
  values.frame_pos = Settings.frame_pos;
  values.frames = Settings.animate_pos;
  values.fps = Settings.animate_speed_pos;
  return values;
}

std::string FormatValues(const SettingsValues& values) {
  return "mode:      " + ModeText(values.mode) + "\n" +
         "frame-pos: " + std::to_string(values.frame_pos) + "%\n" +
         "frames:    " + std::to_string(values.frames) + "\n" +
         "fps:       " + std::to_string(values.fps) + "\n" + "saved in:  " + UserRegistryPath() +
         "\n";
}

// Changes by one `tovrik settings` at a time, from loading the settings to
// reading them back: the read-back then sees what this process saved, and
// no change is lost to another that loaded the old settings meanwhile. The
// lock is on the settings folder itself (made if missing), not on the
// registry's own lock file, which this process's registry code locks
// through a descriptor of its own. Without a folder there is nothing to
// lock, and the save fails and says so.
void LockOutOtherChanges() {
  const std::string registry = UserRegistryPath();
  const size_t slash = registry.rfind('/');
  if (slash == std::string::npos || slash == 0) return;
  const std::string folder = registry.substr(0, slash);
  for (size_t next = folder.find('/', 1);; next = folder.find('/', next + 1)) {
    mkdir(folder.substr(0, next).c_str(), 0700);  // as the registry makes it
    if (next == std::string::npos) break;
  }
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
  // Held until the process ends.
}

// What a fresh process reads from the saved settings, as `--show` prints it.
// A fresh process, since a VSK_Init that cannot open the key keeps the
// values in memory, which would hide a failed save.
bool ReadSavedValues(std::string* text) {
  return ReadProgramOutput("/proc/self/exe", "tovrik-settings", "--show", text);
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "tovrik-settings: reads and changes the plug-in's saved settings "
      "through its Options page (run as `tovrik settings`)"};
  SettingsRequest request;
  AddSettingsOptions(&app, &request);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? kExitOk : kExitUsage;
  }

  const bool change = request.ChangesAnything();
  if (change) LockOutOtherChanges();
  HostInfo host = TovrikHostInfo();
  VSK_Init(&host);
  if (!change) {
    std::fputs(FormatValues(ValuesInUse()).c_str(), stdout);
    return kExitOk;
  }
  OptionsPageDriver driver(request);
  RunSheetWith(&driver);
  if (!driver.failure().empty()) {
    std::fprintf(stderr, "tovrik settings: %s\n", driver.failure().c_str());
    return kExitBadInput;
  }
  // OK closes the sheet even when nothing could be saved: read back what
  // this process saved to know.
  std::string saved;
  if (!ReadSavedValues(&saved) || saved != FormatValues(ValuesInUse())) {
    std::fprintf(stderr, "tovrik settings: %s: cannot save the settings\n",
                 UserRegistryPath().c_str());
    return kExitCannotWrite;
  }
  if (request.show) std::fputs(saved.c_str(), stdout);
  return kExitOk;
}
