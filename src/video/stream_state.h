// The decoding core's per-stream state. It lives in the tail of the bit
// reader's record, so every pass over the data starts it zeroed.
#pragma once

#include <cstdint>

struct VideoStreamState {
  int32_t is_mpeg2;
  // The header reader, slice decoder and coefficient blocks add their fields here.
};
