#include "label_text.h"

#include <fontconfig/fontconfig.h>
#include <stb/stb_easy_font.h>
#include <stb/stb_truetype.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "utf8_text.h"

namespace {

// The font's capitals and digits are 7 strokes high; descenders reach 2 more.
constexpr int kFontHeight = 9;

// stb_easy_font knows printable ASCII alone. Labels with other letters (file
// names in Latin, Greek, Cyrillic, ...) are drawn whole in an outline font
// of the system, so that one label never mixes two faces. DejaVu Sans covers
// those scripts; fontconfig names its file, or the sans face it would use instead.
constexpr const char* kOutlineFontName = "DejaVu Sans";

constexpr uint32_t kReplacement = '?';

struct OutlineFont {
  std::vector<unsigned char> bytes;
  stbtt_fontinfo info = {};
  bool loaded = false;
};

// The file of the face fontconfig matches to `name`, and its index in that file;
// an empty path when fontconfig has no fonts at all.
std::string MatchedFontFile(const char* name, int* index) {
  std::string path;
  FcConfig* config = FcInitLoadConfigAndFonts();
  if (config == nullptr) return path;
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(name));
  if (pattern != nullptr) {
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(config, pattern, &result);
    FcChar8* file = nullptr;
    if (match != nullptr && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
      path = reinterpret_cast<const char*>(file);
      if (FcPatternGetInteger(match, FC_INDEX, 0, index) != FcResultMatch) *index = 0;
    }
    if (match != nullptr) FcPatternDestroy(match);
    FcPatternDestroy(pattern);
  }
  FcConfigDestroy(config);
  return path;
}

OutlineFont LoadOutlineFont() {
  OutlineFont font;
  int index = 0;
  const std::string path = MatchedFontFile(kOutlineFontName, &index);
  if (path.empty()) return font;
  std::ifstream in(path, std::ios::binary);
  if (!in) return font;
  font.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  const int offset =
      font.bytes.empty() ? -1 : stbtt_GetFontOffsetForIndex(font.bytes.data(), index);
  font.loaded = offset >= 0 && stbtt_InitFont(&font.info, font.bytes.data(), offset) != 0;
  return font;
}

const OutlineFont& TheOutlineFont() {
  static const OutlineFont font = LoadOutlineFont();
  return font;
}

bool PrintableAscii(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= 32 && c <= 126; });
}

// The code points of UTF-8 `text`. A byte that starts no well-formed
// sequence (cut, overlong, a surrogate, past U+10FFFF) and every control
// character stand for one '?'.
std::vector<uint32_t> CodePoints(const std::string& text) {
  std::vector<uint32_t> points;
  for (size_t i = 0; i < text.size();) {
    uint32_t point = 0;
    const size_t length = Utf8SequenceAt(text, i, &point);
    if (length == 0) {
      points.push_back(kReplacement);
      ++i;
      continue;
    }
    const bool control = point < 32 || (point >= 127 && point < 160);
    points.push_back(control ? kReplacement : point);
    i += length;
  }
  return points;
}

std::string Printable(const std::string& text) {
  std::string printable;
  for (uint32_t point : CodePoints(text)) {
    printable += point >= 32 && point <= 126 ? static_cast<char>(point) : '?';
  }
  return printable;
}

// A label in the outline font: the glyphs of its code points, '?' for those
// the font lacks, at a size whose ascent and descent fill the label height.
struct OutlineLabel {
  const stbtt_fontinfo* font = nullptr;
  std::vector<int> glyphs;
  float pixel_scale = 0;
  int baseline = 0;

  OutlineLabel(const OutlineFont& outline, const std::string& text, int scale) {
    font = &outline.info;
    const int fallback = stbtt_FindGlyphIndex(font, kReplacement);
    for (uint32_t point : CodePoints(text)) {
      int glyph = stbtt_FindGlyphIndex(font, static_cast<int>(point));
      glyphs.push_back(glyph != 0 ? glyph : fallback);
    }
    pixel_scale = stbtt_ScaleForPixelHeight(font, static_cast<float>(LabelHeight(scale)));
    int ascent = 0, descent = 0, line_gap = 0;
    stbtt_GetFontVMetrics(font, &ascent, &descent, &line_gap);
    baseline = static_cast<int>(std::lround(ascent * pixel_scale));
  }

  // Pen positions of each glyph, in font units, and the whole advance.
  std::vector<int> PenPositions(int* advance) const {
    std::vector<int> pens;
    int pen = 0;
    for (size_t i = 0; i < glyphs.size(); ++i) {
      if (i > 0) pen += stbtt_GetGlyphKernAdvance(font, glyphs[i - 1], glyphs[i]);
      pens.push_back(pen);
      int glyph_advance = 0, left_bearing = 0;
      stbtt_GetGlyphHMetrics(font, glyphs[i], &glyph_advance, &left_bearing);
      pen += glyph_advance;
    }
    *advance = pen;
    return pens;
  }

  int Width() const {
    int advance = 0;
    PenPositions(&advance);
    return static_cast<int>(std::ceil(advance * pixel_scale));
  }

  void Draw(Picture* picture, int x, int y, Rgb color) const {
    int advance = 0;
    std::vector<int> pens = PenPositions(&advance);
    for (size_t i = 0; i < glyphs.size(); ++i) {
      const float pen_x = pens[i] * pixel_scale;
      const int whole_x = static_cast<int>(std::floor(pen_x));
      int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
      stbtt_GetGlyphBitmapBoxSubpixel(font, glyphs[i], pixel_scale, pixel_scale, pen_x - whole_x, 0,
                                      &x0, &y0, &x1, &y1);
      const int w = x1 - x0, h = y1 - y0;
      if (w <= 0 || h <= 0) continue;
      std::vector<unsigned char> coverage(static_cast<size_t>(w) * h);
      stbtt_MakeGlyphBitmapSubpixel(font, coverage.data(), w, h, w, pixel_scale, pixel_scale,
                                    pen_x - whole_x, 0, glyphs[i]);
      Blend(picture, x + whole_x + x0, y + baseline + y0, coverage, w, h, color);
    }
  }

  static void Blend(Picture* picture, int left, int top, const std::vector<unsigned char>& coverage,
                    int w, int h, Rgb color) {
    for (int row = 0; row < h; ++row) {
      const int py = top + row;
      if (py < 0 || py >= picture->height) continue;
      uint8_t* line = picture->Row(py);
      for (int column = 0; column < w; ++column) {
        const int px = left + column;
        if (px < 0 || px >= picture->width) continue;
        const int a = coverage[static_cast<size_t>(row) * w + column];
        if (a == 0) continue;
        uint8_t* pixel = line + 3 * px;
        const uint8_t ink[3] = {color.r, color.g, color.b};
        for (int c = 0; c < 3; ++c) {
          pixel[c] = static_cast<uint8_t>((ink[c] * a + pixel[c] * (255 - a) + 127) / 255);
        }
      }
    }
  }
};

struct Vertex {
  float x, y, z;
  uint8_t color[4];
};
static_assert(sizeof(Vertex) == 16, "stb_easy_font's vertex layout");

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

bool NeedsOutlineFont(const std::string& text) {
  return !PrintableAscii(text) && TheOutlineFont().loaded;
}

}  // namespace

int LabelWidth(const std::string& text, int scale) {
  if (NeedsOutlineFont(text)) return OutlineLabel(TheOutlineFont(), text, scale).Width();
  std::string printable = Printable(text);
  return stb_easy_font_width(printable.data()) * scale;
}

int LabelHeight(int scale) { return kFontHeight * scale; }

void DrawLabel(Picture* picture, int x, int y, const std::string& text, int scale, Rgb color) {
  if (NeedsOutlineFont(text)) {
    OutlineLabel(TheOutlineFont(), text, scale).Draw(picture, x, y, color);
    return;
  }
  std::string printable = Printable(text);
  // stb_easy_font's own estimate is about 270 bytes a character.
  std::vector<Vertex> vertices(printable.size() * 64 + 4);
  int quads = stb_easy_font_print(0, 0, printable.data(), nullptr, vertices.data(),
                                  static_cast<int>(vertices.size() * sizeof(Vertex)));
  for (int q = 0; q < quads; ++q) {
    const Vertex& top_left = vertices[4 * q];
    const Vertex& bottom_right = vertices[4 * q + 2];
    FillBlock(picture, x + static_cast<int>(top_left.x) * scale,
              y + static_cast<int>(top_left.y) * scale,
              x + static_cast<int>(bottom_right.x) * scale,
              y + static_cast<int>(bottom_right.y) * scale, color);
  }
}
