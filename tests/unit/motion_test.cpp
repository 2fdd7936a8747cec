// The prediction of one region against a sample-by-sample model: every chroma
// format, frames and fields, whole and half samples, put and average, and
// vectors inside the reference, across its edges and far beyond them.
#include "video/motion.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

constexpr int32_t kWidth = 48;  // three macroblocks by two
constexpr int32_t kHeight = 32;

struct Format {
  const char* name;
  int32_t shift_x;
  int32_t shift_y;
};

constexpr Format k420 = {"4:2:0", 1, 1};
constexpr Format k422 = {"4:2:2", 1, 0};
constexpr Format k444 = {"4:4:4", 0, 0};

struct Case {
  Format format;
  int32_t reference_field;  // kWholeFrame, or 0 top and 1 bottom
  int32_t target_field;
  int32_t x;
  int32_t y;  // in lines of the field or frame
  int32_t height;
  int32_t vector_x;
  int32_t vector_y;
  bool average;
};

// A reference and a target frame filled with unlike bytes.
struct Frames {
  std::vector<uint8_t> reference[3];
  std::vector<uint8_t> target[3];
  int32_t width[3];
  int32_t height[3];

  explicit Frames(const Format& format) {
    uint32_t seed = 12345;
    for (int32_t c = 0; c < 3; ++c) {
      width[c] = c == 0 ? kWidth : kWidth >> format.shift_x;
      height[c] = c == 0 ? kHeight : kHeight >> format.shift_y;
      for (std::vector<uint8_t>* plane : {&reference[c], &target[c]}) {
        plane->resize(width[c] * height[c]);
        for (uint8_t& sample : *plane) {
          seed = seed * 1103515245 + 12345;
          sample = static_cast<uint8_t>(seed >> 16);
        }
      }
    }
  }
};

int32_t Clamp(int32_t value, int32_t low, int32_t high) {
  return value < low ? low : value > high ? high : value;
}

// What the prediction makes of one plane, worked out sample by sample.
void ModelPlane(const Frames& frames, const Case& k, int32_t c, std::vector<uint8_t>* target) {
  const bool whole_frame = k.reference_field == kWholeFrame;
  const int32_t shift_x = c == 0 ? 0 : k.format.shift_x;
  const int32_t shift_y = c == 0 ? 0 : k.format.shift_y;
  const int32_t width = frames.width[c];
  const int32_t lines = whole_frame ? frames.height[c] : frames.height[c] / 2;
  const int32_t block_x = k.x >> shift_x;
  const int32_t block_y = k.y >> shift_y;
  const int32_t block_width = 16 >> shift_x;
  const int32_t block_height = k.height >> shift_y;
  if (block_x < 0 || block_y < 0 || block_x + block_width > width ||
      block_y + block_height > lines) {
    return;
  }
  // Chroma vectors: halved toward zero.
  const int32_t vector_x = shift_x ? k.vector_x / 2 : k.vector_x;
  const int32_t vector_y = shift_y ? k.vector_y / 2 : k.vector_y;
  const int32_t half_x = vector_x & 1;
  const int32_t half_y = vector_y & 1;
  auto frame_line = [&](int32_t line, int32_t field) {
    return whole_frame ? line : 2 * line + field;
  };
  auto sample = [&](int32_t i, int32_t j) -> int32_t {
    const int32_t line = Clamp(block_y + (vector_y >> 1) + j, 0, lines - 1);
    const int32_t column = Clamp(block_x + (vector_x >> 1) + i, 0, width - 1);
    return frames.reference[c][frame_line(line, k.reference_field) * width + column];
  };
  for (int32_t j = 0; j < block_height; ++j) {
    for (int32_t i = 0; i < block_width; ++i) {
      int32_t value = sample(i, j);
      if (half_x && half_y) {
        value = (value + sample(i + 1, j) + sample(i, j + 1) + sample(i + 1, j + 1) + 2) >> 2;
      } else if (half_x) {
        value = (value + sample(i + 1, j) + 1) >> 1;
      } else if (half_y) {
        value = (value + sample(i, j + 1) + 1) >> 1;
      }
      uint8_t& out = (*target)[frame_line(block_y + j, k.target_field) * width + block_x + i];
      out = static_cast<uint8_t>(k.average ? (out + value + 1) >> 1 : value);
    }
  }
}

// Where two planes first differ; -1 where they do not.
int32_t FirstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size()) return 0;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) return static_cast<int32_t>(i);
  }
  return -1;
}

void Predict(const Format& format, const PredictionPlanes& planes, const Case& k) {
  const int32_t vector[2] = {k.vector_x, k.vector_y};
  if (format.shift_y) {
    PredictRegion<1, 1>(planes, k.average, k.x, k.y, k.height, vector);
  } else if (format.shift_x) {
    PredictRegion<1, 0>(planes, k.average, k.x, k.y, k.height, vector);
  } else {
    PredictRegion<0, 0>(planes, k.average, k.x, k.y, k.height, vector);
  }
}

MotionPlanes PlanesOf(Frames& frames, const Format& format) {
  MotionPlanes planes{};
  for (int32_t c = 0; c < 3; ++c) {
    planes.target[c] = frames.target[c].data();
    planes.width[c] = frames.width[c];
    planes.height[c] = frames.height[c];
  }
  planes.chroma_shift_x = format.shift_x;
  planes.chroma_shift_y = format.shift_y;
  return planes;
}

TEST(Motion, RegionsMatchTheModel) {
  constexpr int32_t F = kWholeFrame;
  const Case cases[] = {
      // Frames: inside, half samples both ways, average.
      {k420, F, F, 16, 16, 16, 3, 5, false},
      {k420, F, F, 0, 0, 16, 2, 2, true},
      {k420, F, F, 16, 0, 16, -3, -5, true},  // odd negative: chroma halves toward zero
      // Across the edges, and far beyond them.
      {k420, F, F, 0, 0, 16, -7, -3, false},
      {k420, F, F, 32, 16, 16, 5, 9, true},
      {k420, F, F, 16, 0, 16, -1000, 999, false},
      {k420, F, F, 32, 0, 16, 1, 0, false},  // the half sample column alone is outside
      // Fields of a frame: the same parity and the other one.
      {k420, 1, 0, 16, 8, 8, 3, -3, false},
      {k420, 0, 1, 32, 0, 8, -5, 7, true},
      {k420, 1, 1, 0, 8, 8, 0, 1, false},   // the half sample line alone is outside
      {k420, 0, 0, 16, 0, 16, 1, 1, true},  // a field picture's 16 lines
      {k420, 1, 0, 0, 0, 16, -9, -40, false},
      // 4:2:2 and 4:4:4.
      {k422, F, F, 16, 16, 16, -3, 3, false},
      {k422, 1, 0, 32, 8, 8, 7, -1, true},
      {k422, F, F, 32, 16, 16, 2, 5, false},
      {k444, F, F, 16, 0, 16, -1, -1, true},
      {k444, 0, 1, 0, 8, 8, -4, 20, false},
      // Outside the target: nothing is written.
      {k420, F, F, 48, 0, 16, 0, 0, false},
      {k420, F, F, 0, 24, 16, 0, 0, false},
      {k420, 0, 0, -16, 0, 8, 0, 0, false},
  };
  for (const Case& k : cases) {
    Frames frames(k.format);
    Frames expected(k.format);
    for (int32_t c = 0; c < 3; ++c) ModelPlane(expected, k, c, &expected.target[c]);
    const uint8_t* reference[3] = {frames.reference[0].data(), frames.reference[1].data(),
                                   frames.reference[2].data()};
    const PredictionPlanes planes = PlanesForPrediction(PlanesOf(frames, k.format), reference,
                                                        k.reference_field, k.target_field);
    Predict(k.format, planes, k);
    for (int32_t c = 0; c < 3; ++c) {
      EXPECT_EQ(FirstDifference(frames.target[c], expected.target[c]), -1)
          << k.format.name << " field " << k.reference_field << " into " << k.target_field << " at "
          << k.x << "," << k.y << " vector " << k.vector_x << "," << k.vector_y << " plane " << c;
    }
  }
}

TEST(Motion, AStoreWithoutPlanesPredictsNothing) {
  Frames frames(k420);
  const Frames before = frames;
  const uint8_t* reference[3] = {frames.reference[0].data(), nullptr, nullptr};
  const PredictionPlanes planes =
      PlanesForPrediction(PlanesOf(frames, k420), reference, kWholeFrame, kWholeFrame);
  Predict(k420, planes, Case{k420, kWholeFrame, kWholeFrame, 16, 16, 16, 0, 0, false});
  for (int32_t c = 0; c < 3; ++c) {
    EXPECT_EQ(FirstDifference(frames.target[c], before.target[c]), -1) << "plane " << c;
  }
}

}  // namespace
