// A test-only MPEG-2 video stream writer: every syntax element is legal and
// chosen at random from a seed, so that a case always gives the same bytes.
// It codes what the encoders at hand never write: field pictures with field,
// 16x8 and dual-prime prediction, second fields predicted from their first
// field, 4:4:4, concealment motion vectors, quant matrix extensions with
// chroma matrices. It keeps no picture of its own: another decoder (ffmpeg)
// says what the streams decode to.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace streamgen {

enum class Structure {
  kFramePictures,  // every frame one frame picture of an interlaced sequence
  kFieldPictures,  // every frame two field pictures
  kMixed,          // each frame one or the other, at random
};

struct StreamCase {
  std::string name;  // file name
  uint64_t seed;
  int32_t width, height;  // multiples of 16 and 32: no cropped macroblocks
  int32_t chroma_format;  // 1 = 4:2:0, 2 = 4:2:2, 3 = 4:4:4
  Structure structure;
  bool top_field_first;
  int32_t frames;               // in display order
  int32_t gop_frames;           // frames per closed GOP
  int32_t b_frames;             // B frames between two reference frames
  bool dual_prime;              // P-pictures may use dual prime (only without B frames)
  bool concealment;             // concealment_motion_vectors in every picture
  bool quant_matrices;          // matrices in the sequence header and quant matrix extensions
  bool intra_field_pairs;       // an I frame of fields is I + I, otherwise I + P
  int32_t skip_percent;         // chance of a skipped macroblock where one may be
  int32_t matrix_coefficients;  // 0: no sequence display extension
};

// What one stream holds, for the report.
struct StreamSummary {
  int32_t pictures = 0;  // picture headers, fields counted singly
  int32_t frames = 0;
  std::string coded_order;  // e.g. "Ii Pp Bb F"
};

std::vector<uint8_t> GenerateStream(const StreamCase& stream_case, StreamSummary* summary);

// The cases built into the test build: small and quick.
const std::vector<StreamCase>& StreamCases();
// Full-size field-picture streams for timing a full decode (bench/), made on demand.
const std::vector<StreamCase>& BenchmarkCases();

}  // namespace streamgen
