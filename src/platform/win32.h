// The one header through which plug-in code reaches Win32 names.
// On Windows it is the real API; elsewhere it declares the small subset the
// plug-in uses, implemented by us in src/platform/posix/.
#pragma once

#ifdef _WIN32

#include <windows.h>
#include <commctrl.h>
#include <prsht.h>

#else

#include <cstddef>
#include <cstdint>

typedef int BOOL;
typedef uint8_t BYTE;
typedef uint16_t WORD;
// Fixed at 32 bits, as is LONG: `long` has 32 bits on Windows but 64 on 64-bit Linux, which would
// change record sizes and where values wrap.
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef unsigned int UINT;
typedef size_t SIZE_T;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef void* LPVOID;
// As wide as a pointer, because messages carry buffers and window handles in these parameters.
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
typedef intptr_t INT_PTR;
typedef DWORD REGSAM;
typedef void* HGLOBAL;
typedef struct HINSTANCE__* HINSTANCE;
// Pointers to distinct incomplete types, so the compiler rejects an HKEY where an HWND is due.
// HGLOBAL is a plain void* and has no such check.
typedef struct HWND__* HWND;
typedef struct HKEY__* HKEY;
typedef HKEY* PHKEY;

#define WINAPI
#define CALLBACK

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// Global memory: GMEM_FIXED blocks, the handle being the address.
#define GMEM_FIXED 0x0000u
#define GMEM_ZEROINIT 0x0040u
HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
LPVOID GlobalLock(HGLOBAL block);
BOOL GlobalUnlock(HGLOBAL block);
HGLOBAL GlobalFree(HGLOBAL block);  // null on success, as on Windows

// Registry: HKEY_CURRENT_USER only, kept in a text file of ours.
#define HKEY_CURRENT_USER ((HKEY)(uintptr_t)0x80000001u)
#define KEY_QUERY_VALUE 0x0001u
#define KEY_SET_VALUE 0x0002u
#define KEY_CREATE_SUB_KEY 0x0004u
// A combined mask that contains KEY_QUERY_VALUE (0x1). KEY_WRITE contains KEY_SET_VALUE and
// KEY_CREATE_SUB_KEY (0x2 + 0x4 = 0x6).
#define KEY_READ 0x20019u
#define KEY_WRITE 0x20006u
#define REG_NONE 0u
#define REG_SZ 1u
#define REG_EXPAND_SZ 2u
#define REG_BINARY 3u
#define REG_DWORD 4u
#define REG_MULTI_SZ 7u
#define REG_QWORD 11u
#define REG_OPTION_NON_VOLATILE 0u
#define REG_CREATED_NEW_KEY 1u
#define REG_OPENED_EXISTING_KEY 2u
// The registry calls return their status directly, and success is 0: testing the result as a truth
// value reads it backwards.
#define ERROR_SUCCESS 0L
#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_ACCESS_DENIED 5L
#define ERROR_INVALID_HANDLE 6L
#define ERROR_OUTOFMEMORY 14L
#define ERROR_WRITE_FAULT 29L
#define ERROR_INVALID_PARAMETER 87L
#define ERROR_MORE_DATA 234L

LONG RegOpenKeyExA(HKEY parent, LPCSTR sub_key, DWORD options, REGSAM access, PHKEY result);
LONG RegCreateKeyExA(HKEY parent, LPCSTR sub_key, DWORD reserved, LPSTR key_class, DWORD options,
                     REGSAM access, void* security, PHKEY result, DWORD* disposition);
// `reserved` is a pointer here but a number in RegSetValueExA. `data_size` goes both ways: the
// buffer's capacity in, the value's size out.
LONG RegQueryValueExA(HKEY key, LPCSTR value_name, DWORD* reserved, DWORD* type, BYTE* data,
                      DWORD* data_size);
LONG RegSetValueExA(HKEY key, LPCSTR value_name, DWORD reserved, DWORD type, const BYTE* data,
                    DWORD data_size);
LONG RegCloseKey(HKEY key);

// Strings: the plug-in's string table (src/res/posix_resources.cpp).
int LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int buffer_max);

// Windows, dialogs and controls: a headless dialog manager of ours that keeps
// each control's state and delivers the messages Windows delivers, in the
// same order (src/platform/posix/sheet/sheet_driver.h drives it).
typedef intptr_t LONG_PTR;
typedef uintptr_t UINT_PTR;
typedef uintptr_t ULONG_PTR;
typedef struct HICON__* HICON;
typedef struct HBITMAP__* HBITMAP;
typedef struct HPALETTE__* HPALETTE;
// Nonzero means the message was handled. SendMessageA acts on that answer, except for
// WM_INITDIALOG, whose answer it passes on.
typedef INT_PTR(CALLBACK* DLGPROC)(HWND, UINT, WPARAM, LPARAM);

// Undoes MAKEWPARAM: 0x030003F0 gives 0x03F0 (id 1008) here and 0x0300 (EN_CHANGE) from HIWORD.
#define LOWORD(l) ((WORD)(((ULONG_PTR)(l)) & 0xffff))
#define HIWORD(l) ((WORD)((((ULONG_PTR)(l)) >> 16) & 0xffff))
// Both halves are cut to 16 bits, so a negative low half cannot spill upwards: MAKELONG(-1, 2) is
// 0x0002FFFF. The high half is widened to DWORD before the shift, since a WORD would be promoted
// to int and 0x8000 shifted by 16 does not fit there.
#define MAKELONG(a, b) \
  ((LONG)(((WORD)(((ULONG_PTR)(a)) & 0xffff)) | ((DWORD)((WORD)(((ULONG_PTR)(b)) & 0xffff))) << 16))
// The step through DWORD stops sign extension: a high word of 0x8000 gives 0x80000000, not
// 0xFFFFFFFF80000000, where WPARAM has 64 bits.
#define MAKEWPARAM(l, h) ((WPARAM)(DWORD)MAKELONG(l, h))
#define MAKELPARAM(l, h) ((LPARAM)(DWORD)MAKELONG(l, h))
// Carries a 16-bit number in a pointer, so the result must not be read through. IS_INTRESOURCE
// knows it by its upper bits being zero: 109 passes.
#define MAKEINTRESOURCEA(i) ((LPSTR)((ULONG_PTR)((WORD)(i))))
#define IS_INTRESOURCE(r) ((((ULONG_PTR)(r)) >> 16) == 0)

#define WM_DESTROY 0x0002u
#define WM_ENABLE 0x000Au
#define WM_CLOSE 0x0010u
#define WM_SETTEXT 0x000Cu
#define WM_GETTEXT 0x000Du
#define WM_GETTEXTLENGTH 0x000Eu
#define WM_NOTIFY 0x004Eu
#define WM_KEYDOWN 0x0100u
#define WM_KEYUP 0x0101u
#define WM_CHAR 0x0102u
#define WM_INITDIALOG 0x0110u
#define WM_COMMAND 0x0111u
#define WM_HSCROLL 0x0114u
#define WM_VSCROLL 0x0115u
// From here up a number has a meaning per window class: TBM_GETPOS is WM_USER itself, so it makes
// sense only when sent to a trackbar.
#define WM_USER 0x0400u

#define WS_POPUP 0x80000000L
#define WS_CHILD 0x40000000L
#define WS_VISIBLE 0x10000000L
#define WS_DISABLED 0x08000000L
// Contains WS_BORDER (0x00800000), so compare the whole mask: a bordered edit box also gives
// nonzero for `style & WS_CAPTION`.
#define WS_CAPTION 0x00C00000L
#define WS_BORDER 0x00800000L
#define WS_SYSMENU 0x00080000L
#define WS_GROUP 0x00020000L
#define WS_TABSTOP 0x00010000L
// The low 16 style bits depend on the class: 0x80 is DS_MODALFRAME on a dialog but ES_AUTOHSCROLL
// on an edit box.
#define DS_SETFONT 0x40L
#define DS_MODALFRAME 0x80L

#define IDOK 1
#define IDCANCEL 2

#define BS_PUSHBUTTON 0x0L
#define BS_DEFPUSHBUTTON 0x1L
#define BS_GROUPBOX 0x7L
#define BS_AUTORADIOBUTTON 0x9L
// The type is a number, not a set of flags: BS_AUTORADIOBUTTON (9) contains the bit of
// BS_DEFPUSHBUTTON (1). Mask first, then compare: a centred group box has 0x307, which masks to 7.
#define BS_TYPEMASK 0xFL
#define BS_CENTER 0x300L
#define BM_GETCHECK 0x00F0u
#define BM_SETCHECK 0x00F1u
#define BM_CLICK 0x00F5u
#define BST_UNCHECKED 0x0u
#define BST_CHECKED 0x1u
// Being 0, it leaves the wparam of a click's WM_COMMAND equal to the bare control id.
#define BN_CLICKED 0

#define SS_LEFT 0x0L
#define SS_CENTER 0x1L
#define SS_ICON 0x3L
#define SS_BITMAP 0xEL
// Needed for the same reason as with buttons: SS_ICON (3) contains the bit of SS_CENTER (1).
#define SS_TYPEMASK 0x1FL

#define ES_LEFT 0x0L
#define ES_MULTILINE 0x4L
#define ES_AUTOHSCROLL 0x80L
#define EM_GETSEL 0x00B0u
#define EM_SETSEL 0x00B1u
#define EM_REPLACESEL 0x00C2u
#define EM_LIMITTEXT 0x00C5u
#define EM_GETLIMITTEXT 0x00D5u
#define EN_CHANGE 0x0300
#define EN_UPDATE 0x0400
#define EN_MAXTEXT 0x0501

#define VK_BACK 0x08
#define VK_PRIOR 0x21
#define VK_NEXT 0x22
#define VK_END 0x23
#define VK_HOME 0x24
#define VK_LEFT 0x25
#define VK_UP 0x26
#define VK_RIGHT 0x27
#define VK_DOWN 0x28

LRESULT SendMessageA(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wparam, LPARAM lparam);
HWND GetDlgItem(HWND dialog, int id);
int GetDlgCtrlID(HWND window);
HWND GetParent(HWND window);
BOOL IsWindow(HWND window);
BOOL EnableWindow(HWND window, BOOL enable);  // TRUE when it was disabled before
BOOL IsWindowEnabled(HWND window);
BOOL IsWindowVisible(HWND window);
BOOL SetWindowTextA(HWND window, LPCSTR text);
// `buffer_max` counts the closing zero, the returned length does not.
int GetWindowTextA(HWND window, LPSTR buffer, int buffer_max);
int GetWindowTextLengthA(HWND window);
BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text);
UINT GetDlgItemTextA(HWND dialog, int id, LPSTR buffer, int buffer_max);
// 0 is both a valid number and the answer on failure; only `translated` tells them apart, and it
// may be null.
UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL is_signed);
BOOL CheckRadioButton(HWND dialog, int first_id, int last_id, int checked_id);
UINT IsDlgButtonChecked(HWND dialog, int id);

// Common controls: the trackbar, the tab control and the property sheet.
typedef struct tagINITCOMMONCONTROLSEX {
  DWORD dwSize;
  DWORD dwICC;
} INITCOMMONCONTROLSEX;
#define ICC_BAR_CLASSES 0x4u
BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* controls);

// The common head of WM_NOTIFY records. A receiver reads `code` first and then casts to the larger
// record, so the head must stay that record's first member, as in PSHNOTIFY.
typedef struct tagNMHDR {
  HWND hwndFrom;
  UINT_PTR idFrom;
  UINT code;
} NMHDR;

#define TRACKBAR_CLASSA "msctls_trackbar32"
#define TBS_HORZ 0x0L
#define TBS_VERT 0x2L
#define TBS_NOTICKS 0x10L
#define TBM_GETPOS (WM_USER)
#define TBM_GETRANGEMIN (WM_USER + 1)
#define TBM_GETRANGEMAX (WM_USER + 2)
#define TBM_SETPOS (WM_USER + 5)
// Both limits travel in the lparam as 16-bit words: MAKELPARAM(1, 99) is 0x00630001.
#define TBM_SETRANGE (WM_USER + 6)
#define TBM_SETPAGESIZE (WM_USER + 21)
#define TBM_GETPAGESIZE (WM_USER + 22)
#define TBM_SETLINESIZE (WM_USER + 23)
#define TBM_GETLINESIZE (WM_USER + 24)
#define TB_LINEUP 0
#define TB_LINEDOWN 1
#define TB_PAGEUP 2
#define TB_PAGEDOWN 3
// This code and TB_THUMBTRACK bring the position in the high word of the scroll message's wparam;
// the other codes do not.
#define TB_THUMBPOSITION 4
#define TB_THUMBTRACK 5
#define TB_TOP 6
#define TB_BOTTOM 7
#define TB_ENDTRACK 8

#define TCM_FIRST 0x1300u
#define TCM_GETITEMCOUNT (TCM_FIRST + 4)
#define TCM_GETITEMA (TCM_FIRST + 5)
#define TCM_GETCURSEL (TCM_FIRST + 11)
#define TCIF_TEXT 0x1u
// `mask` says which members count. To read a title the caller supplies the buffer in `pszText` and
// its size in `cchTextMax`.
typedef struct tagTCITEMA {
  UINT mask;
  DWORD dwState;
  DWORD dwStateMask;
  LPSTR pszText;
  int cchTextMax;
  int iImage;
  LPARAM lParam;
} TCITEMA;

// Declared ahead because the callback type takes a page and the page in turn holds a callback.
struct PROPSHEETPAGEA;
typedef UINT(CALLBACK* LPFNPSPCALLBACKA)(HWND, UINT, PROPSHEETPAGEA*);
typedef int(CALLBACK* PFNPROPSHEETCALLBACK)(HWND, UINT, LPARAM);
typedef struct _PSP* HPROPSHEETPAGE;

struct PROPSHEETPAGEA {
  DWORD dwSize;
  DWORD dwFlags;
  HINSTANCE hInstance;
  // `dwFlags` picks the member: with PSP_DLGINDIRECT it is `pResource`, a template in memory,
  // otherwise `pszTemplate`.
  union {
    LPCSTR pszTemplate;
    const void* pResource;
  };
  union {
    HICON hIcon;
    LPCSTR pszIcon;
  };
  LPCSTR pszTitle;
  DLGPROC pfnDlgProc;
  LPARAM lParam;
  LPFNPSPCALLBACKA pfnCallback;
  UINT* pcRefParent;
  LPCSTR pszHeaderTitle;
  LPCSTR pszHeaderSubTitle;
};
typedef PROPSHEETPAGEA* LPPROPSHEETPAGEA;
typedef const PROPSHEETPAGEA* LPCPROPSHEETPAGEA;
// Windows' headers have later versions of the page record; ours is the one
// that ends with the header titles.
typedef PROPSHEETPAGEA PROPSHEETPAGEA_V2;

struct PROPSHEETHEADERA {
  DWORD dwSize;
  DWORD dwFlags;
  HWND hwndParent;
  HINSTANCE hInstance;
  union {
    HICON hIcon;
    LPCSTR pszIcon;
  };
  LPCSTR pszCaption;
  UINT nPages;
  // PSH_USEPSTARTPAGE selects the page by name; without it `nStartPage` is an index from 0.
  union {
    UINT nStartPage;
    LPCSTR pStartPage;
  };
  // PSH_PROPSHEETPAGE means an array of page records; without it these are handles of pages
  // already made.
  union {
    LPCPROPSHEETPAGEA ppsp;
    HPROPSHEETPAGE* phpage;
  };
  PFNPROPSHEETCALLBACK pfnCallback;
  union {
    HBITMAP hbmWatermark;
    LPCSTR pszbmWatermark;
  };
  HPALETTE hplWatermark;
  union {
    HBITMAP hbmHeader;
    LPCSTR pszbmHeader;
  };
};
typedef const PROPSHEETHEADERA* LPCPROPSHEETHEADERA;

typedef struct tagPSHNOTIFY {
  NMHDR hdr;
  LPARAM lParam;
} PSHNOTIFY;

#define PSP_DEFAULT 0x0u
#define PSP_DLGINDIRECT 0x1u
#define PSP_USETITLE 0x8u
#define PSH_DEFAULT 0x0u
// The same value as PSP_USETITLE, so a flag put into the other record's `dwFlags` compiles and
// means something else.
#define PSH_PROPSHEETPAGE 0x8u
#define PSH_NOAPPLYNOW 0x80u
#define PSH_USEPSTARTPAGE 0x40u
// Wraps on purpose to 4294967096, matching the unsigned `code` in NMHDR; PSN_APPLY is 2 less.
// Compare these as unsigned.
#define PSN_FIRST (0U - 200U)
#define PSN_SETACTIVE (PSN_FIRST - 0)
#define PSN_KILLACTIVE (PSN_FIRST - 1)
#define PSN_APPLY (PSN_FIRST - 2)
#define PSN_RESET (PSN_FIRST - 3)
#define PSN_QUERYCANCEL (PSN_FIRST - 9)
#define PSM_SETCURSEL (WM_USER + 101)
#define PSM_PRESSBUTTON (WM_USER + 113)
#define PSM_GETTABCONTROL (WM_USER + 116)
#define PSM_GETCURRENTPAGEHWND (WM_USER + 118)
// Numbers for PSM_PRESSBUTTON, not control ids: OK is 3 here, while IDOK is 1.
#define PSBTN_OK 3
#define PSBTN_CANCEL 5

// Modal: answers when the sheet has closed, 1 after OK, 0 after Cancel, -1
// when the header cannot be shown.
INT_PTR PropertySheetA(LPCPROPSHEETHEADERA header);

#endif
