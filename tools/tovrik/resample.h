// Scaling pictures with stb_image_resize, in linear light (the samples are
// taken as sRGB), so that scaling down averages areas without darkening.
#pragma once

#include "picture.h"

// `picture` scaled to exactly `width` x `height`; std::bad_alloc when the
// scaler's scratch memory cannot be had.
Picture Resample(const Picture& picture, int width, int height);

// The size of `picture` scaled down to fit a `box` x `box` square, keeping
// its shape; a picture that fits already keeps its size. At least 1 x 1.
void FitInSquare(int width, int height, int box, int* fit_width, int* fit_height);
