#include "saved_settings.h"

#include <unistd.h>

#include "host_names.h"
#include "plugin.h"

#ifndef TOVRIK_HELPER_DIR
#define TOVRIK_HELPER_DIR "/usr/local/libexec/tovrik"
#endif
#ifndef TOVRIK_HELPER_DIR_FROM_BINARY
#define TOVRIK_HELPER_DIR_FROM_BINARY "../libexec/tovrik"
#endif

namespace {

constexpr char kHelperName[] = "tovrik-settings";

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

const PlugInSettings& SavedSettings() {
  // The host's own copy of the plug-in's settings record, loaded as
  // VSK_Init loads it: one read of the registry file, one writer's whole set.
  static const PlugInSettings saved = [] {
    const HostInfo host = TovrikHostInfo();
    BuildSettingsKey(host.host_company, host.host_product);
    LoadSettings();
    return Settings;
  }();
  return saved;
}

bool ReadSavedPositions(SavedPositions* positions) {
  positions->frame_pos = SavedSettings().frame_pos;
  positions->frames = SavedSettings().animate_pos;
  return true;
}
