// The host's reads of start codes, through the plug-in's own search (its
// portable reference and SIMD versions, picked for this CPU): any size of
// data, in size_t offsets.
#pragma once

#include <cstddef>
#include <cstdint>

#include "format/mpeg_constants.h"

// Where the next 00 00 01 prefix at or after `from` lies whose code byte is
// within `data` too; `size` when there is none.
size_t NextStartCode(const uint8_t* data, size_t size, size_t from);

// The whole start code whose prefix NextStartCode found at `at`.
inline uint32_t StartCodeAt(const uint8_t* data, size_t at) {
  return kStartCodePrefix << 8 | data[at + 3];
}

// Where the first start code `code` (whole, as kSequenceHeaderCode) at or
// after `from` lies, or the last one in `data`; `size` when there is none.
size_t FindStartCode(const uint8_t* data, size_t size, size_t from, uint32_t code);
size_t FindLastStartCode(const uint8_t* data, size_t size, uint32_t code);
