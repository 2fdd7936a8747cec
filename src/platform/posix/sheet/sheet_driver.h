// The user of the headless property sheet. PropertySheetA on POSIX builds the
// sheet and its pages, then lets a driver act on it one user action at a
// time until the sheet closes: tests and the `tovrik settings` command script
// the user this way, and on a terminal with no driver the user types commands
// to a plain line-oriented form.
#pragma once

#include <cstdio>
#include <memory>

#include "platform/win32.h"

class SheetDriver {
 public:
  virtual ~SheetDriver() = default;

  // The header PropertySheetA was given, before any page exists. Its
  // pointers are the caller's and valid only during this call.
  virtual void Opened(const PROPSHEETHEADERA& header) { (void)header; }

  // Every message, before the window it is sent to gets it.
  virtual void Delivered(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    (void)window, (void)message, (void)wparam, (void)lparam;
  }

  // One action of the user on the open sheet, through the functions below.
  // Answers false when the user has nothing more to do: a sheet still open
  // is then closed as by its close box, which is a Cancel.
  virtual bool Act(HWND sheet) = 0;
};

// The driver of every sheet from now on, not owned. Null restores the
// default: the line-oriented form when standard input and output are a
// terminal, otherwise a sheet that closes at once as by its close box.
void SetSheetDriver(SheetDriver* driver);

// Reads the user's commands from `in`, one a line, and shows the sheet's
// pages on `out`. End of input closes the sheet as by its close box.
std::unique_ptr<SheetDriver> MakeLineFormDriver(FILE* in, FILE* out);

// The user's actions. Each delivers what Windows delivers for it; `id` names
// a control of the current page. Each answers false, doing nothing, when the
// control is missing, disabled or of another kind.
bool SheetSelectPage(HWND sheet, int index);              // a click on a tab
bool SheetClick(HWND sheet, int id);                      // a click on a button
bool SheetType(HWND sheet, int id, const char* keys);     // tab into an edit box, which
                                                          // selects its text, then type;
                                                          // '\b' is Backspace
bool SheetDrag(HWND sheet, int id, int position);         // a trackbar's thumb, let go there
bool SheetPressKey(HWND sheet, int id, int virtual_key);  // a key on a trackbar: arrows,
                                                          // Page Up/Down, Home, End
bool SheetPressOk(HWND sheet);
bool SheetPressCancel(HWND sheet);
bool SheetCloseBox(HWND sheet);

HWND SheetCurrentPage(HWND sheet);
