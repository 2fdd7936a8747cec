// The user of the plug-in's property sheet, played for `tovrik settings`:
// opens the Options page, sets what the request asks through its radio
// buttons and edit boxes as a person would, and closes the sheet with OK
// (which saves), or with Cancel when an action failed. Going through the
// page itself means the command and the dialog can never disagree.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/posix/sheet/sheet_driver.h"
#include "settings_request.h"

class OptionsPageDriver : public SheetDriver {
 public:
  explicit OptionsPageDriver(const SettingsRequest& request);

  bool Act(HWND sheet) override;

  // Empty when every action worked; otherwise what failed.
  const std::string& failure() const { return failure_; }

 private:
  using Step = std::function<bool(HWND sheet)>;
  void Plan(const SettingsRequest& request);
  bool Fail(const std::string& what);

  std::vector<Step> steps_;
  size_t next_ = 0;
  std::string failure_;
  std::string mode_now_;
};

// Shows the plug-in's sheet (VSK_ShowPlugInDialog) under `driver`.
void RunSheetWith(OptionsPageDriver* driver);
