/*
 * Draws one-line labels by having stb_easy_font turn text into quads and filling each as a solid
 * block of the picture. Measuring and drawing replace the same bytes first, so a measured width
 * fits what is drawn. Clipping comes last, block by block.
 */
#include "label_text.h"

#include <stb/stb_easy_font.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// The font's capitals and digits are 7 strokes high; descenders reach 2 more.
constexpr int kFontHeight = 9;

// A newline becomes '?' too, which keeps a label on one line. Bytes from 0x80 up fail one of the
// tests whether char is signed or not.
std::string Printable(const std::string& text) {
  std::string printable = text;
  for (char& c : printable) {
    if (c < 32 || c > 126) c = '?';
  }
  return printable;
}

struct Vertex {
  float x, y, z;
  uint8_t color[4];
};
static_assert(sizeof(Vertex) == 16, "stb_easy_font's vertex layout");

// The ends are exclusive: x0 = -3 and x1 = 2 fill columns 0 and 1.
void FillBlock(Picture* picture, int x0, int y0, int x1, int y1, Rgb color) {
  x0 = std::max(x0, 0);
  y0 = std::max(y0, 0);
  x1 = std::min(x1, picture->width);
  y1 = std::min(y1, picture->height);
  for (int y = y0; y < y1; ++y) {
    uint8_t* row = picture->Row(y);
    for (int x = x0; x < x1; ++x) {
      row[3 * x] = color.r;
      row[3 * x + 1] = color.g;
      row[3 * x + 2] = color.b;
    }
  }
}

}  // namespace

int LabelWidth(const std::string& text, int scale) {
  std::string printable = Printable(text);
  return stb_easy_font_width(printable.data()) * scale;
}

int LabelHeight(int scale) { return kFontHeight * scale; }

void DrawLabel(Picture* picture, int x, int y, const std::string& text, int scale, Rgb color) {
  std::string printable = Printable(text);
  // stb_easy_font's own estimate is about 270 bytes a character.
  std::vector<Vertex> vertices(printable.size() * 64 + 4);
  int quads = stb_easy_font_print(0, 0, printable.data(), nullptr, vertices.data(),
                                  static_cast<int>(vertices.size() * sizeof(Vertex)));
  for (int q = 0; q < quads; ++q) {
    // A quad's four vertices go around it, so 0 and 2 are opposite corners.
    const Vertex& top_left = vertices[4 * q];
    const Vertex& bottom_right = vertices[4 * q + 2];
    FillBlock(picture, x + static_cast<int>(top_left.x) * scale,
              y + static_cast<int>(top_left.y) * scale,
              x + static_cast<int>(bottom_right.x) * scale,
              y + static_cast<int>(bottom_right.y) * scale, color);
  }
}
