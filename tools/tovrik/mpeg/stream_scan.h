// The host's own look at an MPEG file, for what the plug-in does not report:
// the kind of stream, the video standard, the frame rate, and the pictures in
// stream order, numbered as the plug-in numbers them (picture start codes
// from the start of the video, within the first 4 MiB of the file and before
// the first sequence end code).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

enum class StreamKind { kUnknown, kElementary, kMpeg1System, kMpeg2Program, kTransport };

struct PictureFacts {
  int coding_type = 0;     // 1 I, 2 P, 3 B, 4 D
  int display_index = -1;  // 0-based place in display order; -1 when no GOP header told it
};

// Where a duration comes from, most exact first.
enum class DurationSource { kNone, kTimeStamps, kTimeCodes, kPictures, kBitRate };

struct StreamFacts {
  StreamKind kind = StreamKind::kUnknown;
  int mpeg_version = 0;  // of the video: 1, 2, or 0 when no sequence header was seen
  int width = 0;
  int height = 0;
  double frame_rate = 0;      // pictures a second; 0 when unknown
  int aspect_code = 0;        // aspect_ratio_information as coded
  double display_aspect = 0;  // width over height as shown; 0 when unknown
  int display_width = 0;      // from a sequence display extension; 0 when none
  int display_height = 0;
  double sample_aspect = 1;  // width over height of one sample as shown
  bool progressive = true;   // false when frames may be interlaced
  // Frames woven from two fields taken apart in time, as the picture coding
  // extensions of the first sequence (its first 16 pictures) tell.
  bool woven = false;
  int chroma_format = 1;  // 1 4:2:0, 2 4:2:2, 3 4:4:4
  int64_t bit_rate = 0;   // bits a second as the sequence header says; 0 variable or unknown
  double duration = 0;    // seconds of the whole file; 0 when unknown
  DurationSource duration_source = DurationSource::kNone;
  std::vector<PictureFacts> pictures;
};

// Never reads past `size` bytes, nor past the plug-in's 4 MiB. The data
// may start anywhere in a stream: a system or program stream is told by its
// packs or packets, a transport stream by its sync bytes from any packet.
StreamFacts ScanStream(const uint8_t* data, size_t size);

// The whole file's duration into `facts`, from the video time stamps of a
// system or transport stream, else the GOP time codes, else the picture count
// (when all of the file is in `head`), and the bit rate only when none of
// those tells. `tail` is the file's end beyond `head`.
void MeasureDuration(const uint8_t* head, size_t head_size, const uint8_t* tail, size_t tail_size,
                     uint64_t file_size, StreamFacts* facts);

// Fills `bytes` with the last `length` bytes of the file (all of them
// beyond the head when fewer); false when it cannot.
using TailReader = std::function<bool(size_t length, std::vector<uint8_t>* bytes)>;

// MeasureDuration of a file longer than `head`, its tail read through
// `read_tail`: longer and longer, as a GOP of a high-rate stream may be
// longer than the first tail read, until the time codes or time stamps tell.
void MeasureFileDuration(const uint8_t* head, size_t head_size, uint64_t file_size,
                         const TailReader& read_tail, StreamFacts* facts);

// The time in seconds of the first time stamp in `data`: the first video PTS of
// a system stream (where `data` starts at a pack) or a transport stream, the
// least one in the whole of `data` when `least`; the first GOP time code of
// an elementary stream, at `frame_rate`. Negative when there is none.
double FirstTimeStamp(const uint8_t* data, size_t size, StreamKind kind, double frame_rate,
                      bool least);

// "4:3", "16:9", "2.21:1", or the ratio as a number ("1.22:1"); "" when unknown.
std::string AspectText(const StreamFacts& facts);

// "4:2:0", "4:2:2" or "4:4:4".
const char* ChromaText(int chroma_format);

// "MPEG-2 program stream", "MPEG-1 video elementary stream", ...
std::string DescribeStream(const StreamFacts& facts);

// "program", "system", "transport", "elementary" or "unknown", for JSON.
const char* StreamKindKey(StreamKind kind);
