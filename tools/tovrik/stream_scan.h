// The host's own look at an MPEG file, for what the plug-in does not report:
// the kind of stream, the video standard, the frame rate, and the pictures in
// stream order, numbered as the plug-in numbers them (picture start codes
// from the start of the video, within the first 4 MiB of the file and before
// the first sequence end code).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum class StreamKind { kUnknown, kElementary, kMpeg1System, kMpeg2Program };

struct PictureFacts {
  int coding_type = 0;     // 1 I, 2 P, 3 B, 4 D
  int display_index = -1;  // 0-based place in display order; -1 when no GOP header told it
};

struct StreamFacts {
  StreamKind kind = StreamKind::kUnknown;
  int mpeg_version = 0;  // of the video: 1, 2, or 0 when no sequence header was seen
  int width = 0;
  int height = 0;
  double frame_rate = 0;  // pictures a second; 0 when unknown
  std::vector<PictureFacts> pictures;
};

// Never reads past `size` bytes, nor past the plug-in's 4 MiB.
StreamFacts ScanStream(const uint8_t* data, size_t size);

// "MPEG-2 program stream", "MPEG-1 video elementary stream", ...
std::string DescribeStream(const StreamFacts& facts);

// "program", "system", "elementary" or "unknown", for JSON.
const char* StreamKindKey(StreamKind kind);

// The video bytes of the packets of stream 0xE0, joined, as a system-stream
// reader hands them to a video decoder. Exposed for the tests.
std::vector<uint8_t> JoinVideoPackets(const uint8_t* data, size_t size);
