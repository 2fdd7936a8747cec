// Memory for the few large buffers of a run: a decoder's planes, a loaded
// file. Blocks of about a huge page or more lie on huge pages, so that they
// fault in a few times instead of once every 4 KiB.
#pragma once

#include <cstddef>

// A block of `bytes` from the C library (free it with std::free), cleared
// only with `zero`; null when there is no memory for it.
void* AllocateBlock(size_t bytes, bool zero);
