// Builds MPEG video bit strings for the core's tests and reads them back
// through the bit reader, as a pass over the data does.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "../streamgen/bit_writer.h"
#include "stream/bit_reader.h"
#include "stream/mem_stream.h"
#include "video/syntax.h"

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

// An interlaced 4:2:0 MPEG-2 sequence header and extension, default matrices.
inline void PutInterlacedSequence(VideoBits& bits, uint32_t width, uint32_t height) {
  bits.StartCode(kSequenceHeaderCode).Put(width, 12).Put(height, 12);
  bits.Put(1, 4).Put(3, 4).Put(0x3FFFF, 18).Put(1, 1).Put(112, 10).Put(0, 1);
  bits.Put(0, 1).Put(0, 1);  // default matrices
  bits.StartCode(kExtensionStartCode).Put(kSequenceExtensionId, 4).Put(0x48, 8);
  bits.Put(0, 1).Put(1, 2);  // progressive_sequence 0, 4:2:0
  bits.Put(0, 4).Put(0, 12).Put(1, 1).Put(0, 8).Put(0, 1).Put(0, 7);
}

// Picture header and coding extension: f_code 1 for the directions the type
// uses, 8-bit DC, table zero, zig-zag scan; frame pictures with frame
// prediction and frame DCT only.
inline void PutMpeg2Picture(VideoBits& bits, uint32_t type, uint32_t structure) {
  bits.StartCode(kPictureStartCode).Put(0, 10).Put(type, 3).Put(0xFFFF, 16);
  if (type >= kPPicture) bits.Put(7, 4);
  if (type == kBPicture) bits.Put(7, 4);
  bits.Put(0, 1);
  bits.StartCode(kExtensionStartCode).Put(kPictureCodingExtensionId, 4);
  uint32_t forward = type >= kPPicture ? 1 : 15, backward = type == kBPicture ? 1 : 15;
  bits.Put(forward, 4).Put(forward, 4).Put(backward, 4).Put(backward, 4);
  bits.Put(0, 2).Put(structure, 2);
  bits.Put(0, 1).Put(structure == kFramePicture ? 1 : 0,
                     1);  // top_field_first, frame_pred_frame_dct
  bits.Put(0, 8);         // the rest of the extension: all flags clear
}
