#include "stream_scan.h"

#include <algorithm>

#include "video/syntax.h"

namespace {

constexpr size_t kPluginWindow = 0x400000;  // the plug-in never reads further

// Offset of the next 00 00 01 prefix at or after `from`, or `size`.
size_t NextStartCode(const uint8_t* data, size_t size, size_t from) {
  for (size_t i = from; i + 3 < size; ++i) {
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) return i;
  }
  return size;
}

// The whole start code whose prefix is at `at`; NextStartCode found it.
uint32_t StartCodeAt(const uint8_t* data, size_t at) {
  return kStartCodePrefix << 8 | data[at + 3];
}

// frame_rate_code 1 to 8; the others are reserved.
double FrameRateOfCode(int code) {
  static const double kRates[] = {0,  24000.0 / 1001, 24, 25, 30000.0 / 1001, 30,
                                  50, 60000.0 / 1001, 60};
  return code >= 1 && code <= 8 ? kRates[code] : 0;
}

// Where the payload of a PES packet of stream 0xE0 starts, given the offset
// just past its length field, in either the MPEG-1 or the MPEG-2 form.
size_t PayloadStart(const uint8_t* data, size_t end, size_t p) {
  if (p < end && (data[p] & 0xC0) == 0x80) return p + 3 < end ? p + 3 + data[p + 2] : end;
  for (int stuffing = 0; p < end && data[p] == 0xFF && stuffing < 16; ++stuffing) ++p;
  if (p < end && (data[p] & 0xC0) == 0x40) p += 2;  // STD buffer
  if (p >= end) return end;
  if ((data[p] & 0xF0) == 0x20) return p + 5;   // PTS
  if ((data[p] & 0xF0) == 0x30) return p + 10;  // PTS and DTS
  if (data[p] == 0x0F) return p + 1;
  return p;
}

void ScanVideo(const uint8_t* es, size_t size, StreamFacts* facts) {
  int group_base = -1;
  double base_rate = 0;
  for (size_t i = NextStartCode(es, size, 0); i < size; i = NextStartCode(es, size, i + 4)) {
    const uint32_t code = StartCodeAt(es, i);
    const uint8_t* body = es + i + 4;
    const size_t left = size - i - 4;
    if (code == kSequenceEndCode) break;
    if (code == kSequenceHeaderCode && left >= 4) {
      if (facts->mpeg_version == 0) {
        facts->mpeg_version = 1;
        facts->width = body[0] << 4 | body[1] >> 4;
        facts->height = (body[1] & 0x0F) << 8 | body[2];
        base_rate = FrameRateOfCode(body[3] & 0x0F);
        facts->frame_rate = base_rate;
      }
    } else if (code == kExtensionStartCode && left >= 6 &&
               (body[0] >> 4) == kSequenceExtensionId) {
      if (facts->mpeg_version == 1 && facts->pictures.empty()) {
        facts->mpeg_version = 2;
        int extension_n = (body[5] >> 5) & 3;
        int extension_d = body[5] & 0x1F;
        facts->frame_rate = base_rate * (extension_n + 1) / (extension_d + 1);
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
}

}  // namespace

std::vector<uint8_t> JoinVideoPackets(const uint8_t* data, size_t size) {
  std::vector<uint8_t> video;
  size_t i = NextStartCode(data, size, 0);
  while (i < size) {
    const uint32_t code = StartCodeAt(data, i);
    if (code == kSystemEndCode) break;
    if (code == kPackStartCode) {
      size_t length = 4;
      if (i + 4 < size && (data[i + 4] & 0xC0) == 0x40) {
        length = i + 13 < size ? 14 + (data[i + 13] & 7) : size - i;
      } else if (i + 4 < size && (data[i + 4] & 0xF0) == 0x20) {
        length = 12;
      }
      i = NextStartCode(data, size, i + length);
      continue;
    }
    if (code < kSystemHeaderCode || i + 6 > size) {
      i = NextStartCode(data, size, i + 4);
      continue;
    }
    const size_t end = std::min(size, i + 6 + (size_t{data[i + 4]} << 8 | data[i + 5]));
    if (code == kVideoPacketCode) {
      size_t start = PayloadStart(data, end, i + 6);
      if (start < end) video.insert(video.end(), data + start, data + end);
    }
    i = NextStartCode(data, size, end);
  }
  return video;
}

StreamFacts ScanStream(const uint8_t* data, size_t size) {
  StreamFacts facts;
  size = std::min(size, kPluginWindow);
  size_t first = NextStartCode(data, size, 0);
  if (first >= size) return facts;
  const uint32_t code = StartCodeAt(data, first);
  if (code == kPackStartCode || code == kVideoPacketCode) {
    bool mpeg2 = code == kPackStartCode && first + 4 < size && (data[first + 4] & 0xC0) == 0x40;
    facts.kind = mpeg2 ? StreamKind::kMpeg2Program : StreamKind::kMpeg1System;
    std::vector<uint8_t> video = JoinVideoPackets(data, size);
    ScanVideo(video.data(), video.size(), &facts);
  } else {
    facts.kind = StreamKind::kElementary;
    ScanVideo(data, size, &facts);
  }
  return facts;
}

std::string DescribeStream(const StreamFacts& facts) {
  std::string video = facts.mpeg_version ? "MPEG-" + std::to_string(facts.mpeg_version) : "MPEG";
  switch (facts.kind) {
    case StreamKind::kElementary: return video + " video elementary stream";
    case StreamKind::kMpeg1System: return "MPEG-1 system stream, " + video + " video";
    case StreamKind::kMpeg2Program: return "MPEG-2 program stream, " + video + " video";
    case StreamKind::kUnknown: break;
  }
  return "unknown stream";
}

const char* StreamKindKey(StreamKind kind) {
  switch (kind) {
    case StreamKind::kElementary: return "elementary";
    case StreamKind::kMpeg1System: return "system";
    case StreamKind::kMpeg2Program: return "program";
    case StreamKind::kUnknown: break;
  }
  return "unknown";
}
