// Builds MPEG video bit strings for the core's tests and reads them back
// through the bit reader, as a pass over the data does.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "stream/bit_reader.h"
#include "stream/mem_stream.h"

class VideoBits {
 public:
  // value's low `count` bits, most significant first.
  VideoBits& Put(uint32_t value, int count) {
    for (int i = count - 1; i >= 0; --i) PutBit((value >> i) & 1);
    return *this;
  }
  // '0' and '1', spaces ignored: codes as the standards print them.
  VideoBits& Code(const char* text) {
    for (; *text; ++text) {
      if (*text != ' ') PutBit(*text == '1');
    }
    return *this;
  }
  // Zero bits to the next byte boundary, then the start code.
  VideoBits& StartCode(uint32_t code) {
    while (bit_count_ % 8 != 0) PutBit(0);
    return Put(code, 32);
  }
  std::vector<uint8_t> Bytes() const { return bytes_; }

 private:
  void PutBit(uint32_t bit) {
    if (bit_count_ % 8 == 0) bytes_.push_back(0);
    if (bit) bytes_.back() |= static_cast<uint8_t>(0x80 >> (bit_count_ % 8));
    ++bit_count_;
  }
  std::vector<uint8_t> bytes_;
  size_t bit_count_ = 0;
};

// A started reader over the bytes for the lifetime of the object.
class VideoPass {
 public:
  explicit VideoPass(std::vector<uint8_t> data) : data_(std::move(data)) {
    MemStreamReset(data_.data(), static_cast<uint32_t>(data_.size()), &source_);
    handle_ = MemStreamOpen(&source_);
    ReaderBegin(handle_);
    ProbeStreamKind(false);
  }
  ~VideoPass() { MemStreamClose(handle_); }
  VideoPass(const VideoPass&) = delete;
  VideoPass& operator=(const VideoPass&) = delete;

 private:
  std::vector<uint8_t> data_;
  MemStreamSource source_{};
  int32_t handle_ = -1;
};
