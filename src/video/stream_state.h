// The decoding core's per-stream state. It lives in the tail of the bit
// reader's record, so every pass over the data starts it zeroed.
#pragma once

#include <cstdint>

#include "video/syntax.h"

// Coefficient blocks of one macroblock: 4:4:4 has the most.
constexpr int32_t kMaxBlocksPerMacroblock = kBlocksPerMacroblock[kChroma444];

struct VideoStreamState {
  int32_t is_mpeg2;

  // Quantiser matrices in raster order (entry 8 * v + u), as in force.
  uint8_t intra_quantiser_matrix[64];
  uint8_t non_intra_quantiser_matrix[64];
  uint8_t chroma_intra_quantiser_matrix[64];
  uint8_t chroma_non_intra_quantiser_matrix[64];

  // Sequence scalable extension: scalable_mode (0 data partitioning,
  // 1 spatial, 2 SNR, 3 temporal) and whether one was seen in this sequence.
  int32_t has_scalable_extension;
  int32_t scalable_mode;

  // Picture header (MPEG-1 carries the vector ranges there) and picture
  // coding extension. f_code[s][t]: s 0 forward, 1 backward; t 0 horizontal,
  // 1 vertical.
  int32_t full_pel_vector[2];
  int32_t f_code[2][2];
  int32_t intra_dc_precision;
  int32_t top_field_first;
  int32_t concealment_motion_vectors;
  int32_t q_scale_type;
  int32_t intra_vlc_format;
  int32_t alternate_scan;
  int32_t repeat_first_field;
  int32_t chroma_420_type;

  // The blocks of the macroblock being decoded. Each starts all zero: the
  // inverse DCT clears what it reads.
  alignas(16) int16_t blocks[kMaxBlocksPerMacroblock][64];
};
