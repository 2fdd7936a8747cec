// The seam between the decode run and the MPEG video decoding core. The core
// reads only through the bit reader (CurrentReader) and keeps its per-stream
// state in the reader record's tail.
#pragma once

#include <cstdint>

// Parses every header up to and including the next picture header and its
// extensions, writing the header state. Answers 1 after a picture header and
// 0 at a sequence end code; other start codes are passed over.
int32_t ReadHeadersToPicture();

// Decodes every slice of the current picture into decode_target, predicting
// from previous_anchor (forward) and latest_anchor (backward), then conceals
// the macroblocks it did not write completely (when the stores have a
// macroblock_map). Corrupt data never reads or writes outside the planes of
// the set-up geometry. Answers 1 when some macroblock came from the data, 0
// when none did, and -1 for a picture the stores cannot take (it writes
// nothing then).
int32_t DecodePictureData();
