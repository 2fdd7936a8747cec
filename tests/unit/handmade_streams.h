// Tiny MPEG-2 elementary streams built bit by bit: a few grey pictures, for
// tests that need a stream of a chosen shape or damage.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "video_bits.h"

namespace handmade {

// A sequence header and its sequence extension (progressive 4:2:0), with the
// two high bits the extension adds to each size.
inline void PutSequence(VideoBits& bits, uint32_t width, uint32_t height,
                        uint32_t width_extension = 0, uint32_t height_extension = 0) {
  bits.StartCode(0x1B3).Put(width, 12).Put(height, 12);
  bits.Put(1, 4).Put(3, 4).Put(0x3FFFF, 18).Put(1, 1).Put(20, 10).Put(0, 1);
  bits.Put(0, 1).Put(0, 1);  // default matrices
  bits.StartCode(0x1B5).Put(1, 4).Put(0x48, 8).Put(1, 1).Put(1, 2);
  bits.Put(width_extension, 2).Put(height_extension, 2);
  bits.Put(0, 12).Put(1, 1).Put(0, 8).Put(0, 1).Put(0, 2).Put(0, 5);
}

// A frame picture of picture_coding_type `type` (1 I, 2 P) and the given
// size: a slice for each row of macroblocks, each of them intra with DC
// coefficients only, so that every sample is decoded and the picture grey.
inline void PutPicture(VideoBits& bits, uint32_t temporal_reference, uint32_t type, uint32_t width,
                       uint32_t height) {
  bits.StartCode(0x100).Put(temporal_reference, 10).Put(type, 3).Put(0xFFFF, 16);
  if (type == 2) bits.Put(0, 1).Put(7, 3);  // full_pel_forward_vector, forward_f_code
  bits.Put(0, 1);                           // no extra information
  // Picture coding extension: f_codes, intra_dc_precision 0, a frame,
  // frame_pred_frame_dct, chroma_420_type and progressive_frame set.
  bits.StartCode(0x1B5).Put(8, 4).Put(0xFFFF, 16).Put(0, 2).Put(3, 2);
  bits.PutCode("0 1 0 0 0 0 0 1 1 0");
  for (uint32_t row = 0; row < (height + 15) / 16; ++row) {
    bits.StartCode(0x101 + row).Put(8, 5).Put(0, 1);
    for (uint32_t column = 0; column < (width + 15) / 16; ++column) {
      bits.PutCode("1").PutCode(type == 1 ? "1" : "00011");  // increment 1, intra
      for (int b = 0; b < 4; ++b) bits.PutCode("100 10");    // luma: DC size 0, end of block
      bits.PutCode("00 10 00 10");                           // chroma the same
    }
  }
}

// One sequence of the given picture types, then a sequence end code.
inline std::vector<uint8_t> Stream(uint32_t width, uint32_t height,
                                   std::initializer_list<uint32_t> types) {
  VideoBits bits;
  PutSequence(bits, width, height);
  uint32_t temporal_reference = 0;
  for (uint32_t type : types) PutPicture(bits, temporal_reference++, type, width, height);
  bits.StartCode(0x1B7);
  return bits.Bytes();
}

}  // namespace handmade
