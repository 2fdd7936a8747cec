/*
 * Gets the saved positions by running the settings helper as a child process and picking two
 * labelled numbers out of its standard output. ReadSavedPositions collects the output through a
 * pipe up to its end, then reaps the child, and accepts the numbers only after a zero exit status
 * and a range check.
 */
#include "saved_settings.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "plugin.h"

#ifndef TOVRIK_HELPER_DIR
#define TOVRIK_HELPER_DIR "/usr/local/libexec/tovrik"
#endif
#ifndef TOVRIK_HELPER_DIR_FROM_BINARY
#define TOVRIK_HELPER_DIR_FROM_BINARY "../libexec/tovrik"
#endif

namespace {

constexpr char kHelperName[] = "tovrik-settings";

// The number after `label` at the start of a line of `text`, or 0.
int NumberAfter(const std::string& text, const std::string& label) {
  for (size_t at = text.find(label); at != std::string::npos; at = text.find(label, at + 1)) {
    // A match inside a line is skipped: "frames:" is not taken from "x-frames: 5". Text that is no
    // number gives 0, which the caller's range check rejects.
    if (at == 0 || text[at - 1] == '\n') return std::atoi(text.c_str() + at + label.size());
  }
  return 0;
}

}  // namespace

std::string FindSettingsHelper() {
  const std::string folder = ExecutableFolder();
  for (const std::string& candidate :
       {folder + "/" + kHelperName,
        folder + "/" + TOVRIK_HELPER_DIR_FROM_BINARY + "/" + kHelperName,
        std::string(TOVRIK_HELPER_DIR) + "/" + kHelperName}) {
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

bool ReadSavedPositions(SavedPositions* positions) {
  const std::string helper = FindSettingsHelper();
  int pipe_fds[2];
  if (helper.empty() || pipe(pipe_fds) != 0) return false;
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t child = fork();
  if (child == 0) {
    dup2(pipe_fds[1], STDOUT_FILENO);
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    execl(helper.c_str(), kHelperName, "--show", static_cast<char*>(nullptr));
    // Reached only when execl fails; _exit skips the parent's exit handlers, and 127 fails the
    // status check.
    _exit(127);
  }
  // With this end still open here, the read loop would never see the end of the output.
  close(pipe_fds[1]);
  if (child < 0) {
    close(pipe_fds[0]);
    return false;
  }
  std::string text;
  char buffer[512];
  ssize_t got;
  while ((got = read(pipe_fds[0], buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR)) {
    if (got > 0) text.append(buffer, static_cast<size_t>(got));
  }
  close(pipe_fds[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
  positions->frame_pos = NumberAfter(text, "frame-pos:");
  positions->frames = NumberAfter(text, "frames:");
  return positions->frame_pos >= 1 && positions->frame_pos <= 99 && positions->frames >= 1 &&
         positions->frames <= 99;
}
