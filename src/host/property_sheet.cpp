// The sheet and its About page.
#include "host/property_sheet.h"

#include "host/plugin.h"
#include "res/resource.h"

namespace {

// The header with its watermark and header-bitmap fields, and the page
// record with its header titles: the record versions that the sheet is
// built for. The page array is walked by the records' own size.
constexpr DWORD kSheetHeaderSize = sizeof(PROPSHEETHEADERA);
constexpr DWORD kPageRecordSize = sizeof(PROPSHEETPAGEA_V2);
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(kSheetHeaderSize == 52, "PROPSHEETHEADERA is the 52-byte version");
static_assert(kPageRecordSize == 48, "PROPSHEETPAGEA_V2 is the 48-byte version");
#endif

PROPSHEETPAGEA_V2 PageRecord(int dialog, int title, DLGPROC procedure) {
  PROPSHEETPAGEA_V2 page = {};
  page.dwSize = kPageRecordSize;
  page.dwFlags = PSP_USETITLE;
  page.hInstance = module_instance;
  page.pszTemplate = MAKEINTRESOURCEA(dialog);
  page.pszTitle = MAKEINTRESOURCEA(title);
  page.pfnDlgProc = procedure;
  page.lParam = 0;
  return page;
}

}  // namespace

void ShowPropertySheet(HWND parent) {
  // The Options page's trackbars need their class before the page is made.
  INITCOMMONCONTROLSEX classes = {sizeof classes, ICC_BAR_CLASSES};
  InitCommonControlsEx(&classes);

  PROPSHEETPAGEA_V2 pages[2] = {
      PageRecord(IDD_ABOUT, IDS_ABOUT_TITLE, AboutPageProc),
      PageRecord(IDD_OPTIONS, IDS_OPTIONS_TITLE, OptionsPageProc),
  };
  PROPSHEETHEADERA header = {};
  header.dwSize = kSheetHeaderSize;
  header.dwFlags = PSH_PROPSHEETPAGE | PSH_NOAPPLYNOW;
  header.hwndParent = parent;
  header.pszCaption = "MPEG";
  header.nPages = 2;
  header.nStartPage = 0;
  header.ppsp = reinterpret_cast<LPCPROPSHEETPAGEA>(pages);
  PropertySheetA(&header);
}

// The pages never set a notification result, so the sheet sees 0 for every
// notification and closes by itself after OK and after Cancel.
INT_PTR HandleSheetNotification(const NMHDR* notification) {
  if (notification && notification->code == PSN_APPLY) return SaveSettings() ? TRUE : FALSE;
  return TRUE;
}

INT_PTR CALLBACK AboutPageProc(HWND, UINT message, WPARAM, LPARAM lparam) {
  if (message == WM_NOTIFY) return HandleSheetNotification(reinterpret_cast<const NMHDR*>(lparam));
  return FALSE;
}
