// The large blocks a page pass makes and frees again: the frame planes and
// the converted frame. Each pass needs the same ones, so the blocks freed
// are kept, within a bound, for the next pass to find with their pages still
// mapped: on Windows here, through GlobalAlloc; on Linux GlobalAlloc itself
// keeps them (platform/posix/global_memory.cpp). What a pass finds holds
// whatever the last pass left; the decoder writes every sample it hands on.
#pragma once

#include "platform/win32.h"

// A GMEM_FIXED block of `bytes`, or null.
HGLOBAL AllocateWorkBlock(SIZE_T bytes);

// Frees a block AllocateWorkBlock made; null is passed over.
void FreeWorkBlock(HGLOBAL block);

// Gives the whole pages among the `bytes` at `part`, inside a block
// AllocateWorkBlock made, back to the system, while the block stays
// allocated: for bytes that are read no more before they are written again,
// such as a still's frame once converted, so that they do not stay resident
// beside the bitmap made from them. They read as anything afterwards (zeros
// on Linux). Windows keeps them as they are: its heap gives back no pages of
// a block in use.
void DiscardWorkPages(void* part, SIZE_T bytes);

// Gives every kept block back to the system: when an image is closed, so
// that a host holding no image holds none of the decoder's memory.
void ReleaseWorkBlocks();
