// Pictures as PNG files: rows filtered here, packed by RunLengthZlib or libdeflate.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "picture.h"

// tEXt chunks: keyword, then Latin-1 text.
using PngText = std::vector<std::pair<std::string, std::string>>;

// How hard the PNG writer compresses, as --png-level gives it: 0 stores the
// rows as they are; from 1 each row is kept as differences from its left
// neighbour. Level 1, the default, packs them as runs and literals
// (RunLengthZlib): an HD frame in about a third of the time zlib's
// fastest setting takes, and a little smaller. From 2 on libdeflate packs
// them at its level of that number, searching for repeats, and its result
// is kept when it is smaller than the runs, so no level gives a larger
// file than 1: on video frames 2 and 3 gain nothing and 6 makes them 7%
// smaller in seven times the time; drawn pictures gain far more.
// The level packed as runs and literals, apart from libdeflate's levels.
constexpr int kRunLengthPngLevel = 1;
constexpr int kDefaultPngLevel = kRunLengthPngLevel;
// Contact sheets and thumbnails: drawn or small pictures, where the search
// costs milliseconds and makes a sheet a fifth of the size runs alone give.
constexpr int kSheetPngLevel = 6;
constexpr int kSmallestPngLevel = 0;
constexpr int kLargestPngLevel = 9;

// False with a reason when the picture cannot be encoded; std::bad_alloc
// when memory runs out.
bool EncodePng(const PixelRows& rows, const PngText& text, int level, std::vector<uint8_t>* png,
               std::string* error);

// Writes row `y` (0 at the top) of a picture as width * 3 bytes of red,
// green, blue, or of blue, green, red.
using PngRowWriter = std::function<void(int y, uint8_t* row)>;

// The same, for a picture made row by row as it is encoded, so that no
// full-size copy of it is needed; `bgr` when the writer gives blue first.
bool EncodePng(int width, int height, const PngRowWriter& writer, bool bgr, const PngText& text,
               int level, std::vector<uint8_t>* png, std::string* error);
