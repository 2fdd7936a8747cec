// Header state written by the core's header reader as it parses the stream.
// Names and meanings are those of ISO/IEC 11172-2 and 13818-2. These values
// are process-wide and outlive a pass; the per-stream rest (quantiser
// matrices, f_codes, ...) lives in VideoStreamState.
#pragma once

#include <cstdint>

extern int32_t horizontal_size;
extern int32_t vertical_size;
extern int32_t progressive_sequence;
extern int32_t chroma_format;        // 1 = 4:2:0, 2 = 4:2:2, 3 = 4:4:4
extern int32_t matrix_coefficients;  // set only by a colour description
extern int32_t picture_coding_type;  // 1 = I, 2 = P, 3 = B, 4 = D
extern int32_t picture_structure;    // 1 = top field, 2 = bottom field, 3 = frame
extern int32_t progressive_frame;
extern int32_t frame_pred_frame_dct;

// Not used by the decode run, but by whoever orders pictures for display.
extern int32_t temporal_reference;
