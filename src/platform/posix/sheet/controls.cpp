// The controls of the headless dialog manager: buttons, static texts and
// pictures, edit boxes, trackbars and the sheet's tab row. Each keeps the state
// Windows keeps and sends its parent the notifications Windows sends, in the
// same order.
#include <strings.h>

#include <algorithm>
#include <cstring>

#include "platform/posix/sheet/window_table.h"

namespace {

// When `low` is above `high`, `low` wins: Clamp(5, 10, 0) is 10. A trackbar can be given such a
// range, for which std::clamp has no defined result.
LONG Clamp(LONG value, LONG low, LONG high) { return std::max(low, std::min(high, value)); }

// Auto radio buttons share a group: the controls from one that starts a
// group up to the next one that does.
void UncheckGroupSiblings(Window* button) {
  // Without a parent record, or when the parent does not list the button, there is no group to
  // clear.
  Window* parent = FindWindowRecord(button->parent);
  if (!parent) return;
  const std::vector<HWND>& children = parent->children;
  size_t index = std::find(children.begin(), children.end(), button->handle) - children.begin();
  if (index == children.size()) return;
  // The search starts at the button itself, so one that has WS_GROUP begins its own group. With
  // five children where 0 and 3 have WS_GROUP, button 1 gives first = 0 and end = 3. With no
  // WS_GROUP at all, the group is all the children.
  size_t first = index;
  while (first > 0 && !(FindWindowRecord(children[first])->style & WS_GROUP)) --first;
  size_t end = index + 1;
  while (end < children.size() && !(FindWindowRecord(children[end])->style & WS_GROUP)) ++end;
  for (size_t i = first; i < end; ++i) {
    Window* sibling = FindWindowRecord(children[i]);
    // Push buttons and group boxes may stand inside the range; only the other auto radio buttons
    // are cleared.
    if (sibling != button && sibling->kind == WindowKind::kButton &&
        (sibling->style & BS_TYPEMASK) == BS_AUTORADIOBUTTON)
      SendMessageA(sibling->handle, BM_SETCHECK, BST_UNCHECKED, 0);
  }
}

LRESULT ButtonProc(Window* button, UINT message, WPARAM wparam, LPARAM lparam) {
  DWORD type = button->style & BS_TYPEMASK;
  switch (message) {
    case BM_GETCHECK:
      return button->check;
    case BM_SETCHECK:
      // Other button types accept the message but keep no check state.
      if (type == BS_AUTORADIOBUTTON) button->check = static_cast<UINT>(wparam);
      return 0;
    case BM_CLICK:
      // The mouse cannot press a disabled button, nor a group box at all.
      if (!button->enabled || type == BS_GROUPBOX) return 0;
      // The checks are settled before BN_CLICKED goes out, so a parent that asks for them in its
      // handler sees the new choice.
      if (type == BS_AUTORADIOBUTTON) {
        SendMessageA(button->handle, BM_SETCHECK, BST_CHECKED, 0);
        UncheckGroupSiblings(button);
      }
      NotifyParent(button, BN_CLICKED);
      return 0;
    default:
      return DefaultWindowProc(button, message, wparam, lparam);
  }
}

LRESULT StaticProc(Window* control, UINT message, WPARAM wparam, LPARAM lparam) {
  return DefaultWindowProc(control, message, wparam, lparam);
}

// Call this after the text and selection are updated, since the parent may read them while
// handling either notification.
void NotifyChange(Window* edit) {
  NotifyParent(edit, EN_UPDATE);
  NotifyParent(edit, EN_CHANGE);
}

// Replaces the selection with as much of `insert` as the limit lets in.
void ReplaceSelection(Window* edit, const std::string& insert) {
  // With text "abcd", selection 1 to 3, limit 4 and insert "xyz", two characters are kept, so
  // there is room for two: "xy" goes in, EN_MAXTEXT is sent, the text becomes "axyd" and the caret
  // stands at 3.
  size_t start = edit->selection_start, end = edit->selection_end;
  size_t kept = edit->text.size() - (end - start);
  // The program may set a text longer than the limit; the test then gives no room, where a plain
  // unsigned subtraction would wrap to a huge number.
  size_t room = edit->limit > kept ? edit->limit - kept : 0;
  std::string fitted = insert.substr(0, room);
  if (fitted.size() < insert.size()) NotifyParent(edit, EN_MAXTEXT);
  // An empty insert still deletes a selection; only when there is nothing to delete either does
  // the text stay unchanged and EN_CHANGE unsent.
  if (fitted.empty() && start == end) return;
  edit->text.replace(start, end - start, fitted);
  edit->selection_start = edit->selection_end = start + fitted.size();
  NotifyChange(edit);
}

// Keeps start <= end <= text length, which ReplaceSelection relies on for its subtraction and its
// replace call. A negative end means the end of the text, so (0, -1) selects everything, and (5,
// 2) is stored as 2 to 5 in a long enough text.
void SetSelection(Window* edit, LONG start, LONG end) {
  LONG length = static_cast<LONG>(edit->text.size());
  if (start < 0) {
    // -1 only drops the selection, leaving the caret where it was.
    edit->selection_start = edit->selection_end;
    return;
  }
  if (end < 0 || end > length) end = length;
  if (start > length) start = length;
  edit->selection_start = static_cast<size_t>(std::min(start, end));
  edit->selection_end = static_cast<size_t>(std::max(start, end));
}

LRESULT EditProc(Window* edit, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_SETTEXT:
      // The limit binds the user, not the program.
      edit->text = lparam ? reinterpret_cast<const char*>(lparam) : "";
      edit->selection_start = edit->selection_end = 0;
      // Setting the text of a multiline box is silent, so its parent must not wait for EN_CHANGE.
      if (!(edit->style & ES_MULTILINE)) NotifyChange(edit);
      return TRUE;
    case EM_LIMITTEXT:
      // Zero asks for the largest limit. Text already longer than a new limit is not cut.
      edit->limit = wparam ? static_cast<size_t>(wparam) : 0x7FFFFFFEu;
      return 0;
    case EM_GETLIMITTEXT:
      return static_cast<LRESULT>(edit->limit);
    case EM_SETSEL:
      // WPARAM is unsigned, so a start of -1 arrives as a huge number; the signed casts bring it
      // back to -1.
      SetSelection(edit, static_cast<LONG>(static_cast<intptr_t>(wparam)),
                   static_cast<LONG>(lparam));
      return 0;
    case EM_GETSEL:
      if (wparam) *reinterpret_cast<DWORD*>(wparam) = static_cast<DWORD>(edit->selection_start);
      if (lparam) *reinterpret_cast<DWORD*>(lparam) = static_cast<DWORD>(edit->selection_end);
      // The result packs each position into 16 bits; beyond 65535 only the values written through
      // the pointers are right.
      return MAKELONG(edit->selection_start, edit->selection_end);
    case EM_REPLACESEL:
      ReplaceSelection(edit, lparam ? reinterpret_cast<const char*>(lparam) : "");
      return 0;
    case WM_CHAR: {
      unsigned char typed = static_cast<unsigned char>(wparam);
      if (typed == VK_BACK) {
        // With nothing selected, backspace selects the character before the caret and then deletes
        // it as any selection; at the start of the text it does nothing.
        if (edit->selection_start == edit->selection_end) {
          if (edit->selection_start == 0) return 0;
          --edit->selection_start;
        }
        ReplaceSelection(edit, "");
      } else if (typed >= 0x20 && typed != 0x7F) {
        ReplaceSelection(edit, std::string(1, static_cast<char>(typed)));
      }
      return 0;
    }
    default:
      return DefaultWindowProc(edit, message, wparam, lparam);
  }
}

// The orientation picks the message. The position travels in a 16-bit half of WPARAM and is filled
// in only for the thumb codes; the other callers pass 0.
void NotifyScroll(Window* trackbar, int code, WORD position) {
  SendMessageA(trackbar->parent, (trackbar->style & TBS_VERT) ? WM_VSCROLL : WM_HSCROLL,
               MAKEWPARAM(code, position), reinterpret_cast<LPARAM>(trackbar->handle));
}

// A key moves the thumb and tells the parent how; at the end of the range
// it neither moves nor tells.
void MoveByKey(Window* trackbar, WPARAM key) {
  LONG target;
  int code;
  switch (key) {
    case VK_LEFT:
    case VK_UP:
      target = trackbar->position - trackbar->line_size, code = TB_LINEUP;
      break;
    case VK_RIGHT:
    case VK_DOWN:
      target = trackbar->position + trackbar->line_size, code = TB_LINEDOWN;
      break;
    case VK_PRIOR:
      target = trackbar->position - trackbar->page_size, code = TB_PAGEUP;
      break;
    case VK_NEXT:
      target = trackbar->position + trackbar->page_size, code = TB_PAGEDOWN;
      break;
    case VK_HOME:
      target = trackbar->range_min, code = TB_TOP;
      break;
    case VK_END:
      target = trackbar->range_max, code = TB_BOTTOM;
      break;
    default:
      return;
  }
  // At 95 in a range of 0 to 100 with a page of 20, page down aims at 115 and lands on 100, still
  // told as TB_PAGEDOWN. A second press finds the thumb there already and returns.
  target = Clamp(target, trackbar->range_min, trackbar->range_max);
  if (target == trackbar->position) return;
  // Stored before the notification, whose position is 0: the parent has to ask with TBM_GETPOS.
  trackbar->position = target;
  NotifyScroll(trackbar, code, 0);
}

// Must list the same keys as MoveByKey, so that each key that can move the thumb also ends its
// tracking when released.
bool IsTrackbarKey(WPARAM key) {
  return key == VK_LEFT || key == VK_UP || key == VK_RIGHT || key == VK_DOWN || key == VK_PRIOR ||
         key == VK_NEXT || key == VK_HOME || key == VK_END;
}

LRESULT TrackbarProc(Window* trackbar, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case TBM_GETPOS:
      return trackbar->position;
    case TBM_GETRANGEMIN:
      return trackbar->range_min;
    case TBM_GETRANGEMAX:
      return trackbar->range_max;
    case TBM_SETPOS:
      // Only moves the thumb: no notification, as on Windows.
      trackbar->position =
          Clamp(static_cast<LONG>(lparam), trackbar->range_min, trackbar->range_max);
      return 0;
    case TBM_SETRANGE:
      // The ends are signed 16-bit numbers: a low word of 0xFFF6 is -10.
      trackbar->range_min = static_cast<int16_t>(LOWORD(lparam));
      trackbar->range_max = static_cast<int16_t>(HIWORD(lparam));
      trackbar->position = Clamp(trackbar->position, trackbar->range_min, trackbar->range_max);
      // A new range resets the page to a fifth of it, but at least 1: 0 to 100 gives 20, 0 to 3
      // gives 1. A page size of the caller's own must therefore be set after the range.
      trackbar->page_size = std::max<LONG>(1, (trackbar->range_max - trackbar->range_min) / 5);
      return 0;
    case TBM_SETPAGESIZE: {
      LONG old = trackbar->page_size;
      trackbar->page_size = static_cast<LONG>(lparam);
      return old;
    }
    case TBM_GETPAGESIZE:
      return trackbar->page_size;
    case TBM_SETLINESIZE: {
      LONG old = trackbar->line_size;
      trackbar->line_size = static_cast<LONG>(lparam);
      return old;
    }
    case TBM_GETLINESIZE:
      return trackbar->line_size;
    case WM_KEYDOWN:
      MoveByKey(trackbar, wparam);
      return 0;
    case WM_KEYUP:
      // Sent even when the key press moved nothing, as at the end of the range.
      if (IsTrackbarKey(wparam)) NotifyScroll(trackbar, TB_ENDTRACK, 0);
      return 0;
    default:
      return DefaultWindowProc(trackbar, message, wparam, lparam);
  }
}

LRESULT TabProc(Window* tab, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case TCM_GETITEMCOUNT:
      return static_cast<LRESULT>(tab->tab_titles.size());
    case TCM_GETCURSEL:
      return tab->tab_current;
    case TCM_GETITEMA: {
      TCITEMA* item = reinterpret_cast<TCITEMA*>(lparam);
      // `wparam` is unsigned, so an index of -1 is refused here too.
      if (!item || wparam >= tab->tab_titles.size()) return FALSE;
      if ((item->mask & TCIF_TEXT) && item->pszText && item->cchTextMax > 0) {
        const std::string& title = tab->tab_titles[wparam];
        // One place is kept for the terminator: a buffer of 4 receives "General" as "Gen".
        size_t length = std::min(title.size(), static_cast<size_t>(item->cchTextMax) - 1);
        std::memcpy(item->pszText, title.data(), length);
        item->pszText[length] = '\0';
      }
      return TRUE;
    }
    default:
      return DefaultWindowProc(tab, message, wparam, lparam);
  }
}

struct ControlClass {
  const char* name;
  WindowKind kind;
  WindowProc proc;
};

// CreateControl looks names up here, ignoring case; a new kind of control needs a row with its
// kind and its procedure.
const ControlClass kControlClasses[] = {
    {"Button", WindowKind::kButton, ButtonProc},
    {"Static", WindowKind::kStatic, StaticProc},
    {"Edit", WindowKind::kEdit, EditProc},
    {TRACKBAR_CLASSA, WindowKind::kTrackbar, TrackbarProc},
    {"SysTabControl32", WindowKind::kTab, TabProc},
};

}  // namespace

Window* CreateControl(HWND parent, const char* window_class, const char* text, int image, int id,
                      DWORD style, int x, int y, int width, int height) {
  auto control = std::make_unique<Window>();
  // A class name that the table lacks leaves these defaults, so the control acts as a static.
  control->kind = WindowKind::kStatic;
  control->proc = StaticProc;
  for (const ControlClass& known : kControlClasses) {
    if (strcasecmp(known.name, window_class) == 0) {
      control->kind = known.kind;
      control->proc = known.proc;
    }
  }
  control->parent = parent;
  control->id = id;
  control->style = style;
  control->text = text ? text : "";
  control->image = image;
  // Both flags are taken from the style bits at creation.
  control->enabled = !(style & WS_DISABLED);
  control->visible = (style & WS_VISIBLE) != 0;
  control->x = x, control->y = y, control->width = width, control->height = height;
  return AddWindow(std::move(control));
}

// Plays a whole drag and its release. TB_THUMBTRACK is sent only if the thumb moved, the two
// closing notifications in any case.
void TrackbarDrag(Window* trackbar, LONG position) {
  position = Clamp(position, trackbar->range_min, trackbar->range_max);
  if (position != trackbar->position) {
    trackbar->position = position;
    NotifyScroll(trackbar, TB_THUMBTRACK, static_cast<WORD>(position));
  }
  // Reads the position again, because the parent may have moved the thumb with TBM_SETPOS while
  // handling TB_THUMBTRACK.
  NotifyScroll(trackbar, TB_THUMBPOSITION, static_cast<WORD>(trackbar->position));
  NotifyScroll(trackbar, TB_ENDTRACK, 0);
}
