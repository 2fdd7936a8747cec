// Seams of the POSIX platform layer for tests.
#pragma once

#include <cstdint>

// After this many more successful GlobalAlloc calls every further one fails;
// -1 turns failures off again.
void FailGlobalAllocAfter(int32_t successful_allocations);

// Blocks allocated and not yet freed, for leak checks of one call.
int32_t LiveGlobalBlocks();
