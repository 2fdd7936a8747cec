// The user's choices for the whole process: still frame or animation, where
// the still frame is taken, how many animation frames and how fast.
#pragma once

#include <cstdint>

struct PlugInSettings {
  int32_t Animate;
  int32_t Frame;
  int32_t frame_pos;
  char frame_val[4];
  int32_t animate_pos;
  char animate_val[4];
  int32_t animate_speed_pos;
  char animate_speed_val[4];
};

struct SettingRange {
  int32_t low;
  int32_t high;
};

constexpr SettingRange kFramePosRange{1, 99};
constexpr SettingRange kAnimatePosRange{1, 99};
constexpr SettingRange kAnimateSpeedRange{1, 30};

extern PlugInSettings Settings;
extern const PlugInSettings kDefaultSettings;

constexpr int kSettingsKeySize = 260;
extern char settings_key[kSettingsKeySize];

enum class PresentationMode { kAnimation, kStillFrame, kNeither };

// Animate wins over Frame, everywhere.
PresentationMode CurrentMode();

// Never overruns settings_key: names too long for it give a truncated path.
void BuildSettingsKey(const char* host_company, const char* host_product);

void LoadSettings();
bool SaveSettings();

// The image code divides by these positions, so nothing out of range may
// reach it, whatever the registry or an edit box held.
int32_t ClampToRange(int32_t value, SettingRange range);
void KeepPositionsInRange();
