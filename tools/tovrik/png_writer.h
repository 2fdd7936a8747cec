// Pictures as PNG files, through libpng.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "picture.h"

// tEXt chunks: keyword, then Latin-1 text.
using PngText = std::vector<std::pair<std::string, std::string>>;

// How hard the PNG writer compresses, as --png-level gives it: 0 stores the
// rows as they are, 1 to 3 are the fast default (each row as differences
// from its left neighbour, packed as runs), 4 to 9 search for repeats as
// zlib's levels do, in 2 to 20 times the time, for files up to a fifth
// smaller when the picture is clean and no smaller when it is noisy.
constexpr int kDefaultPngLevel = 1;
// Contact sheets and thumbnails: drawn or small pictures, where the search
// costs milliseconds and makes the file a third smaller.
constexpr int kSheetPngLevel = 6;
constexpr int kSmallestPngLevel = 0;
constexpr int kLargestPngLevel = 9;

// False with a reason when libpng fails; std::bad_alloc when memory runs out.
bool EncodePng(const PixelRows& rows, const PngText& text, int level, std::vector<uint8_t>* png,
               std::string* error);
