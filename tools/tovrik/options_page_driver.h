// The user of the plug-in's property sheet, played for `tovrik settings`:
// opens the Options page, sets what the request asks through its radio
// buttons and edit boxes as a person would, reads the page back, and closes
// the sheet with OK (which saves) or Cancel. Going through the page itself
// means the command and the dialog can never disagree.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/posix/sheet_driver.h"
#include "settings_request.h"

// What the Options page shows.
struct OptionsPageValues {
  std::string mode;  // "frame", "animation" or "none"
  int frame_pos = 0;
  int frames = 0;
  int fps = 0;
};

class OptionsPageDriver : public SheetDriver {
 public:
  // With `press_ok` false the sheet is cancelled and nothing is saved.
  OptionsPageDriver(const SettingsRequest& request, bool press_ok);

  bool Act(HWND sheet) override;

  // Empty when every action worked; otherwise what failed.
  const std::string& failure() const { return failure_; }
  // The page as it was just before the sheet was closed.
  const OptionsPageValues& values() const { return values_; }

 private:
  using Step = std::function<bool(HWND sheet)>;
  void Plan(const SettingsRequest& request, bool press_ok);
  bool Fail(const std::string& what);

  std::vector<Step> steps_;
  size_t next_ = 0;
  std::string failure_;
  OptionsPageValues values_;
  std::string mode_now_;
};

// Shows the plug-in's sheet (VSK_ShowPlugInDialog) under `driver`.
void RunSheetWith(OptionsPageDriver* driver);
