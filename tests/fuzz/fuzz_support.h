// What the fuzz targets share: the one way a target reports a finding that no
// sanitizer sees, a pass of the bit reader over bytes as a page-decode pass
// opens one, and a reader of the parameter bytes at the head of an input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "stream/bit_reader.h"
#include "stream/mem_stream.h"

// Says what broke and aborts, so that libFuzzer keeps the input as a crash.
[[noreturn]] inline void Finding(const char* what) {
  std::fprintf(stderr, "fuzz finding: %s\n", what);
  std::abort();
}

inline void Require(bool holds, const char* what) {
  if (!holds) Finding(what);
}

// A memory stream over the bytes with the reader started on it, for the
// lifetime of the object. A memory stream holds at most 4 MiB.
class ReaderPass {
 public:
  ReaderPass(const uint8_t* data, size_t size, bool search_first_start_code) {
    uint32_t bytes = static_cast<uint32_t>(size < kMaxStreamBytes ? size : kMaxStreamBytes);
    MemStreamReset(data, bytes, &source_);
    handle_ = MemStreamOpen(&source_);
    ReaderBegin(handle_);
    ProbeStreamKind(search_first_start_code);
  }
  ~ReaderPass() {
    MemStreamClose(handle_);
    DemuxActive = 0;
  }
  ReaderPass(const ReaderPass&) = delete;
  ReaderPass& operator=(const ReaderPass&) = delete;

 private:
  MemStreamSource source_{};
  int32_t handle_ = -1;
};

// Takes bytes from the head of an input; zeros once it has run out, so that
// every input, however short, chooses some parameters.
class InputBytes {
 public:
  InputBytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  uint8_t Byte() {
    if (used_ >= size_) return 0;
    return data_[used_++];
  }
  uint32_t Word() {
    uint32_t word = 0;
    for (int i = 0; i < 4; ++i) word = (word << 8) | Byte();
    return word;
  }
  // Up to `count` bytes, fewer where the input ends.
  const uint8_t* Take(size_t count, size_t* taken) {
    size_t left = size_ - used_;
    *taken = count < left ? count : left;
    const uint8_t* start = data_ + used_;
    used_ += *taken;
    return start;
  }
  const uint8_t* Rest(size_t* taken) { return Take(size_ - used_, taken); }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t used_ = 0;
};

// A small deterministic generator for choices a target makes from a seed.
class SeededChoices {
 public:
  explicit SeededChoices(uint32_t seed) : state_(seed * 2654435761u + 0x9E3779B9u) {
    if (state_ == 0) state_ = 1;  // the one state xorshift never leaves
  }
  uint32_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
  }
  int32_t Below(int32_t bound) { return static_cast<int32_t>(Next() % uint32_t(bound)); }

 private:
  uint32_t state_;
};
