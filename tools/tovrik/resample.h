// Scaling pictures with stb_image_resize, in linear light (the samples are
// taken as sRGB), so that scaling down averages areas without darkening.
#pragma once

#include "picture.h"

// `rows` scaled to exactly `width` x `height`, as a top-down RGB picture (a
// plain copy at the same size); std::bad_alloc when the scaler's scratch
// memory cannot be had.
Picture Resample(const PixelRows& rows, int width, int height);

// The size of `picture` scaled down to fit a `box` x `box` square, keeping
// its shape; a picture that fits already keeps its size. At least 1 x 1.
void FitInSquare(int width, int height, int box, int* fit_width, int* fit_height);

// The height of a `width` x `height` picture scaled to `to_width` across,
// keeping its shape; at least 1.
int ScaledHeight(int width, int height, int to_width);
