// The dialog templates of the POSIX build, made from the same lists in
// src/res/resource.h as the .rc file's.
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

// The template a page record names by number; null when there is none.
const DialogTemplate* FindDialogTemplate(LPCSTR name);
