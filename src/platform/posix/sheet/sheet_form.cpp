// The property sheet as a plain form on a terminal: each page is drawn as
// lines of text laid out like the dialog, and the user acts by commands.
#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/posix/sheet/sheet_driver.h"
#include "platform/posix/sheet/window_table.h"

namespace {

constexpr int kColumns = 64;  // the width a page is drawn in
constexpr int kRowSpan = 5;   // controls this close in dialog units share a line

const char kHelp[] =
    "Commands:\n"
    "  tab NAME|NUMBER        show another page\n"
    "  click ID|LABEL         click a button\n"
    "  type ID TEXT           replace an edit box's text by typing TEXT\n"
    "  clear ID               empty an edit box\n"
    "  drag ID POSITION       drag a trackbar's thumb to POSITION\n"
    "  key ID KEY             press left, right, up, down, pgup, pgdn, home or end\n"
    "  ok | cancel            close the sheet, saving or not\n"
    "  show | help\n";

// Drops the '&' that marks an accelerator: "&Apply" becomes "Apply" and "&&" becomes "&". A '&' at
// the very end is kept.
std::string WithoutAccelerators(const std::string& text) {
  std::string plain;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&' && i + 1 < text.size()) ++i;
    plain += text[i];
  }
  return plain;
}

// Converts dialog units to text columns. On a page 200 units wide, 50 units give 50 * 64 / 200 =
// 16 columns; a page without width gives 0.
int Scaled(int dialog_units, int page_width) {
  return page_width > 0 ? dialog_units * kColumns / page_width : 0;
}

// Decides which controls get their id printed beside the row. A group box has the button kind too,
// so its style must be checked to leave it out.
bool IsInteractive(const Window& control) {
  if (control.kind == WindowKind::kEdit || control.kind == WindowKind::kTrackbar) return true;
  return control.kind == WindowKind::kButton && (control.style & BS_TYPEMASK) != BS_GROUPBOX;
}

// Draws one control as text. The page width matters only to a trackbar, whose bar is scaled with
// the page.
std::string Token(const Window& control, int page_width) {
  std::string text = WithoutAccelerators(control.text);
  switch (control.kind) {
    case WindowKind::kButton:
      switch (control.style & BS_TYPEMASK) {
        case BS_GROUPBOX:
          return "-- " + text + " --";
        case BS_AUTORADIOBUTTON:
          return std::string(control.check == BST_CHECKED ? "(*) " : "( ) ") + text;
        default:
          return "[" + text + "]";
      }
    case WindowKind::kStatic:
      switch (control.style & SS_TYPEMASK) {
        case SS_ICON:
          return "[icon " + std::to_string(control.image) + "]";
        case SS_BITMAP:
          return "[picture " + std::to_string(control.image) + "]";
        default:
          return text;
      }
    case WindowKind::kEdit: {
      // Uses the raw text, because a '&' in an edit box is content and not an accelerator mark.
      // Short text is padded to three characters, so "7" shows as "[7  ]".
      std::string box = control.text;
      if (box.size() < 3) box.resize(3, ' ');
      return "[" + box + "]";
    }
    case WindowKind::kTrackbar: {
      // Six columns are taken off the scaled width, but the bar never gets shorter than ten. A
      // control 100 units wide on a 200 unit page gives 32 - 6 = 26.
      int width = std::max(10, Scaled(control.width, page_width) - 6);
      // At least 1, so an empty range does not divide by zero below.
      LONG span = std::max<LONG>(1, control.range_max - control.range_min);
      // Maps the low end of the range to column 0 and the high end to the last one. With a bar of
      // 26 and position 50 in 0 to 100, the thumb is at 50 * 25 / 100 = 12.
      int thumb = static_cast<int>((control.position - control.range_min) * (width - 1) / span);
      std::string bar(static_cast<size_t>(width), '-');
      bar[static_cast<size_t>(thumb)] = 'o';
      return "|" + bar + "| " + std::to_string(control.position);
    }
    default:
      return text;
  }
}

// A row of the drawing: controls whose tops lie close together, left to right.
std::string DrawRow(std::vector<const Window*> row, int page_width) {
  std::sort(row.begin(), row.end(), [](const Window* a, const Window* b) { return a->x < b->x; });
  std::string line, ids;
  bool disabled = false;
  for (const Window* control : row) {
    std::string token = Token(*control, page_width);
    int column = Scaled(control->x, page_width);
    // Centred text is placed around the middle of its control. If that middle falls at column 32,
    // a text of 8 characters starts at 28.
    if (control->kind == WindowKind::kStatic && (control->style & SS_TYPEMASK) == SS_CENTER)
      column =
          Scaled(control->x + control->width / 2, page_width) - static_cast<int>(token.size()) / 2;
    size_t at = static_cast<size_t>(std::max(0, column));
    // A control that would touch or overlap the text so far moves to one blank after it: with 20
    // characters drawn, column 18 becomes 21. This also keeps the resize below from cutting off
    // text.
    if (!line.empty() && at <= line.size()) at = line.size() + 1;
    line.resize(at, ' ');
    line += token;
    if (IsInteractive(*control)) ids += " #" + std::to_string(control->id);
    disabled = disabled || !control->enabled;
  }
  if (!ids.empty() || disabled) {
    // The ids start at column 68, or two past the end of a longer row, so they line up for most
    // pages without covering a control.
    line.resize(std::max<size_t>(line.size() + 2, kColumns + 4), ' ');
    line += ids.empty() ? "" : ids.substr(1);
    if (disabled) line += "  (disabled)";
  }
  return line;
}

// Each Act draws the sheet if needed, reads one command and runs it through the sheet actions. The
// show_ flag carries over from one command to the next and decides whether the page is drawn
// again.
class LineFormDriver : public SheetDriver {
 public:
  LineFormDriver(FILE* in, FILE* out) : in_(in), out_(out) {}

  bool Act(HWND sheet) override {
    if (show_) Draw(sheet);
    // Set before the command runs, so drawing again is the default and Run clears the flag where
    // its own output should stay in view.
    show_ = true;
    std::fputs("> ", out_);
    std::fflush(out_);
    std::string line;
    // Only the end of input ends the session. A command that fails or is unknown still makes Act
    // answer true, and the user is asked again.
    if (!ReadLine(&line)) {
      std::fputc('\n', out_);
      return false;
    }
    Run(sheet, line);
    return true;
  }

 private:
  bool ReadLine(std::string* line) {
    line->clear();
    int c;
    while ((c = std::fgetc(in_)) != EOF && c != '\n') line->push_back(static_cast<char>(c));
    // A last line without a newline still counts: "ok" followed by end of input is run, and the
    // next call answers false.
    return c != EOF || !line->empty();
  }

  void Draw(HWND sheet) {
    Window* frame = FindWindowRecord(sheet);
    Window* page = FindWindowRecord(SheetCurrentPage(sheet));
    Window* tab =
        FindWindowRecord(reinterpret_cast<HWND>(SendMessageA(sheet, PSM_GETTABCONTROL, 0, 0)));
    if (!frame || !page || !tab) return;
    std::string tabs;
    for (size_t i = 0; i < tab->tab_titles.size(); ++i) {
      bool current = static_cast<int>(i) == tab->tab_current;
      tabs += current ? " [" + tab->tab_titles[i] + "]" : "  " + tab->tab_titles[i] + " ";
    }
    std::fprintf(out_, "%s\n%s\n%s\n", frame->text.c_str(), tabs.c_str(),
                 std::string(kColumns, '=').c_str());

    std::vector<const Window*> controls;
    for (HWND child : page->children)
      if (const Window* control = FindWindowRecord(child)) controls.push_back(control);
    // A stable sort keeps controls with equal tops in the order of the page's child list.
    std::stable_sort(controls.begin(), controls.end(),
                     [](const Window* a, const Window* b) { return a->y < b->y; });
    for (size_t i = 0; i < controls.size();) {
      // A row is measured from its first control, not from the one before. Tops of 10, 14 and 18
      // give a row with 10 and 14, then a new row for 18, since 18 is not below 10 + 5.
      size_t end = i + 1;
      while (end < controls.size() && controls[end]->y < controls[i]->y + kRowSpan) ++end;
      std::vector<const Window*> row(controls.begin() + static_cast<long>(i),
                                     controls.begin() + static_cast<long>(end));
      std::fprintf(out_, "%s\n", DrawRow(row, page->width).c_str());
      i = end;
    }

    // The sheet's own buttons are children of the frame, as is the tab control, which the kind
    // test leaves out.
    std::string buttons;
    for (HWND child : frame->children) {
      const Window* control = FindWindowRecord(child);
      if (control && control->kind == WindowKind::kButton && control->visible)
        buttons += " " + Token(*control, page->width);
    }
    std::fprintf(out_, "%s\n%s\nType help for the commands.\n", std::string(kColumns, '=').c_str(),
                 buttons.c_str());
  }

  // A control of the current page by its id, or a button by its label.
  int ControlId(HWND sheet, const std::string& name) {
    char* end = nullptr;
    long id = std::strtol(name.c_str(), &end, 10);
    // The whole name must be a number to count as an id, so "12" is id 12 while "12a" is looked up
    // as a label. A button whose label is a plain number can only be reached by its id.
    if (!name.empty() && end && *end == '\0') return static_cast<int>(id);
    Window* page = FindWindowRecord(SheetCurrentPage(sheet));
    if (!page) return 0;
    // Labels match without regard to case or accelerator marks, and the first match in child order
    // wins.
    for (HWND child : page->children) {
      const Window* control = FindWindowRecord(child);
      if (control && control->kind == WindowKind::kButton &&
          strcasecmp(WithoutAccelerators(control->text).c_str(), name.c_str()) == 0)
        return control->id;
    }
    return 0;
  }

  int PageIndex(HWND sheet, const std::string& name) {
    Window* tab =
        FindWindowRecord(reinterpret_cast<HWND>(SendMessageA(sheet, PSM_GETTABCONTROL, 0, 0)));
    if (!tab) return -1;
    // Titles are tried before numbers, so a page titled "2" is found by that title even if it is
    // not the second.
    for (size_t i = 0; i < tab->tab_titles.size(); ++i)
      if (strcasecmp(tab->tab_titles[i].c_str(), name.c_str()) == 0) return static_cast<int>(i);
    char* end = nullptr;
    long number = std::strtol(name.c_str(), &end, 10);
    // Users count pages from 1, so "2" gives index 1. "0" gives -1, the same as an unknown name,
    // and SheetSelectPage refuses it.
    return !name.empty() && end && *end == '\0' ? static_cast<int>(number) - 1 : -1;
  }

  static int KeyCode(const std::string& name) {
    struct Key {
      const char* name;
      int code;
    };
    static const Key kKeys[] = {{"left", VK_LEFT}, {"right", VK_RIGHT}, {"up", VK_UP},
                                {"down", VK_DOWN}, {"pgup", VK_PRIOR},  {"pgdn", VK_NEXT},
                                {"home", VK_HOME}, {"end", VK_END}};
    for (const Key& key : kKeys)
      if (strcasecmp(key.name, name.c_str()) == 0) return key.code;
    // No key in the table has code 0, so Run can take it to mean an unknown name.
    return 0;
  }

  // Splits the line into a verb and the rest, and the rest again into a name and an argument.
  // "type 12 hello world" gives the name "12" and the argument "hello world".
  void Run(HWND sheet, const std::string& line) {
    size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos) {
      show_ = false;
      return;
    }
    size_t verb_end = line.find_first_of(" \t", start);
    // For a line of one word verb_end is npos, and the oversized count makes substr take
    // everything up to the end.
    std::string verb = line.substr(start, verb_end - start);
    std::string rest;
    if (verb_end != std::string::npos) {
      size_t rest_start = line.find_first_not_of(" \t", verb_end);
      if (rest_start != std::string::npos) rest = line.substr(rest_start);
    }
    // The first word of the rest names a control; what follows is its argument.
    size_t name_end = rest.find_first_of(" \t");
    std::string name = rest.substr(0, name_end);
    std::string argument;
    if (name_end != std::string::npos) {
      size_t argument_start = rest.find_first_not_of(" \t", name_end);
      if (argument_start != std::string::npos) argument = rest.substr(argument_start);
    }

    bool done;
    if (verb == "help" || verb == "?") {
      std::fputs(kHelp, out_);
      show_ = false;
      return;
    } else if (verb == "show") {
      return;
    } else if (verb == "tab") {
      // Takes the whole rest, not just its first word, so titles with blanks work; click does the
      // same for labels.
      done = SheetSelectPage(sheet, PageIndex(sheet, rest));
    } else if (verb == "click") {
      done = SheetClick(sheet, ControlId(sheet, rest));
    } else if (verb == "type") {
      // Empty text is refused here because SheetType would only select the old text and still
      // report success. Emptying the box is what clear is for.
      done = !argument.empty() && SheetType(sheet, ControlId(sheet, name), argument.c_str());
    } else if (verb == "clear") {
      done = SheetType(sheet, ControlId(sheet, rest), "\b");
    } else if (verb == "drag") {
      char* end = nullptr;
      long position = std::strtol(argument.c_str(), &end, 10);
      // The argument must be a number to its last character; "10x" fails before the trackbar is
      // touched.
      done = !argument.empty() && end && *end == '\0' &&
             SheetDrag(sheet, ControlId(sheet, name), static_cast<int>(position));
    } else if (verb == "key") {
      int key = KeyCode(argument);
      done = key != 0 && SheetPressKey(sheet, ControlId(sheet, name), key);
    } else if (verb == "ok") {
      // True only says the button was pressed. If a page refuses, the sheet stays open and the
      // next Act draws it again.
      done = SheetPressOk(sheet);
    } else if (verb == "cancel") {
      done = SheetPressCancel(sheet);
    } else {
      std::fprintf(out_, "Unknown command \"%s\". Type help for the commands.\n", verb.c_str());
      show_ = false;
      return;
    }
    // After a failure the page is not drawn again, so the message stays next to the prompt.
    if (!done) {
      std::fprintf(out_, "Cannot do that on this page: %s\n", line.c_str() + start);
      show_ = false;
    }
  }

  // The streams are borrowed: the driver does not close them, and they must stay open as long as
  // it is used.
  FILE* in_;
  FILE* out_;
  bool show_ = true;
};

}  // namespace

std::unique_ptr<SheetDriver> MakeLineFormDriver(FILE* in, FILE* out) {
  return std::make_unique<LineFormDriver>(in, out);
}
