// What the x86 frame conversions share: every factor f of the conversion
// (the luma factor included) split as f = 65536 k + r, r a signed 16-bit
// number, so that with c the chroma difference and Y' = Y - 16
//   (76309 Y' + f c + 32768) >> 16 = Y' + k c + ((10773 Y' + r c + 32768) >> 16)
// exactly: a multiple of 65536 passes through the arithmetic shift whole.
// pmaddwd forms the bracket exactly in 32-bit lanes; the rest fits 16-bit
// lanes. Saturation to 0..255 (packuswb, or a min and a max) then does what
// SampleClipTable does: the indices of the table's rows stay within -289..547.
#pragma once

#include <cstdint>
#include <cstring>

#include "decode/frame_conversion.h"

struct SplitFactor {
  int16_t whole;     // k
  int16_t fraction;  // r
};

constexpr SplitFactor Split(int32_t factor) {
  // Rounded to the nearest multiple of 65536, so that the rest is 16-bit.
  int32_t whole = (factor + 32768) / 65536 - ((factor + 32768) % 65536 < 0 ? 1 : 0);
  return {static_cast<int16_t>(whole), static_cast<int16_t>(factor - whole * 65536)};
}

constexpr SplitFactor kLuma = Split(kLumaFactor);
static_assert(kLuma.whole == 1 && kLuma.fraction == kLumaFactor - 65536,
              "the luma factor is 65536 and a 16-bit rest");

// The wholes k of every row of the table: blue 2u, green -v, red 2v. A row
// with other wholes goes to the reference.
constexpr int16_t kBlueWholeU = 2, kGreenWholeU = 0, kGreenWholeV = -1, kRedWholeV = 2;

inline bool HasTableWholes(const MatrixCoefficients& m) {
  return Split(m.cb_blue).whole == kBlueWholeU && Split(-m.cb_green).whole == kGreenWholeU &&
         Split(-m.cr_green).whole == kGreenWholeV && Split(m.cr_red).whole == kRedWholeV;
}

// ---- from half-width chroma: blocks of 32 pixels ----

constexpr int32_t kWideBlock = 32;                // pixels
constexpr int32_t kChromaBlock = kWideBlock / 2;  // their chroma samples

// The two lines of each chroma plane, at the block's first chroma sample.
struct LinePairs {
  const uint8_t* cb[2];
  const uint8_t* cr[2];
};

// Where a block of sixteen chroma samples lies on its line: an edge block
// takes its missing neighbour from its own end sample, shifted in.
struct LineEdges {
  bool first, last;  // the block holds the line's first or last sample
};

// Chroma samples at - 1 to at + kChromaBlock - 1 of the four lines, those
// beyond a line's end replaced by its last sample: a block that reaches past
// the end of its chroma lines reads these. (The byte after them is room
// for the read past the end that such a block never makes.)
struct EdgeWindow {
  uint8_t lines[4][1 + kChromaBlock + 1];
  LinePairs Fill(const ChromaRowSource& chroma, int32_t at) {
    const uint8_t* sources[4] = {chroma.cb_first, chroma.cb_second, chroma.cr_first,
                                 chroma.cr_second};
    const int32_t before = at > 0 ? 1 : 0;  // a first block reads nothing before it
    const int32_t inside = chroma.chroma_width - at;
    for (int32_t k = 0; k < 4; ++k) {
      std::memcpy(lines[k] + 1 - before, sources[k] + at - before, before + inside);
      std::memset(lines[k] + 1 + inside, sources[k][chroma.chroma_width - 1],
                  kChromaBlock - inside);
    }
    return {{lines[0] + 1, lines[1] + 1}, {lines[2] + 1, lines[3] + 1}};
  }
};
