// The fast packer of PNG rows: a zlib stream of literals and runs of a
// repeated byte (distance 1), Huffman-coded block by block. Filtered video
// rows hold few longer repeats, so the search for them that a general
// deflate makes buys little there; without it a frame packs in about half
// the time libdeflate's fastest level takes, and a little smaller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "uninitialized_vector.h"

// One zlib stream, appended to `out` as the data is handed over piece by
// piece, so that the data need never be held whole. A block that would not
// shrink is stored as it is.
class RunLengthZlib {
 public:
  explicit RunLengthZlib(std::vector<uint8_t>* out);
  RunLengthZlib(const RunLengthZlib&) = delete;
  RunLengthZlib& operator=(const RunLengthZlib&) = delete;

  // The next `size` bytes of the data.
  void Add(const uint8_t* data, size_t size);
  // Ends the stream: a last, empty block and the checksum of all the data.
  void Finish();

 private:
  void Reserve(size_t bytes);

  std::vector<uint8_t>* out_;
  size_t written_;        // bytes of *out_ the stream has filled; beyond them is room
  uint64_t waiting_ = 0;  // bits not yet a whole byte
  int waiting_count_ = 0;
  int previous_ = -1;  // the data's last byte so far, which a run may repeat
  uint32_t adler_ = 1;
  UninitializedVector<uint16_t> symbols_;  // each block writes those it reads
};
