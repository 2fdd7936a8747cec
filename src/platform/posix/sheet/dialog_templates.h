// The dialog templates and strings of the POSIX build. Their content is the
// plug-in's own (src/res/posix_resources.cpp, made from the same lists in
// src/res/resource.h as the .rc file); this layer only looks them up.
#pragma once

#include <cstddef>

#include "platform/win32.h"

struct ControlText {
  // A control's text, or for a picture control the number of its resource.
  constexpr ControlText(const char* string) : text(string), resource(0) {}
  constexpr ControlText(int number) : text(""), resource(number) {}
  const char* text;
  int resource;
};

struct ControlTemplate {
  ControlText text;
  int id;
  const char* window_class;
  DWORD style;
  int x, y, width, height;
};

struct DialogTemplate {
  int id;
  const char* caption;
  DWORD style;
  int width, height;
  int font_size;
  const char* font;
  const ControlTemplate* controls;
  size_t control_count;
};

struct StringResource {
  UINT id;
  const char* text;
};

extern const DialogTemplate kResourceDialogs[];
extern const size_t kResourceDialogCount;
extern const StringResource kResourceStrings[];
extern const size_t kResourceStringCount;

// The template a page record names by number; null when there is none.
const DialogTemplate* FindDialogTemplate(LPCSTR name);
