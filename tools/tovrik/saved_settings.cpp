/*
 * Gets two saved numbers by running a helper program with --show and picking them out of its
 * printed lines. Nothing is cached: each read looks for the helper and runs it again.
 */
#include "saved_settings.h"

#include <unistd.h>

#include <cstdlib>

#include "plugin.h"
#include "program_output.h"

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
  // A match counts only at the start of a line, so the same text inside a printed path is passed
  // over. For "frame-pos: 30%" atoi skips the blank, stops at the percent sign and gives 30.
  for (size_t at = text.find(label); at != std::string::npos; at = text.find(label, at + 1)) {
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
  std::string text;
  if (helper.empty() || !ReadProgramOutput(helper, kHelperName, "--show", &text)) return false;
  positions->frame_pos = NumberAfter(text, "frame-pos:");
  positions->frames = NumberAfter(text, "frames:");
  // A label that was not found gave 0, which fails here too.
  return positions->frame_pos >= 1 && positions->frame_pos <= 99 && positions->frames >= 1 &&
         positions->frames <= 99;
}
