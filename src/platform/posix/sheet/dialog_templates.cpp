/*
 * Finds a dialog template by scanning the resource table for the number carried in an integer
 * resource name.
 */
#include "platform/posix/sheet/dialog_templates.h"

const DialogTemplate* FindDialogTemplate(LPCSTR name) {
  if (!IS_INTRESOURCE(name)) return nullptr;  // named templates: the plug-in has none
  int id = static_cast<int>(reinterpret_cast<ULONG_PTR>(name));
  for (size_t i = 0; i < kResourceDialogCount; ++i)
    if (kResourceDialogs[i].id == id) return &kResourceDialogs[i];
  return nullptr;
}
