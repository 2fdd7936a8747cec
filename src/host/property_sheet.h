// The plug-in's modal property sheet: an About page and an Options page that
// changes the settings in memory as the user works; OK saves them.
#pragma once

#include <cstdint>

#include "host/settings.h"
#include "platform/win32.h"

// Runs the sheet owned by `parent` until the user closes it.
void ShowPropertySheet(HWND parent);

INT_PTR CALLBACK AboutPageProc(HWND page, UINT message, WPARAM wparam, LPARAM lparam);
INT_PTR CALLBACK OptionsPageProc(HWND page, UINT message, WPARAM wparam, LPARAM lparam);

// What both pages do with the sheet's notifications: OK saves, and the
// answer is FALSE only when the settings key cannot be opened or made.
INT_PTR HandleSheetNotification(const NMHDR* notification);

// One number of the Options page: a trackbar, an edit box whose id is the
// trackbar's plus 1, four labels by rising id, and the two settings that
// hold the number as a position and as text.
struct ControlGroup {
  int trackbar;
  int labels[4];
  int32_t* position;
  char* text;  // a 4-byte buffer
  SettingRange range;
};

extern const ControlGroup kFrameGroup;
extern const ControlGroup kCountGroup;
extern const ControlGroup kSpeedGroup;

// Trackbar, edit box, then the labels.
void EnableControlGroup(HWND page, const ControlGroup& group, BOOL enable);
