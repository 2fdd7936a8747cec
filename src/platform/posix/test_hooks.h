// Seams of the POSIX platform layer for tests.
#pragma once

#include <cstddef>
#include <cstdint>

// After this many more successful GlobalAlloc calls every further one fails;
// -1 turns failures off again.
void FailGlobalAllocAfter(int32_t successful_allocations);

// Blocks allocated and not yet freed, for leak checks of one call.
int32_t LiveGlobalBlocks();

// The bytes of freed blocks held for reuse.
size_t HeldGlobalBytes();

// From now on every block GlobalAlloc hands out, fresh or held, is filled
// with `fill_byte` (0..255) before it is returned, so that a reader of bytes
// nobody wrote shows up as output that changes with the byte; GMEM_ZEROINIT
// still zeroes. -1 turns filling off again (the default).
//
// A whole process can be run so as well: the environment variable
// TOVRIK_GLOBAL_FILL, a decimal byte value such as 0 or 255, is read once at
// the first GlobalAlloc and sets the fill byte; anything else leaves filling
// off. A call of FillFreshGlobalBlocks wins over the variable.
void FillFreshGlobalBlocks(int32_t fill_byte);
