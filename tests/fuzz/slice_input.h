// The input of the slice-layer fuzz target: eight bytes of sequence and
// picture parameters, the quantiser matrices they ask for (64 bytes each, in
// zig-zag order), then the picture's slice data. The target writes headers
// for the parameters; the seed maker writes the parameters of real pictures.
//
//   byte 0  bits 0-1 chroma_format (0: MPEG-1), 2 progressive_sequence,
//           3 a sequence scalable extension, 4-5 its scalable_mode
//   byte 1  bits 0-3 macroblock columns - 1 (modulo 11), 4-7 columns cropped
//   byte 2  bits 0-3 macroblock rows - 1 (modulo 9), 4-7 lines cropped
//   byte 3  bits 0-2 picture_coding_type, 3-4 picture_structure, 5 a second
//           field, 6 top_field_first, 7 frame_pred_frame_dct
//   byte 4  forward f_code, horizontal in bits 0-3, vertical in 4-7; MPEG-1:
//           bits 0-2 forward_f_code, 3 full_pel_forward_vector
//   byte 5  backward f_code, likewise
//   byte 6  bits 0-1 intra_dc_precision, 2 concealment_motion_vectors,
//           3 q_scale_type, 4 intra_vlc_format, 5 alternate_scan,
//           6 progressive_frame
//   byte 7  bits 0-3 matrices loaded (intra and non-intra in the sequence
//           header, chroma intra and chroma non-intra in a quant matrix
//           extension, MPEG-2 only), 4-7 the pattern of the reference stores
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "../streamgen/bit_writer.h"
#include "fuzz_support.h"
#include "video/syntax.h"

constexpr int32_t kSliceMaxColumns = 11;  // 176 samples
constexpr int32_t kSliceMaxRows = 9;      // 144 lines
constexpr int32_t kSliceParameterBytes = 8;

struct SliceInput {
  int32_t chroma_format = 1;  // 0 for MPEG-1
  bool progressive_sequence = true;
  bool scalable_extension = false;
  int32_t scalable_mode = 0;
  int32_t columns = 1;
  int32_t columns_cropped = 0;
  int32_t rows = 1;
  int32_t lines_cropped = 0;
  int32_t picture_coding_type = 1;
  int32_t picture_structure = 3;
  bool second_field = false;
  bool top_field_first = false;
  bool frame_pred_frame_dct = true;
  int32_t f_code_byte[2] = {0xFF, 0xFF};  // [s], as bytes 4 and 5
  int32_t coding_flags = 0;               // byte 6
  bool loads[4] = {};
  int32_t store_pattern = 0;
  uint8_t matrices[4][64] = {};
};

inline bool IsMpeg1(const SliceInput& in) { return in.chroma_format == 0; }

inline SliceInput ReadSliceInput(InputBytes& input) {
  SliceInput in;
  uint32_t b = input.Byte();
  in.chroma_format = static_cast<int32_t>(b & 3);
  in.progressive_sequence = (b >> 2) & 1;
  in.scalable_extension = (b >> 3) & 1;
  in.scalable_mode = static_cast<int32_t>((b >> 4) & 3);
  b = input.Byte();
  in.columns = 1 + static_cast<int32_t>(b & 15) % kSliceMaxColumns;
  in.columns_cropped = static_cast<int32_t>(b >> 4);
  b = input.Byte();
  in.rows = 1 + static_cast<int32_t>(b & 15) % kSliceMaxRows;
  in.lines_cropped = static_cast<int32_t>(b >> 4);
  b = input.Byte();
  in.picture_coding_type = static_cast<int32_t>(b & 7);
  in.picture_structure = static_cast<int32_t>((b >> 3) & 3);
  in.second_field = (b >> 5) & 1;
  in.top_field_first = (b >> 6) & 1;
  in.frame_pred_frame_dct = (b >> 7) & 1;
  in.f_code_byte[0] = input.Byte();
  in.f_code_byte[1] = input.Byte();
  in.coding_flags = input.Byte();
  b = input.Byte();
  for (int m = 0; m < 4; ++m) {
    in.loads[m] = (b >> m) & 1;
    if (!in.loads[m]) continue;
    size_t taken;
    const uint8_t* matrix = input.Take(64, &taken);
    std::memcpy(in.matrices[m], matrix, taken);
  }
  in.store_pattern = static_cast<int32_t>(b >> 4);
  return in;
}

inline std::vector<uint8_t> WriteSliceInput(const SliceInput& in) {
  std::vector<uint8_t> bytes;
  bytes.push_back(static_cast<uint8_t>(in.chroma_format | in.progressive_sequence << 2 |
                                       in.scalable_extension << 3 | in.scalable_mode << 4));
  bytes.push_back(static_cast<uint8_t>((in.columns - 1) | in.columns_cropped << 4));
  bytes.push_back(static_cast<uint8_t>((in.rows - 1) | in.lines_cropped << 4));
  bytes.push_back(static_cast<uint8_t>(in.picture_coding_type | in.picture_structure << 3 |
                                       in.second_field << 5 | in.top_field_first << 6 |
                                       in.frame_pred_frame_dct << 7));
  bytes.push_back(static_cast<uint8_t>(in.f_code_byte[0]));
  bytes.push_back(static_cast<uint8_t>(in.f_code_byte[1]));
  bytes.push_back(static_cast<uint8_t>(in.coding_flags));
  int32_t loads = 0;
  for (int m = 0; m < 4; ++m) loads |= in.loads[m] << m;
  bytes.push_back(static_cast<uint8_t>(loads | in.store_pattern << 4));
  for (int m = 0; m < 4; ++m) {
    if (in.loads[m]) bytes.insert(bytes.end(), in.matrices[m], in.matrices[m] + 64);
  }
  return bytes;
}

// The sequence header, its extensions, the picture header and its coding
// extension that the parameters describe, ready for the slices.
inline void PutSliceInputHeaders(const SliceInput& in, BitWriter& bits) {
  const bool mpeg1 = IsMpeg1(in);
  bits.StartCode(kSequenceHeaderCode);
  bits.Put(static_cast<uint32_t>(16 * in.columns - in.columns_cropped), 12);
  bits.Put(static_cast<uint32_t>(16 * in.rows - in.lines_cropped), 12);
  bits.Put(1, 4).Put(3, 4).Put(0x3FFFF, 18).Put(1, 1).Put(112, 10).Put(0, 1);
  for (int m = 0; m < 2; ++m) {
    bits.Put(in.loads[m], 1);
    for (int n = 0; in.loads[m] && n < 64; ++n) bits.Put(in.matrices[m][n], 8);
  }
  if (!mpeg1) {
    bits.StartCode(kExtensionStartCode).Put(1, 4).Put(0x48, 8);
    bits.Put(in.progressive_sequence, 1).Put(static_cast<uint32_t>(in.chroma_format), 2);
    bits.Put(0, 4).Put(0, 12).Put(1, 1).Put(0, 8).Put(0, 1).Put(0, 7);
    if (in.scalable_extension) {
      bits.StartCode(kExtensionStartCode).Put(5, 4);
      bits.Put(static_cast<uint32_t>(in.scalable_mode), 2).Put(0, 4);
    }
    if (in.loads[2] || in.loads[3]) {
      bits.StartCode(kExtensionStartCode).Put(3, 4).Put(0, 1).Put(0, 1);
      for (int m = 2; m < 4; ++m) {
        bits.Put(in.loads[m], 1);
        for (int n = 0; in.loads[m] && n < 64; ++n) bits.Put(in.matrices[m][n], 8);
      }
    }
  }

  const uint32_t type = static_cast<uint32_t>(in.picture_coding_type);
  bits.StartCode(kPictureStartCode).Put(0, 10).Put(type, 3).Put(0xFFFF, 16);
  // MPEG-2 fixes these fields; the coding extension carries the f_codes.
  for (int s = 0; s < 2; ++s) {
    if (type == 2 + static_cast<uint32_t>(s) || (s == 0 && type == 3)) {
      bits.Put(mpeg1 ? static_cast<uint32_t>(in.f_code_byte[s] & 15) : 7u, 4);
    }
  }
  bits.Put(0, 1);
  if (mpeg1) return;
  const uint32_t flags = static_cast<uint32_t>(in.coding_flags);
  bits.StartCode(kExtensionStartCode).Put(8, 4);
  for (int s = 0; s < 2; ++s) {
    bits.Put(static_cast<uint32_t>(in.f_code_byte[s] & 15), 4);
    bits.Put(static_cast<uint32_t>(in.f_code_byte[s] >> 4), 4);
  }
  bits.Put(flags & 3, 2).Put(static_cast<uint32_t>(in.picture_structure), 2);
  bits.Put(in.top_field_first, 1).Put(in.frame_pred_frame_dct, 1);
  bits.Put((flags >> 2) & 1, 1).Put((flags >> 3) & 1, 1).Put((flags >> 4) & 1, 1);
  bits.Put((flags >> 5) & 1, 1).Put(0, 1).Put(0, 1).Put((flags >> 6) & 1, 1).Put(0, 1);
}
