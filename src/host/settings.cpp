#include "host/settings.h"

#include <cstdio>
#include <cstring>

#include "platform/win32.h"

const PlugInSettings kDefaultSettings = {0, 1, 20, "20", 42, "42", 7, "7"};
PlugInSettings Settings = kDefaultSettings;
char settings_key[kSettingsKeySize];

namespace {

struct StoredValue {
  const char* name;
  void* storage;
  DWORD byte_count;
};

// The texts are stored without their last bytes: three for the two-digit
// numbers, two for the speed, so a two-digit speed has no NUL in the registry.
const StoredValue kLoadOrder[] = {
    {"Animate", &Settings.Animate, 4},
    {"Frame", &Settings.Frame, 4},
    {"frame_pos", &Settings.frame_pos, 4},
    {"frame_val", Settings.frame_val, 3},
    {"animate_pos", &Settings.animate_pos, 4},
    {"animate_val", Settings.animate_val, 3},
    {"animate_speed_pos", &Settings.animate_speed_pos, 4},
    {"animate_speed_val", Settings.animate_speed_val, 2},
};

const StoredValue kSaveOrder[] = {
    {"Animate", &Settings.Animate, 4},
    {"Frame", &Settings.Frame, 4},
    {"frame_val", Settings.frame_val, 3},
    {"frame_pos", &Settings.frame_pos, 4},
    {"animate_val", Settings.animate_val, 3},
    {"animate_pos", &Settings.animate_pos, 4},
    {"animate_speed_val", Settings.animate_speed_val, 2},
    {"animate_speed_pos", &Settings.animate_speed_pos, 4},
};

}  // namespace

PresentationMode CurrentMode() {
  if (Settings.Animate) return PresentationMode::kAnimation;
  if (Settings.Frame) return PresentationMode::kStillFrame;
  return PresentationMode::kNeither;
}

void BuildSettingsKey(const char* host_company, const char* host_product) {
  // The company field is 40 bytes and need not hold a NUL. snprintf keeps
  // the path within its buffer, cutting what does not fit.
  int written = std::snprintf(settings_key, sizeof settings_key, "Software\\%.40s\\%.*s",
                              host_company, kSettingsKeySize, host_product);
  if (written < 0) written = 0;
  size_t used = static_cast<size_t>(written) < sizeof settings_key ? static_cast<size_t>(written)
                                                                   : sizeof settings_key - 1;
  std::snprintf(settings_key + used, sizeof settings_key - used, "%s", "\\PlugIns\\Tovrik");
}

int32_t ClampToRange(int32_t value, SettingRange range) {
  if (value < range.low) return range.low;
  if (value > range.high) return range.high;
  return value;
}

void KeepPositionsInRange() {
  Settings.frame_pos = ClampToRange(Settings.frame_pos, kFramePosRange);
  Settings.animate_pos = ClampToRange(Settings.animate_pos, kAnimatePosRange);
  Settings.animate_speed_pos = ClampToRange(Settings.animate_speed_pos, kAnimateSpeedRange);
}

void LoadSettings() {
  HKEY key;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, settings_key, 0, KEY_READ, &key) != ERROR_SUCCESS) return;
  for (const StoredValue& value : kLoadOrder) {
    // Read beside the setting: Windows leaves a too-small buffer undefined,
    // and a value that does not fit must leave the setting as it was. A
    // shorter value replaces only its own bytes.
    BYTE scratch[4];
    DWORD byte_count = value.byte_count;
    if (RegQueryValueExA(key, value.name, nullptr, nullptr, scratch, &byte_count) ==
            ERROR_SUCCESS &&
        byte_count <= value.byte_count)
      std::memcpy(value.storage, scratch, byte_count);
  }
  RegCloseKey(key);
  KeepPositionsInRange();
}

bool SaveSettings() {
  HKEY key;
  DWORD disposition;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, settings_key, 0, const_cast<char*>(""),
                      REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key,
                      &disposition) != ERROR_SUCCESS)
    return false;
  for (const StoredValue& value : kSaveOrder)
    RegSetValueExA(key, value.name, 0, REG_BINARY, static_cast<const BYTE*>(value.storage),
                   value.byte_count);
  RegCloseKey(key);
  return true;
}
