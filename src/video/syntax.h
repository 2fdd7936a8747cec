// The MPEG syntax values of the video layer: those every layer and the
// hosts read come from format/mpeg_constants.h; what only decoding needs
// is here.
#pragma once

#include <cstdint>

#include "format/mpeg_constants.h"

// Coefficient blocks of one macroblock, by chroma_format: four of luma and
// two, four or eight of chroma; none for the reserved format.
constexpr int32_t kBlocksPerMacroblock[4] = {0, 6, 8, 12};
