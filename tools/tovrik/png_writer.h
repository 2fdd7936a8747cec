// Pictures as PNG files, through libpng.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "picture.h"

// tEXt chunks: keyword, then Latin-1 text.
using PngText = std::vector<std::pair<std::string, std::string>>;

// False with a reason when libpng fails; std::bad_alloc when memory runs out.
bool EncodePng(const Picture& picture, const PngText& text, std::vector<uint8_t>* png,
               std::string* error);
