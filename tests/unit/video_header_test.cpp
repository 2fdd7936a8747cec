/*
 * Builds small MPEG video streams bit by bit and checks what the header reader takes from them.
 * Each test fills a VideoBits, opens a VideoPass over its bytes, then calls ReadHeadersToPicture,
 * which returns 1 with the reader standing at a picture's first slice and 0 once the data has run
 * out. Results land in shared globals and in the record behind Stream(), so checks belong directly
 * after the call they concern, before the next picture overwrites them. Those globals outlive a
 * pass, which is why some tests set them beforehand.
 */
#include <gtest/gtest.h>

#include "stream/bit_reader.h"
#include "video/core.h"
#include "video/header_state.h"
#include "video/stream_state.h"
#include "video/syntax.h"
#include "video_bits.h"

namespace {

// Returns a reference, not a copy, so each check sees what the latest call stored.
const VideoStreamState& Stream() { return ReaderRecord.video; }

// Sequence header up to its matrix flags.
void PutSequenceHeader(VideoBits& bits, uint32_t width, uint32_t height) {
  bits.StartCode(kSequenceHeaderCode).Put(width, 12).Put(height, 12);
  // Aspect ratio code, frame rate code, bit rate, marker bit, vbv_buffer_size and
  // constrained_parameters_flag. The caller must go on with the two matrix flags, or the header is
  // incomplete.
  bits.Put(1, 4).Put(3, 4).Put(0x3FFFF, 18).Put(1, 1).Put(20, 10).Put(0, 1);
}

// A 25-bit time code, then closed_gop 1 and broken_link 0.
void PutGroup(VideoBits& bits) { bits.StartCode(kGroupStartCode).Put(0, 25).Put(1, 1).Put(0, 1); }

void PutPictureHeader(VideoBits& bits, uint32_t temporal_reference, uint32_t type) {
  // Ends after the 16-bit vbv_delay. The caller adds what depends on the type: motion fields for P
  // and B, then the bit that ends the extra information.
  bits.StartCode(kPictureStartCode).Put(temporal_reference, 10).Put(type, 3).Put(0xFFFF, 16);
}

void PutSlice(VideoBits& bits) {
  // quantizer_scale 8, no extra bytes, then filler. Nothing here decodes macroblocks, so the
  // filler only has to be free of start codes.
  bits.StartCode(kFirstSliceStartCode).Put(8, 5).Put(0, 1).Put(0xABCDEF, 24);
}

TEST(VideoHeaderTest, Mpeg1HeadersAndSlicesPassedOver) {
  VideoBits bits;
  PutSequenceHeader(bits, 352, 240);
  bits.Put(0, 1).Put(0, 1);  // default matrices
  PutGroup(bits);
  PutPictureHeader(bits, 0, kIPicture);
  bits.Put(0, 1);  // no extra information
  PutSlice(bits);
  PutPictureHeader(bits, 1, kPPicture);
  bits.Put(1, 1).Put(3, 3);               // full_pel_forward_vector, forward_f_code
  // A 1 bit announces a byte and a 0 bit ends the list, so the parser has to loop here.
  bits.Put(1, 1).Put(0x55, 8).Put(0, 1);  // one byte of extra information
  PutSlice(bits);
  bits.StartCode(kSequenceEndCode);
  VideoPass pass(bits.Bytes());

  ASSERT_EQ(ReadHeadersToPicture(), 1);
  EXPECT_EQ(horizontal_size, 352);
  EXPECT_EQ(vertical_size, 240);
  EXPECT_EQ(picture_coding_type, kIPicture);
  EXPECT_EQ(temporal_reference, 0);
  // No sequence extension followed the sequence header, which leaves the stream MPEG-1.
  EXPECT_EQ(Stream().is_mpeg2, 0);
  // The default intra matrix, raster order.
  EXPECT_EQ(Stream().intra_quantiser_matrix[0], 8);
  EXPECT_EQ(Stream().intra_quantiser_matrix[1], 16);
  // Entries 7 and 56 mirror each other across the diagonal. As 34 and 27 differ, a transposed
  // matrix would fail here.
  EXPECT_EQ(Stream().intra_quantiser_matrix[7], 34);
  EXPECT_EQ(Stream().intra_quantiser_matrix[56], 27);
  EXPECT_EQ(Stream().intra_quantiser_matrix[63], 83);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(Stream().non_intra_quantiser_matrix[i], 16);
  // Stopped where the picture data begins.
  EXPECT_EQ(PeekBits(32), kFirstSliceStartCode);

  // Not decoded: the next call passes over the slice.
  ASSERT_EQ(ReadHeadersToPicture(), 1);
  EXPECT_EQ(picture_coding_type, kPPicture);
  EXPECT_EQ(temporal_reference, 1);
  EXPECT_EQ(Stream().full_pel_vector[0], 1);
  // MPEG-1 sends one forward_f_code, and it serves both the horizontal and the vertical component.
  EXPECT_EQ(Stream().f_code[0][0], 3);
  EXPECT_EQ(Stream().f_code[0][1], 3);
  EXPECT_EQ(PeekBits(32), kFirstSliceStartCode);

  EXPECT_EQ(ReadHeadersToPicture(), 0);
  // Asking again after the end still gives 0.
  EXPECT_EQ(ReadHeadersToPicture(), 0);
}

TEST(VideoHeaderTest, Mpeg2ExtensionsAndMatrices) {
  // Cleared so that the 6 expected below can only come from the display extension.
  matrix_coefficients = 0;
  VideoBits bits;
  PutSequenceHeader(bits, 720, 576);
  bits.Put(1, 1);
  // Each value is its scan position plus one, so a misplaced entry shows where it came from.
  for (uint32_t n = 1; n <= 64; ++n) bits.Put(n, 8);  // intra matrix, zig-zag order
  bits.Put(0, 1);
  // Sequence extension: progressive 4:2:0, horizontal_size_extension 1.
  bits.StartCode(kExtensionStartCode).Put(kSequenceExtensionId, 4);
  // Profile and level, progressive_sequence, chroma_format, then the two-bit extensions of width
  // and height.
  bits.Put(0x48, 8).Put(1, 1).Put(kChroma420, 2).Put(1, 2).Put(0, 2);
  bits.Put(0, 12).Put(1, 1).Put(0, 8).Put(0, 1).Put(0, 2).Put(0, 5);
  // Sequence display extension with a colour description.
  bits.StartCode(kExtensionStartCode).Put(kSequenceDisplayExtensionId, 4);
  bits.Put(5, 3).Put(1, 1).Put(1, 8).Put(1, 8).Put(6, 8);
  bits.Put(720, 14).Put(1, 1).Put(576, 14);
  bits.StartCode(kUserDataStartCode).Put(0x12345678, 32);
  PutGroup(bits);
  PutPictureHeader(bits, 5, kBPicture);
  // The MPEG-1 style motion fields hold f_code 7 in both directions; the coding extension below
  // replaces them with 1 to 4.
  bits.Put(0, 1).Put(7, 3).Put(0, 1).Put(7, 3).Put(0, 1);
  // Picture coding extension.
  bits.StartCode(kExtensionStartCode).Put(kPictureCodingExtensionId, 4);
  bits.Put(1, 4).Put(2, 4).Put(3, 4).Put(4, 4);
  bits.Put(2, 2).Put(kFramePicture, 2);  // intra_dc_precision, picture_structure
  // top_field_first, frame_pred_frame_dct, concealment_motion_vectors,
  // q_scale_type, intra_vlc_format, alternate_scan, repeat_first_field,
  // chroma_420_type, progressive_frame, composite_display_flag.
  bits.PutCode("1111 1101 10");
  // Quant matrix extension: only the non-intra matrix.
  bits.StartCode(kExtensionStartCode).Put(kQuantMatrixExtensionId, 4).Put(0, 1).Put(1, 1);
  for (uint32_t n = 0; n < 64; ++n) bits.Put(200 - n, 8);
  // No chroma matrices are sent, so the chroma copies must follow the luma ones.
  bits.Put(0, 1).Put(0, 1);
  bits.StartCode(kUserDataStartCode).Put(0xCAFE, 16);
  PutSlice(bits);
  // A new sequence header without matrices brings the defaults back.
  PutSequenceHeader(bits, 64, 48);
  bits.Put(0, 1).Put(0, 1);
  bits.StartCode(kExtensionStartCode).Put(kSequenceExtensionId, 4);
  bits.Put(0x48, 8).Put(0, 1).Put(kChroma422, 2).Put(0, 2).Put(0, 2);
  bits.Put(0, 12).Put(1, 1).Put(0, 8).Put(0, 1).Put(0, 2).Put(0, 5);
  PutPictureHeader(bits, 0, kIPicture);
  bits.Put(0, 1);
  bits.StartCode(kExtensionStartCode).Put(kPictureCodingExtensionId, 4);
  bits.Put(0xFFFF, 16).Put(0, 2).Put(kTopField, 2).PutCode("0000 0000 00");
  PutSlice(bits);
  bits.StartCode(kSequenceEndCode);
  VideoPass pass(bits.Bytes());

  ASSERT_EQ(ReadHeadersToPicture(), 1);
  EXPECT_EQ(Stream().is_mpeg2, 1);
  // The extension supplies the bits above the 12 in the header: 1 << 12 is 4096, giving 4816.
  EXPECT_EQ(horizontal_size, 720 + 4096);
  EXPECT_EQ(vertical_size, 576);
  EXPECT_EQ(progressive_sequence, 1);
  EXPECT_EQ(chroma_format, kChroma420);
  EXPECT_EQ(matrix_coefficients, 6);
  EXPECT_EQ(picture_coding_type, kBPicture);
  EXPECT_EQ(temporal_reference, 5);
  EXPECT_EQ(Stream().f_code[0][0], 1);
  EXPECT_EQ(Stream().f_code[0][1], 2);
  EXPECT_EQ(Stream().f_code[1][0], 3);
  EXPECT_EQ(Stream().f_code[1][1], 4);
  EXPECT_EQ(Stream().full_pel_vector[0], 0);
  EXPECT_EQ(Stream().intra_dc_precision, 2);
  EXPECT_EQ(picture_structure, kFramePicture);
  EXPECT_EQ(Stream().top_field_first, 1);
  EXPECT_EQ(frame_pred_frame_dct, 1);
  EXPECT_EQ(Stream().concealment_motion_vectors, 1);
  EXPECT_EQ(Stream().q_scale_type, 1);
  EXPECT_EQ(Stream().intra_vlc_format, 1);
  EXPECT_EQ(Stream().alternate_scan, 1);
  EXPECT_EQ(Stream().repeat_first_field, 0);
  EXPECT_EQ(Stream().chroma_420_type, 1);
  EXPECT_EQ(progressive_frame, 1);
  // The stream's matrix values in zig-zag order land at their raster places:
  // scan positions 0, 1, 2, 3, 4, 5 and 63 are (0,0), (0,1), (1,0), (2,0),
  // (1,1), (0,2) and (7,7) as (v,u).
  const uint8_t* intra = Stream().intra_quantiser_matrix;
  EXPECT_EQ(intra[0], 1);
  EXPECT_EQ(intra[1], 2);
  EXPECT_EQ(intra[8], 3);
  EXPECT_EQ(intra[16], 4);
  EXPECT_EQ(intra[9], 5);
  EXPECT_EQ(intra[2], 6);
  EXPECT_EQ(intra[63], 64);
  const uint8_t* non_intra = Stream().non_intra_quantiser_matrix;
  EXPECT_EQ(non_intra[0], 200);
  EXPECT_EQ(non_intra[1], 199);
  EXPECT_EQ(non_intra[8], 198);
  // Scan position 63 carries 200 - 63 = 137.
  EXPECT_EQ(non_intra[63], 137);
  for (int i = 0; i < 64; ++i) {
    EXPECT_EQ(Stream().chroma_intra_quantiser_matrix[i], intra[i]);
    EXPECT_EQ(Stream().chroma_non_intra_quantiser_matrix[i], non_intra[i]);
  }
  EXPECT_EQ(PeekBits(32), kFirstSliceStartCode);

  ASSERT_EQ(ReadHeadersToPicture(), 1);
  // The new extension carries 0, so the earlier 4096 must not linger.
  EXPECT_EQ(horizontal_size, 64);
  EXPECT_EQ(vertical_size, 48);
  EXPECT_EQ(progressive_sequence, 0);
  EXPECT_EQ(chroma_format, kChroma422);
  EXPECT_EQ(picture_coding_type, kIPicture);
  EXPECT_EQ(picture_structure, kTopField);
  EXPECT_EQ(frame_pred_frame_dct, 0);
  EXPECT_EQ(matrix_coefficients, 6);  // no colour description since
  EXPECT_EQ(Stream().intra_quantiser_matrix[0], 8);
  EXPECT_EQ(Stream().intra_quantiser_matrix[63], 83);
  EXPECT_EQ(Stream().non_intra_quantiser_matrix[0], 16);
  // The reset reaches the chroma copies too, not only the luma matrices.
  EXPECT_EQ(Stream().chroma_non_intra_quantiser_matrix[63], 16);

  EXPECT_EQ(ReadHeadersToPicture(), 0);
}

// A damaged MPEG-2 picture without its coding extension is a frame picture
// with the MPEG-1 settings, not one with what an earlier pass left behind.
TEST(VideoHeaderTest, PictureWithoutItsCodingExtensionTakesNothingFromBefore) {
  // These three start out opposite to the values expected below, so the checks pass only if the
  // parser writes them itself.
  picture_structure = kTopField;
  frame_pred_frame_dct = 0;
  progressive_frame = 0;
  VideoBits bits;
  PutSequenceHeader(bits, 176, 144);
  bits.Put(0, 1).Put(0, 1);  // default matrices
  bits.StartCode(kExtensionStartCode).Put(kSequenceExtensionId, 4);
  bits.Put(0x48, 8).Put(0, 1).Put(kChroma420, 2).Put(0, 2).Put(0, 2);
  bits.Put(0, 12).Put(1, 1).Put(0, 8).Put(0, 1).Put(0, 2).Put(0, 5);
  PutPictureHeader(bits, 0, kPPicture);
  bits.Put(0, 1).Put(7, 3).Put(0, 1);
  PutSlice(bits);
  bits.StartCode(kSequenceEndCode);
  VideoPass pass(bits.Bytes());
  ASSERT_EQ(ReadHeadersToPicture(), 1);
  // The sequence extension alone makes the stream MPEG-2; the picture's missing extension does not
  // change that.
  EXPECT_EQ(Stream().is_mpeg2, 1);
  EXPECT_EQ(picture_structure, kFramePicture);
  EXPECT_EQ(frame_pred_frame_dct, 1);
  EXPECT_EQ(progressive_frame, 1);
  EXPECT_EQ(Stream().top_field_first, 0);
}

TEST(VideoHeaderTest, EmptyDataEndsAtOnce) {
  VideoPass pass({});
  EXPECT_EQ(ReadHeadersToPicture(), 0);
}

}  // namespace
