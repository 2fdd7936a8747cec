// The POSIX build's counterpart of tovrik.rc: the dialog templates and the
// string table, made from the same lists in resource.h.
#include "platform/posix/sheet/dialog_templates.h"
#include "res/resource.h"

#define TEMPLATE_CONTROL(text, id, window_class, style, x, y, width, height) \
  {text, id, window_class, static_cast<DWORD>(style), x, y, width, height},

namespace {

const ControlTemplate kAboutControls[] = {TOVRIK_ABOUT_CONTROLS(TEMPLATE_CONTROL)};
const ControlTemplate kOptionsControls[] = {TOVRIK_OPTIONS_CONTROLS(TEMPLATE_CONTROL)};

}  // namespace

#undef TEMPLATE_CONTROL

// The resource compiler adds DS_SETFONT to a template that names a font.
const DialogTemplate kResourceDialogs[] = {
    {IDD_ABOUT, TEXT_ABOUT_TITLE, static_cast<DWORD>(TOVRIK_PAGE_STYLE | DS_SETFONT),
     TOVRIK_PAGE_WIDTH, TOVRIK_PAGE_HEIGHT, TOVRIK_PAGE_FONT_SIZE, TOVRIK_PAGE_FONT, kAboutControls,
     sizeof kAboutControls / sizeof kAboutControls[0]},
    {IDD_OPTIONS, TEXT_OPTIONS_TITLE, static_cast<DWORD>(TOVRIK_PAGE_STYLE | DS_SETFONT),
     TOVRIK_PAGE_WIDTH, TOVRIK_PAGE_HEIGHT, TOVRIK_PAGE_FONT_SIZE, TOVRIK_PAGE_FONT,
     kOptionsControls, sizeof kOptionsControls / sizeof kOptionsControls[0]},
};
const size_t kResourceDialogCount = sizeof kResourceDialogs / sizeof kResourceDialogs[0];

const StringResource kResourceStrings[] = {
    {IDS_PLUGIN_NAME, TEXT_PLUGIN_NAME},
    {IDS_OPTIONS_TITLE, TEXT_OPTIONS_TITLE},
    {IDS_ABOUT_TITLE, TEXT_ABOUT_TITLE},
};
const size_t kResourceStringCount = sizeof kResourceStrings / sizeof kResourceStrings[0];
