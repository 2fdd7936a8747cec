// Scaling pictures in linear light (the samples are taken as sRGB), so that
// scaling down averages areas without darkening: down with a Mitchell
// filter of our own, up with stb_image_resize's.
#pragma once

#include <cstdint>
#include <functional>

#include "picture.h"

// `rows` scaled to exactly `width` x `height`, as a top-down RGB picture (a
// plain copy at the same size); std::bad_alloc when the scaler's scratch
// memory cannot be had.
Picture Resample(const PixelRows& rows, int width, int height);

// Writes row `y` (0 at the top) of a picture as width * 3 bytes of red, green, blue.
using RowWriter = std::function<void(int y, uint8_t* rgb)>;

// True when a `from_width` x `from_height` picture scaled to `width` x
// `height` is scaled down, by halving or by the filter, which read its rows
// one after another: then ResampleRows can scale it as it is made, with no
// full-size copy. Not at the same size, which is no scaling at all.
bool ScalesRowByRow(int from_width, int from_height, int width, int height);

// The picture `write_row` makes, scaled as Resample does, as red, green,
// blue; `bgr` when the rows it writes are blue, green, red. Only where
// ScalesRowByRow holds.
Picture ResampleRows(int from_width, int from_height, const RowWriter& write_row, bool bgr,
                     int width, int height);

// The size of `picture` scaled down to fit a `box` x `box` square, keeping
// its shape; a picture that fits already keeps its size. At least 1 x 1.
void FitInSquare(int width, int height, int box, int* fit_width, int* fit_height);

// The height of a `width` x `height` picture scaled to `to_width` across,
// keeping its shape; at least 1.
int ScaledHeight(int width, int height, int to_width);
