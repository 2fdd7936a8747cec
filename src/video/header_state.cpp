#include "video/header_state.h"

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
