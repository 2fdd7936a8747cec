// The windows of the headless dialog manager: one record per window, found by
// its handle. Handles are never reused, so a stale one finds nothing.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/posix/sheet/dialog_templates.h"
#include "platform/win32.h"

enum class WindowKind { kSheet, kPage, kTab, kButton, kStatic, kEdit, kTrackbar };

struct Window;
typedef LRESULT (*WindowProc)(Window* window, UINT message, WPARAM wparam, LPARAM lparam);

struct Window {
  WindowKind kind = WindowKind::kStatic;
  HWND handle = nullptr;
  HWND parent = nullptr;
  int id = 0;
  DWORD style = 0;
  std::string text;
  bool enabled = true;
  bool visible = true;
  int x = 0, y = 0, width = 0, height = 0;  // dialog units
  std::vector<HWND> children;               // in the template's order, which is tab order

  WindowProc proc = nullptr;      // controls and the sheet
  DLGPROC dialog_proc = nullptr;  // pages
  void* owner = nullptr;          // the sheet's own state, for the sheet window

  int image = 0;  // the resource a picture control shows

  UINT check = BST_UNCHECKED;

  size_t limit = 32767;  // what a user may type before EM_LIMITTEXT
  size_t selection_start = 0, selection_end = 0;

  LONG range_min = 0, range_max = 100, position = 0, line_size = 1, page_size = 20;

  std::vector<std::string> tab_titles;
  int tab_current = 0;
};

// Null for a handle that was never made or whose window is gone.
Window* FindWindowRecord(HWND handle);

// Takes the record, gives it a fresh handle and links it to its parent.
Window* AddWindow(std::unique_ptr<Window> window);

// Sends WM_DESTROY to the window and then to its children, as Windows does,
// and forgets them all.
void DestroyWindowTree(HWND handle);

// Builds a page from its template: the dialog, then its controls, then
// WM_INITDIALOG with `init_param`.
HWND CreateDialogFromTemplate(const DialogTemplate& dialog, HWND parent, DLGPROC proc,
                              LPARAM init_param);

// A child window of a known class, with its styles read as Windows reads them.
Window* CreateControl(HWND parent, const char* window_class, const char* text, int image, int id,
                      DWORD style, int x, int y, int width, int height);

// What every window does with the messages its own procedure leaves: keep
// and hand out its text.
LRESULT DefaultWindowProc(Window* window, UINT message, WPARAM wparam, LPARAM lparam);

// WM_COMMAND(id, code) to the control's parent, as a control notifies.
void NotifyParent(Window* control, int code);

// Moves a trackbar's thumb as the mouse drags it there and lets it go.
void TrackbarDrag(Window* trackbar, LONG position);

// Called with every message before it reaches its window; null for none.
extern void (*MessageObserver)(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
