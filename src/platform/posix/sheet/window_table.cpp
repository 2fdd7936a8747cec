// Window records, message delivery and the dialog functions of Win32.
#include "platform/posix/sheet/window_table.h"

#include <algorithm>
#include <cstring>

// SendMessageA calls this once the window is found, so a message to a handle that finds nothing
// goes unseen. A message sent from inside a handler is reported after the one being handled.
void (*MessageObserver)(HWND window, UINT message, WPARAM wparam, LPARAM lparam) = nullptr;

namespace {

// Slot i holds the window whose handle is i + 1; a destroyed window leaves
// its slot empty for ever.
std::vector<std::unique_ptr<Window>>& Slots() {
  // Local to the function, so the vector is built at its first use, whatever order other files'
  // globals are set up in.
  static std::vector<std::unique_ptr<Window>> slots;
  return slots;
}

// Copies what fits and ends it with a zero; the answer leaves the zero out. "Options" into 5 bytes
// gives "Opti" and 4.
size_t CopyText(const std::string& text, LPSTR buffer, int buffer_max) {
  // A size of 0 must stop here, or the subtraction below would wrap to a huge length.
  if (!buffer || buffer_max <= 0) return 0;
  size_t length = std::min(text.size(), static_cast<size_t>(buffer_max) - 1);
  std::memcpy(buffer, text.data(), length);
  buffer[length] = '\0';
  return length;
}

// Drops the records of a whole subtree, children first, and sends nothing. The parent's child list
// is left to DestroyWindowTree.
void ForgetWindow(HWND handle) {
  Window* window = FindWindowRecord(handle);
  if (!window) return;
  std::vector<HWND> children = window->children;
  for (HWND child : children) ForgetWindow(child);
  // The slot is emptied, not erased: erasing would shift later slots and make their handles find
  // the wrong windows.
  Slots()[reinterpret_cast<uintptr_t>(handle) - 1].reset();
}

void SendDestroy(HWND handle) {
  SendMessageA(handle, WM_DESTROY, 0, 0);
  // Looked up again because the WM_DESTROY handler may have removed the window.
  if (Window* window = FindWindowRecord(handle)) {
    // A copy, since handlers run during the loop and may change the list.
    std::vector<HWND> children = window->children;
    for (HWND child : children) SendDestroy(child);
  }
}

HWND FirstTabStop(const Window& dialog) {
  for (HWND child : dialog.children) {
    const Window* control = FindWindowRecord(child);
    if (control && (control->style & WS_TABSTOP) && control->visible && control->enabled)
      return child;
  }
  return nullptr;
}

}  // namespace

// Handle 3 reads slot 2; 0 and values past the last slot give null. The record stays at its
// address while the table grows, because the slots hold pointers.
Window* FindWindowRecord(HWND handle) {
  uintptr_t value = reinterpret_cast<uintptr_t>(handle);
  if (value == 0 || value > Slots().size()) return nullptr;
  return Slots()[value - 1].get();
}

Window* AddWindow(std::unique_ptr<Window> window) {
  Slots().push_back(std::move(window));
  Window* added = Slots().back().get();
  // The size after the push is the index plus 1: the fifth window ever made gets handle 5.
  added->handle = reinterpret_cast<HWND>(static_cast<uintptr_t>(Slots().size()));
  // A parent without a record is passed over, which leaves a top-level window in no child list.
  if (Window* parent = FindWindowRecord(added->parent)) parent->children.push_back(added->handle);
  return added;
}

void DestroyWindowTree(HWND handle) {
  Window* window = FindWindowRecord(handle);
  if (!window) return;
  SendDestroy(handle);
  if (Window* parent = FindWindowRecord(window->parent)) {
    auto& siblings = parent->children;
    // Without this the parent would keep a handle that finds nothing.
    siblings.erase(std::remove(siblings.begin(), siblings.end(), handle), siblings.end());
  }
  ForgetWindow(handle);
}

LRESULT DefaultWindowProc(Window* window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_SETTEXT:
      // Null text empties the window's text, since a std::string must not be assigned a null
      // pointer.
      window->text = lparam ? reinterpret_cast<const char*>(lparam) : "";
      return TRUE;
    case WM_GETTEXT:
      return static_cast<LRESULT>(CopyText(window->text, reinterpret_cast<LPSTR>(lparam),
                                           static_cast<int>(wparam)));
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(window->text.size());
    default:
      return 0;
  }
}

HWND CreateDialogFromTemplate(const DialogTemplate& dialog, HWND parent, DLGPROC proc,
                              LPARAM init_param) {
  auto page = std::make_unique<Window>();
  page->kind = WindowKind::kPage;
  page->parent = parent;
  page->style = dialog.style;
  page->text = dialog.caption;
  page->width = dialog.width;
  page->height = dialog.height;
  page->dialog_proc = proc;
  // The page joins the table before its controls are made, because they need its handle as their
  // parent.
  Window* created = AddWindow(std::move(page));
  HWND handle = created->handle;
  for (size_t i = 0; i < dialog.control_count; ++i) {
    const ControlTemplate& control = dialog.controls[i];
    CreateControl(handle, control.window_class, control.text.text, control.text.resource,
                  control.id, control.style, control.x, control.y, control.width, control.height);
  }
  // The window that is to get the focus, as Windows passes it.
  HWND focus = FirstTabStop(*FindWindowRecord(handle));
  // Sent last, so that the procedure can already reach the controls through GetDlgItem. The focus
  // handle is null when no control is a visible, enabled tab stop.
  SendMessageA(handle, WM_INITDIALOG, reinterpret_cast<WPARAM>(focus), init_param);
  return handle;
}

// The id goes in the low word and the code in the high one: EN_CHANGE from id 1008 (0x3F0) gives a
// wparam of 0x030003F0.
void NotifyParent(Window* control, int code) {
  SendMessageA(control->parent, WM_COMMAND, MAKEWPARAM(control->id, code),
               reinterpret_cast<LPARAM>(control->handle));
}

// Delivery is a direct call: the procedure has run to its end when this returns. A handle without
// a window answers 0.
LRESULT SendMessageA(HWND handle, UINT message, WPARAM wparam, LPARAM lparam) {
  Window* window = FindWindowRecord(handle);
  if (!window) return 0;
  if (MessageObserver) MessageObserver(handle, message, wparam, lparam);
  if (window->kind == WindowKind::kPage) {
    if (!window->dialog_proc) return 0;
    INT_PTR handled = window->dialog_proc(handle, message, wparam, lparam);
    // A dialog answers through its message result, which our pages never
    // set; only WM_INITDIALOG hands back what the procedure answered.
    if (message == WM_INITDIALOG) return handled;
    // A page that claims a message answers 0 even to WM_GETTEXTLENGTH; one that declines gets the
    // default text handling.
    if (handled) return 0;
    return DefaultWindowProc(window, message, wparam, lparam);
  }
  // A window with its own procedure gets no fallback here, so that procedure must itself call
  // DefaultWindowProc for what it leaves.
  if (window->proc) return window->proc(window, message, wparam, lparam);
  return DefaultWindowProc(window, message, wparam, lparam);
}

// Looks at direct children only, and the first match in tab order wins, so controls sharing
// IDC_NONE cannot be told apart.
HWND GetDlgItem(HWND dialog, int id) {
  Window* window = FindWindowRecord(dialog);
  if (!window) return nullptr;
  for (HWND child : window->children) {
    Window* control = FindWindowRecord(child);
    if (control && control->id == id) return child;
  }
  return nullptr;
}

LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wparam, LPARAM lparam) {
  HWND control = GetDlgItem(dialog, id);
  return control ? SendMessageA(control, message, wparam, lparam) : 0;
}

int GetDlgCtrlID(HWND handle) {
  Window* window = FindWindowRecord(handle);
  return window ? window->id : 0;
}

HWND GetParent(HWND handle) {
  Window* window = FindWindowRecord(handle);
  return window ? window->parent : nullptr;
}

BOOL IsWindow(HWND handle) { return FindWindowRecord(handle) ? TRUE : FALSE; }

BOOL EnableWindow(HWND handle, BOOL enable) {
  Window* window = FindWindowRecord(handle);
  if (!window) return FALSE;
  bool was_disabled = !window->enabled;
  if (window->enabled != (enable != FALSE)) {
    // Set before WM_ENABLE goes out, so a handler that asks sees the new state. A call that
    // changes nothing sends no message.
    window->enabled = enable != FALSE;
    SendMessageA(handle, WM_ENABLE, window->enabled ? TRUE : FALSE, 0);
  }
  return was_disabled ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND handle) {
  Window* window = FindWindowRecord(handle);
  return window && window->enabled ? TRUE : FALSE;
}

// One hidden ancestor hides the window, while IsWindowEnabled reads just the window's own flag.
BOOL IsWindowVisible(HWND handle) {
  for (Window* window = FindWindowRecord(handle); window; window = FindWindowRecord(window->parent))
    if (!window->visible) return FALSE;
  // A missing window skips the loop, so it has to be told apart from a visible one here.
  return FindWindowRecord(handle) ? TRUE : FALSE;
}

BOOL SetWindowTextA(HWND handle, LPCSTR text) {
  if (!FindWindowRecord(handle)) return FALSE;
  return SendMessageA(handle, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) ? TRUE : FALSE;
}

int GetWindowTextA(HWND handle, LPSTR buffer, int buffer_max) {
  if (buffer && buffer_max > 0) buffer[0] = '\0';
  return static_cast<int>(SendMessageA(handle, WM_GETTEXT, static_cast<WPARAM>(buffer_max),
                                       reinterpret_cast<LPARAM>(buffer)));
}

int GetWindowTextLengthA(HWND handle) {
  return static_cast<int>(SendMessageA(handle, WM_GETTEXTLENGTH, 0, 0));
}

BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text) {
  HWND control = GetDlgItem(dialog, id);
  return control ? SetWindowTextA(control, text) : FALSE;
}

UINT GetDlgItemTextA(HWND dialog, int id, LPSTR buffer, int buffer_max) {
  // Cleared here too, because a missing control never gets as far as GetWindowTextA.
  if (buffer && buffer_max > 0) buffer[0] = '\0';
  HWND control = GetDlgItem(dialog, id);
  return control ? static_cast<UINT>(GetWindowTextA(control, buffer, buffer_max)) : 0;
}

// As Windows reads it: leading blanks are skipped, and the number ends at
// the first character that is not a digit; no digits, or a number too big
// for its type, reads as 0 and not translated.
UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL is_signed) {
  if (translated) *translated = FALSE;
  Window* control = FindWindowRecord(GetDlgItem(dialog, id));
  if (!control) return 0;
  // Reads the record directly, so no WM_GETTEXT is sent or observed.
  const char* p = control->text.c_str();
  while (*p == ' ' || *p == '\t') ++p;
  bool negative = false;
  // One sign at most, and only for signed reads: "-5" read as unsigned stops at the minus and
  // fails.
  if (is_signed && (*p == '-' || *p == '+')) negative = *p++ == '-';
  if (*p < '0' || *p > '9') return 0;
  uint64_t value = 0;
  const uint64_t limit = is_signed ? (negative ? 0x80000000u : 0x7FFFFFFFu) : 0xFFFFFFFFu;
  for (; *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + static_cast<uint64_t>(*p - '0');
    // Checked after each digit, so the value stays far below what 64 bits hold, however long the
    // text.
    if (value > limit) return 0;
  }
  if (translated) *translated = TRUE;
  // Negated as unsigned, so -2147483648 does not overflow; "-5" gives 0xFFFFFFFB.
  return negative ? static_cast<UINT>(0u - static_cast<uint32_t>(value)) : static_cast<UINT>(value);
}

// Clears every other id in the range, so a group's ids must be consecutive. A `checked_id` outside
// the range leaves the whole group unchecked.
BOOL CheckRadioButton(HWND dialog, int first_id, int last_id, int checked_id) {
  for (int id = first_id; id <= last_id; ++id)
    SendDlgItemMessageA(dialog, id, BM_SETCHECK, id == checked_id ? BST_CHECKED : BST_UNCHECKED, 0);
  return TRUE;
}

// A missing control also answers 0, the same as BST_UNCHECKED.
UINT IsDlgButtonChecked(HWND dialog, int id) {
  return static_cast<UINT>(SendDlgItemMessageA(dialog, id, BM_GETCHECK, 0, 0));
}

// The classes are ours and always there.
BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX*) { return TRUE; }
