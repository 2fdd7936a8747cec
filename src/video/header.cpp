// The header reader: sequence, group-of-pictures and picture headers and
// every extension of ISO/IEC 13818-2, up to the slices of the next picture.
#include <cstring>

#include "stream/bit_reader.h"
#include "video/core.h"
#include "video/header_state.h"
#include "video/quant.h"
#include "video/stream_state.h"
#include "video/syntax.h"

namespace {

VideoStreamState& Stream() { return CurrentReader->video; }

// Matrices travel in zig-zag order whatever the picture's scan.
void ReadMatrix(uint8_t* matrix) {
  for (int32_t n = 0; n < 64; ++n) matrix[kZigzagScan[n]] = static_cast<uint8_t>(ReadBits(8));
}

void ParseSequenceHeader() {
  VideoStreamState& stream = Stream();
  horizontal_size = static_cast<int32_t>(ReadBits(12));
  vertical_size = static_cast<int32_t>(ReadBits(12));
  // aspect_ratio_information, frame_rate_code, bit_rate_value, marker_bit,
  // vbv_buffer_size_value and constrained_parameters_flag: nothing decodes by them.
  SkipBits(4 + 4);
  SkipBits(18 + 1);
  SkipBits(10 + 1);
  // Every sequence header brings the matrices back to their defaults unless
  // it loads them.
  if (ReadBit()) {
    ReadMatrix(stream.intra_quantiser_matrix);
  } else {
    std::memcpy(stream.intra_quantiser_matrix, kDefaultIntraQuantiserMatrix, 64);
  }
  if (ReadBit()) {
    ReadMatrix(stream.non_intra_quantiser_matrix);
  } else {
    std::memset(stream.non_intra_quantiser_matrix, kDefaultNonIntraWeight, 64);
  }
  std::memcpy(stream.chroma_intra_quantiser_matrix, stream.intra_quantiser_matrix, 64);
  std::memcpy(stream.chroma_non_intra_quantiser_matrix, stream.non_intra_quantiser_matrix, 64);
  // A sequence scalable extension belongs to the sequence header before it.
  stream.has_scalable_extension = 0;
}

void ParseSequenceExtension() {
  SkipBits(8);  // profile_and_level_indication
  progressive_sequence = static_cast<int32_t>(ReadBit());
  chroma_format = static_cast<int32_t>(ReadBits(2));
  int32_t horizontal_size_extension = static_cast<int32_t>(ReadBits(2));
  int32_t vertical_size_extension = static_cast<int32_t>(ReadBits(2));
  horizontal_size = (horizontal_size & 0xFFF) | (horizontal_size_extension << 12);
  vertical_size = (vertical_size & 0xFFF) | (vertical_size_extension << 12);
  // bit_rate_extension, vbv_buffer_size_extension, low_delay and the frame
  // rate extension follow; none of them changes the decoding.
  Stream().is_mpeg2 = 1;
}

void ParseSequenceDisplayExtension() {
  SkipBits(3);  // video_format
  if (ReadBit()) {
    SkipBits(8 + 8);  // colour_primaries, transfer_characteristics
    matrix_coefficients = static_cast<int32_t>(ReadBits(8));
  }
  // display_horizontal_size and display_vertical_size do not change the
  // decoded frame.
}

void ParseQuantMatrixExtension() {
  VideoStreamState& stream = Stream();
  // A luma matrix also stands for chroma until a chroma matrix of its own comes.
  if (ReadBit()) {
    ReadMatrix(stream.intra_quantiser_matrix);
    std::memcpy(stream.chroma_intra_quantiser_matrix, stream.intra_quantiser_matrix, 64);
  }
  if (ReadBit()) {
    ReadMatrix(stream.non_intra_quantiser_matrix);
    std::memcpy(stream.chroma_non_intra_quantiser_matrix, stream.non_intra_quantiser_matrix, 64);
  }
  if (ReadBit()) ReadMatrix(stream.chroma_intra_quantiser_matrix);
  if (ReadBit()) ReadMatrix(stream.chroma_non_intra_quantiser_matrix);
}

void ParseSequenceScalableExtension() {
  VideoStreamState& stream = Stream();
  // Only the mode matters here: data partitioning adds a field to every
  // slice header. The layer fields that follow are for a decoder of the
  // other layer, which this one is not.
  stream.scalable_mode = static_cast<int32_t>(ReadBits(2));
  stream.has_scalable_extension = 1;
}

void ParsePictureCodingExtension() {
  VideoStreamState& stream = Stream();
  stream.f_code[0][0] = static_cast<int32_t>(ReadBits(4));
  stream.f_code[0][1] = static_cast<int32_t>(ReadBits(4));
  stream.f_code[1][0] = static_cast<int32_t>(ReadBits(4));
  stream.f_code[1][1] = static_cast<int32_t>(ReadBits(4));
  stream.intra_dc_precision = static_cast<int32_t>(ReadBits(2));
  picture_structure = static_cast<int32_t>(ReadBits(2));
  stream.top_field_first = static_cast<int32_t>(ReadBit());
  frame_pred_frame_dct = static_cast<int32_t>(ReadBit());
  stream.concealment_motion_vectors = static_cast<int32_t>(ReadBit());
  stream.q_scale_type = static_cast<int32_t>(ReadBit());
  stream.intra_vlc_format = static_cast<int32_t>(ReadBit());
  stream.alternate_scan = static_cast<int32_t>(ReadBit());
  stream.repeat_first_field = static_cast<int32_t>(ReadBit());
  stream.chroma_420_type = static_cast<int32_t>(ReadBit());
  progressive_frame = static_cast<int32_t>(ReadBit());
  // composite_display_flag and its analogue-video fields follow.
}

// The reader is just past the extension start code.
void ParseExtension() {
  switch (ReadBits(4)) {
    case kSequenceExtensionId:
      ParseSequenceExtension();
      break;
    case kSequenceDisplayExtensionId:
      ParseSequenceDisplayExtension();
      break;
    case kQuantMatrixExtensionId:
      ParseQuantMatrixExtension();
      break;
    case kSequenceScalableExtensionId:
      ParseSequenceScalableExtension();
      break;
    case kPictureCodingExtensionId:
      ParsePictureCodingExtension();
      break;
    case kCopyrightExtensionId:
    case kPictureDisplayExtensionId:
      // Copyright and pan-and-scan offsets: nothing the decoded frame shows.
    case kPictureSpatialScalableExtensionId:
    case kPictureTemporalScalableExtensionId:
      // Their references are to a layer this stream does not carry.
    default:
      break;
  }
}

void ParsePictureHeader() {
  VideoStreamState& stream = Stream();
  temporal_reference = static_cast<int32_t>(ReadBits(10));
  picture_coding_type = static_cast<int32_t>(ReadBits(3));
  SkipBits(16);  // vbv_delay
  int32_t forward_f_code = 0;
  int32_t backward_f_code = 0;
  stream.full_pel_vector[0] = stream.full_pel_vector[1] = 0;
  if (picture_coding_type == kPPicture || picture_coding_type == kBPicture) {
    stream.full_pel_vector[0] = static_cast<int32_t>(ReadBit());
    forward_f_code = static_cast<int32_t>(ReadBits(3));
  }
  if (picture_coding_type == kBPicture) {
    stream.full_pel_vector[1] = static_cast<int32_t>(ReadBit());
    backward_f_code = static_cast<int32_t>(ReadBits(3));
  }
  // extra_information_picture: each byte is announced by a 1 bit.
  while (ReadBit()) SkipBits(8);

  // MPEG-1 has no picture coding extension: its pictures are coded as an
  // MPEG-2 frame picture with these settings would be. An MPEG-2 picture's
  // extension replaces them; one that lacks it (damaged data) gets them too,
  // not whatever the picture or the pass before left.
  picture_structure = kFramePicture;
  frame_pred_frame_dct = 1;
  progressive_frame = 1;
  stream.intra_dc_precision = 0;
  stream.top_field_first = 0;
  stream.concealment_motion_vectors = 0;
  stream.q_scale_type = 0;
  stream.intra_vlc_format = 0;
  stream.alternate_scan = 0;
  stream.repeat_first_field = 0;
  stream.chroma_420_type = 0;
  stream.f_code[0][0] = stream.f_code[0][1] = forward_f_code;
  stream.f_code[1][0] = stream.f_code[1][1] = backward_f_code;
  // In MPEG-2 the extension carries the vector ranges; these fields are fixed.
  if (stream.is_mpeg2) stream.full_pel_vector[0] = stream.full_pel_vector[1] = 0;
}

}  // namespace

int32_t ReadHeadersToPicture() {
  for (;;) {
    AlignToStartCode();
    uint32_t code = PeekBits(32);
    // Left in place: every later call answers 0 here too.
    if (code == kSequenceEndCode) return 0;
    SkipBits32();
    switch (code) {
      case kSequenceHeaderCode:
        ParseSequenceHeader();
        break;
      case kExtensionStartCode:
        ParseExtension();
        break;
      case kPictureStartCode:
        ParsePictureHeader();
        // The picture's extensions and user data, up to its first slice,
        // where the picture-data decoder starts; if it is not called, the
        // next call passes over the slices as over any other start code.
        for (;;) {
          AlignToStartCode();
          code = PeekBits(32);
          if (code != kExtensionStartCode && code != kUserDataStartCode) break;
          SkipBits32();
          if (code == kExtensionStartCode) ParseExtension();
        }
        return 1;
      default:
        // Group of pictures (nothing in it changes the decoding), user data,
        // slices of a picture not decoded, sequence errors and reserved codes.
        break;
    }
  }
}
