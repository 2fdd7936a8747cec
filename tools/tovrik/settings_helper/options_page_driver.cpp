/*
 * Turns a request into a queue of small steps at construction, then runs one step per Act call
 * against the open sheet. The steps share mode_now_, the mode last read or chosen, and failure_,
 * which the caller reads once the sheet has closed.
 */
#include "options_page_driver.h"

#include "host/host_records.h"
#include "res/resource.h"

namespace {

constexpr int kOptionsPage = 1;

std::string CheckedMode(HWND page) {
  if (IsDlgButtonChecked(page, IDC_ANIMATE_MODE) == BST_CHECKED) return "animation";
  if (IsDlgButtonChecked(page, IDC_FRAME_MODE) == BST_CHECKED) return "frame";
  return "none";
}

int ModeButton(const std::string& mode) {
  return mode == "animation" ? IDC_ANIMATE_MODE : IDC_FRAME_MODE;
}

}  // namespace

OptionsPageDriver::OptionsPageDriver(const SettingsRequest& request) { Plan(request); }

// Keeps the first reason only, and returns false so that a step can end in "|| Fail(...)".
bool OptionsPageDriver::Fail(const std::string& what) {
  if (failure_.empty()) failure_ = what;
  return false;
}

// Nothing touches the sheet yet. The steps run after this returns, so they copy what they need
// from the request; they also hold this, so the driver must stay where it was built.
void OptionsPageDriver::Plan(const SettingsRequest& request) {
  steps_.push_back([this](HWND sheet) {
    if (!SheetSelectPage(sheet, kOptionsPage) ||
        !GetDlgItem(SheetCurrentPage(sheet), IDC_FRAME_MODE)) {
      return Fail("the property sheet has no Options page");
    }
    mode_now_ = CheckedMode(SheetCurrentPage(sheet));
    return true;
  });
  // A number can be typed only while its mode is chosen, as on the real
  // page: choose that mode first, and the wanted (or the first) one after.
  auto type_in = [this](const std::string& mode, int edit, int value) {
    steps_.push_back([this, mode](HWND sheet) {
      if (mode_now_ == mode) return true;
      mode_now_ = mode;
      return SheetClick(sheet, ModeButton(mode)) || Fail("cannot choose " + mode + " mode");
    });
    steps_.push_back([this, edit, value](HWND sheet) {
      return SheetType(sheet, edit, std::to_string(value).c_str()) ||
             Fail("cannot type into the Options page");
    });
  };
  // Shared between two steps, because the mode is known only once the first step has read the
  // page.
  auto original_mode = std::make_shared<std::string>();
  steps_.push_back([this, original_mode](HWND) {
    *original_mode = mode_now_;
    return true;
  });
  if (request.frame_pos) type_in("frame", IDC_FRAME_EDIT, request.frame_pos);
  if (request.frames) type_in("animation", IDC_COUNT_EDIT, request.frames);
  if (request.fps) type_in("animation", IDC_SPEED_EDIT, request.fps);
  const std::string wanted_mode = request.mode;
  steps_.push_back([this, wanted_mode, original_mode](HWND sheet) {
    std::string mode = wanted_mode.empty() ? *original_mode : wanted_mode;
    // With animation saved and only frame_pos given, the steps choose frame, type the number, then
    // click animation again here. If no mode was chosen before, there is no button to go back to,
    // and the last one clicked stays.
    if (mode == "none" || mode == mode_now_) return true;
    mode_now_ = mode;
    return SheetClick(sheet, ModeButton(mode)) || Fail("cannot choose " + mode + " mode");
  });
  steps_.push_back([this](HWND sheet) {
    if (!failure_.empty()) return SheetPressCancel(sheet);
    return SheetPressOk(sheet) || Fail("cannot press OK");
  });
}

bool OptionsPageDriver::Act(HWND sheet) {
  while (next_ < steps_.size()) {
    // The index moves on before the step runs, so no step is repeated.
    const Step& step = steps_[next_++];
    if (step(sheet)) return true;
    // Whatever failed, close without saving.
    next_ = steps_.size();
    SheetPressCancel(sheet);
    return true;
  }
  return false;
}

void RunSheetWith(OptionsPageDriver* driver) {
  SetSheetDriver(driver);
  VSK_ShowPlugInDialog(nullptr);
  // Unset so that no later sheet calls a driver that is gone.
  SetSheetDriver(nullptr);
}
