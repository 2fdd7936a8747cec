// The Options page: the presentation mode and the three numbers, each shown
// by a trackbar and an edit box that follow each other. The position setting
// changes only through the edit box: trackbar to text, text to number,
// number to setting and trackbar.
#include <cstring>

#include "host/property_sheet.h"
#include "res/resource.h"

const ControlGroup kFrameGroup = {
    IDC_FRAME_TRACKBAR,  {IDC_FRAME_CAPTION, IDC_FRAME_LOW, IDC_FRAME_HIGH, IDC_FRAME_UNITS},
    &Settings.frame_pos, Settings.frame_val,
    kFramePosRange,
};
const ControlGroup kCountGroup = {
    IDC_COUNT_TRACKBAR,    {IDC_COUNT_CAPTION, IDC_COUNT_LOW, IDC_COUNT_HIGH, IDC_COUNT_UNITS},
    &Settings.animate_pos, Settings.animate_val,
    kAnimatePosRange,
};
const ControlGroup kSpeedGroup = {
    IDC_SPEED_TRACKBAR,
    {IDC_SPEED_CAPTION, IDC_SPEED_LOW, IDC_SPEED_HIGH, IDC_SPEED_UNITS},
    &Settings.animate_speed_pos,
    Settings.animate_speed_val,
    kAnimateSpeedRange,
};

namespace {

constexpr WPARAM kEditBoxLength = 2;

int EditBoxOf(const ControlGroup& group) { return group.trackbar + 1; }

const ControlGroup* const kGroups[] = {&kFrameGroup, &kCountGroup, &kSpeedGroup};

const ControlGroup* GroupOfEditBox(int id) {
  for (const ControlGroup* group : kGroups)
    if (EditBoxOf(*group) == id) return group;
  return nullptr;
}

const ControlGroup* GroupOfTrackbar(HWND page, HWND control) {
  if (!control) return nullptr;
  for (const ControlGroup* group : kGroups)
    if (GetDlgItem(page, group->trackbar) == control) return group;
  return nullptr;
}

// The text buffer holds up to three digits, then NULs. A longer number can
// only come from a program setting the box's text; the position it was
// clamped to stands in for it.
void StoreText(const ControlGroup& group, uint32_t number) {
  if (number > 999) number = static_cast<uint32_t>(*group.position);
  char digits[4] = {};
  char* end = digits;
  if (number >= 100) *end++ = static_cast<char>('0' + number / 100);
  if (number >= 10) *end++ = static_cast<char>('0' + number / 10 % 10);
  *end = static_cast<char>('0' + number % 10);
  std::memcpy(group.text, digits, sizeof digits);
}

// The box keeps showing what the user typed, but the position that the
// image code reads never leaves its range: an emptied box, 0, or a speed of
// 31 to 99 would otherwise reach a division.
void TakeNumberFromEditBox(HWND page, const ControlGroup& group) {
  UINT typed = GetDlgItemInt(page, EditBoxOf(group), nullptr, FALSE);
  int32_t number = typed > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int32_t>(typed);
  *group.position = ClampToRange(number, group.range);
  SendDlgItemMessageA(page, group.trackbar, TBM_SETPOS, TRUE, number);
  StoreText(group, typed);
}

void SetEditBoxText(HWND page, const ControlGroup& group) {
  char text[5] = {};
  std::memcpy(text, group.text, 4);
  SetDlgItemTextA(page, EditBoxOf(group), text);
}

// The text goes in first and its change notification sets the position
// from it; the trackbar then shows that position. A saved text thus wins
// over a saved position that disagrees with it.
void ShowGroup(HWND page, const ControlGroup& group) {
  SetEditBoxText(page, group);
  SendDlgItemMessageA(page, group.trackbar, TBM_SETPOS, TRUE, *group.position);
}

void ShowAnimationGroups(HWND page) {
  EnableControlGroup(page, kCountGroup, TRUE);
  EnableControlGroup(page, kSpeedGroup, TRUE);
  EnableControlGroup(page, kFrameGroup, FALSE);
}

void ShowStillFrameGroups(HWND page) {
  EnableControlGroup(page, kFrameGroup, TRUE);
  EnableControlGroup(page, kCountGroup, FALSE);
  EnableControlGroup(page, kSpeedGroup, FALSE);
}

// The order in which the page sets up its boxes and trackbars.
const ControlGroup* const kSetUpOrder[] = {&kCountGroup, &kFrameGroup, &kSpeedGroup};

void InitOptionsPage(HWND page) {
  for (const ControlGroup* group : kSetUpOrder) {
    SendDlgItemMessageA(page, EditBoxOf(*group), EM_LIMITTEXT, kEditBoxLength, 0);
    SendDlgItemMessageA(page, group->trackbar, TBM_SETRANGE, TRUE,
                        MAKELPARAM(group->range.low, group->range.high));
  }
  ShowGroup(page, kCountGroup);
  ShowGroup(page, kSpeedGroup);
  ShowGroup(page, kFrameGroup);

  if (Settings.Animate) {
    CheckRadioButton(page, IDC_FRAME_MODE, IDC_ANIMATE_MODE, IDC_ANIMATE_MODE);
    ShowAnimationGroups(page);
    Settings.Frame = 0;
  } else if (Settings.Frame) {
    CheckRadioButton(page, IDC_FRAME_MODE, IDC_ANIMATE_MODE, IDC_FRAME_MODE);
    ShowStillFrameGroups(page);
    Settings.Animate = 0;
  }
}

// Whatever the click did to the button, exactly one flag is set after it.
void ModeButtonClicked(HWND page, int id) {
  bool checked = IsDlgButtonChecked(page, id) == BST_CHECKED;
  bool animate = id == IDC_ANIMATE_MODE ? checked : !checked;
  if (checked) {
    if (animate) {
      Settings.Animate = 1;
      ShowAnimationGroups(page);
      Settings.Frame = 0;
    } else {
      Settings.Frame = 1;
      ShowStillFrameGroups(page);
      Settings.Animate = 0;
    }
  } else {
    Settings.Animate = animate ? 1 : 0;
    Settings.Frame = animate ? 0 : 1;
  }
}

void OptionsCommand(HWND page, int id, int code) {
  if (code == BN_CLICKED && (id == IDC_FRAME_MODE || id == IDC_ANIMATE_MODE)) {
    ModeButtonClicked(page, id);
  } else if (code == EN_CHANGE) {
    if (const ControlGroup* group = GroupOfEditBox(id)) TakeNumberFromEditBox(page, *group);
  }
}

// Line, page and thumb-tracking moves are followed; on the others (Home,
// End, the thumb's final position, the end of tracking) the edit box and
// the settings keep their values while the thumb moves.
void OptionsScroll(HWND page, WPARAM wparam, HWND control) {
  const ControlGroup* group = GroupOfTrackbar(page, control);
  if (!group) return;
  uint32_t position;
  switch (LOWORD(wparam)) {
    case TB_THUMBTRACK:
      position = HIWORD(wparam);
      break;
    case TB_LINEUP:
    case TB_LINEDOWN:
    case TB_PAGEUP:
    case TB_PAGEDOWN:
      position =
          static_cast<uint32_t>(SendDlgItemMessageA(page, group->trackbar, TBM_GETPOS, 0, 0));
      break;
    default:
      return;
  }
  StoreText(*group, position);
  SetEditBoxText(page, *group);
}

}  // namespace

void EnableControlGroup(HWND page, const ControlGroup& group, BOOL enable) {
  EnableWindow(GetDlgItem(page, group.trackbar), enable);
  EnableWindow(GetDlgItem(page, EditBoxOf(group)), enable);
  for (int label : group.labels) EnableWindow(GetDlgItem(page, label), enable);
}

INT_PTR CALLBACK OptionsPageProc(HWND page, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_INITDIALOG:
      InitOptionsPage(page);
      return TRUE;
    case WM_COMMAND:
      OptionsCommand(page, LOWORD(wparam), HIWORD(wparam));
      return TRUE;
    case WM_HSCROLL:
      OptionsScroll(page, wparam, reinterpret_cast<HWND>(lparam));
      return TRUE;
    case WM_NOTIFY:
      return HandleSheetNotification(reinterpret_cast<const NMHDR*>(lparam));
    default:
      return FALSE;
  }
}
