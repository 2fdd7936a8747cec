// GIF89a files of 8-bit frames over one global palette of 256 colours,
// looping for ever, written into memory. Our own LZW packer: giflib's took
// a third of an animation's time.
#pragma once

#include <cstdint>
#include <vector>

struct GifArea {
  int left = 0, top = 0, width = 0, height = 0;
};

constexpr int kGifNoTransparency = -1;

// The header, the palette (256 RGB triples) and the loop block.
void AppendGifStart(int width, int height, const uint8_t* palette_rgb, std::vector<uint8_t>* gif);

// The LZW data of `area` of a frame of `stride` indices a row, in sub-blocks.
std::vector<uint8_t> PackGifPixels(const uint8_t* indices, int stride, const GifArea& area);

// A frame: its delay in hundredths of a second, the index shown as
// transparent (or kGifNoTransparency), and its data from PackGifPixels. The
// frame stays when the next is drawn.
void AppendGifFrame(const GifArea& area, int delay_cs, int transparent,
                    const std::vector<uint8_t>& packed, std::vector<uint8_t>* gif);

void AppendGifEnd(std::vector<uint8_t>* gif);
