// Short labels drawn into pictures: in stb_easy_font, a tiny stroke font of
// printable ASCII whose strokes are filled as blocks of `scale` pixels, or
// in an outline font for any other letter.
#pragma once

#include <cstdint>
#include <string>

#include "picture.h"

struct Rgb {
  uint8_t r, g, b;
};

int LabelWidth(const std::string& text, int scale);
int LabelHeight(int scale);

// UTF-8 text. Printable ASCII alone is drawn in stb_easy_font; any other
// letter makes the whole label drawn in DejaVu Sans, or the sans face fontconfig
// puts in its place, where it has the glyph, and as '?' where it has not or
// there is no font. Clipped
// to the picture.
void DrawLabel(Picture* picture, int x, int y, const std::string& text, int scale, Rgb color);
