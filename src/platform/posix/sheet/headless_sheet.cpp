// PropertySheetA without a screen: the sheet, its tab row and buttons, and
// its pages built from our templates, with the page notifications in the
// order comctl32 sends them. A driver plays the user.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "platform/posix/sheet/sheet_driver.h"
#include "platform/posix/sheet/window_table.h"

namespace {

// The ids Windows gives the sheet's own controls.
constexpr int kTabControlId = 0x3020;
constexpr int kApplyButtonId = 0x3021;

// The size up to and including pfnCallback, the shortest header PropertySheetA accepts.
// kPageV1Size does the same for a page record, ending at pcRefParent.
constexpr DWORD kHeaderV1Size = offsetof(PROPSHEETHEADERA, pfnCallback) + sizeof(void*);
constexpr DWORD kPageV1Size = offsetof(PROPSHEETPAGEA, pcRefParent) + sizeof(void*);

// One page of the sheet. Its window stays null until SelectPage first shows it, and Apply and
// Cancel skip pages without one.
struct SheetPage {
  // CreateDialogFromTemplate gets this record's address, so the pages vector must not grow once
  // the first page is made.
  PROPSHEETPAGEA record;  // the sheet's copy, which WM_INITDIALOG hands the page
  const DialogTemplate* dialog;
  std::string title;
  HWND window;
};

// The state of one open sheet. It lives on PropertySheetA's stack and the sheet window's owner
// field points to it, so it must outlast that window.
struct Sheet {
  HWND window = nullptr;
  HWND tab = nullptr;
  std::vector<SheetPage> pages;
  // An index into pages, or -1 until the first page is selected.
  int current = -1;
  bool ended = false;
  INT_PTR result = 0;
};

class ClosingDriver : public SheetDriver {
 public:
  bool Act(HWND) override { return false; }
};

// The chosen driver serves sheets opened later; the running one belongs to the innermost sheet now
// open and is null when there is none.
SheetDriver* chosen_driver = nullptr;
SheetDriver* running_driver = nullptr;

SheetDriver* DefaultDriver() {
  static ClosingDriver closing;
  if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO)) {
    // Made on first use and kept in a static, because callers get only a plain pointer and do not
    // own it.
    static std::unique_ptr<SheetDriver> terminal = MakeLineFormDriver(stdin, stdout);
    return terminal.get();
  }
  return &closing;
}

void ForwardToDriver(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (running_driver) running_driver->Delivered(window, message, wparam, lparam);
}

// Takes a null, a string or a string resource number, and gives "" for null. Text from the string
// table is cut to 255 characters by the buffer.
std::string ResourceText(HINSTANCE instance, LPCSTR text) {
  if (!text) return "";
  if (!IS_INTRESOURCE(text)) return text;
  char buffer[256];
  LoadStringA(instance, static_cast<UINT>(reinterpret_cast<ULONG_PTR>(text)), buffer,
              sizeof buffer);
  return buffer;
}

// Sends WM_NOTIFY to a page and returns the page's answer. For PSN_KILLACTIVE and PSN_QUERYCANCEL
// the callers read a nonzero answer as a refusal.
LRESULT Notify(Sheet* sheet, HWND page, UINT code, LPARAM detail) {
  PSHNOTIFY note = {};
  note.hdr.hwndFrom = sheet->window;
  note.hdr.idFrom = 0;
  note.hdr.code = code;
  note.lParam = detail;
  return SendMessageA(page, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&note));
}

HWND CurrentPageWindow(const Sheet* sheet) {
  return sheet->current >= 0 ? sheet->pages[static_cast<size_t>(sheet->current)].window : nullptr;
}

// As a tab click: the page that is left may refuse, the new one is made on
// first showing and then activated.
bool SelectPage(Sheet* sheet, WPARAM index) {
  // Since WPARAM is unsigned, this one test also turns away a negative index that was cast to it.
  if (index >= sheet->pages.size()) return false;
  HWND leaving = CurrentPageWindow(sheet);
  // A refusal returns before anything has changed, so the old page stays current and visible. The
  // first selection has no page to ask.
  if (leaving && Notify(sheet, leaving, PSN_KILLACTIVE, 0) != 0) return false;
  SheetPage& page = sheet->pages[index];
  if (!page.window)
    page.window = CreateDialogFromTemplate(*page.dialog, sheet->window, page.record.pfnDlgProc,
                                           reinterpret_cast<LPARAM>(&page.record));
  // Sent while current still names the page being left, so PSM_GETCURRENTPAGEHWND answers with the
  // old page during this call and during the page's creation.
  Notify(sheet, page.window, PSN_SETACTIVE, 0);
  // Hide first, then show: when the current page is selected again both records are the same, and
  // the other order would leave it hidden.
  if (Window* old = FindWindowRecord(leaving)) old->visible = false;
  if (Window* shown = FindWindowRecord(page.window)) shown->visible = true;
  sheet->current = static_cast<int>(index);
  if (Window* tab = FindWindowRecord(sheet->tab)) tab->tab_current = sheet->current;
  return true;
}

// OK: the current page may refuse to be left; then every page that exists
// applies, in page order.
void Apply(Sheet* sheet) {
  // Once the sheet has ended, a further OK sends no notifications and cannot change the result.
  if (sheet->ended) return;
  if (Notify(sheet, CurrentPageWindow(sheet), PSN_KILLACTIVE, 0) != 0) return;
  for (SheetPage& page : sheet->pages)
    if (page.window) Notify(sheet, page.window, PSN_APPLY, TRUE);
  // This only marks the end. PropertySheetA's loop sees the flag and destroys the windows, so
  // nothing is torn down while a message is still being handled.
  sheet->ended = true;
  sheet->result = 1;
}

void Cancel(Sheet* sheet, bool close_box) {
  if (sheet->ended) return;
  // A nonzero answer keeps the sheet open, and no page is reset.
  if (Notify(sheet, CurrentPageWindow(sheet), PSN_QUERYCANCEL, 0) != 0) return;
  for (SheetPage& page : sheet->pages)
    if (page.window) Notify(sheet, page.window, PSN_RESET, close_box ? TRUE : FALSE);
  sheet->ended = true;
  sheet->result = 0;
}

// The sheet window's procedure. Drivers reach SelectPage, Apply and Cancel through these messages
// and not directly.
LRESULT SheetProc(Window* window, UINT message, WPARAM wparam, LPARAM lparam) {
  Sheet* sheet = static_cast<Sheet*>(window->owner);
  switch (message) {
    case PSM_SETCURSEL:
      return SelectPage(sheet, wparam) ? TRUE : FALSE;
    case PSM_PRESSBUTTON:
      if (wparam == PSBTN_OK) Apply(sheet);
      if (wparam == PSBTN_CANCEL) Cancel(sheet, false);
      return 0;
    case PSM_GETCURRENTPAGEHWND:
      return reinterpret_cast<LRESULT>(CurrentPageWindow(sheet));
    case PSM_GETTABCONTROL:
      return reinterpret_cast<LRESULT>(sheet->tab);
    case WM_COMMAND:
      if (LOWORD(wparam) == IDOK) Apply(sheet);
      if (LOWORD(wparam) == IDCANCEL) Cancel(sheet, false);
      return 0;
    case WM_CLOSE:
      Cancel(sheet, true);
      return 0;
    default:
      return DefaultWindowProc(window, message, wparam, lparam);
  }
}

// Copies the page records as comctl32 does: each record is as long as its
// own size says, so the array is walked by those sizes.
bool ReadPages(LPCPROPSHEETHEADERA header, Sheet* sheet) {
  const BYTE* next = reinterpret_cast<const BYTE*>(header->ppsp);
  for (UINT i = 0; i < header->nPages; ++i) {
    const PROPSHEETPAGEA* given = reinterpret_cast<const PROPSHEETPAGEA*>(next);
    // A size below the minimum, zero included, is refused before the record is copied or used to
    // step to the next one.
    if (given->dwSize < kPageV1Size) return false;
    SheetPage page = {};
    // A short record leaves the remaining fields zero from the initializer above; a long one is
    // cut to the fields known here. The step to the next record still uses the full given size.
    std::memcpy(&page.record, given, std::min<size_t>(given->dwSize, sizeof page.record));
    next += given->dwSize;
    if (page.record.dwFlags & PSP_DLGINDIRECT) return false;  // the plug-in names its templates
    page.dialog = FindDialogTemplate(page.record.pszTemplate);
    if (!page.dialog) return false;
    page.title = (page.record.dwFlags & PSP_USETITLE)
                     ? ResourceText(page.record.hInstance, page.record.pszTitle)
                     : page.dialog->caption;
    sheet->pages.push_back(page);
  }
  return true;
}

void BuildSheetWindows(LPCPROPSHEETHEADERA header, Sheet* sheet) {
  auto window = std::make_unique<Window>();
  window->kind = WindowKind::kSheet;
  window->parent = header->hwndParent;
  window->style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
  window->text = ResourceText(header->hInstance, header->pszCaption);
  window->proc = SheetProc;
  window->owner = sheet;
  // Owned, not a child: the parent does not list it.
  HWND parent = window->parent;
  // The parent is cleared while AddWindow registers the sheet and put back afterwards through the
  // returned record.
  window->parent = nullptr;
  Window* added = AddWindow(std::move(window));
  added->parent = parent;
  sheet->window = added->handle;

  Window* tab = CreateControl(sheet->window, "SysTabControl32", "", 0, kTabControlId,
                              WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 0, 0, 0);
  // Titles go in page order, so a tab's index is also the index SelectPage takes.
  for (const SheetPage& page : sheet->pages) tab->tab_titles.push_back(page.title);
  sheet->tab = tab->handle;
  CreateControl(sheet->window, "Button", "OK", 0, IDOK,
                WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 0, 50, 14);
  CreateControl(sheet->window, "Button", "Cancel", 0, IDCANCEL,
                WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 0, 50, 14);
  if (!(header->dwFlags & PSH_NOAPPLYNOW))
    CreateControl(sheet->window, "Button", "&Apply", 0, kApplyButtonId,
                  WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_DISABLED | BS_PUSHBUTTON, 0, 0, 50, 14);
}

}  // namespace

// A sheet already open keeps the driver it started with; the change counts from the next
// PropertySheetA call.
void SetSheetDriver(SheetDriver* driver) { chosen_driver = driver; }

// Runs the sheet to its end before returning: 1 after OK, 0 after Cancel or the close box, -1 when
// the header or a page record is not accepted.
INT_PTR PropertySheetA(LPCPROPSHEETHEADERA header) {
  if (!header || header->dwSize < kHeaderV1Size || !(header->dwFlags & PSH_PROPSHEETPAGE) ||
      header->nPages == 0 || !header->ppsp)
    return -1;
  Sheet sheet;
  // Done before the driver and observer are replaced, so a failure here has nothing to restore.
  if (!ReadPages(header, &sheet)) return -1;

  SheetDriver* driver = chosen_driver ? chosen_driver : DefaultDriver();
  // Saved and put back at the end, so a sheet opened while another is running hands control back
  // to the outer one's driver.
  SheetDriver* outer_driver = running_driver;
  auto outer_observer = MessageObserver;
  driver->Opened(*header);
  // Set before the windows are built, so the driver can also follow the messages of building the
  // sheet and its first page.
  running_driver = driver;
  MessageObserver = ForwardToDriver;

  BuildSheetWindows(header, &sheet);
  // With PSH_USEPSTARTPAGE the field holds a name, not a number, and the sheet opens on page 0. So
  // does a number past the end, such as 3 with 3 pages.
  UINT start = (header->dwFlags & PSH_USEPSTARTPAGE) || header->nStartPage >= header->nPages
                   ? 0
                   : header->nStartPage;
  SelectPage(&sheet, start);
  while (!sheet.ended) {
    if (driver->Act(sheet.window)) continue;
    // The driver has nothing more to do, so the sheet closes as by its close box. If a page
    // refuses, the result keeps its initial 0.
    Cancel(&sheet, true);
    sheet.ended = true;  // our pages never refuse; a driver that is done must not spin
  }

  // The observer is still in place and the Sheet still alive here, since messages sent during
  // destruction may need both.
  DestroyWindowTree(sheet.window);
  MessageObserver = outer_observer;
  running_driver = outer_driver;
  return sheet.result;
}
