#include "stream_scan.h"

#include <algorithm>
#include <cstdio>

#include "format/mpeg_constants.h"
#include "start_codes.h"
#include "stream_packets.h"

namespace {

// A file's end is read for its last time stamp or time code: first this
// much, then four times as much while it has none, up to kLongestTail. A
// GOP of 1080i at 30 Mbit/s is about 2 MB.
constexpr size_t kFirstTail = 0x100000;
constexpr size_t kLongestTail = 0x1000000;

// frame_rate_code 1 to 8; the others are reserved.
double FrameRateOfCode(int code) {
  static const double kRates[] = {0,  24000.0 / 1001, 24, 25, 30000.0 / 1001, 30,
                                  50, 60000.0 / 1001, 60};
  return code >= 1 && code <= 8 ? kRates[code] : 0;
}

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

// Width over height of the picture as shown; 0 when unknown.
double DisplayAspect(const StreamFacts& facts) {
  if (facts.width <= 0 || facts.height <= 0) return 0;
  const double pels = static_cast<double>(facts.width) / facts.height;
  const int code = facts.aspect_code;
  if (facts.mpeg_version == 1) {
    return kMpeg1SampleHeight[code] > 0 ? pels / kMpeg1SampleHeight[code] : 0;
  }
  if (code == 1) {
    return facts.display_width > 0 && facts.display_height > 0
               ? static_cast<double>(facts.display_width) / facts.display_height
               : pels;
  }
  return code >= 2 && code <= 4 ? kMpeg2DisplayAspect[code] : 0;
}

// Width over height of one sample as shown; 1 when unknown.
double SampleAspect(const StreamFacts& facts) {
  if (facts.width <= 0 || facts.height <= 0) return 1;
  const int code = facts.aspect_code;
  if (facts.mpeg_version == 1) {
    return kMpeg1SampleHeight[code] > 0 ? 1 / kMpeg1SampleHeight[code] : 1;
  }
  if (code < 2 || code > 4) return 1;
  // The ratio is of the display rectangle, the coded picture when no
  // display extension names a sane one.
  int display_width = facts.display_width, display_height = facts.display_height;
  if (display_width <= 0 || display_height <= 0) {
    display_width = facts.width;
    display_height = facts.height;
  }
  return kMpeg2DisplayAspect[code] * display_height / display_width;
}

// Seconds of the first GOP time code in `es` (`last` false) or of the last one
// plus the pictures after it (`last` true); -1 when there is none.
double GopTime(const uint8_t* es, size_t size, double rate, bool last) {
  double time = -1;
  int pictures_after = 0;
  for (size_t i = NextStartCode(es, size, 0); i < size; i = NextStartCode(es, size, i + 4)) {
    const uint32_t code = StartCodeAt(es, i);
    const uint8_t* body = es + i + 4;
    if (code == kGroupStartCode && size - i - 4 >= 4) {
      int hours = (body[0] >> 2) & 0x1F;
      int minutes = (body[0] & 3) << 4 | body[1] >> 4;
      int seconds = (body[1] & 7) << 3 | body[2] >> 5;
      int frames = (body[2] & 0x1F) << 1 | body[3] >> 7;
      time = hours * 3600.0 + minutes * 60.0 + seconds + frames / rate;
      pictures_after = 0;
      if (!last) return time;
    } else if (code == kPictureStartCode) {
      ++pictures_after;
    }
  }
  return time < 0 ? -1 : time + pictures_after / rate;
}

// The one reading of the video's headers: the first sequence header and
// its extensions, the pictures, and the picture coding extensions of the
// first sequence for whether its frames are woven from fields.
void ScanVideo(const uint8_t* es, size_t size, StreamFacts* facts) {
  int group_base = -1;
  double base_rate = 0;
  int64_t bit_rate_value = 0;  // in units of 400 bits a second
  int sequence_headers = 0;
  int pictures_looked = 0;
  for (size_t i = NextStartCode(es, size, 0); i < size; i = NextStartCode(es, size, i + 4)) {
    const uint32_t code = StartCodeAt(es, i);
    const uint8_t* body = es + i + 4;
    const size_t left = size - i - 4;
    if (code == kSequenceEndCode) break;
    if (code == kSequenceHeaderCode) ++sequence_headers;
    if (code == kSequenceHeaderCode && left >= 7) {
      if (facts->mpeg_version == 0) {
        facts->mpeg_version = 1;
        facts->width = body[0] << 4 | body[1] >> 4;
        facts->height = (body[1] & 0x0F) << 8 | body[2];
        facts->aspect_code = body[3] >> 4;
        base_rate = FrameRateOfCode(body[3] & 0x0F);
        facts->frame_rate = base_rate;
        bit_rate_value = body[4] << 10 | body[5] << 2 | body[6] >> 6;
      }
    } else if (code == kExtensionStartCode && left >= 6 && (body[0] >> 4) == kSequenceExtensionId) {
      // Any sequence extension makes it MPEG-2, also in a stream cut after its first pictures.
      if (facts->mpeg_version == 1) {
        facts->mpeg_version = 2;
        int extension_n = (body[5] >> 5) & 3;
        int extension_d = body[5] & 0x1F;
        facts->frame_rate = base_rate * (extension_n + 1) / (extension_d + 1);
        facts->progressive = (body[1] >> 3) & 1;
        facts->chroma_format = (body[1] >> 1) & 3;
        bit_rate_value |= ((body[2] & 0x1F) << 7 | body[3] >> 1) << 18;
      }
    } else if (code == kExtensionStartCode && left >= 5 &&
               (body[0] >> 4) == kSequenceDisplayExtensionId) {
      size_t at = (body[0] & 1) ? 4 : 1;  // past the colour description when present
      if (facts->mpeg_version != 0 && facts->display_width == 0 && left >= at + 4) {
        facts->display_width = body[at] << 6 | body[at + 1] >> 2;
        facts->display_height = (body[at + 1] & 1) << 13 | body[at + 2] << 5 | body[at + 3] >> 3;
      }
    } else if (code == kExtensionStartCode && left >= 5 &&
               (body[0] >> 4) == kPictureCodingExtensionId) {
      // A sequence whose frames may be interlaced says so of each picture:
      // a field picture, or a frame that is not progressive.
      const bool looked = facts->mpeg_version == 2 && !facts->progressive &&
                          sequence_headers == 1 && !facts->woven &&
                          pictures_looked < kPicturesLooked;
      if (looked) {
        ++pictures_looked;
        const bool progressive_frame = (body[4] >> 7) != 0;
        facts->woven = (body[2] & 3) != kFramePicture || !progressive_frame;
      }
    } else if (code == kGroupStartCode) {
      group_base = static_cast<int>(facts->pictures.size());
    } else if (code == kPictureStartCode && left >= 2) {
      PictureFacts picture;
      picture.coding_type = (body[1] >> 3) & 7;
      if (group_base >= 0) picture.display_index = group_base + (body[0] << 2 | body[1] >> 6);
      facts->pictures.push_back(picture);
    }
  }
  // All ones in the MPEG-1 field says the rate is variable.
  if (bit_rate_value != 0x3FFFF || facts->mpeg_version == 2) facts->bit_rate = bit_rate_value * 400;
  facts->display_aspect = DisplayAspect(*facts);
  facts->sample_aspect = SampleAspect(*facts);
}

// Video start codes end at 0xB8; those above belong to packs and packets
// and never occur inside video. Looked for only this far in, where a stream
// cut anywhere has had a pack or two.
constexpr size_t kSystemSearch = 0x10000;

// Where the first pack or packet start code at or after `from` lies, within
// the first kSystemSearch bytes; `size` when there is none.
size_t FirstSystemCode(const uint8_t* data, size_t size, size_t from = 0) {
  const size_t end = std::min(size, kSystemSearch);
  for (size_t i = NextStartCode(data, end, from); i < end; i = NextStartCode(data, end, i + 4)) {
    if (data[i + 3] >= (kPackStartCode & 0xFF)) return i;
  }
  return size;
}

}  // namespace

StreamFacts ScanStream(const uint8_t* data, size_t size) {
  StreamFacts facts;
  size = std::min<size_t>(size, kMaxStreamBytes);
  const size_t packets = TransportStart(data, size);
  if (packets < size) {
    facts.kind = StreamKind::kTransport;
    std::vector<uint8_t> video = JoinTransportVideo(data + packets, size - packets);
    ScanVideo(video.data(), video.size(), &facts);
    return facts;
  }
  size_t first = NextStartCode(data, size, 0);
  if (first >= size) return facts;
  const size_t system = FirstSystemCode(data, size);
  if (system < size) {
    // A pack says which standard; a stream cut inside a pack may show a packet first.
    size_t pack = system;
    while (pack < size && StartCodeAt(data, pack) != kPackStartCode)
      pack = FirstSystemCode(data, size, pack + 4);
    bool mpeg2 = pack + 4 < size && (data[pack + 4] & 0xC0) == 0x40;
    facts.kind = mpeg2 ? StreamKind::kMpeg2Program : StreamKind::kMpeg1System;
    std::vector<uint8_t> video = JoinVideoPackets(data, size);
    ScanVideo(video.data(), video.size(), &facts);
  } else {
    facts.kind = StreamKind::kElementary;
    ScanVideo(data, size, &facts);
  }
  return facts;
}

void MeasureDuration(const uint8_t* head, size_t head_size, const uint8_t* tail, size_t tail_size,
                     uint64_t file_size, StreamFacts* facts) {
  const double rate = facts->frame_rate;
  const auto found = [facts](double seconds, DurationSource source) {
    facts->duration = seconds;
    facts->duration_source = source;
  };
  facts->duration = 0;
  facts->duration_source = DurationSource::kNone;
  if (facts->kind == StreamKind::kMpeg1System || facts->kind == StreamKind::kMpeg2Program) {
    int64_t least = -1, most = -1;
    VideoPtsRange(head, head_size, false, &least, &most);
    if (tail_size > 0) VideoPtsRange(tail, tail_size, false, &least, &most);
    if (least >= 0 && most > least) {
      return found((most - least) / 90000.0 + (rate > 0 ? 1 / rate : 0),
                   DurationSource::kTimeStamps);
    }
  } else if (facts->kind == StreamKind::kElementary && rate > 0) {
    double first = GopTime(head, head_size, rate, false);
    double end =
        tail_size > 0 ? GopTime(tail, tail_size, rate, true) : GopTime(head, head_size, rate, true);
    if (first >= 0 && end > first) return found(end - first, DurationSource::kTimeCodes);
    if (tail_size == 0 && !facts->pictures.empty()) {
      return found(facts->pictures.size() / rate, DurationSource::kPictures);
    }
  }
  // A transport stream held whole: its pictures at the frame rate; a
  // longer one by its video time stamps.
  if (facts->kind == StreamKind::kTransport && tail_size == 0 && rate > 0 &&
      !facts->pictures.empty()) {
    return found(facts->pictures.size() / rate, DurationSource::kPictures);
  }
  if (facts->kind == StreamKind::kTransport && tail_size > 0) {
    int64_t least = -1, most = -1;
    TransportPtsRange(head, head_size, false, &least, &most);
    TransportPtsRange(tail, tail_size, false, &least, &most);
    if (least >= 0 && most > least) {
      return found((most - least) / 90000.0 + (rate > 0 ? 1 / rate : 0),
                   DurationSource::kTimeStamps);
    }
  }
  // The header's rate is the most a variable-rate stream may use: a guess.
  if (facts->bit_rate > 0) found(file_size * 8.0 / facts->bit_rate, DurationSource::kBitRate);
}

void MeasureFileDuration(const uint8_t* head, size_t head_size, uint64_t file_size,
                         const TailReader& read_tail, StreamFacts* facts) {
  std::vector<uint8_t> tail;
  for (size_t length = kFirstTail;; length *= 4) {
    if (!read_tail(length, &tail)) tail.clear();
    MeasureDuration(head, head_size, tail.data(), tail.size(), file_size, facts);
    // More of the end tells nothing new of what holds no video.
    const bool guessed = facts->duration_source == DurationSource::kBitRate ||
                         facts->duration_source == DurationSource::kNone;
    if (!guessed || facts->mpeg_version == 0 || tail.size() < length || length >= kLongestTail) {
      return;
    }
  }
}

double FirstTimeStamp(const uint8_t* data, size_t size, StreamKind kind, double frame_rate,
                      bool least) {
  if (kind == StreamKind::kElementary) {
    return frame_rate > 0 ? GopTime(data, size, frame_rate, false) : -1;
  }
  if (kind == StreamKind::kTransport) {
    int64_t first = -1, most = -1;
    TransportPtsRange(data, size, !least, &first, &most);
    return first < 0 ? -1 : first / 90000.0;
  }
  if (kind != StreamKind::kMpeg1System && kind != StreamKind::kMpeg2Program) return -1;
  int64_t first = -1, most = -1;
  VideoPtsRange(data, size, !least, &first, &most);
  return first < 0 ? -1 : first / 90000.0;
}

std::string AspectText(const StreamFacts& facts) {
  const double aspect = facts.display_aspect;
  if (aspect <= 0) return "";
  struct Named {
    double ratio;
    const char* text;
  };
  static const Named kNamed[] = {
      {4.0 / 3, "4:3"}, {16.0 / 9, "16:9"}, {2.21, "2.21:1"}, {1.0, "1:1"}};
  for (const Named& named : kNamed) {
    if (aspect > named.ratio * 0.99 && aspect < named.ratio * 1.01) return named.text;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.2f:1", aspect);
  return text;
}

const char* ChromaText(int chroma_format) {
  switch (chroma_format) {
    case 2:
      return "4:2:2";
    case 3:
      return "4:4:4";
  }
  return "4:2:0";
}

std::string DescribeStream(const StreamFacts& facts) {
  std::string video = facts.mpeg_version ? "MPEG-" + std::to_string(facts.mpeg_version) : "MPEG";
  switch (facts.kind) {
    case StreamKind::kElementary:
      return video + " video elementary stream";
    case StreamKind::kMpeg1System:
      return "MPEG-1 system stream, " + video + " video";
    case StreamKind::kMpeg2Program:
      return "MPEG-2 program stream, " + video + " video";
    case StreamKind::kTransport:
      return "MPEG-2 transport stream, " + video + " video";
    case StreamKind::kUnknown:
      break;
  }
  return "unknown stream";
}

const char* StreamKindKey(StreamKind kind) {
  switch (kind) {
    case StreamKind::kElementary:
      return "elementary";
    case StreamKind::kMpeg1System:
      return "system";
    case StreamKind::kMpeg2Program:
      return "program";
    case StreamKind::kTransport:
      return "transport";
    case StreamKind::kUnknown:
      break;
  }
  return "unknown";
}
