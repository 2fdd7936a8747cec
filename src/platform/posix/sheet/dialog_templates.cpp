#include "platform/posix/sheet/dialog_templates.h"

#include "res/resource.h"

namespace {

#define TEMPLATE_CONTROL(text, id, window_class, style, x, y, width, height) \
  {text, id, window_class, static_cast<DWORD>(style), x, y, width, height},

const ControlTemplate kAboutControls[] = {TOVRIK_ABOUT_CONTROLS(TEMPLATE_CONTROL)};
const ControlTemplate kOptionsControls[] = {TOVRIK_OPTIONS_CONTROLS(TEMPLATE_CONTROL)};

#undef TEMPLATE_CONTROL

// The resource compiler adds DS_SETFONT to a template that names a font.
const DialogTemplate kDialogTemplates[] = {
    {IDD_ABOUT, TEXT_ABOUT_TITLE, static_cast<DWORD>(TOVRIK_PAGE_STYLE | DS_SETFONT),
     TOVRIK_PAGE_WIDTH, TOVRIK_PAGE_HEIGHT, TOVRIK_PAGE_FONT_SIZE, TOVRIK_PAGE_FONT, kAboutControls,
     sizeof kAboutControls / sizeof kAboutControls[0]},
    {IDD_OPTIONS, TEXT_OPTIONS_TITLE, static_cast<DWORD>(TOVRIK_PAGE_STYLE | DS_SETFONT),
     TOVRIK_PAGE_WIDTH, TOVRIK_PAGE_HEIGHT, TOVRIK_PAGE_FONT_SIZE, TOVRIK_PAGE_FONT,
     kOptionsControls, sizeof kOptionsControls / sizeof kOptionsControls[0]},
};

}  // namespace

const DialogTemplate* FindDialogTemplate(LPCSTR name) {
  if (!IS_INTRESOURCE(name)) return nullptr;  // named templates: the plug-in has none
  int id = static_cast<int>(reinterpret_cast<ULONG_PTR>(name));
  for (const DialogTemplate& dialog : kDialogTemplates)
    if (dialog.id == id) return &dialog;
  return nullptr;
}
