// Bytes of a file read into memory. They are left as the allocator gave
// them until read into (clearing megabytes first costs about as much as
// reading them), and lie on huge pages where they are large. Part of them
// may be kept in view, so that a window's start is dropped without a copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "platform/posix/large_block.h"

class FileBytes {
 public:
  // `size` bytes in view, not yet written; false when there is no memory.
  bool Allocate(size_t size) {
    Clear();
    // A block even for no bytes, so that data() is never null.
    block_.reset(static_cast<uint8_t*>(AllocateBlock(size > 0 ? size : 1, false)));
    if (!block_) return false;
    data_ = block_.get();
    size_ = size;
    return true;
  }
  void Clear() {
    block_.reset();
    data_ = nullptr;
    size_ = 0;
  }
  // Keeps only the `length` bytes from `from` of those in view.
  void Keep(size_t from, size_t length) {
    if (from > size_) from = size_;
    if (length > size_ - from) length = size_ - from;
    data_ += from;
    size_ = length;
  }

  uint8_t* data() { return data_; }
  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

 private:
  struct Release {
    void operator()(uint8_t* block) const { std::free(block); }
  };
  std::unique_ptr<uint8_t, Release> block_;
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
};
