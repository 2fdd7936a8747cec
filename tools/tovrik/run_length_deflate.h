// The fast packer of PNG rows: a zlib stream of literals and runs of a
// repeated byte (distance 1), Huffman-coded block by block. Filtered video
// rows hold few longer repeats, so the search for them that a general
// deflate makes buys little there; without it a frame packs in about half
// the time libdeflate's fastest level takes, and a little smaller.
#pragma once

#include <cstddef>
#include <cstdint>

// The most bytes RunLengthZlib writes for `size` bytes of input: a block
// that would not shrink is stored as it is.
size_t RunLengthZlibBound(size_t size);

// Writes the zlib stream of `data` to `out`, which holds at least
// RunLengthZlibBound(size) bytes; returns the bytes written.
size_t RunLengthZlib(const uint8_t* data, size_t size, uint8_t* out);
