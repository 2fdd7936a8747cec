// Header state written by the core's header reader as it parses the stream.
// Names and meanings are those of ISO/IEC 11172-2 and 13818-2; the values
// are named in video/syntax.h. These values are process-wide and outlive a
// pass; the per-stream rest (quantiser matrices, f_codes, ...) lives in
// VideoStreamState.
#pragma once

#include <cstdint>

extern int32_t horizontal_size;
extern int32_t vertical_size;
extern int32_t progressive_sequence;
extern int32_t chroma_format;        // kChroma420, kChroma422, kChroma444
extern int32_t matrix_coefficients;  // from a colour description; 0 without one
extern int32_t picture_coding_type;  // kIPicture, kPPicture, kBPicture, kDPicture
extern int32_t picture_structure;    // kTopField, kBottomField, kFramePicture
extern int32_t progressive_frame;
extern int32_t frame_pred_frame_dct;

// Not used by the decode run, but by whoever orders pictures for display.
extern int32_t temporal_reference;

// Sets what MPEG-1 headers never carry: its pictures are progressive 4:2:0
// frames, converted by matrix_coefficients 5.
void ApplyMpeg1Defaults();

// The largest width or height a sequence header gives without the extension's
// high bits: the size hosts are told, and so the largest decoded.
constexpr int32_t kMaxPictureSize = 4095;
