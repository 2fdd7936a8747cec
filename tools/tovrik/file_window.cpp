/*
 * Restarts the plug-in for windowed reading only after the percentage and the file's size call for
 * it.
 */
#include "file_window.h"

#include <sys/stat.h>

#include "loaded_file.h"
#include "run_settings.h"

int StartWindow(const Plugin& plugin, const std::string& input, int percent) {
  struct stat info;
  // A file of exactly kPluginReadLimit bytes still gives 0, as does a failed stat.
  if (percent <= 1 || stat(input.c_str(), &info) != 0 ||
      static_cast<uint64_t>(info.st_size) <= kPluginReadLimit) {
    return 0;
  }
  RunSettings run;
  run.mode = RunSettings::Mode::kStillFrame;
  run.frame_pos = 1;  // the window starts at the frame wanted
  std::string error;
  // A failed start also gives 0, the same answer as for a short file.
  return InitPlugin(plugin, run, &error) ? percent : 0;
}
