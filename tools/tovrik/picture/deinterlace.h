// Frames woven from two fields show combs wherever something moved between
// them. Blending each line with its neighbours, a quarter each and half
// itself, mixes the two fields everywhere evenly: moving edges turn soft
// instead of combed, and still parts barely change.
#pragma once

#include <cstdint>

#include "picture.h"

// Row `y` of `rows` blended with its neighbours: width * 3 bytes, the
// channels in the rows' own order.
void BlendedRow(const PixelRows& rows, int y, uint8_t* out);

// `rows` blended line by line, as a top-down RGB picture of the same size.
Picture Deinterlaced(const PixelRows& rows);
