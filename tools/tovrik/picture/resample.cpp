#include "resample.h"

#include <stb/stb_image_resize.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "resample_dsp.h"
#include "uninitialized_vector.h"

namespace {

void TurnOver(Picture* picture) {
  for (int top = 0, bottom = picture->height - 1; top < bottom; ++top, --bottom) {
    std::swap_ranges(picture->Row(top), picture->Row(top) + picture->Stride(),
                     picture->Row(bottom));
  }
}

void SwapRedAndBlue(Picture* picture) {
  for (size_t i = 0; i < picture->rgb.size(); i += 3) {
    std::swap(picture->rgb[i], picture->rgb[i + 2]);
  }
}

// sRGB samples and linear light, each way: from 0 to 1, and back from 16 bits.
struct LinearLight {
  float from_srgb[256];
  uint8_t to_srgb[65536];
};

double SrgbToLinear(double c) {
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double LinearToSrgb(double l) {
  return l <= 0.0031308 ? l * 12.92 : 1.055 * std::pow(l, 1 / 2.4) - 0.055;
}

// The 16-bit table's entries step up 256 times; each step is found by
// halving the interval, so the table costs 4,096 powers instead of 65,536.
LinearLight MakeLinearLight() {
  LinearLight light;
  for (int i = 0; i < 256; ++i) {
    light.from_srgb[i] = static_cast<float>(SrgbToLinear(i / 255.0));
  }
  const auto srgb_of = [](int i) {
    return static_cast<int>(std::lround(LinearToSrgb(i / 65535.0) * 255));
  };
  int start = 0;
  for (int value = 0; value < 256; ++value) {
    // The first entry past `start` that rounds above `value`.
    int low = start, high = 65536;
    while (low < high) {
      const int middle = (low + high) / 2;
      if (srgb_of(middle) > value) {
        high = middle;
      } else {
        low = middle + 1;
      }
    }
    std::fill(light.to_srgb + start, light.to_srgb + low, static_cast<uint8_t>(value));
    start = low;
  }
  return light;
}

const LinearLight& Light() {
  static const LinearLight light = MakeLinearLight();
  return light;
}

// A sample in linear light, from 0 to 1, as sRGB. The index is never
// negative, so adding a half and truncating rounds it, as the vector filter does.
uint8_t ToSrgb(float linear) {
  const float scaled = std::clamp(linear, 0.0f, 1.0f) * 65535;
  return Light().to_srgb[static_cast<int>(scaled + 0.5f)];  // NOLINT(bugprone-incorrect-roundings)
}

// Each 2x2 square of sRGB samples of two rows averaged in linear light,
// into `width / 2` pixels. The filter costs in proportion to the pixels it
// reads; halving first until at most a twofold reduction is left to it
// scales an HD frame to 480 across in a third of the time, matching the
// filter alone to 48 dB PSNR.
void HalveToLinear(const uint8_t* upper, const uint8_t* lower, int width, float* out) {
  const LinearLight& light = Light();
  const size_t half_row = static_cast<size_t>(width / 2) * 3;
  for (size_t x = 0; x < half_row; x += 3) {
    for (size_t c = 0; c < 3; ++c) {
      const size_t left = 2 * x + c, right = 2 * x + 3 + c;
      out[x + c] = (light.from_srgb[upper[left]] + light.from_srgb[upper[right]] +
                    light.from_srgb[lower[left]] + light.from_srgb[lower[right]]) *
                   0.25f;
    }
  }
}

// Halving is exact on even sizes, and left to the filter once it would take more
// than half of the remaining reduction.
bool HalvesTo(int from_width, int from_height, int width, int height) {
  return from_width % 2 == 0 && from_height % 2 == 0 && from_width / 2 >= 2 * width &&
         from_height / 2 >= 2 * height;
}

// The Mitchell-Netravali cubic (B = C = 1/3), in units of output samples.
float Mitchell(float x) {
  x = std::fabs(x);
  if (x < 1) return (16 + x * x * (21 * x - 36)) / 18;
  if (x < 2) return (32 + x * (-60 + x * (36 - 7 * x))) / 18;
  return 0;
}

// What each output sample of one axis reads when `from` samples become `to`
// (no more than `from`): the inputs under the filter stretched to the
// output's spacing, edges repeated, weights summing to one.
struct Taps {
  std::vector<int> first;  // per output sample and one more: where its taps start
  std::vector<int> input;
  std::vector<float> weight;
};

Taps DownscaleTaps(int from, int to) {
  const float scale = static_cast<float>(to) / from;
  const float reach = 2 / scale;  // the filter's radius in input samples
  Taps taps;
  taps.first.push_back(0);
  for (int out = 0; out < to; ++out) {
    const float center = (out + 0.5f) / scale;  // in input samples
    // Every input whose center lies within reach.
    const int low = static_cast<int>(std::floor(center - reach - 0.5f));
    const int high = static_cast<int>(std::ceil(center + reach - 0.5f));
    const size_t start = taps.weight.size();
    float total = 0;
    for (int in = low; in <= high; ++in) {
      const float weight = Mitchell((out + 0.5f) - (in + 0.5f) * scale) * scale;
      if (weight == 0) continue;
      taps.input.push_back(std::clamp(in, 0, from - 1));
      taps.weight.push_back(weight);
      total += weight;
    }
    for (size_t i = start; i < taps.weight.size(); ++i) taps.weight[i] /= total;
    taps.first.push_back(static_cast<int>(taps.weight.size()));
  }
  return taps;
}

// Writes row `y` of a picture in linear light, width * 3 floats from 0 to 1.
using LinearRowSource = std::function<void(int y, float* linear)>;

// Scaling down in linear light with the Mitchell filter, as stb does (to
// within one step, 67 dB PSNR) in a third of its instructions: each output
// row is summed down from a ring of the input rows it needs, each made
// once, and then filtered across.
Picture Downscaled(const LinearRowSource& source, int from_width, int from_height, int width,
                   int height) {
  const Taps across = DownscaleTaps(from_width, width);
  const Taps down = DownscaleTaps(from_height, height);
  int ring_rows = 1;
  for (int y = 0; y < height; ++y) {
    ring_rows = std::max(ring_rows, down.first[y + 1] - down.first[y]);
  }
  const size_t in_floats = static_cast<size_t>(from_width) * 3;
  UninitializedVector<float> ring(in_floats * ring_rows);
  std::vector<int> ring_holds(ring_rows, -1);  // the input row each slot holds
  const auto linear_row = [&](int in_y) {
    const int slot = in_y % ring_rows;
    float* row = &ring[in_floats * slot];
    if (ring_holds[slot] != in_y) {
      source(in_y, row);
      ring_holds[slot] = in_y;
    }
    return row;
  };
  // The last pixel's vector reads one float past the sums: a lane summed
  // and never used, kept a number.
  UninitializedVector<float> column_sums(in_floats + 1);
  column_sums[in_floats] = 0;
  // Every pixel's taps across, as many as the most any has, the rest of
  // weight 0: the kernels then walk pixels of one shape.
  int taps_across = 1;
  for (int x = 0; x < width; ++x) {
    taps_across = std::max(taps_across, across.first[x + 1] - across.first[x]);
  }
  const size_t padded = static_cast<size_t>(width) * taps_across;
  std::vector<int32_t> inputs(padded);
  std::vector<float> weights(padded, 0.0f);
  for (int x = 0; x < width; ++x) {
    const int first = across.first[x], taps = across.first[x + 1] - first;
    for (int t = 0; t < taps_across; ++t) {
      const size_t at = static_cast<size_t>(x) * taps_across + t;
      inputs[at] = across.input[first + std::min(t, taps - 1)];
      if (t < taps) weights[at] = across.weight[first + t];
    }
  }
  const ResampleDsp& dsp = ResampleKernels();
  const uint8_t* to_srgb = Light().to_srgb;
  std::vector<const float*> rows(ring_rows);
  Picture scaled(width, height);
  for (int y = 0; y < height; ++y) {
    const int first = down.first[y], taps = down.first[y + 1] - first;
    for (int t = 0; t < taps; ++t) rows[t] = linear_row(down.input[first + t]);
    dsp.sum_rows(rows.data(), &down.weight[first], taps, in_floats, column_sums.data());
    dsp.filter_across(column_sums.data(), inputs.data(), weights.data(), taps_across, width,
                      to_srgb, scaled.Row(y));
  }
  return scaled;
}

// Neither side grows: our own filter scales it.
bool ScalesDown(int from_width, int from_height, int width, int height) {
  return width <= from_width && height <= from_height;
}

// The picture `write_row` makes, scaled down by our own filter.
Picture DownscaledRows(int from_width, int from_height, const RowWriter& write_row, int width,
                       int height) {
  const LinearLight& light = Light();
  const size_t row_bytes = static_cast<size_t>(from_width) * 3;
  UninitializedVector<uint8_t> samples(row_bytes);
  const auto linear_row = [&](int y, float* linear) {
    write_row(y, samples.data());
    for (size_t i = 0; i < row_bytes; ++i) linear[i] = light.from_srgb[samples[i]];
  };
  return Downscaled(linear_row, from_width, from_height, width, height);
}

// Rows that lie downward in memory, `stride` bytes apart, scaled: down by
// our own filter, and by stb's when either side grows.
Picture Scaled(const uint8_t* top, int from_width, int from_height, size_t stride, int width,
               int height) {
  if (ScalesDown(from_width, from_height, width, height)) {
    const LinearLight& light = Light();
    const size_t row_bytes = static_cast<size_t>(from_width) * 3;
    const auto linear_row = [&](int y, float* linear) {
      const uint8_t* samples = top + stride * y;
      for (size_t i = 0; i < row_bytes; ++i) linear[i] = light.from_srgb[samples[i]];
    };
    return Downscaled(linear_row, from_width, from_height, width, height);
  }
  Picture scaled(width, height);
  if (!stbir_resize_uint8_srgb(top, from_width, from_height, static_cast<int>(stride),
                               scaled.rgb.data(), width, height, static_cast<int>(scaled.Stride()),
                               3, STBIR_ALPHA_CHANNEL_NONE, 0)) {
    // With sizes that are never empty, the one way for it to fail is its scratch memory.
    throw std::bad_alloc();
  }
  return scaled;
}

// The picture `write_row` makes halved while that stays exact, then
// filtered. Halvings before the last are made whole, a quarter of the
// picture or less; the last is made row by row as the filter reads it.
Picture ScaleByHalves(int from_width, int from_height, const RowWriter& write_row, int width,
                      int height) {
  RowWriter source = write_row;
  Picture level;  // the last halving made whole
  std::vector<uint8_t> upper(static_cast<size_t>(from_width) * 3), lower(upper.size());
  std::vector<float> linear(upper.size() / 2);
  int level_width = from_width, level_height = from_height;
  while (HalvesTo(level_width / 2, level_height / 2, width, height)) {
    Picture halved(level_width / 2, level_height / 2);
    for (int y = 0; y < halved.height; ++y) {
      source(2 * y, upper.data());
      source(2 * y + 1, lower.data());
      HalveToLinear(upper.data(), lower.data(), level_width, linear.data());
      uint8_t* out = halved.Row(y);
      for (size_t i = 0; i < halved.Stride(); ++i) out[i] = ToSrgb(linear[i]);
    }
    level = std::move(halved);
    level_width = level.width;
    level_height = level.height;
    source = [&level](int y, uint8_t* rgb) { std::memcpy(rgb, level.Row(y), level.Stride()); };
  }
  const auto halved_row = [&](int y, float* out) {
    source(2 * y, upper.data());
    source(2 * y + 1, lower.data());
    HalveToLinear(upper.data(), lower.data(), level_width, out);
  };
  return Downscaled(halved_row, level_width / 2, level_height / 2, width, height);
}

}  // namespace

Picture Resample(const PixelRows& rows, int width, int height) {
  Picture scaled;
  if (width == rows.width && height == rows.height) {
    scaled = Picture(width, height);
    for (int y = 0; y < height; ++y) std::memcpy(scaled.Row(y), rows.Row(y), scaled.Stride());
  } else if (HalvesTo(rows.width, rows.height, width, height)) {
    // Rows in either order, taken from the top.
    const size_t row_bytes = static_cast<size_t>(rows.width) * 3;
    scaled = ScaleByHalves(
        rows.width, rows.height,
        [&rows, row_bytes](int y, uint8_t* rgb) { std::memcpy(rgb, rows.Row(y), row_bytes); },
        width, height);
  } else {
    // The scalers read rows downward in memory: bottom-up rows are scaled as
    // they lie, upside down, and turned over after.
    const bool bottom_up = rows.step < 0;
    const uint8_t* first = bottom_up ? rows.Row(rows.height - 1) : rows.top;
    const size_t stride = static_cast<size_t>(bottom_up ? -rows.step : rows.step);
    scaled = Scaled(first, rows.width, rows.height, stride, width, height);
    if (bottom_up) TurnOver(&scaled);
  }
  // Each channel is scaled on its own, so the order of the three can change after.
  if (rows.bgr) SwapRedAndBlue(&scaled);
  return scaled;
}

bool ScalesRowByRow(int from_width, int from_height, int width, int height) {
  if (width == from_width && height == from_height) return false;
  return HalvesTo(from_width, from_height, width, height) ||
         ScalesDown(from_width, from_height, width, height);
}

Picture ResampleRows(int from_width, int from_height, const RowWriter& write_row, bool bgr,
                     int width, int height) {
  Picture scaled = HalvesTo(from_width, from_height, width, height)
                       ? ScaleByHalves(from_width, from_height, write_row, width, height)
                       : DownscaledRows(from_width, from_height, write_row, width, height);
  if (bgr) SwapRedAndBlue(&scaled);
  return scaled;
}

void FitInSquare(int width, int height, int box, int* fit_width, int* fit_height) {
  if (width <= box && height <= box) {
    *fit_width = width;
    *fit_height = height;
    return;
  }
  double scale = static_cast<double>(box) / std::max(width, height);
  *fit_width = std::max(1, static_cast<int>(std::lround(width * scale)));
  *fit_height = std::max(1, static_cast<int>(std::lround(height * scale)));
}

int ScaledHeight(int width, int height, int to_width) {
  return std::max(1, static_cast<int>(std::lround(static_cast<double>(height) * to_width / width)));
}
