// Short labels drawn into pictures with stb_easy_font, a tiny stroke font
// of printable ASCII whose strokes are filled as blocks of `scale` pixels.
#pragma once

#include <cstdint>
#include <string>

#include "picture.h"

struct Rgb {
  uint8_t r, g, b;
};

int LabelWidth(const std::string& text, int scale);
int LabelHeight(int scale);

// Anything outside printable ASCII is drawn as '?'. Clipped to the picture.
void DrawLabel(Picture* picture, int x, int y, const std::string& text, int scale, Rgb color);
