#include "video_look.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "format/mpeg_constants.h"
#include "loaded_file.h"
#include "start_codes.h"
#include "stream_scan.h"

namespace {

// MPEG-1 aspect_ratio_information: the height over the width of a sample,
// by code; 0 and 15 are forbidden or reserved.
constexpr double kMpeg1SampleHeight[16] = {0,      1.0,    0.6735, 0.7031, 0.7615, 0.8055,
                                           0.8437, 0.8935, 0.9157, 0.9815, 1.0255, 1.0695,
                                           1.0950, 1.1575, 1.2015, 0};

// MPEG-2 aspect_ratio_information: the display aspect ratio by code, of the
// display rectangle; code 1 means square samples.
constexpr double kMpeg2DisplayAspect[5] = {0, 0, 4.0 / 3, 16.0 / 9, 2.21};

// Picture coding extensions looked at for a field-woven frame.
constexpr int kPicturesLooked = 16;

// Bits read most significant first from a byte range; zeros past its end.
struct Bits {
  const uint8_t* data;
  size_t size;
  size_t bit = 0;

  uint32_t Read(int count) {
    uint32_t value = 0;
    for (int i = 0; i < count; ++i, ++bit) {
      const size_t byte = bit / 8;
      const uint32_t b = byte < size ? (data[byte] >> (7 - bit % 8)) & 1 : 0;
      value = value << 1 | b;
    }
    return value;
  }
};

VideoLook ReadVideo(const uint8_t* data, size_t size) {
  VideoLook look;
  int width = 0, height = 0, aspect_code = 0;
  int display_width = 0, display_height = 0;
  bool seen_header = false, mpeg2 = false, progressive_sequence = true;
  int pictures = 0;
  for (size_t i = NextStartCode(data, size, 0); i < size; i = NextStartCode(data, size, i + 4)) {
    const uint32_t code = StartCodeAt(data, i);
    Bits bits{data + i + 4, size - i - 4};
    if (code == kSequenceHeaderCode) {
      if (seen_header) break;  // a later sequence may be of another size
      seen_header = true;
      width = static_cast<int>(bits.Read(12));
      height = static_cast<int>(bits.Read(12));
      aspect_code = static_cast<int>(bits.Read(4));
    } else if (code == kExtensionStartCode && seen_header) {
      const uint32_t id = bits.Read(4);
      if (id == kSequenceExtensionId) {
        mpeg2 = true;
        bits.Read(8);  // profile and level
        progressive_sequence = bits.Read(1) != 0;
      } else if (id == kSequenceDisplayExtensionId) {
        bits.Read(3);                     // video_format
        if (bits.Read(1)) bits.Read(24);  // colour description
        display_width = static_cast<int>(bits.Read(14));
        bits.Read(1);  // marker
        display_height = static_cast<int>(bits.Read(14));
      } else if (id == kPictureCodingExtensionId && !progressive_sequence) {
        bits.Read(16 + 2);  // f_codes, intra_dc_precision
        const uint32_t structure = bits.Read(2);
        bits.Read(8);  // top_field_first up to chroma_420_type
        const bool progressive_frame = bits.Read(1) != 0;
        if (structure != kFramePicture || !progressive_frame) look.interlaced = true;
        if (look.interlaced || ++pictures >= kPicturesLooked) break;
      }
    } else if (code == kSequenceEndCode) {
      break;
    }
  }
  if (!seen_header || width <= 0 || height <= 0) return look;
  if (!mpeg2) {
    const double sample_height = kMpeg1SampleHeight[aspect_code];
    if (sample_height > 0) look.sample_aspect = 1 / sample_height;
    return look;
  }
  if (aspect_code >= 2 && aspect_code <= 4) {
    // The ratio is of the display rectangle, the coded picture when no
    // display extension names a sane one.
    if (display_width <= 0 || display_height <= 0) {
      display_width = width;
      display_height = height;
    }
    look.sample_aspect = kMpeg2DisplayAspect[aspect_code] * display_height / display_width;
  }
  return look;
}

}  // namespace

VideoLook ReadVideoLook(const uint8_t* data, size_t size) {
  size = std::min<size_t>(size, kMaxStreamBytes);
  size_t first = NextStartCode(data, size, 0);
  if (first >= size) return {};
  const uint32_t code = StartCodeAt(data, first);
  if (code == kPackStartCode || code == kVideoPacketCode) {
    std::vector<uint8_t> video = JoinVideoPackets(data, size);
    return ReadVideo(video.data(), video.size());
  }
  return ReadVideo(data, size);
}

void DisplaySize(const VideoLook& look, bool square_pixels, int width, int height,
                 int* display_width, int* display_height) {
  *display_width = width;
  *display_height = height;
  // Within a hundredth of square is square: no resampling for nothing.
  if (square_pixels || std::fabs(look.sample_aspect - 1) < 0.01) return;
  *display_width = std::max(1, static_cast<int>(std::lround(width * look.sample_aspect)));
}
