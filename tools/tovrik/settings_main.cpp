// tovrik-settings: `tovrik settings` carried out. It holds its own copy of
// the plug-in (the static library), since the headless property sheet's
// driver interface is not among the eight names libtovrik.so exports, and
// works the Options page through that interface as a person would.
#include <sys/wait.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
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

std::string FormatValues(const OptionsPageValues& values) {
  return "mode:      " + ModeText(values.mode) + "\n" +
         "frame-pos: " + std::to_string(values.frame_pos) + "%\n" +
         "frames:    " + std::to_string(values.frames) + "\n" +
         "fps:       " + std::to_string(values.fps) + "\n" + "saved in:  " + UserRegistryPath() +
         "\n";
}

// What a fresh process reads from the saved settings through the sheet, as
// `--show` prints it. A fresh process, since a VSK_Init that cannot open the
// key keeps the values in memory, which would hide a failed save.
bool ReadSavedValues(std::string* text) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return false;
  std::fflush(stdout);
  pid_t child = fork();
  if (child == 0) {
    dup2(pipe_fds[1], STDOUT_FILENO);
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    execl("/proc/self/exe", "tovrik-settings", "--show", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pipe_fds[1]);
  if (child < 0) {
    close(pipe_fds[0]);
    return false;
  }
  char buffer[512];
  ssize_t got;
  while ((got = read(pipe_fds[0], buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR)) {
    if (got > 0) text->append(buffer, static_cast<size_t>(got));
  }
  close(pipe_fds[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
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

  HostInfo host = TovrikHostInfo();
  VSK_Init(&host);
  const bool change = request.ChangesAnything();
  OptionsPageDriver driver(request, change);
  RunSheetWith(&driver);
  if (!driver.failure().empty()) {
    std::fprintf(stderr, "tovrik settings: %s\n", driver.failure().c_str());
    return kExitBadInput;
  }
  const std::string shown = FormatValues(driver.values());
  // OK closes the sheet even when nothing could be saved: read the values
  // back to know.
  std::string saved;
  if (change && (!ReadSavedValues(&saved) || saved != shown)) {
    std::fprintf(stderr, "tovrik settings: %s: cannot save the settings\n",
                 UserRegistryPath().c_str());
    return kExitCannotWrite;
  }
  if (request.show || !change) std::fputs(shown.c_str(), stdout);
  return kExitOk;
}
