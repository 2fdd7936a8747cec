// A host for the dialog test under Wine. It loads tovrik.dll as a viewer
// does, opens the plug-in's property sheet and plays the user from a timer
// on the sheet's own thread, then checks what the registry holds and what the
// next image calls use. At each page it asks the runner for a screenshot: it
// writes NAME.ready holding the sheet's place on the screen, and goes on when
// NAME.done appears.
//
//   dialog_host.exe DLL-PATH RUN-NAME
#include <windows.h>
// After windows.h, whose types it uses.
#include <commctrl.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/host_records.h"
#include "res/resource.h"

namespace {

// Number of failed checks so far. Check is the place that raises it, and main turns a value above
// zero into exit code 1.
int failures = 0;

// Silent when the check holds. A failure is counted, printed and flushed at once, so the line is
// out even if the sheet hangs afterwards and the process is killed.
void Check(bool ok, const char* format, ...) {
  if (ok) return;
  ++failures;
  std::va_list arguments;
  va_start(arguments, format);
  std::printf("FAIL: ");
  std::vprintf(format, arguments);
  std::printf("\n");
  va_end(arguments);
  std::fflush(stdout);
}

// The pointer types are taken by decltype from the declared entry points, so signature and calling
// convention follow the headers. decltype does not evaluate its operand, so nothing has to be
// linked against the DLL.
struct PlugIn {
  decltype(&VSK_Init) Init;
  decltype(&VSK_ShowPlugInDialog) ShowPlugInDialog;
  decltype(&VSK_OpenImage) OpenImage;
  decltype(&VSK_CloseImage) CloseImage;
  decltype(&VSK_GetImageInfo) GetImageInfo;
  decltype(&VSK_GetPageInfo) GetPageInfo;
};

// The answer lets main chain the lookups with || and stop at the first export that is missing. The
// cast passes through void* because FARPROC and the wanted function type are unrelated.
template <typename Function>
bool Resolve(HMODULE module, const char* name, Function* function) {
  *function = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  return *function != nullptr;
}

// Path below HKEY_CURRENT_USER that StoreValue and StoredValue share. main has to set it before
// the first of them runs.
std::string settings_key;

// Writes a value as REG_BINARY, creating the key and its missing parents on the first call.
// StoredValue accepts that type and no other.
void StoreValue(const char* name, const std::vector<BYTE>& bytes) {
  HKEY key;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, settings_key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                      &key, nullptr) != ERROR_SUCCESS) {
    Check(false, "cannot create %s", settings_key.c_str());
    return;
  }
  RegSetValueExA(key, name, 0, REG_BINARY, bytes.data(), static_cast<DWORD>(bytes.size()));
  RegCloseKey(key);
}

// Answers the exact bytes held under the name. A missing key, a missing value, another type or
// more than 16 bytes gives an empty vector, which CheckStored then reports as a mismatch.
std::vector<BYTE> StoredValue(const char* name) {
  HKEY key;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, settings_key.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
    return {};
  std::vector<BYTE> bytes(16);
  DWORD size = static_cast<DWORD>(bytes.size());
  DWORD type = 0;
  LONG status = RegQueryValueExA(key, name, nullptr, &type, bytes.data(), &size);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS || type != REG_BINARY) return {};
  // The query has put the real length in size. Cutting the buffer to it makes the length part of
  // the comparison, so "25" without a NUL differs from "25" with one.
  bytes.resize(size);
  return bytes;
}

// The failure message lists the bytes in decimal: the text "7" in a field of three bytes shows as
// 55 0 0.
void CheckStored(const char* name, const std::vector<BYTE>& expected) {
  std::vector<BYTE> stored = StoredValue(name);
  std::string shown;
  for (BYTE b : stored) shown += " " + std::to_string(b);
  Check(stored == expected, "registry value %s holds%s", name, shown.c_str());
}

// ---- Looking at the sheet.

std::string WindowText(HWND window) {
  // Zeroed first, so a window that gives no text reads as an empty string. Longer text is cut at
  // 255 characters.
  char text[256] = {};
  GetWindowTextA(window, text, sizeof text);
  return text;
}

std::string ItemText(HWND page, int id) { return WindowText(GetDlgItem(page, id)); }

// Sends rather than posts: the control has handled the message when this returns, so a step can
// act on one line and check the result on the next.
LRESULT Item(HWND page, int id, UINT message, WPARAM wparam = 0, LPARAM lparam = 0) {
  return SendDlgItemMessageA(page, id, message, wparam, lparam);
}

bool Enabled(HWND page, int id) { return IsWindowEnabled(GetDlgItem(page, id)) != FALSE; }

void CheckGroup(HWND page, std::initializer_list<int> ids, bool enabled, const char* when) {
  for (int id : ids)
    Check(Enabled(page, id) == enabled, "%s: control %d should be %s", when, id,
          enabled ? "enabled" : "disabled");
}

// Controls that belong to the still-frame choice: enabled while IDC_FRAME_MODE is selected,
// disabled while IDC_ANIMATE_MODE is. An initializer_list at namespace scope keeps its array for
// the whole run, so holding the ids this way is sound.
const std::initializer_list<int> kFrameGroup = {IDC_FRAME_TRACKBAR, IDC_FRAME_EDIT,
                                                IDC_FRAME_CAPTION,  IDC_FRAME_LOW,
                                                IDC_FRAME_HIGH,     IDC_FRAME_UNITS};
// This group and kSpeedGroup are expected to be enabled when the sheet opens in animation mode,
// the opposite of kFrameGroup.
const std::initializer_list<int> kCountGroup = {IDC_COUNT_TRACKBAR, IDC_COUNT_EDIT,
                                                IDC_COUNT_CAPTION,  IDC_COUNT_LOW,
                                                IDC_COUNT_HIGH,     IDC_COUNT_UNITS};
const std::initializer_list<int> kSpeedGroup = {IDC_SPEED_TRACKBAR, IDC_SPEED_EDIT,
                                                IDC_SPEED_CAPTION,  IDC_SPEED_LOW,
                                                IDC_SPEED_HIGH,     IDC_SPEED_UNITS};

// One row of a dialog template: where a control should be, in dialog units, not pixels.
// CheckLayout does the conversion for the page at hand.
struct Placed {
  int id;
  const char* window_class;
  DWORD style;
  int x, y, width, height;
};

// Handed to the control-list macros, which apply it to each of their controls. The text argument
// is dropped, since CheckTextFits measures the text the live control holds.
#define PLACED(text, id, window_class, style, x, y, width, height) \
  {id, window_class, static_cast<DWORD>(style), x, y, width, height},
// The rows keep the template's order, which CheckLayout relies on when it walks the page's child
// windows beside them.
const Placed kAboutPlaces[] = {TOVRIK_ABOUT_CONTROLS(PLACED)};
const Placed kOptionsPlaces[] = {TOVRIK_OPTIONS_CONTROLS(PLACED)};
#undef PLACED

// The font a page got, and the dialog units it makes: what the layout of
// the screenshots rests on.
void DescribeFont(HWND page) {
  HFONT font = reinterpret_cast<HFONT>(SendMessageA(page, WM_GETFONT, 0, 0));
  HDC dc = GetDC(page);
  HGDIOBJ old = SelectObject(dc, font);
  char face[64] = {};
  GetTextFaceA(dc, sizeof face, face);
  TEXTMETRICA metrics = {};
  GetTextMetricsA(dc, &metrics);
  SIZE line = {};
  const char* sample = "percent frame from file";
  GetTextExtentPoint32A(dc, sample, static_cast<int>(std::strlen(sample)), &line);
  // The old font goes back before the DC is released, because the page still owns the one that was
  // selected.
  SelectObject(dc, old);
  ReleaseDC(page, dc);
  // Four horizontal and eight vertical dialog units make one base unit, so mapping this rectangle
  // yields the base units themselves: with a base of 6x13 pixels, right becomes 6 and bottom 13.
  RECT units = {0, 0, 4, 8};
  MapDialogRect(page, &units);
  std::printf(
      "page font \"%s\", %ld pixels high; dialog base units %ldx%ld; \"%s\" is %ld pixels\n", face,
      metrics.tmHeight, units.right, units.bottom, sample, line.cx);
}

std::string WithoutAccelerators(const std::string& text) {
  std::string plain;
  for (size_t i = 0; i < text.size(); ++i) {
    // Skips the marker and keeps what follows, whatever it is: "&Play" gives "Play" and "A && B"
    // gives "A & B". An ampersand at the very end has nothing to mark and stays.
    if (text[i] == '&' && i + 1 < text.size()) ++i;
    plain += text[i];
  }
  return plain;
}

// A text wider than its control is cut off or wrapped out of sight. A radio
// button's text follows its check mark.
void CheckTextFits(HWND control, const Placed& place, const char* page_name) {
  // The type sits in the low style bits as a number, not as separate flags, so it has to be masked
  // out and compared whole.
  bool label = std::strcmp(place.window_class, "Static") == 0 &&
               ((place.style & SS_TYPEMASK) == SS_LEFT || (place.style & SS_TYPEMASK) == SS_CENTER);
  bool radio = std::strcmp(place.window_class, "Button") == 0 &&
               (place.style & BS_TYPEMASK) == BS_AUTORADIOBUTTON;
  // Edit boxes, trackbars, pictures and other buttons have no fixed text to measure here.
  if (!label && !radio) return;
  std::string text = WithoutAccelerators(WindowText(control));
  HDC dc = GetDC(control);
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(control, WM_GETFONT, 0, 0)));
  SIZE needed = {};
  GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &needed);
  SelectObject(dc, old);
  ReleaseDC(control, dc);
  RECT client;
  GetClientRect(control, &client);
  // Takes the check mark and a gap of 4 pixels off a radio button's width. With a client width of
  // 120 and a mark of 15, the text may use 101.
  long room = client.right - (radio ? GetSystemMetrics(SM_CXMENUCHECK) + 4 : 0);
  Check(needed.cx <= room, "%s: \"%s\" needs %ld pixels and has %ld", page_name, text.c_str(),
        needed.cx, room);
}

// Every control sits where its template puts it, in the page's own dialog
// units, and its text fits. Pictures size themselves to their image: only
// their corner is set.
template <size_t N>
void CheckLayout(HWND page, const Placed (&places)[N], const char* page_name) {
  // The page's children come in the template's order.
  HWND control = GetWindow(page, GW_CHILD);
  // Windows and rows advance together. The first id that does not match ends the check, as the
  // pairs after it would compare the wrong controls.
  for (const Placed& place : places) {
    // A classic dialog template stores ids in 16 bits, so an id of -1 comes back from the window
    // as 65535. The mask brings both to the same form.
    if (!control || GetDlgCtrlID(control) != (place.id & 0xFFFF)) {
      Check(false, "%s: control %d is missing", page_name, place.id);
      return;
    }
    // Windows scales a control's corner and its size each on their own.
    RECT scaled = {place.x, place.y, place.width, place.height};
    // MapDialogRect scales the four numbers independently, so width and height can travel in right
    // and bottom. Adding afterwards matters for rounding: with a base width of 6, x 3 and width 3
    // are 4.5 pixels each, and rounding twice gives 8 or 10, while scaling the edge at 6 gives 9.
    MapDialogRect(page, &scaled);
    RECT want = {scaled.left, scaled.top, scaled.left + scaled.right, scaled.top + scaled.bottom};
    RECT got;
    GetWindowRect(control, &got);
    // Two points make the rectangle, turned from screen to page coordinates so that it compares
    // with the mapped template.
    MapWindowPoints(HWND_DESKTOP, page, reinterpret_cast<POINT*>(&got), 2);
    DWORD type = place.style & SS_TYPEMASK;
    bool picture =
        std::strcmp(place.window_class, "Static") == 0 && (type == SS_ICON || type == SS_BITMAP);
    bool same = got.left == want.left && got.top == want.top &&
                (picture || (got.right == want.right && got.bottom == want.bottom));
    Check(same, "%s: control %d at %ld,%ld-%ld,%ld, not %ld,%ld-%ld,%ld", page_name, place.id,
          got.left, got.top, got.right, got.bottom, want.left, want.top, want.right, want.bottom);
    CheckTextFits(control, place, page_name);
    control = GetWindow(control, GW_HWNDNEXT);
  }
}

// ---- The user, one step per timer tick on the sheet's thread.

typedef std::function<bool()> Step;  // true: done, go on to the next

// The steps of the current run. Tick works through them in order, and RunSheet expects next_step
// to have reached the end when the sheet is gone.
std::vector<Step> script;
size_t next_step = 0;
DWORD script_started = 0;
// Filled in by the FindSheet step, which therefore has to come first in a script: the later steps
// and CurrentPage send their messages to this window.
HWND sheet = nullptr;
bool timed_out = false;

HWND CurrentPage() {
  return reinterpret_cast<HWND>(SendMessageA(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
}

// Runs the current step once per tick. A step that answers false is tried again on the next tick,
// which is how the script waits for a window or a file without blocking the sheet's message loop.
void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
  static bool busy = false;
  // A step may end up in a nested message loop, where the timer can fire again. The flag keeps a
  // second step from starting in the middle of the first.
  if (busy) return;
  busy = true;
  // The unsigned difference stays right when the tick count wraps around.
  if (!timed_out && GetTickCount() - script_started > 60000) {
    timed_out = true;
    Check(false, "timed out at step %u", static_cast<unsigned>(next_step));
    // Looked up afresh, because the timeout may strike before FindSheet has stored a window.
    // Pressing Cancel ends the modal call, so RunSheet gets control back.
    HWND open = FindWindowA("#32770", "MPEG");
    if (open) PostMessageA(open, PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
  }
  if (!timed_out && next_step < script.size() && script[next_step]()) ++next_step;
  busy = false;
}

// "#32770" is the window class Windows gives to dialogs. The step repeats until the sheet is
// visible as well, not merely created.
Step FindSheet() {
  return [] {
    sheet = FindWindowA("#32770", "MPEG");
    return sheet && IsWindowVisible(sheet);
  };
}

// The counter is shared because std::function copies its lambda, and the copies have to count down
// together. Pause(4) answers false three times and true on the fourth tick, about 0.4 seconds at
// 100 ms a tick.
Step Pause(int ticks) {
  auto left = std::make_shared<int>(ticks);
  return [left] { return --*left <= 0; };
}

bool FileExists(const std::string& name) {
  return GetFileAttributesA(name.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Lets the page paint, asks for the screenshot and waits for it.
void Screenshot(const std::string& name) {
  // These lines append to the script and run nothing yet, so Screenshot has to be called after
  // script is assigned and in the order the pictures are wanted.
  script.push_back(Pause(4));
  script.push_back([name] {
    RedrawWindow(sheet, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    RECT place;
    GetWindowRect(sheet, &place);
    std::FILE* file = std::fopen((name + ".part").c_str(), "w");
    if (!file) return true;
    std::fprintf(file, "%ldx%ld+%ld+%ld\n", place.right - place.left, place.bottom - place.top,
                 place.left, place.top);
    std::fclose(file);
    // Written under another name and then renamed, so the runner never finds a .ready file that is
    // still incomplete.
    MoveFileA((name + ".part").c_str(), (name + ".ready").c_str());
    return true;
  });
  // A step of its own, so the sheet goes on handling messages between the ticks that look for the
  // answer.
  script.push_back([name] { return FileExists(name + ".done"); });
}

// Shows the sheet and plays the script against it. VSK_ShowPlugInDialog returns when the sheet
// closes; until then the timer calls Tick from the sheet's message loop.
void RunSheet(const PlugIn& plugin) {
  next_step = 0;
  sheet = nullptr;
  script_started = GetTickCount();
  // With no window the id argument is ignored and a new one is answered. That is the id KillTimer
  // needs.
  UINT_PTR timer = SetTimer(nullptr, 0, 100, Tick);
  Check(plugin.ShowPlugInDialog(nullptr) == VSK_OK, "VSK_ShowPlugInDialog answers 0");
  KillTimer(nullptr, timer);
  // Catches a sheet that closed before the script was through.
  Check(next_step == script.size(), "the script ran to its end (step %u of %u)",
        static_cast<unsigned>(next_step), static_cast<unsigned>(script.size()));
  Check(!IsWindow(sheet), "the sheet has closed");
}

void CheckSheetFrame() {
  Check(WindowText(sheet) == "MPEG", "caption \"%s\"", WindowText(sheet).c_str());
  HWND tab = reinterpret_cast<HWND>(SendMessageA(sheet, PSM_GETTABCONTROL, 0, 0));
  Check(SendMessageA(tab, TCM_GETITEMCOUNT, 0, 0) == 2, "two tabs");
  const char* titles[] = {"About", "Options"};
  for (int i = 0; i < 2; ++i) {
    char text[64] = {};
    TCITEMA item = {};
    item.mask = TCIF_TEXT;
    item.pszText = text;
    item.cchTextMax = sizeof text;
    SendMessageA(tab, TCM_GETITEMA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
    Check(std::strcmp(text, titles[i]) == 0, "tab %d is \"%s\"", i, text);
  }
  Check(SendMessageA(tab, TCM_GETCURSEL, 0, 0) == 0, "About is selected");
  HWND ok = GetDlgItem(sheet, IDOK);
  HWND cancel = GetDlgItem(sheet, IDCANCEL);
  Check(ok && IsWindowVisible(ok) && WindowText(ok) == "OK", "an OK button");
  Check(cancel && IsWindowVisible(cancel) && WindowText(cancel) == "Cancel", "a Cancel button");
  for (int id : {0x3021, IDHELP}) {  // Apply and Help
    // Such a button may exist but be hidden, so a missing one and an invisible one both pass.
    HWND button = GetDlgItem(sheet, id);
    Check(!button || !IsWindowVisible(button), "no visible button %d", id);
  }
}

void CheckAboutPage() {
  HWND page = CurrentPage();
  Check(ItemText(page, IDC_VERSION) == "Version 1.01", "version line");
  for (int id : {IDC_BANNER_TOP, IDC_BANNER_BOTTOM}) {
    HBITMAP banner = reinterpret_cast<HBITMAP>(Item(page, id, STM_GETIMAGE, IMAGE_BITMAP));
    BITMAP shape = {};
    Check(banner && GetObjectA(banner, sizeof shape, &shape) && shape.bmWidth == 258 &&
              shape.bmHeight == 74,
          "banner %d is 258x74 (%ldx%ld)", id, shape.bmWidth, shape.bmHeight);
  }
  Check(Item(page, IDC_ABOUT_ICON, STM_GETICON) != 0, "the icon is shown");
  CheckLayout(page, kAboutPlaces, "About");
  DescribeFont(page);
}

// Saved: both flags, and a frame text that disagrees with its position.
void CheckOptionsOpened() {
  HWND page = CurrentPage();
  HWND tab = reinterpret_cast<HWND>(SendMessageA(sheet, PSM_GETTABCONTROL, 0, 0));
  Check(page && SendMessageA(tab, TCM_GETCURSEL, 0, 0) == 1, "Options is shown");
  Check(IsDlgButtonChecked(page, IDC_ANIMATE_MODE) == BST_CHECKED, "animation checked");
  Check(IsDlgButtonChecked(page, IDC_FRAME_MODE) == BST_UNCHECKED, "still frame unchecked");
  CheckGroup(page, kCountGroup, true, "opened");
  CheckGroup(page, kSpeedGroup, true, "opened");
  CheckGroup(page, kFrameGroup, false, "opened");
  // main stored the text "50" beside the position 20. The trackbar must follow the text.
  Check(Item(page, IDC_FRAME_TRACKBAR, TBM_GETPOS) == 50, "the saved text 50 wins (%ld)",
        static_cast<long>(Item(page, IDC_FRAME_TRACKBAR, TBM_GETPOS)));
  Check(ItemText(page, IDC_FRAME_EDIT) == "50", "frame box shows 50");
  // main stores no count, so 42 has to come from the plug-in itself.
  Check(ItemText(page, IDC_COUNT_EDIT) == "42" && Item(page, IDC_COUNT_TRACKBAR, TBM_GETPOS) == 42,
        "count shows 42");
  Check(Item(page, IDC_SPEED_TRACKBAR, TBM_GETRANGEMAX) == 30, "speed range ends at 30");
  CheckLayout(page, kOptionsPlaces, "Options");
}

void ActOnOptions() {
  HWND page = CurrentPage();
  // A simulated click notifies the page as a real one does, which merely setting the check state
  // would not.
  Item(page, IDC_FRAME_MODE, BM_CLICK);
  CheckGroup(page, kFrameGroup, true, "after Display Frame");
  CheckGroup(page, kCountGroup, false, "after Display Frame");
  Item(page, IDC_ANIMATE_MODE, BM_CLICK);
  Check(IsDlgButtonChecked(page, IDC_ANIMATE_MODE) == BST_CHECKED, "animation checked again");
  CheckGroup(page, kCountGroup, true, "after Play Animation");
  CheckGroup(page, kFrameGroup, false, "after Play Animation");

  // Typed text is held to two characters; its change moves the trackbar.
  Item(page, IDC_COUNT_EDIT, EM_SETSEL, 0, -1);
  // Replaces the selected text as typing would, so the length limit applies and "333" leaves "33".
  Item(page, IDC_COUNT_EDIT, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>("333"));
  Check(ItemText(page, IDC_COUNT_EDIT) == "33", "count box holds \"%s\"",
        ItemText(page, IDC_COUNT_EDIT).c_str());
  Check(Item(page, IDC_COUNT_TRACKBAR, TBM_GETPOS) == 33, "count trackbar follows the box");

  SetDlgItemTextA(page, IDC_FRAME_EDIT, "7");
  Check(Item(page, IDC_FRAME_TRACKBAR, TBM_GETPOS) == 7, "frame trackbar follows the box");

  HWND speed = GetDlgItem(page, IDC_SPEED_TRACKBAR);
  SendMessageA(speed, TBM_SETPOS, TRUE, 25);
  // TBM_SETPOS moves the thumb without telling the parent, so the scroll message a drag would
  // cause is sent by hand, with the position in its high word.
  SendMessageA(page, WM_HSCROLL, MAKEWPARAM(TB_THUMBTRACK, 25), reinterpret_cast<LPARAM>(speed));
  Check(ItemText(page, IDC_SPEED_EDIT) == "25", "speed box follows the trackbar (\"%s\")",
        ItemText(page, IDC_SPEED_EDIT).c_str());
}

// Builds a small MPEG-1 video stream with the given number of pictures. They are there to be
// counted: their slices hold no real picture data.
std::vector<uint8_t> ElementaryStream(int pictures) {
  std::vector<uint8_t> bytes = {0x00, 0x00, 0x01, 0xB3, 0x16, 0x00,
                                0xF0, 0x13, 0xFF, 0xFF, 0xE0, 0x18};
  for (int i = 0; i < pictures; ++i) {
    // The picture's number goes into the top ten bits and its type into the next three: 1 for
    // every twelfth picture, 2 for the others. Picture 13 gives 0x03500000, so high is 0x03 and
    // low is 0x50.
    uint32_t bits = (static_cast<uint32_t>(i) << 22) | ((i % 12 == 0 ? 1u : 2u) << 19);
    uint8_t high = static_cast<uint8_t>(bits >> 24), low = static_cast<uint8_t>(bits >> 16);
    uint8_t picture[] = {0x00, 0x00, 0x01, 0x00, high, low,  0xFF,
                         0xF8, 0x00, 0x00, 0x01, 0x01, 0x12, 0x34};  // and a slice, passed over
    bytes.insert(bytes.end(), picture, picture + sizeof picture);
  }
  bytes.insert(bytes.end(), {0x00, 0x00, 0x01, 0xB7});
  return bytes;
}

// The stream is in memory from the start, so whatever amount is asked for is reported as
// available.
int32_t VSK_CDECL EnsureAll(uintptr_t, uint32_t wanted, uint32_t* available) {
  *available = wanted;
  return 0;
}

// Opens a fresh image to see which settings the plug-in now uses. pages is the expected page count
// and delay the expected milliseconds per frame.
void CheckNextImage(const PlugIn& plugin, int32_t pages, int32_t delay) {
  // Fifty pictures are more than either count tested, 33 and 5, so the page count shows the
  // setting and not the length of the stream.
  std::vector<uint8_t> stream = ElementaryStream(50);
  ImageSource source = {0,         "clip.mpg", stream.data(), static_cast<uint32_t>(stream.size()),
                        EnsureAll, 0};
  ImageHandle image = nullptr;
  if (plugin.OpenImage(&source, &image) != VSK_OK) {
    Check(false, "VSK_OpenImage");
    return;
  }
  ImageInfo info = {};
  PageInfo page = {};
  Check(plugin.GetImageInfo(image, &info) == VSK_OK && info.image_flags == 3 &&
            info.page_count == pages,
        "image info: flags %u, %d pages, not %d", info.image_flags, info.page_count, pages);
  Check(plugin.GetPageInfo(image, 0, &page) == VSK_OK && page.frame_delay == delay,
        "frame delay %d, not %d", page.frame_delay, delay);
  plugin.CloseImage(image);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::printf("usage: dialog_host DLL RUN-NAME\n");
    return 2;
  }
  HostInfo host = {};
  std::snprintf(host.host_company, sizeof host.host_company, "TovrikDialogTest");
  std::snprintf(host.host_product, sizeof host.host_product, "%s", argv[2]);
  // Built from the copy in host, which snprintf may have shortened, so it names the same product
  // that the plug-in is given.
  settings_key =
      std::string("Software\\TovrikDialogTest\\") + host.host_product + "\\PlugIns\\Tovrik";

  HMODULE module = LoadLibraryA(argv[1]);
  PlugIn plugin = {};
  if (!module || !Resolve(module, "VSK_Init", &plugin.Init) ||
      !Resolve(module, "VSK_ShowPlugInDialog", &plugin.ShowPlugInDialog) ||
      !Resolve(module, "VSK_OpenImage", &plugin.OpenImage) ||
      !Resolve(module, "VSK_CloseImage", &plugin.CloseImage) ||
      !Resolve(module, "VSK_GetImageInfo", &plugin.GetImageInfo) ||
      !Resolve(module, "VSK_GetPageInfo", &plugin.GetPageInfo)) {
    std::printf("FAIL: cannot load %s\n", argv[1]);
    return 1;
  }

  // These values have to be in place before VSK_Init. Both modes are switched on and the frame's
  // text and position disagree, which is what CheckOptionsOpened looks into.
  StoreValue("Animate", {1, 0, 0, 0});
  StoreValue("Frame", {1, 0, 0, 0});
  StoreValue("frame_val", {'5', '0', 0});
  StoreValue("frame_pos", {20, 0, 0, 0});
  Check(plugin.Init(&host) == VSK_OK, "VSK_Init");

  // OK after changes on both pages.
  script = {FindSheet(), [] {
              CheckSheetFrame();
              CheckAboutPage();
              return true;
            }};
  Screenshot("about");
  script.push_back([] {
    Check(SendMessageA(sheet, PSM_SETCURSEL, 1, 0) != 0, "PSM_SETCURSEL to Options");
    CheckOptionsOpened();
    return true;
  });
  Screenshot("options");
  script.push_back([] {
    ActOnOptions();
    return true;
  });
  Screenshot("options-changed");
  script.push_back([] {
    // Posted, so the step returns and Tick counts it before the sheet handles the button and
    // closes.
    PostMessageA(sheet, PSM_PRESSBUTTON, PSBTN_OK, 0);
    return true;
  });
  RunSheet(plugin);

  CheckStored("Animate", {1, 0, 0, 0});
  // The Frame flag was stored as 1. Saving must leave one mode switched on.
  CheckStored("Frame", {0, 0, 0, 0});
  // Three bytes, with the "0" of the former "50" cleared as well.
  CheckStored("frame_val", {'7', 0, 0});
  CheckStored("frame_pos", {7, 0, 0, 0});
  CheckStored("animate_val", {'3', '3', 0});
  CheckStored("animate_pos", {33, 0, 0, 0});
  // Two bytes without a NUL, unlike the frame and count texts.
  CheckStored("animate_speed_val", {'2', '5'});
  CheckStored("animate_speed_pos", {25, 0, 0, 0});
  // 33 of the 50 pictures, at 1000 / 25 = 40 ms each.
  CheckNextImage(plugin, 33, 1000 / 25);

  // Cancel after a speed of 0 and a count of 5: nothing saved, but the next
  // image uses both, the speed held to its range.
  script = {FindSheet(), [] {
              SendMessageA(sheet, PSM_SETCURSEL, 1, 0);
              HWND page = CurrentPage();
              SetDlgItemTextA(page, IDC_SPEED_EDIT, "0");
              Check(ItemText(page, IDC_SPEED_EDIT) == "0", "speed box shows 0");
              // The box keeps the typed 0 while the trackbar stops at its lower end.
              Check(Item(page, IDC_SPEED_TRACKBAR, TBM_GETPOS) == 1, "speed trackbar at 1");
              Item(page, IDC_COUNT_EDIT, EM_SETSEL, 0, -1);
              Item(page, IDC_COUNT_EDIT, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>("5"));
              PostMessageA(sheet, PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
              return true;
            }};
  RunSheet(plugin);
  // Still the values saved by the first run: Cancel writes nothing, although the image below
  // already uses the new ones.
  CheckStored("animate_pos", {33, 0, 0, 0});
  CheckStored("animate_speed_pos", {25, 0, 0, 0});
  // Five pages, and a speed of 1 picture per second gives 1000 ms.
  CheckNextImage(plugin, 5, 1000);

  std::printf("%s: %d failure(s)\n", failures ? "FAILED" : "passed", failures);
  return failures ? 1 : 0;
}
