// The user's actions on the headless sheet, as the window messages Windows
// delivers for them.
#include "platform/posix/sheet/sheet_driver.h"
#include "platform/posix/sheet/window_table.h"

namespace {

// Answers null for a handle that is not a sheet's, which lets each action below return false
// instead of sending messages to it.
Window* Sheet(HWND sheet) {
  Window* window = FindWindowRecord(sheet);
  return window && window->kind == WindowKind::kSheet ? window : nullptr;
}

// A control the user can reach: on the page shown, visible and enabled.
Window* UsableControl(HWND sheet, int id, WindowKind kind) {
  if (!Sheet(sheet)) return nullptr;
  // The lookup covers only the current page, so a control on another page is not found until that
  // page is selected.
  HWND control = GetDlgItem(SheetCurrentPage(sheet), id);
  Window* window = FindWindowRecord(control);
  if (!window || window->kind != kind || !window->enabled || !IsWindowVisible(control))
    return nullptr;
  return window;
}

// Looks among the sheet's own buttons, not the page's. True means the click was delivered; a page
// may still have refused to let the sheet close.
bool ClickSheetButton(HWND sheet, int id) {
  if (!Sheet(sheet)) return false;
  Window* button = FindWindowRecord(GetDlgItem(sheet, id));
  if (!button || !button->enabled) return false;
  SendMessageA(button->handle, BM_CLICK, 0, 0);
  return true;
}

}  // namespace

HWND SheetCurrentPage(HWND sheet) {
  if (!Sheet(sheet)) return nullptr;
  return reinterpret_cast<HWND>(SendMessageA(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
}

bool SheetSelectPage(HWND sheet, int index) {
  // A negative index stops here; one past the end, or a page that refuses to be left, makes the
  // sheet answer FALSE.
  if (!Sheet(sheet) || index < 0) return false;
  return SendMessageA(sheet, PSM_SETCURSEL, static_cast<WPARAM>(index), 0) != 0;
}

bool SheetClick(HWND sheet, int id) {
  Window* button = UsableControl(sheet, id, WindowKind::kButton);
  if (!button) return false;
  SendMessageA(button->handle, BM_CLICK, 0, 0);
  return true;
}

bool SheetType(HWND sheet, int id, const char* keys) {
  Window* edit = UsableControl(sheet, id, WindowKind::kEdit);
  if (!edit) return false;
  // From here on only the handle is used, so no pointer to the record is held while page code
  // handles the messages.
  HWND handle = edit->handle;
  // With all the text selected, the first character replaces it, and a lone '\b' empties the box.
  SendMessageA(handle, EM_SETSEL, 0, -1);
  // Each byte goes as an unsigned value, so 0xE9 arrives as 233 and not as a sign-extended number.
  // Null or empty keys only select the text.
  for (const char* key = keys; key && *key; ++key)
    SendMessageA(handle, WM_CHAR, static_cast<unsigned char>(*key), 1);
  return true;
}

bool SheetDrag(HWND sheet, int id, int position) {
  Window* trackbar = UsableControl(sheet, id, WindowKind::kTrackbar);
  if (!trackbar) return false;
  TrackbarDrag(trackbar, position);
  return true;
}

bool SheetPressKey(HWND sheet, int id, int virtual_key) {
  Window* trackbar = UsableControl(sheet, id, WindowKind::kTrackbar);
  if (!trackbar) return false;
  HWND handle = trackbar->handle;
  SendMessageA(handle, WM_KEYDOWN, static_cast<WPARAM>(virtual_key), 1);
  // The release completes the key stroke; a trackbar reports the end of tracking on key up.
  SendMessageA(handle, WM_KEYUP, static_cast<WPARAM>(virtual_key), 1);
  return true;
}

bool SheetPressOk(HWND sheet) { return ClickSheetButton(sheet, IDOK); }

bool SheetPressCancel(HWND sheet) { return ClickSheetButton(sheet, IDCANCEL); }

bool SheetCloseBox(HWND sheet) {
  if (!Sheet(sheet)) return false;
  SendMessageA(sheet, WM_CLOSE, 0, 0);
  return true;
}
