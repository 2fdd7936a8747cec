// Builds MPEG video bit strings for the core's tests and reads them back
// through the bit reader, as a pass over the data does.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "../streamgen/bit_writer.h"
#include "stream/bit_reader.h"
#include "stream/mem_stream.h"

// The stream writer's bit packer serves the handmade pictures too.
using VideoBits = BitWriter;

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
