// The calls into Debian's libstb (the captions' outline glyphs, the
// upscaler), opened when first needed.
#include <stb/stb_image_resize.h>
#include <stb/stb_truetype.h>

#include "lazy_library.h"

namespace {
// The number at the end is part of the soname: by ELF convention a library with an incompatible
// binary interface carries another one, so the signatures below have to fit the library of this
// name.
constexpr char kStb[] = "libstb.so.0";
}  // namespace

// Each entry gives the library, the return type, the function's name, its parameter list and the
// same parameters by name. The parentheses around both lists keep their commas from splitting them
// into more macro arguments. Keep the names in the order of the list: two of one type, such as
// width and height, would still compile if exchanged. The return type matters to callers too:
// Resample takes 0 from stbir_resize_uint8_srgb as failure and throws std::bad_alloc.
LAZY_CALL(kStb, int, stbtt_GetFontOffsetForIndex, (const unsigned char* data, int index),
          (data, index))
LAZY_CALL(kStb, int, stbtt_InitFont, (stbtt_fontinfo * info, const unsigned char* data, int offset),
          (info, data, offset))
LAZY_CALL(kStb, int, stbtt_FindGlyphIndex, (const stbtt_fontinfo* info, int point), (info, point))
LAZY_CALL(kStb, float, stbtt_ScaleForPixelHeight, (const stbtt_fontinfo* info, float pixels),
          (info, pixels))
LAZY_CALL(kStb, void, stbtt_GetFontVMetrics,
          (const stbtt_fontinfo* info, int* ascent, int* descent, int* line_gap),
          (info, ascent, descent, line_gap))
LAZY_CALL(kStb, void, stbtt_GetGlyphHMetrics,
          (const stbtt_fontinfo* info, int glyph, int* advance, int* left_bearing),
          (info, glyph, advance, left_bearing))
LAZY_CALL(kStb, int, stbtt_GetGlyphKernAdvance, (const stbtt_fontinfo* info, int first, int second),
          (info, first, second))
LAZY_CALL(kStb, void, stbtt_GetGlyphBitmapBoxSubpixel,
          (const stbtt_fontinfo* info, int glyph, float scale_x, float scale_y, float shift_x,
           float shift_y, int* x0, int* y0, int* x1, int* y1),
          (info, glyph, scale_x, scale_y, shift_x, shift_y, x0, y0, x1, y1))
LAZY_CALL(kStb, void, stbtt_MakeGlyphBitmapSubpixel,
          (const stbtt_fontinfo* info, unsigned char* output, int width, int height, int stride,
           float scale_x, float scale_y, float shift_x, float shift_y, int glyph),
          (info, output, width, height, stride, scale_x, scale_y, shift_x, shift_y, glyph))
LAZY_CALL(kStb, int, stbir_resize_uint8_srgb,
          (const unsigned char* input, int input_width, int input_height, int input_stride,
           unsigned char* output, int output_width, int output_height, int output_stride,
           int channels, int alpha_channel, int flags),
          (input, input_width, input_height, input_stride, output, output_width, output_height,
           output_stride, channels, alpha_channel, flags))
