// Builds MPEG video bit strings for the core's tests and reads them back
// through the bit reader, as a pass over the data does.
#pragma once

#include <cstdint>
#include <cstdlib>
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

// dct_dc_size codes of luma and chroma by size, written out here rather than
// taken from the decoder's own lists, so that the tests check those.
inline const char* const kLumaDcSize[] = {"100",  "00",    "01",     "101",    "110",
                                          "1110", "11110", "111110", "1111110"};
inline const char* const kChromaDcSize[] = {"00",    "01",     "10",      "110",     "1110",
                                            "11110", "111110", "1111110", "11111110"};

// An intra block of DC alone: its differential, then end of block (table zero).
inline void PutDc(VideoBits& bits, bool luma, int differential) {
  int size = 0;
  while (std::abs(differential) >> size) ++size;
  bits.PutCode(luma ? kLumaDcSize[size] : kChromaDcSize[size]);
  if (size > 0) bits.Put(differential > 0 ? differential : differential + (1 << size) - 1, size);
  bits.PutCode("10");
}

// An intra 4:2:0 macroblock, flat, the first of its slice (every DC predictor
// at 128), after its address increment and macroblock_type codes.
inline void PutFlatIntraMacroblock(VideoBits& bits, const char* increment_and_type, int luma,
                                   int cb, int cr) {
  bits.PutCode(increment_and_type);
  PutDc(bits, true, luma - 128);
  for (int b = 1; b < 4; ++b) PutDc(bits, true, 0);
  PutDc(bits, false, cb - 128);
  PutDc(bits, false, cr - 128);
}
