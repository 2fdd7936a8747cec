#include "stream_scan.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "video/syntax.h"

namespace {

constexpr size_t kPluginWindow = 0x400000;  // the plug-in never reads further

// A file's end is read for its last time stamp or time code: first this
// much, then four times as much while it has none, up to kLongestTail. A
// GOP of 1080i at 30 Mbit/s is about 2 MB.
constexpr size_t kFirstTail = 0x100000;
constexpr size_t kLongestTail = 0x1000000;

// Offset of the next 00 00 01 prefix at or after `from`, or `size`.
// By the 01 byte, which memchr finds fast, and the two zeros before it.
size_t NextStartCode(const uint8_t* data, size_t size, size_t from) {
  // `i` is where the 01 byte would be. The last byte of the data is never taken as that 01, so a
  // prefix that is found has a code byte after it, which StartCodeAt reads. The four bytes 00 00
  // 01 B3 give 0; the first three alone give the size, 3.
  for (size_t i = from + 2; i + 1 < size;) {
    const void* one = std::memchr(data + i, 1, size - 1 - i);
    if (!one) break;
    i = static_cast<size_t>(static_cast<const uint8_t*>(one) - data);
    if (data[i - 1] == 0 && data[i - 2] == 0) return i - 2;
    ++i;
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
  // The MPEG-2 form starts with the bits 10, and its third byte counts the header bytes that
  // follow. With 5 there, the payload starts at p + 8. The result may lie past `end` in a damaged
  // packet, so the caller has to compare.
  if (p < end && (data[p] & 0xC0) == 0x80) return p + 3 < end ? p + 3 + data[p + 2] : end;
  // The MPEG-1 form may open with up to 16 stuffing bytes of FF.
  for (int stuffing = 0; p < end && data[p] == 0xFF && stuffing < 16; ++stuffing) ++p;
  if (p < end && (data[p] & 0xC0) == 0x40) p += 2;  // STD buffer
  if (p >= end) return end;
  if ((data[p] & 0xF0) == 0x20) return p + 5;   // PTS
  if ((data[p] & 0xF0) == 0x30) return p + 10;  // PTS and DTS
  if (data[p] == 0x0F) return p + 1;
  return p;
}

// MPEG-1 pel aspect ratios (height over width of a pel), codes 1 to 14.
const double kPelAspects[] = {0,      1.0,    0.6735, 0.7031, 0.7615, 0.8055, 0.8437, 0.8935,
                              0.9157, 0.9815, 1.0255, 1.0695, 1.0950, 1.1575, 1.2015};

double DisplayAspect(const StreamFacts& facts) {
  if (facts.width <= 0 || facts.height <= 0) return 0;
  const double pels = static_cast<double>(facts.width) / facts.height;
  if (facts.mpeg_version == 1) {
    int code = facts.aspect_code;
    // The table holds height over width, hence the division: 352x288 with code 8 is 1.222 /
    // 0.9157, about 1.33. A result of 0 means the shape is unknown.
    return code >= 1 && code <= 14 ? pels / kPelAspects[code] : 0;
  }
  // In MPEG-2 the code gives the shape of the whole display, except code 1, which says the samples
  // are square.
  switch (facts.aspect_code) {
    case 1:
      return facts.display_width > 0 && facts.display_height > 0
                 ? static_cast<double>(facts.display_width) / facts.display_height
                 : pels;
    case 2:
      return 4.0 / 3;
    case 3:
      return 16.0 / 9;
    case 4:
      return 2.21;
  }
  return 0;
}

// A 33-bit time stamp in the five-byte form of PES headers and MPEG-1 packs.
int64_t TimeStampAt(const uint8_t* p) {
  // The 33 bits come as 3, 8, 7, 8 and 7, with marker bits between that the shifts drop. The bytes
  // 21 00 05 BF 21 give 65536 + 24448 + 16 = 90000, which is one second of the 90 kHz clock.
  return int64_t{(p[0] >> 1) & 7} << 30 | int64_t{p[1]} << 22 | int64_t{p[2] >> 1} << 15 |
         int64_t{p[3]} << 7 | p[4] >> 1;
}

// The PTS of a PES packet of stream 0xE0 whose length field ends at `p`, or -1.
int64_t PacketPts(const uint8_t* data, size_t end, size_t p) {
  if (p < end && (data[p] & 0xC0) == 0x80) {
    // The top bit of the second byte says that a PTS is present; it follows the three fixed bytes
    // and takes five, so eight must be there.
    return p + 8 <= end && (data[p + 1] & 0x80) ? TimeStampAt(data + p + 3) : -1;
  }
  for (int stuffing = 0; p < end && data[p] == 0xFF && stuffing < 16; ++stuffing) ++p;
  if (p < end && (data[p] & 0xC0) == 0x40) p += 2;
  // The mask lets through both 2x (PTS alone) and 3x (PTS and DTS), as the PTS comes first in
  // either.
  if (p + 5 <= end && (data[p] & 0xE0) == 0x20) return TimeStampAt(data + p);
  return -1;
}

// The least and greatest video PTS in a stretch of a system stream.
void VideoPtsRange(const uint8_t* data, size_t size, int64_t* least, int64_t* most) {
  // `least` and `most` must come in as -1 or as the result of an earlier stretch, which this one
  // then widens. MeasureDuration relies on that to join the head and the tail of a file.
  for (size_t i = NextStartCode(data, size, 0); i < size;) {
    const uint32_t code = StartCodeAt(data, i);
    if (code != kVideoPacketCode || i + 6 > size) {
      i = NextStartCode(data, size, i + 4);
      continue;
    }
    // The length field counts from just after itself. The walk goes on from the packet's end, so
    // start codes inside the video are not taken for those of the system layer.
    const size_t end = std::min(size, i + 6 + (size_t{data[i + 4]} << 8 | data[i + 5]));
    int64_t pts = PacketPts(data, end, i + 6);
    if (pts >= 0) {
      if (*least < 0 || pts < *least) *least = pts;
      if (pts > *most) *most = pts;
    }
    i = NextStartCode(data, size, end);
  }
}

// Seconds of the first GOP time code in `es` (`last` false) or of the last one
// plus the pictures after it (`last` true); -1 when there is none.
double GopTime(const uint8_t* es, size_t size, double rate, bool last) {
  // `rate` must be above zero, as both the frame number and the count of pictures are divided by
  // it; the callers check that first.
  double time = -1;
  int pictures_after = 0;
  for (size_t i = NextStartCode(es, size, 0); i < size; i = NextStartCode(es, size, i + 4)) {
    const uint32_t code = StartCodeAt(es, i);
    const uint8_t* body = es + i + 4;
    if (code == kGroupStartCode && size - i - 4 >= 4) {
      // The fields are packed as 5 bits of hours, 6 of minutes, a marker, 6 of seconds and 6 of
      // frames, after one flag bit. The bytes 04 28 66 00 read as 1:02:03 and frame 12, which is
      // 3723.48 seconds at 25 a second.
      int hours = (body[0] >> 2) & 0x1F;
      int minutes = (body[0] & 3) << 4 | body[1] >> 4;
      int seconds = (body[1] & 7) << 3 | body[2] >> 5;
      int frames = (body[2] & 0x1F) << 1 | body[3] >> 7;
      time = hours * 3600.0 + minutes * 60.0 + seconds + frames / rate;
      // Only pictures after the last time code count: a code of 10 seconds followed by 12 pictures
      // at 25 a second ends at 10.48.
      pictures_after = 0;
      if (!last) return time;
    } else if (code == kPictureStartCode) {
      ++pictures_after;
    }
  }
  return time < 0 ? -1 : time + pictures_after / rate;
}

void ScanVideo(const uint8_t* es, size_t size, StreamFacts* facts) {
  // Stays -1 until a group header is met; pictures before that keep the default display index.
  int group_base = -1;
  double base_rate = 0;
  int64_t bit_rate_value = 0;  // in units of 400 bits a second
  for (size_t i = NextStartCode(es, size, 0); i < size; i = NextStartCode(es, size, i + 4)) {
    const uint32_t code = StartCodeAt(es, i);
    const uint8_t* body = es + i + 4;
    const size_t left = size - i - 4;
    if (code == kSequenceEndCode) break;
    if (code == kSequenceHeaderCode && left >= 7) {
      // Only the first sequence header is used; repeats of it later in the stream change nothing.
      if (facts->mpeg_version == 0) {
        facts->mpeg_version = 1;
        // Width and height are 12 bits each: 2D 02 40 is 720x576.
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
        // Needs the sequence header before it, whose rate it scales and whose 18-bit bit rate it
        // extends upwards by 12 bits. The version check also keeps a second extension from being
        // applied.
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
      if (facts->display_width == 0 && left >= at + 4) {
        // Both sizes are 14 bits with a marker bit between them: 0B 42 12 00 gives 720x576.
        facts->display_width = body[at] << 6 | body[at + 1] >> 2;
        facts->display_height = (body[at + 1] & 1) << 13 | body[at + 2] << 5 | body[at + 3] >> 3;
      }
    } else if (code == kGroupStartCode) {
      group_base = static_cast<int>(facts->pictures.size());
    } else if (code == kPictureStartCode && left >= 2) {
      PictureFacts picture;
      picture.coding_type = (body[1] >> 3) & 7;
      // The picture header numbers pictures in display order from the start of their group. In a
      // group that begins after 12 pictures, number 2 gets display index 14.
      if (group_base >= 0) picture.display_index = group_base + (body[0] << 2 | body[1] >> 6);
      facts->pictures.push_back(picture);
    }
  }
  // All ones in the MPEG-1 field says the rate is variable.
  if (bit_rate_value != 0x3FFFF || facts->mpeg_version == 2) facts->bit_rate = bit_rate_value * 400;
  // Comes last, since it needs the version and display size that the extensions may have set.
  facts->display_aspect = DisplayAspect(*facts);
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

// Transport packets in a row at `at`, every `packet` bytes, up to `most`.
int SyncsInRow(const uint8_t* data, size_t size, size_t at, size_t packet, int most) {
  int seen = 0;
  for (; at < size && seen < most && data[at] == 0x47; at += packet) ++seen;
  return seen;
}

// Where the packets of a transport stream start (with the time code before
// each 192-byte one): at 0, or in a stream cut anywhere at a run of five
// packets within the first packet's length; `size` when there are none.
size_t TransportStart(const uint8_t* data, size_t size) {
  for (size_t packet : {size_t{188}, size_t{192}}) {
    const size_t sync = packet == 192 ? 4 : 0;
    const int seen = SyncsInRow(data, size, sync, packet, 5);
    if (seen >= 3 || (seen > 0 && sync + seen * packet >= size)) return 0;
  }
  for (size_t at = 1; at < 192 && at < size; ++at) {
    if (SyncsInRow(data, size, at, 188, 5) == 5) return at;
    // A 192-byte packet cut inside its time code starts at the next one.
    if (SyncsInRow(data, size, at, 192, 5) == 5) return at >= 4 ? at - 4 : at + 188;
  }
  return size;
}

}  // namespace

// Returns the payloads of the video packets in stream order as one run of bytes, so that headers
// split between two packets become whole again for ScanVideo.
std::vector<uint8_t> JoinVideoPackets(const uint8_t* data, size_t size) {
  std::vector<uint8_t> video;
  video.reserve(size);  // never more than the packets; growing would touch twice the memory
  size_t i = NextStartCode(data, size, 0);
  while (i < size) {
    const uint32_t code = StartCodeAt(data, i);
    if (code == kSystemEndCode) break;
    if (code == kPackStartCode) {
      size_t length = 4;
      // An MPEG-2 pack header is 14 bytes plus the stuffing counted in the low three bits of its
      // last byte, and an MPEG-1 one is 12. An unknown form is skipped by its start code alone.
      if (i + 4 < size && (data[i + 4] & 0xC0) == 0x40) {
        length = i + 13 < size ? 14 + (data[i + 13] & 7) : size - i;
      } else if (i + 4 < size && (data[i + 4] & 0xF0) == 0x20) {
        length = 12;
      }
      i = NextStartCode(data, size, i + length);
      continue;
    }
    // Codes below the system header have no length field to jump by, so the search resumes right
    // after the code.
    if (code < kSystemHeaderCode || i + 6 > size) {
      i = NextStartCode(data, size, i + 4);
      continue;
    }
    // A packet cut off by the end of the data is kept as far as it goes.
    const size_t end = std::min(size, i + 6 + (size_t{data[i + 4]} << 8 | data[i + 5]));
    if (code == kVideoPacketCode) {
      size_t start = PayloadStart(data, end, i + 6);
      if (start < end) video.insert(video.end(), data + start, data + end);
    }
    i = NextStartCode(data, size, end);
  }
  return video;
}

// Transport packets of the data: 188 bytes, or 192 with a 4-byte time code
// before each.
struct TransportPackets {
  size_t size;
  size_t first;
};

TransportPackets TransportLayout(const uint8_t* data, size_t size) {
  // `data` has to begin at a packet. The sync byte is then at 0 in the short layout and at 4 in
  // the long one.
  if (size > 4 && data[0] != 0x47 && data[4] == 0x47) return {192, 4};
  return {188, 0};
}

// The payload of one 188-byte packet, or null (no payload, a damaged one).
const uint8_t* PacketPayload(const uint8_t* packet, size_t* length) {
  // Drops packets without the sync byte or with the transport error flag set.
  if (packet[0] != 0x47 || (packet[1] & 0x80)) return nullptr;
  const int adaptation = (packet[3] >> 4) & 3;
  size_t offset = 4;
  // Bit 2 announces an adaptation field, whose first byte is its length without itself: with 7
  // there, the payload starts at 12 and is 176 bytes long. Bit 1 says that there is a payload at
  // all.
  if (adaptation & 2) offset += 1 + packet[4];
  if (!(adaptation & 1) || offset >= 188) return nullptr;
  *length = 188 - offset;
  return packet + offset;
}

int PacketPid(const uint8_t* packet) { return ((packet[1] & 0x1F) << 8) | packet[2]; }

// The video of a transport stream: the PES payload of the first PID that
// carries a video stream (00 00 01 E0..EF), PES headers taken off.
std::vector<uint8_t> JoinTransportVideo(const uint8_t* data, size_t size) {
  std::vector<uint8_t> video;
  const TransportPackets layout = TransportLayout(data, size);
  int video_pid = -1;
  bool in_packet = false;
  for (size_t at = layout.first; at + 188 <= size; at += layout.size) {
    size_t length = 0;
    const uint8_t* payload = PacketPayload(data + at, &length);
    if (!payload) continue;
    const int pid = PacketPid(data + at);
    const bool unit_start = (data[at + 1] & 0x40) != 0;
    // The nine bytes asked for reach up to the PES header length in payload[8]. The first PID that
    // passes is kept, and other video streams are left out from then on.
    if (unit_start && length >= 9 && payload[0] == 0 && payload[1] == 0 && payload[2] == 1 &&
        (payload[3] & 0xF0) == 0xE0 && (video_pid < 0 || pid == video_pid)) {
      video_pid = pid;
      const size_t header = 9 + size_t{payload[8]};
      // When the PES header does not end within this packet, the rest of that PES packet is
      // dropped until the next one starts, since the header's remainder would otherwise get into
      // the video.
      in_packet = header <= length;
      if (!in_packet) continue;
      payload += header;
      length -= header;
    }
    if (pid == video_pid && in_packet) video.insert(video.end(), payload, payload + length);
  }
  return video;
}

// Takes three sync bytes at equal distances as proof, since a lone 47 may be ordinary data. For
// the 192-byte layout it returns the start of the time code, four bytes before the sync byte. The
// data must be longer than 384 bytes, and `size` means nothing was found.
size_t FirstTransportPacket(const uint8_t* data, size_t size) {
  for (size_t at = 0; at + 2 * 192 < size; ++at) {
    if (data[at] != 0x47) continue;
    if (data[at + 188] == 0x47 && data[at + 2 * 188] == 0x47) return at;
    if (at >= 4 && data[at + 192] == 0x47 && data[at + 2 * 192] == 0x47) return at - 4;
  }
  return size;
}

// Finds a packet from which decoding can begin: one that starts a video PES packet and has a
// sequence header in the same payload. Returns `size` when there is none.
size_t TransportSequenceStart(const uint8_t* data, size_t size) {
  const size_t start = FirstTransportPacket(data, size);
  if (start >= size) return size;
  const uint8_t* packets = data + start;
  const size_t left = size - start;
  const TransportPackets layout = TransportLayout(packets, left);
  for (size_t at = layout.first; at + 188 <= left; at += layout.size) {
    size_t length = 0;
    const uint8_t* payload = PacketPayload(packets + at, &length);
    if (!payload || !(packets[at + 1] & 0x40) || length < 9 || payload[0] != 0 || payload[1] != 0 ||
        payload[2] != 1 || (payload[3] & 0xF0) != 0xE0) {
      continue;
    }
    const size_t header = 9 + size_t{payload[8]};
    for (size_t i = header; i + 3 < length; ++i) {
      if (payload[i] == 0 && payload[i + 1] == 0 && payload[i + 2] == 1 &&
          payload[i + 3] == (kSequenceHeaderCode & 0xFF)) {
        // Takes the offset back to the time code, where there is one. With the data starting at
        // 100, the third 192-byte packet has its sync at 388 and gives 100 + 388 - 4 = 484.
        return start + at - layout.first;
      }
    }
  }
  return size;
}

namespace {

// The least and greatest PTS of the first video PID in a stretch of a
// transport stream, from its first whole packet; only the first with
// `first_only`.
void TransportPtsRange(const uint8_t* data, size_t size, bool first_only, int64_t* least,
                       int64_t* most) {
  const size_t start = FirstTransportPacket(data, size);
  if (start >= size) return;
  data += start;
  size -= start;
  const TransportPackets layout = TransportLayout(data, size);
  int video_pid = -1;
  for (size_t at = layout.first; at + 188 <= size; at += layout.size) {
    size_t length = 0;
    const uint8_t* payload = PacketPayload(data + at, &length);
    // A stamp ends 14 bytes into the payload: nine bytes of header and five of PTS.
    if (!payload || !(data[at + 1] & 0x40) || length < 14) continue;
    const int pid = PacketPid(data + at);
    if (payload[0] != 0 || payload[1] != 0 || payload[2] != 1 || (payload[3] & 0xF0) != 0xE0 ||
        (video_pid >= 0 && pid != video_pid)) {
      continue;
    }
    // The PID is fixed even by a packet without a stamp, so that stamps of two streams are not
    // mixed.
    video_pid = pid;
    if (!(payload[7] & 0x80)) continue;
    const int64_t pts = TimeStampAt(payload + 9);
    if (*least < 0 || pts < *least) *least = pts;
    if (pts > *most) *most = pts;
    if (first_only) return;
  }
}

}  // namespace

StreamFacts ScanStream(const uint8_t* data, size_t size) {
  StreamFacts facts;
  size = std::min(size, kPluginWindow);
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
    VideoPtsRange(head, head_size, &least, &most);
    if (tail_size > 0) VideoPtsRange(tail, tail_size, &least, &most);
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

// Gives seconds, or -1 when there is no stamp. `least` asks for the smallest stamp in the data
// instead of the first met; the two differ because pictures are stored in decoding order. It has
// no effect on elementary streams, whose first time code is used.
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
  if (least) {
    int64_t first = -1, most = -1;
    VideoPtsRange(data, size, &first, &most);
    return first < 0 ? -1 : first / 90000.0;
  }
  for (size_t i = NextStartCode(data, size, 0); i < size;) {
    const uint32_t code = StartCodeAt(data, i);
    if (code != kVideoPacketCode || i + 6 > size) {
      i = NextStartCode(data, size, i + 4);
      continue;
    }
    const size_t end = std::min(size, i + 6 + (size_t{data[i + 4]} << 8 | data[i + 5]));
    const int64_t pts = PacketPts(data, end, i + 6);
    if (pts >= 0) return pts / 90000.0;
    i = NextStartCode(data, size, end);
  }
  return -1;
}

size_t FindStartCode(const uint8_t* data, size_t size, size_t from, uint8_t code) {
  size_t i = NextStartCode(data, size, from);
  while (i < size && data[i + 3] != code) i = NextStartCode(data, size, i + 3);
  return i;
}

size_t FindLastStartCode(const uint8_t* data, size_t size, uint8_t code) {
  size_t last = size;
  for (size_t i = FindStartCode(data, size, 0, code); i < size;
       i = FindStartCode(data, size, i + 4, code)) {
    last = i;
  }
  return last;
}

bool LooksLikeTransportStream(const uint8_t* data, size_t size) {
  return TransportStart(data, size) < size;
}

const char* UnsupportedTransportVideo(const uint8_t* data, size_t size) {
  const size_t start = TransportStart(data, size);
  if (start >= size) return nullptr;
  data += start;
  size -= start;
  const TransportPackets layout = TransportLayout(data, size);
  int map_pid = -1;
  for (size_t at = layout.first; at + 188 <= size; at += layout.size) {
    size_t length = 0;
    const uint8_t* payload = PacketPayload(data + at, &length);
    const bool unit_start = (data[at + 1] & 0x40) != 0;
    if (!payload || !unit_start || length < 1 + size_t{payload[0]} + 12) continue;
    const int pid = PacketPid(data + at);
    // A section after its pointer field: table id, length, and the table.
    const uint8_t* table = payload + 1 + payload[0];
    const size_t room = length - 1 - payload[0];
    const size_t section = std::min<size_t>(room, 3 + (((table[1] & 0x0F) << 8) | table[2]));
    if (section < 16) continue;  // shorter than any table with an entry and its CRC
    if (pid == 0 && map_pid < 0 && table[0] == 0x00) {
      // The first program other than 0 (which names the network table).
      for (size_t i = 8; i + 4 <= section - 4; i += 4) {
        if (((table[i] << 8) | table[i + 1]) == 0) continue;
        map_pid = ((table[i + 2] & 0x1F) << 8) | table[i + 3];
        break;
      }
    } else if (pid == map_pid && table[0] == 0x02) {
      size_t i = 12 + (((table[10] & 0x0F) << 8) | table[11]);
      for (; i + 5 <= section - 4; i += 5 + (((table[i + 3] & 0x0F) << 8) | table[i + 4])) {
        switch (table[i]) {
          case 0x01:
          case 0x02:
            return nullptr;
          case 0x1B:
            return "H.264";
          case 0x24:
            return "HEVC";
          case 0x10:
            return "MPEG-4";
        }
      }
      return nullptr;
    }
  }
  return nullptr;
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
    // One percent of leeway absorbs rounding in the MPEG-1 table: 1.335 still reads as 4:3, while
    // 1.85 matches no name and is printed as 1.85:1.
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
  // Also the answer for 0, when no sequence extension gave a format, as MPEG-1 has only 4:2:0.
  return "4:2:0";
}

std::string DescribeStream(const StreamFacts& facts) {
  // Version 0 means that no sequence header was found, so the number is left out.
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
