/*
 * Defines the process-wide header values, which start at zero; ApplyMpeg1Defaults overwrites six
 * of them and leaves both sizes, picture_coding_type and temporal_reference as they were.
 */
#include "video/header_state.h"

#include "video/syntax.h"

int32_t horizontal_size = 0;
int32_t vertical_size = 0;
int32_t progressive_sequence = 0;
int32_t chroma_format = 0;
int32_t matrix_coefficients = 0;
int32_t picture_coding_type = 0;
int32_t picture_structure = 0;
int32_t progressive_frame = 0;
int32_t frame_pred_frame_dct = 0;
int32_t temporal_reference = 0;

void ApplyMpeg1Defaults() {
  progressive_sequence = 1;
  progressive_frame = 1;
  picture_structure = kFramePicture;
  frame_pred_frame_dct = 1;
  chroma_format = kChroma420;
  matrix_coefficients = 5;
}
